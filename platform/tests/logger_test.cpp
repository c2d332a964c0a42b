/*
 * Checks that a Logger hands its sink one line per event, made of the prefix, a space and the
 * message with its line breaks flattened.
 */
#include "platform/log/logger.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using pelmora::log::Logger;

TEST(Logger, PrefixesEachEventAndKeepsItOnOneLine)
{
    struct Case {
        const char* prefix;
        QString message;
        QString expected;
    };
    const Case cases[] = {
        {pelmora::log::kMainPrefix, u"unlock failed: x"_s, u"[Pelmora] unlock failed: x"_s},
        {pelmora::log::kQaPrefix, u"shown"_s, u"[Pelmora][qa] shown"_s},
        {pelmora::log::kMainPrefix, u"a\nb\r\nc"_s, u"[Pelmora] a b  c"_s},
    };
    for (const Case& c : cases) {
        QStringList lines;
        Logger log(QString::fromLatin1(c.prefix), [&](const QString& l) { lines << l; });
        log(c.message);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines.front(), c.expected);
    }
}
