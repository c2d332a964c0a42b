#pragma once

#include <cstddef>
#include <cstdint>

namespace pelmora::wire {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::uint8_t* bytes, std::size_t count);

} // namespace pelmora::wire
