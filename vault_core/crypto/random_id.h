#pragma once

#include <string>
#include <string_view>

namespace pelmora::core {
// prefix followed by `chars` random lower-case base32 characters (5 bits each).
std::string randomId(std::string_view prefix, int chars = 26);
} // namespace pelmora::core
