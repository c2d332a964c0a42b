#pragma once

// Where the breach check goes and where its documentation lives. The vault
// core queries the range service itself; the page names its host in the
// texts and opens the documentation from "Learn more".

#include <string_view>

namespace pelmora::ui {

// The host the first five characters of each password hash are sent to.
inline constexpr std::string_view kBreachServiceHost = "api.pwnedpasswords.com";
// The breach service's API documentation, opened by "Learn more".
inline constexpr std::string_view kBreachLearnMoreUrl = "https://haveibeenpwned.com/API/v3#PwnedPasswords";

// Only HTTPS addresses may be configured.
constexpr bool isHttpsAddress(std::string_view address)
{
    return address.substr(0, 8) == "https://" && address.size() > 8;
}
// A bare host name: no scheme, path, port or credentials.
constexpr bool isBareHost(std::string_view host)
{
    if (host.empty())
        return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-';
        if (!ok)
            return false;
    }
    return true;
}

static_assert(isHttpsAddress(kBreachLearnMoreUrl), "the documentation address must be HTTPS");
static_assert(isBareHost(kBreachServiceHost), "the breach host is a bare host name, reached over HTTPS only");

} // namespace pelmora::ui
