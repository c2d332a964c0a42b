#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora::wire {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::uint8_t* bytes, std::size_t count);

// text with every ill-formed sequence (its maximal subpart) replaced by
// U+FFFD; valid text comes back unchanged.
std::string toValidUtf8(std::string_view text);

// Repairs text in place; true when something was replaced.
bool repairUtf8(std::string& text);

} // namespace pelmora::wire
