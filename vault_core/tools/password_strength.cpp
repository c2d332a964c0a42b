#include "vault_core/tools/password_strength.h"

#include <cmath>

#include <zxcvbn.h>

namespace pelmora::core::tools {

std::uint8_t scoreForGuessesLog10(double guessesLog10) {
    constexpr double kDelta = 5;
    const double guesses = std::pow(10.0, guessesLog10);
    if (guesses < 1e3 + kDelta) return 0;
    if (guesses < 1e6 + kDelta) return 1;
    if (guesses < 1e8 + kDelta) return 2;
    if (guesses < 1e10 + kDelta) return 3;
    return 4;
}

StrengthResult evaluatePassword(const std::string& password) {
    StrengthResult result;
    // zxcvbn-c answers in bits of entropy, that is log2 of the guesses; it
    // reads up to the first NUL, which can only make the rating stricter.
    const double bits = password.empty() ? 0.0 : ZxcvbnMatch(password.c_str(), nullptr, nullptr);
    result.guessesLog10 = bits * std::log10(2.0);
    result.score = scoreForGuessesLog10(result.guessesLog10);
    return result;
}

}  // namespace pelmora::core::tools
