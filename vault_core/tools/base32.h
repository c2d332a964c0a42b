// Base32 of RFC 4648 (the alphabet A–Z, 2–7), as one-time-password secrets use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::core::tools {

// Upper case, with '=' padding to a multiple of eight characters.
std::string base32Encode(const std::uint8_t* data, std::size_t size);
inline std::string base32Encode(std::string_view bytes) {
    return base32Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Reads a secret as people copy it: any letter case, spaces and hyphens
// between groups, padding optional (but only at the end). Answers nothing for
// characters outside the alphabet or a length no encoding produces.
std::optional<std::vector<std::uint8_t>> base32Decode(std::string_view text);

}  // namespace pelmora::core::tools
