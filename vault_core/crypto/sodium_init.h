#pragma once

#include <string_view>

namespace pelmora::core {
// sodium_init() once; safe to call from any thread, any number of times.
void ensureSodium();

// Text bytes as libsodium takes them.
inline const unsigned char* u8(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
} // namespace pelmora::core
