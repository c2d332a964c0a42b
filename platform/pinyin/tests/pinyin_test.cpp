/*
 * Checks the pinyin converters against the real compiled table, so the expected texts depend on
 * the dictionary data as well as on the code. A table of cases drives one parameterized test that
 * runs each text through all three converters, and a separate test covers the single-character
 * queries.
 */
#include "platform/pinyin/pinyin.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

using namespace Qt::StringLiterals;

using namespace pelmora::pinyin;

namespace {

// One row gives the input and both expected forms; why serves as the failure message, the printed
// value and, through caseName, the test's name.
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
    // GoogleTest accepts only letters, digits and underscores in parameter names and needs them
    // unique, so "empty text" becomes "empty_text". Two descriptions that differ only in
    // punctuation would collide. The cast is needed because isalnum is undefined for negative char
    // values.
    for (const char* p = info.param.why; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

class PinyinCases : public ::testing::TestWithParam<Case> {};

// convert() has its own callbacks, so it is held to the same expectations as the two separate
// functions; a change to only one of them shows up here.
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
        Case{"a known word", u"招商银行"_s, u"zhaoshangyinhang"_s, u"zsyh"_s},
        Case{"word reading beats the single character", u"银行"_s, u"yinhang"_s,
             u"yh"_s},
        Case{"single character alone", u"行"_s, u"xing"_s, u"x"_s},
        Case{"polyphone inside a word", u"重庆"_s, u"chongqing"_s, u"cq"_s},
        Case{"longest word wins over its prefix", u"招商银行卡"_s, u"zhaoshangyinhangka"_s,
             u"zsyhk"_s},
        Case{"words one after another", u"银行重庆"_s, u"yinhangchongqing"_s,
             u"yhcq"_s},
        Case{"Latin, digits and blanks pass through", u"QQ邮箱 2 号"_s,
             u"QQyouxiang 2 hao"_s, u"QQyx 2 h"_s},
        Case{"u with umlaut is written v", u"绿"_s, u"lv"_s, u"l"_s},
        Case{"reading only in Unihan, tone removed", u"丂"_s, u"kao"_s,
             u"k"_s},
        Case{"extension A from Unihan", u"㐀"_s, u"qiu"_s, u"q"_s},
        Case{"beyond the BMP (surrogate pair)", QString::fromUcs4(U"𠀀好"), u"hehao"_s,
             u"hh"_s},
        Case{"Chinese character without a reading", u"a兙b"_s, u"a b"_s,
             u"a兙b"_s},
        Case{"lone surrogate passes through", QString(QChar(0xD800)) + u"中"_s,
             QString(QChar(0xD800)) + u"zhong"_s, QString(QChar(0xD800)) + u"z"_s},
        Case{"full-width punctuation passes through", u"中国，你好"_s, u"zhongguo，nihao"_s,
             u"zg，nh"_s},
        Case{"empty text", QString(), QString(), QString()}),
    caseName);

TEST(Pinyin, ChineseCharactersAndReadings)
{
    EXPECT_TRUE(isChineseCharacter(U'银'));
    EXPECT_TRUE(isChineseCharacter(U'兙'));  // no reading, still Chinese
    EXPECT_TRUE(isChineseCharacter(U'〇'));  // outside the ideograph blocks, has a reading
    EXPECT_FALSE(isChineseCharacter(U'a'));
    // The full-width comma is U+FF0C, above the 0x3000 cut-off of the scan, so it is the missing
    // reading and Han range that make it non-Chinese.
    EXPECT_FALSE(isChineseCharacter(U'，'));
    EXPECT_EQ(readingOf(U'银'), u"yin"_s);
    // QString compares null and empty as equal, so this checks only that there is no text.
    EXPECT_EQ(readingOf(U'兙'), QString());
    EXPECT_EQ(readingOf(U'A'), QString());
}

} // namespace
