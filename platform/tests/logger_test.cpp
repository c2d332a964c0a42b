#include "platform/log/logger.h"

#include <gtest/gtest.h>

using pelmora::log::Logger;

TEST(Logger, PrefixesEachEventAndKeepsItOnOneLine)
{
    struct Case {
        const char* prefix;
        QString message;
        QString expected;
    };
    const Case cases[] = {
        {pelmora::log::kMainPrefix, QStringLiteral("unlock failed: x"), QStringLiteral("[Pelmora] unlock failed: x")},
        {pelmora::log::kQaPrefix, QStringLiteral("shown"), QStringLiteral("[Pelmora][qa] shown")},
        {pelmora::log::kMainPrefix, QStringLiteral("a\nb\r\nc"), QStringLiteral("[Pelmora] a b  c")},
    };
    for (const Case& c : cases) {
        QStringList lines;
        Logger log(QString::fromLatin1(c.prefix), [&](const QString& l) { lines << l; });
        log(c.message);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines.front(), c.expected);
    }
}
