// Text helpers of the item operations: web hosts, the two-factor site list and
// the folding used by the full-content search.
#pragma once

#include "vault_core/storage/ascii_case.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::core {

// The lower-case host of a URL as a user types it ("https://Me@Example.com:8443/x",
// "example.com/login"); none when there is no host.
std::optional<std::string> hostOfUrl(std::string_view url);

// Whether the host belongs to a site known to offer two-factor sign-in.
bool offersTwoFactor(std::string_view host);

// ASCII letters lowered, everything else kept; blanks collapsed to one space.
std::string foldForSearch(std::string_view text);

// The query split into folded words; empty when the query is blank.
std::vector<std::string> searchTerms(std::string_view query);

// Every term occurs in the folded text.
bool matchesTerms(std::string_view foldedText, const std::vector<std::string>& terms);

} // namespace pelmora::core
