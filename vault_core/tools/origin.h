// Item ids and web origins as the core accepts them from outside.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora::core::tools {

// True for ids of the alphabet A–Z, a–z, 0–9, '_' and '-', 1 to 64 long.
bool isValidItemId(std::string_view id);

// "scheme://host[:port]" of an http or https URL, lower case; an address
// without a scheme is read as https. Nothing for anything else.
std::optional<std::string> originOf(std::string_view url);

}  // namespace pelmora::core::tools
