// The two cloud drives as sync destinations, written to their public HTTP
// APIs: Dropbox (API v2, a folder of the account) and OneDrive (Microsoft
// Graph, the application's own folder). Requests carry the access token as a
// bearer token; a token the service no longer accepts (expired, revoked) is
// reported as the drive's credentials missing.
#pragma once

#include "vault_core/sync/destination.h"
#include "vault_core/sync/http.h"
#include "vault_core/sync/oauth/oauth_settings.h"

#include <nlohmann/json_fwd.hpp>

#include <initializer_list>
#include <memory>
#include <string>

namespace pelmora::core::sync::oauth {

// folder: "" for the account root, else a folder such as "/Pelmora".
std::unique_ptr<Destination> makeDropbox(const ProviderSettings& settings, const std::string& folder,
                                         SecretBytes accessToken);
std::unique_ptr<Destination> makeOneDrive(const ProviderSettings& settings, SecretBytes accessToken);

// Whose drive the token opens: Dropbox's account id, OneDrive's drive id.
std::string dropboxAccount(const ProviderSettings& settings, SecretBytes accessToken);
std::string oneDriveAccount(const ProviderSettings& settings, SecretBytes accessToken);

// The Dropbox folder as the configuration keeps it: "" or "/a/b", without a
// trailing '/'; invalidInput for "." or ".." segments.
std::string dropboxFolder(const std::string& folder);

// invalidInput "sync_credentials_missing:<provider>".
CoreError credentialsMissing(const std::string& provider);

// A reply body as JSON; io naming the provider when it is not JSON.
nlohmann::json parseReply(const std::string& body, const std::string& provider);

// An HTTP client that sends the bearer token with each request.
class BearerClient {
public:
    BearerClient(std::string provider, SecretBytes accessToken);
    // A 401 answer throws credentialsMissing.
    HttpResponse send(const std::string& method, const std::string& url, std::string_view body = {},
                      std::vector<std::string> headers = {}, std::uint64_t maxReplyBytes = kMaxReplyBytes);
    // Without the token (pre-authorised download addresses).
    HttpResponse sendAnonymous(const std::string& method, const std::string& url,
                               std::uint64_t maxReplyBytes = kMaxReplyBytes);
    void stopWhen(std::shared_ptr<const std::atomic<bool>> stop) { http_.stopWhen(std::move(stop)); }
    // io (or credentials missing) unless the status is one of ok.
    void check(const HttpResponse& r, const char* what, std::initializer_list<long> ok) const;

private:
    std::string provider_;
    SecretBytes header_;
    Http http_;
};

} // namespace pelmora::core::sync::oauth
