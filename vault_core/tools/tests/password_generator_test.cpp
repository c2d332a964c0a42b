/*
 * Checks generated passwords and passphrases by their properties: uniform spread, chosen classes,
 * entropy figures and refusal of impossible settings. Character counts are condensed into a
 * chi-square statistic, which is held against a bound computed from the degrees of freedom. Table
 * rows feed shared test bodies and carry both the settings and the expected outcome. As the output
 * is random, the tests repeat their draws, and the repeat counts and bounds decide how rarely a
 * correct generator fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "vault_core/tools/eff_wordlist.h"
#include "vault_core/tools/password_generator.h"
#include "vault_core/tools/tool_error.h"

namespace pelmora::core::tools {
namespace {

bool containsAny(const std::string& s, std::string_view chars) {
    return s.find_first_of(chars) != std::string::npos;
}

// Wilson–Hilferty approximation of the chi-square quantile for a z score.
double chiSquareBound(double dof, double z) {
    // dof must be above zero. For z = 4.75, six degrees of freedom give a bound of about 39.7, and
    // 86 give about 163.5.
    const double a = 2.0 / (9.0 * dof);
    return dof * std::pow(1.0 - a + z * std::sqrt(a), 3.0);
}

// The keys of counts must all belong to the alphabet: alphabet - counts.size() is unsigned and
// would wrap if there were more keys than characters. A character with n = 0 adds (0 - expected)^2
// / expected, which is just expected, hence the closing term.
double chiSquare(const std::map<char, int>& counts, std::size_t alphabet, long total) {
    const double expected = static_cast<double>(total) / static_cast<double>(alphabet);
    double sum = 0;
    for (const auto& [c, n] : counts) sum += (n - expected) * (n - expected) / expected;
    // Characters never drawn count too.
    sum += static_cast<double>(alphabet - counts.size()) * expected;
    return sum;
}

TEST(PasswordGenerator, CharactersAreUniformOverTheAlphabet) {
    // Long passwords, so the every-class condition practically never
    // rejects a draw and each character should be uniform over all 87.
    PasswordOptions options;
    options.length = 1000;
    std::map<char, int> counts;
    long total = 0;
    // 100 passwords of 1000 characters give 100,000 draws, about 1149 expected for each of 87
    // characters, enough for the chi-square approximation to hold.
    for (int i = 0; i < 100; ++i) {
        for (char c : generatePassword(options).text) ++counts[c];
        total += options.length;
    }
    // The sum equals the number of distinct characters only while the four sets share none.
    const std::size_t alphabet = kLowercaseChars.size() + kUppercaseChars.size() + kDigitChars.size() + kSymbolChars.size();
    EXPECT_EQ(counts.size(), alphabet);
    // z = 4.75 is roughly p = 1e-6: a sound generator fails this once in a
    // million runs, a modulo-biased one every time.
    EXPECT_LT(chiSquare(counts, alphabet, total), chiSquareBound(alphabet - 1, 4.75));
}

TEST(PasswordGenerator, CustomSetIsUniformToo) {
    PasswordOptions options;
    options.customCharset = "abcdefg";  // 7 does not divide 2^32: a naive modulo would skew
    options.length = 1000;
    std::map<char, int> counts;
    for (int i = 0; i < 100; ++i) {
        for (char c : generatePassword(options).text) ++counts[c];
    }
    EXPECT_EQ(counts.size(), 7u);
    // 100'000 is 100 rounds of 1000 characters and must follow those two numbers. Seven characters
    // leave six degrees of freedom.
    EXPECT_LT(chiSquare(counts, 7, 100'000), chiSquareBound(6, 4.75));
}

// The class flags serve twice: as the options to set and as the expected presence of each class in
// the result.
struct ClassCase {
    const char* name;
    bool lower, upper, digits, symbols, avoid;
    std::uint32_t length;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ClassCase. Failures then show the name instead of raw bytes.
void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

class PasswordClasses : public ::testing::TestWithParam<ClassCase> {};

TEST_P(PasswordClasses, EveryChosenClassAppearsAndNoOther) {
    const auto& p = GetParam();
    PasswordOptions o;
    o.lowercase = p.lower;
    o.uppercase = p.upper;
    o.digits = p.digits;
    o.symbols = p.symbols;
    o.avoidAmbiguous = p.avoid;
    o.length = p.length;
    // One draw could hold every class by luck. At length 4 with four classes each position must
    // come from a different class, which a plain random draw would soon miss.
    for (int i = 0; i < 300; ++i) {
        const auto pw = generatePassword(o).text;
        ASSERT_EQ(pw.size(), p.length);
        // Comparing with the flag tests both directions: a chosen class must appear and an
        // unchosen one must not.
        EXPECT_EQ(containsAny(pw, kLowercaseChars), p.lower) << pw;
        EXPECT_EQ(containsAny(pw, kUppercaseChars), p.upper) << pw;
        EXPECT_EQ(containsAny(pw, kDigitChars), p.digits) << pw;
        EXPECT_EQ(containsAny(pw, kSymbolChars), p.symbols) << pw;
        if (p.avoid) {
            EXPECT_FALSE(containsAny(pw, kAmbiguousChars)) << pw;
        }
    }
}

// The last argument turns each row's name into part of the test name, so names must be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, PasswordClasses,
    ::testing::Values(ClassCase{"all", true, true, true, true, false, 20},
                      ClassCase{"allAtMinimumLength", true, true, true, true, false, 4},
                      ClassCase{"lettersOnly", true, true, false, false, false, 8},
                      ClassCase{"symbolsAndDigits", false, false, true, true, true, 12},
                      ClassCase{"avoidAmbiguous", true, true, true, true, true, 64}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(PasswordGenerator, PinIsDigitsOnly) {
    PasswordOptions pin;
    pin.lowercase = pin.uppercase = pin.symbols = false;
    pin.digits = true;
    for (std::uint32_t len = 4; len <= 10; ++len) {
        pin.length = len;
        const auto out = generatePassword(pin);
        EXPECT_EQ(out.text.size(), len);
        EXPECT_TRUE(std::all_of(out.text.begin(), out.text.end(), [](char c) { return c >= '0' && c <= '9'; }));
        // With a single class, the every-class condition excludes no string, so the full length *
        // log2(10) remains: about 13.3 bits for 4 digits, 33.2 for 10.
        EXPECT_NEAR(out.entropyBits, len * std::log2(10.0), 1e-9);
    }
}

TEST(PasswordGenerator, CustomSetReplacesTheClasses) {
    PasswordOptions o;
    o.customCharset = "  xy xy  ";  // outer spaces ignored, inner space kept, repeats merged
    o.length = 200;
    const auto pw = generatePassword(o).text;
    EXPECT_EQ(pw.find_first_not_of("xy "), std::string::npos) << pw;
    // The set comes down to x, y and space. Missing the space in 200 uniform draws has a chance of
    // (2/3)^200, around 6e-36.
    EXPECT_NE(pw.find(' '), std::string::npos);
}

struct ImpossibleCase {
    const char* name;
    PasswordOptions options;
    const char* messagePart;
};

void PrintTo(const ImpossibleCase& c, std::ostream* os) { *os << c.name; }

class ImpossiblePasswords : public ::testing::TestWithParam<ImpossibleCase> {};

// The exception is caught by hand because its kind and message are both checked. FAIL returns from
// the test and does not throw, so the handler never sees it.
TEST_P(ImpossiblePasswords, AreRefusedAsInvalidInput) {
    try {
        generatePassword(GetParam().options);
        FAIL() << "expected invalidInput";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.kind(), ToolErrorKind::invalidInput);
        EXPECT_NE(std::string(e.what()).find(GetParam().messagePart), std::string::npos) << e.what();
    }
}

// Builds options inside a table row. Leaving custom out keeps it nullopt, so the class flags
// apply.
PasswordOptions opts(std::uint32_t length, bool l, bool u, bool d, bool s, std::optional<std::string> custom = {},
                     bool avoid = false) {
    PasswordOptions o;
    o.length = length;
    o.lowercase = l;
    o.uppercase = u;
    o.digits = d;
    o.symbols = s;
    o.customCharset = std::move(custom);
    o.avoidAmbiguous = avoid;
    return o;
}

// Limits are probed one step outside: length 3 for four classes, and the maximum plus one. The
// custom rows keep all classes on, so a refusal also shows that a bad set does not fall back to
// them. "aaaa" merges to one character and the blanks are trimmed to nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, ImpossiblePasswords,
    ::testing::Values(ImpossibleCase{"noClass", opts(20, false, false, false, false), "at least one"},
                      ImpossibleCase{"zeroLength", opts(0, true, true, true, true), "at least 1"},
                      ImpossibleCase{"tooLong", opts(kMaxPasswordLength + 1, true, true, true, true), "at most"},
                      ImpossibleCase{"shorterThanClasses", opts(3, true, true, true, true), "cannot hold"},
                      ImpossibleCase{"customOneDistinct", opts(20, true, true, true, true, "aaaa"), "two distinct"},
                      ImpossibleCase{"customBlank", opts(20, true, true, true, true, "   "), "two distinct"},
                      ImpossibleCase{"customNonAscii", opts(20, true, true, true, true, "ab\xC3\xA9"), "ASCII"},
                      ImpossibleCase{"customControl", opts(20, true, true, true, true, "ab\x01"), "ASCII"},
                      ImpossibleCase{"customOnlyAmbiguous", opts(20, true, true, true, true, "0O1lI", true),
                                     "two distinct"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Passphrase, WordsComeFromTheEffListWithOptions) {
    const std::set<std::string_view> words(kEffLongWords.begin(), kEffLongWords.end());
    // A repeated word would shrink the set and be drawn more often than the others.
    ASSERT_EQ(words.size(), kEffWordCount);

    PassphraseOptions o;
    o.wordCount = 6;
    // Some words of the list contain a hyphen themselves, so a lone "-" could not be split
    // reliably.
    o.separator = "-+";
    o.capitalize = true;
    o.includeNumber = true;
    for (int i = 0; i < 200; ++i) {
        const auto phrase = generatePassphrase(o).text;
        std::vector<std::string> parts;
        std::size_t start = 0;
        // The step expression runs after start has moved. For "Ab-+Cd", at is 2, start becomes 4,
        // the next find fails, and "Cd" is added after the loop.
        for (auto at = phrase.find("-+"); at != std::string::npos; at = phrase.find("-+", start)) {
            parts.push_back(phrase.substr(start, at - start));
            start = at + 2;
        }
        parts.push_back(phrase.substr(start));
        ASSERT_EQ(parts.size(), 6u) << phrase;
        int withDigit = 0;
        // Taken by value, since the digit and the capital are stripped before the lookup.
        for (auto part : parts) {
            ASSERT_FALSE(part.empty());
            EXPECT_TRUE(part[0] >= 'A' && part[0] <= 'Z') << phrase;
            if (std::isdigit(static_cast<unsigned char>(part.back()))) {
                ++withDigit;
                // Only one digit is removed, so a longer number would make the word lookup fail.
                part.pop_back();
            }
            part[0] = static_cast<char>(part[0] - 'A' + 'a');
            EXPECT_TRUE(words.count(part)) << part;
        }
        EXPECT_EQ(withDigit, 1) << phrase;
    }
}

TEST(Passphrase, PlainWordsWithoutSeparatorOrNumber) {
    PassphraseOptions o;
    o.wordCount = 3;
    o.separator = "";
    o.capitalize = false;
    o.includeNumber = false;
    const auto out = generatePassphrase(o);
    // The hyphen is allowed because it occurs inside some list words, not as a separator.
    EXPECT_TRUE(std::all_of(out.text.begin(), out.text.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; }))
        << out.text;
    // Three independent picks from 7776 words give about 38.8 bits.
    EXPECT_NEAR(out.entropyBits, 3 * std::log2(7776.0), 1e-9);
}

TEST(Passphrase, ImpossibleSettingsAreRefused) {
    for (std::uint32_t count : {0u, kMaxPassphraseWords + 1}) {
        PassphraseOptions o;
        o.wordCount = count;
        try {
            generatePassphrase(o);
            // ADD_FAILURE lets the loop go on to the second count, where FAIL would leave the
            // test.
            ADD_FAILURE() << "word count " << count << " accepted";
        } catch (const ToolError& e) {
            EXPECT_EQ(e.kind(), ToolErrorKind::invalidInput);
        }
    }
    PassphraseOptions longSeparator;
    longSeparator.separator = std::string(kMaxSeparatorBytes + 1, '.');
    EXPECT_THROW(generatePassphrase(longSeparator), ToolError);
}

}  // namespace
}  // namespace pelmora::core::tools
