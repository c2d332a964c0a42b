/*
 * Sends a provider's HTTP requests with an access token attached and turns refusals into errors
 * that name the provider. The authorization line is built once, at construction; send adds it to a
 * request and sendAnonymous leaves it out. check then accepts just the statuses its caller lists,
 * and parseReply reads JSON bodies.
 */
#include "vault_core/core_error.h"
#include "vault_core/sync/oauth/cloud_drives.h"

#include <nlohmann/json.hpp>

namespace pelmora::core::sync::oauth {

CoreError credentialsMissing(const std::string& provider)
{
    return CoreError::invalidInput<R::syncCredentialsMissing>(provider);
}

nlohmann::json parseReply(const std::string& body, const std::string& provider)
{
    try {
        return nlohmann::json::parse(body);
    } catch (const std::exception&) {
        throw CoreError::io<R::providerAnswerUnexpected>(provider);
    }
}

std::string dropboxFolder(const std::string& folder)
{
    // Rebuilds the path from its non-empty segments, so "/a//b/" and "a/b" both give "/a/b", while
    // "" and "/" give "". The loop also runs at pos == size, where substr yields an empty segment.
    std::string out;
    std::size_t pos = 0;
    while (pos <= folder.size()) {
        const auto slash = std::min(folder.find('/', pos), folder.size());
        const std::string segment = folder.substr(pos, slash - pos);
        if (segment == "." || segment == "..")
            throw CoreError::invalidInput<R::settingFolder>();
        if (!segment.empty())
            out += "/" + segment;
        pos = slash + 1;
    }
    return out;
}

BearerClient::BearerClient(std::string provider, SecretBytes accessToken)
    : provider_(std::move(provider)), header_("Authorization: Bearer " + accessToken.str()), http_(Http::Auth{})
{
    // A CR or LF would end the header line early and turn the rest of the token into further
    // header lines.
    if (accessToken.empty() || accessToken.str().find_first_of("\r\n") != std::string::npos)
        throw credentialsMissing(provider_);
}

HttpResponse BearerClient::send(const std::string& method, const std::string& url, std::string_view body,
                                std::vector<std::string> headers, std::uint64_t maxReplyBytes)
{
    // Added last, so that headers.back() is the copy holding the token, wiped whether the request
    // returns or throws.
    headers.push_back(header_.str());
    HttpResponse r;
    try {
        r = http_.send(method, url, body, headers, maxReplyBytes);
    } catch (...) {
        wipe(headers.back());
        throw;
    }
    wipe(headers.back());
    if (r.status == 401)
        throw credentialsMissing(provider_);
    return r;
}

HttpResponse BearerClient::sendAnonymous(const std::string& method, const std::string& url, std::uint64_t maxReplyBytes)
{
    // https, or http to this computer, like every server address.
    checkServerUrl(url.substr(0, url.find_first_of("?#")), "downloadUrl");
    return http_.send(method, url, {}, {}, maxReplyBytes);
}

void BearerClient::check(const HttpResponse& r, const char* what, std::initializer_list<long> ok) const
{
    for (long s : ok)
        if (r.status == s)
            return;
    if (r.status == 401)
        throw credentialsMissing(provider_);
    throw CoreError::io<R::providerHttpFailed>(provider_, what, std::to_string(r.status));
}

} // namespace pelmora::core::sync::oauth
