// Time-based one-time codes (RFC 6238 over RFC 4226) from a stored setting:
// a bare Base32 secret or an otpauth://totp/ URI.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::core::tools {

enum class TotpAlgorithm { sha1, sha256, sha512 };

inline constexpr std::uint32_t kTotpMinDigits = 6;
inline constexpr std::uint32_t kTotpMaxDigits = 8;
inline constexpr std::uint32_t kTotpMaxPeriod = 3600;

struct TotpParameters {
    std::vector<std::uint8_t> key;
    TotpAlgorithm algorithm = TotpAlgorithm::sha1;
    std::uint32_t digits = 6;
    std::uint32_t period = 30;

    TotpParameters() = default;
    TotpParameters(const TotpParameters&) = default;
    TotpParameters(TotpParameters&&) = default;
    TotpParameters& operator=(const TotpParameters&) = default;
    TotpParameters& operator=(TotpParameters&&) = default;
    ~TotpParameters();
};

struct TotpCode {
    std::string code;
    std::uint32_t secondsRemaining = 0;
    std::uint32_t period = 0;
    std::uint32_t digits = 0;
};

// Throws ToolError(invalidInput) for anything it cannot turn into codes:
// an empty or malformed secret, a counter-based URI, an unknown algorithm,
// digits outside 6–8, a period outside 1–3600 seconds.
TotpParameters parseTotpSetting(std::string_view setting);

// The RFC 4226 code of one counter value.
std::string hotpCode(const TotpParameters& parameters, std::uint64_t counter);

// The code valid at the given Unix time, with the seconds it stays valid.
TotpCode generateTotp(std::string_view setting, std::int64_t unixSeconds);

}  // namespace pelmora::core::tools
