// Password strength on zxcvbn's 0 to 4 scale. Needs no account or key.
#pragma once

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

StrengthResult evaluatePassword(const std::string& password);

}  // namespace pelmora::core::tools
