// Password strength on zxcvbn's 0 to 4 scale. Needs no account or key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::core::tools {

struct StrengthResult {
    std::uint8_t score = 0;    // 0 too weak … 4 very strong
    double guessesLog10 = 0;   // zxcvbn's estimate of the guesses needed
    std::optional<std::string> warning;
    std::vector<std::string> suggestions;
};

// zxcvbn's guess thresholds: below 10^3, 10^6, 10^8 and 10^10 guesses
// (each plus 5) give 0 to 3; anything above gives 4.
std::uint8_t scoreForGuessesLog10(double guessesLog10);

// Lengths in UTF-16 code units, as the application counts them: up to 7 rate
// at most 1 ("too short"), up to 11 at most 2 ("short"); the health scan
// calls a score of 2 or less weak.
inline constexpr std::size_t kTooShortAtOrBelow = 7;
inline constexpr std::size_t kShortAtOrBelow = 11;
std::size_t utf16Length(const std::string& text);

// zxcvbn's score, capped by the length table above.
StrengthResult evaluatePassword(const std::string& password);

}  // namespace pelmora::core::tools
