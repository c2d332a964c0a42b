// Breach check against a k-anonymity range service: only the first five hex
// digits of a password's SHA-1 leave the machine, over HTTPS, with response
// padding asked for. A check that cannot complete fails; it never reads as
// "not found".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vault_core/tools/tool_error.h"

namespace pelmora::core::tools {

inline constexpr std::string_view kDefaultBreachRangeUrl = "https://api.pwnedpasswords.com/range/";

struct BreachServiceConfig {
    // The range endpoint; the five-digit prefix is appended. HTTPS only.
    std::string rangeUrl = std::string(kDefaultBreachRangeUrl);
    // A CA bundle to trust instead of the system's (tests).
    std::optional<std::string> caFile;
    long connectTimeoutMs = 10'000;
    long requestTimeoutMs = 20'000;
    std::size_t maxParallel = 6;
    std::size_t maxResponseBytes = 4 * 1024 * 1024;
};

// Thrown when any range of a check could not be fetched or read.
class BreachCheckFailed : public ToolError {
public:
    explicit BreachCheckFailed(const std::string& reason)
        : ToolError(ToolErrorKind::internal, wire::reason<R::breachCheckFailed>(reason)) {}
};

// Upper-case hex SHA-1 of the UTF-8 bytes.
std::string sha1Hex(std::string_view text);

// Throws ToolError(invalidInput) unless the address is an https URL.
void validateBreachRangeUrl(const std::string& url);

class BreachClient {
public:
    explicit BreachClient(BreachServiceConfig config);

    // For each full upper-case SHA-1 hex digest: how often the service has
    // seen it (0 when it has not). One request per distinct prefix.
    // Throws BreachCheckFailed when any request fails.
    std::unordered_map<std::string, std::uint64_t> lookup(const std::vector<std::string>& sha1Digests) const;

    const BreachServiceConfig& config() const { return config_; }

private:
    BreachServiceConfig config_;
};

// Reads one range reply ("SUFFIX:COUNT" lines). Throws BreachCheckFailed on
// anything else.
std::unordered_map<std::string, std::uint64_t> parseRangeReply(std::string_view body);

}  // namespace pelmora::core::tools
