#include <gtest/gtest.h>

#include <cmath>

#include "vault_core/tools/password_generator.h"
#include "vault_core/tools/password_strength.h"

namespace pelmora::core::tools {
namespace {

TEST(PasswordStrength, GuessThresholdsMapToScores) {
    struct Case {
        double guesses;
        int score;
    };
    const Case cases[] = {
        {1, 0},      {1e3, 0},  {1e3 + 5.5, 1}, {1e6, 1},  {1e6 + 6, 2},
        {1e8, 2},    {1e8 + 6, 3}, {1e10, 3}, {1e10 + 6, 4}, {1e30, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scoreForGuessesLog10(std::log10(c.guesses)), c.score) << c.guesses;
    }
}

// One table for every verdict: random-looking but short passwords rate no
// better than their length allows, counted in UTF-16 units as the app does.
TEST(PasswordStrength, ShortPasswordsRateNoBetterThanTheirLength) {
    struct Case {
        const char* password;
        int atMost;
        int atLeast;
    };
    const Case cases[] = {
        {"kV9#", 1, 0},
        {"kV9#qX2", 1, 0},             // 7
        {"kV9#qX2p", 2, 2},            // 8
        {"kV9#qX2pL!z", 2, 2},         // 11
        {"kV9#qX2pL!zT", 4, 3},        // 12: as zxcvbn rates it
        {"\xe4\xb8\xad\xe6\x96\x87\xe5\xaf\x86\xe7\xa0\x81\xe5\xbe\x88\xe9\x95\xbf", 1, 0}, // six CJK characters
        {"\xf0\x9f\x94\x91\xf0\x9f\x94\x92\xf0\x9f\x94\x93\xf0\x9f\x94\x94x", 2, 0}, // four emoji (8 units) and x
    };
    for (const auto& c : cases) {
        const int score = evaluatePassword(c.password).score;
        EXPECT_LE(score, c.atMost) << c.password;
        EXPECT_GE(score, c.atLeast) << c.password;
    }
}

TEST(PasswordStrength, KnownPasswordsScoreAsExpected) {
    struct Case {
        const char* password;
        int score;
    };
    const Case cases[] = {
        {"", 0},
        {"password", 0},
        {"123456", 0},
        {"aaaaaaaaaaaa", 0},
        {"correct horse battery staple", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluatePassword(c.password).score, c.score) << c.password;
    }
}

TEST(PasswordStrength, GeneratedSixWordPassphrasesScoreFour) {
    PassphraseOptions o;
    o.wordCount = 6;
    o.separator = "-";
    o.capitalize = false;
    o.includeNumber = false;
    for (int i = 0; i < 50; ++i) {
        const auto phrase = generatePassphrase(o).text;
        EXPECT_EQ(evaluatePassword(phrase).score, 4) << phrase;
    }
}

TEST(PasswordStrength, LongInputStaysBounded) {
    // A long paste is rated by what it is, repetition included.
    EXPECT_LT(evaluatePassword(std::string(5000, 'x')).score, 3);
    PasswordOptions o;
    o.length = kMaxPasswordLength;
    EXPECT_EQ(evaluatePassword(generatePassword(o).text).score, 4);
}

}  // namespace
}  // namespace pelmora::core::tools
