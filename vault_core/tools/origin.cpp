/*
 * Reduces a URL to its origin so that different spellings of one site compare equal. The text is
 * trimmed and checked, given a scheme if it has none, and then parsed by curl; the origin is
 * rebuilt from the parsed parts alone, so path, query and user info drop out.
 */
#include "vault_core/tools/origin.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <curl/curl.h>

namespace pelmora::core::tools {

std::optional<std::string> originOf(std::string_view url) {
    while (!url.empty() && std::isspace(static_cast<unsigned char>(url.front()))) url.remove_prefix(1);
    while (!url.empty() && std::isspace(static_cast<unsigned char>(url.back()))) url.remove_suffix(1);
    if (url.empty() || url.size() > 4096) return std::nullopt;
    // A NUL inside the view would end text.c_str() early, and curl would judge only the part
    // before it.
    if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        return std::nullopt;
    }
    std::string text(url);
    // With no flags set, curl refuses a URL without a scheme.
    if (text.find("://") == std::string::npos) text = "https://" + text;

    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(parsed.get(), which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
        std::string out(value);
        curl_free(value);
        return out;
    };
    const auto scheme = part(CURLUPART_SCHEME);
    auto host = part(CURLUPART_HOST);
    if (!scheme || (*scheme != "https" && *scheme != "http") || !host || host->empty()) return std::nullopt;
    std::transform(host->begin(), host->end(), host->begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    std::string origin = *scheme + "://" + *host;
    if (const auto port = part(CURLUPART_PORT)) {
        const bool isDefault = (*scheme == "https" && *port == "443") || (*scheme == "http" && *port == "80");
        if (!isDefault) origin += ":" + *port;
    }
    return origin;
}

}  // namespace pelmora::core::tools
