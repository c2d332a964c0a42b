#include "vault_core/tools/password_strength.h"

#include <algorithm>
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

std::size_t utf16Length(const std::string& text) {
    std::size_t units = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte
        units += c >= 0xF0 ? 2 : 1;        // outside the basic plane: a surrogate pair
    }
    return units;
}

namespace {

std::uint8_t lengthCap(std::size_t units) {
    if (units == 0) return 0;
    if (units <= kTooShortAtOrBelow) return 1;
    if (units <= kShortAtOrBelow) return 2;
    return 4;
}

}  // namespace

StrengthResult evaluatePassword(const std::string& password) {
    StrengthResult result;
    // zxcvbn-c answers in bits of entropy, that is log2 of the guesses; it
    // reads up to the first NUL, which can only make the rating stricter.
    const double bits = password.empty() ? 0.0 : ZxcvbnMatch(password.c_str(), nullptr, nullptr);
    result.guessesLog10 = bits * std::log10(2.0);
    // One table for every verdict: the badge, the item's security status
    // and the health scan's "weak" agree on a short password, however
    // random it looks.
    result.score = std::min(scoreForGuessesLog10(result.guessesLog10), lengthCap(utf16Length(password)));
    return result;
}

}  // namespace pelmora::core::tools
