#include "platform/pinyin/pinyin.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

using namespace pelmora::pinyin;

namespace {

struct Case {
    const char* why;
    QString text;
    QString full;
    QString initials;
};

// Readable names for the cases in test listings.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.why;
}
std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name;
    for (const char* p = info.param.why; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

class PinyinCases : public ::testing::TestWithParam<Case> {};

TEST_P(PinyinCases, FullAndInitials)
{
    const Case& c = GetParam();
    EXPECT_EQ(toPinyin(c.text), c.full) << c.why;
    EXPECT_EQ(toInitials(c.text), c.initials) << c.why;
    const Forms both = convert(c.text);
    EXPECT_EQ(both.full, c.full) << c.why;
    EXPECT_EQ(both.initials, c.initials) << c.why;
}

// The readings that matter are those of words: a character read alone takes
// its most common reading, inside a known word the word's reading.
INSTANTIATE_TEST_SUITE_P(
    Conversions, PinyinCases,
    ::testing::Values(
        Case{"a known word", QStringLiteral("招商银行"), QStringLiteral("zhaoshangyinhang"), QStringLiteral("zsyh")},
        Case{"word reading beats the single character", QStringLiteral("银行"), QStringLiteral("yinhang"),
             QStringLiteral("yh")},
        Case{"single character alone", QStringLiteral("行"), QStringLiteral("xing"), QStringLiteral("x")},
        Case{"polyphone inside a word", QStringLiteral("重庆"), QStringLiteral("chongqing"), QStringLiteral("cq")},
        Case{"longest word wins over its prefix", QStringLiteral("招商银行卡"), QStringLiteral("zhaoshangyinhangka"),
             QStringLiteral("zsyhk")},
        Case{"words one after another", QStringLiteral("银行重庆"), QStringLiteral("yinhangchongqing"),
             QStringLiteral("yhcq")},
        Case{"Latin, digits and blanks pass through", QStringLiteral("QQ邮箱 2 号"),
             QStringLiteral("QQyouxiang 2 hao"), QStringLiteral("QQyx 2 h")},
        Case{"u with umlaut is written v", QStringLiteral("绿"), QStringLiteral("lv"), QStringLiteral("l")},
        Case{"reading only in Unihan, tone removed", QStringLiteral("丂"), QStringLiteral("kao"),
             QStringLiteral("k")},
        Case{"extension A from Unihan", QStringLiteral("㐀"), QStringLiteral("qiu"), QStringLiteral("q")},
        Case{"beyond the BMP (surrogate pair)", QString::fromUcs4(U"𠀀好"), QStringLiteral("hehao"),
             QStringLiteral("hh")},
        Case{"Chinese character without a reading", QStringLiteral("a兙b"), QStringLiteral("a b"),
             QStringLiteral("a兙b")},
        Case{"lone surrogate passes through", QString(QChar(0xD800)) + QStringLiteral("中"),
             QString(QChar(0xD800)) + QStringLiteral("zhong"), QString(QChar(0xD800)) + QStringLiteral("z")},
        Case{"full-width punctuation passes through", QStringLiteral("中国，你好"), QStringLiteral("zhongguo，nihao"),
             QStringLiteral("zg，nh")},
        Case{"empty text", QString(), QString(), QString()}),
    caseName);

TEST(Pinyin, ChineseCharactersAndReadings)
{
    EXPECT_TRUE(isChineseCharacter(U'银'));
    EXPECT_TRUE(isChineseCharacter(U'兙'));  // no reading, still Chinese
    EXPECT_TRUE(isChineseCharacter(U'〇'));  // outside the ideograph blocks, has a reading
    EXPECT_FALSE(isChineseCharacter(U'a'));
    EXPECT_FALSE(isChineseCharacter(U'，'));
    EXPECT_EQ(readingOf(U'银'), QStringLiteral("yin"));
    EXPECT_EQ(readingOf(U'兙'), QString());
    EXPECT_EQ(readingOf(U'A'), QString());
}

} // namespace
