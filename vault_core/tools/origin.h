// Web origins as the core accepts them from outside.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora::core::tools {

// "scheme://host[:port]" of an http or https URL, lower case; an address
// without a scheme is read as https. Nothing for anything else.
std::optional<std::string> originOf(std::string_view url);

}  // namespace pelmora::core::tools
