// Random passwords, PINs and passphrases drawn from libsodium's CSPRNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora::core::tools {

inline constexpr std::string_view kLowercaseChars = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view kUppercaseChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view kDigitChars = "0123456789";
inline constexpr std::string_view kSymbolChars = "!@#$%^&*()-_=+[]{};:,.<>?";
// Characters that are easily mistaken for one another in common fonts.
inline constexpr std::string_view kAmbiguousChars = "01IOl";

inline constexpr std::uint32_t kMaxPasswordLength = 1024;
inline constexpr std::uint32_t kMaxPassphraseWords = 64;
inline constexpr std::size_t kMaxSeparatorBytes = 32;

struct PasswordOptions {
    std::uint32_t length = 20;
    bool lowercase = true;
    bool uppercase = true;
    bool digits = true;
    bool symbols = true;
    bool avoidAmbiguous = false;
    // When present it replaces the classes: printable ASCII, outer
    // whitespace ignored, at least two distinct characters.
    std::optional<std::string> customCharset;
};

struct PassphraseOptions {
    std::uint32_t wordCount = 5;
    std::string separator = ".";
    bool capitalize = false;
    bool includeNumber = true;
};

struct GeneratedSecret {
    std::string text;
    // Bits of entropy of the draw (log2 of the number of equally likely
    // outcomes).
    double entropyBits = 0;
};

// Every chosen class appears at least once: the draw is uniform over all
// strings of the requested length that contain each class.
// Throws ToolError(invalidInput) for settings no password can satisfy.
GeneratedSecret generatePassword(const PasswordOptions& options);

GeneratedSecret generatePassphrase(const PassphraseOptions& options);

}  // namespace pelmora::core::tools
