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
