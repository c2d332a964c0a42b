// The two cloud drives as sync destinations, written to their public HTTP
// APIs: Dropbox (API v2, a folder of the account) and OneDrive (Microsoft
// Graph, the application's own folder). Requests carry the access token as a
// bearer token, renewed with the refresh token before it lapses and when the
// service refuses it; only a grant the service no longer honours (revoked)
// is reported as the drive's credentials missing.
#pragma once

#include "vault_core/sync/destination.h"
#include "vault_core/sync/http.h"
#include "vault_core/sync/oauth/oauth_flows.h"
#include "vault_core/sync/oauth/oauth_settings.h"

#include <nlohmann/json_fwd.hpp>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pelmora::core::sync::oauth {

// folder: "" for the account root, else a folder such as "/Pelmora".
// The token renews itself by clock; the destination's renewedSecret() then
// holds the token to keep.
std::unique_ptr<Destination> makeDropbox(const ProviderSettings& settings, const std::string& folder, Token token,
                                         OauthFlows::Clock clock, const NetworkBounds& bounds = {});
std::unique_ptr<Destination> makeOneDrive(const ProviderSettings& settings, Token token, OauthFlows::Clock clock,
                                          const NetworkBounds& bounds = {});

// Whose drive the token opens: Dropbox's account id, OneDrive's drive id.
// A token renewed on the way is replaced in place.
std::string dropboxAccount(const ProviderSettings& settings, Token& token, const OauthFlows::Clock& clock);
std::string oneDriveAccount(const ProviderSettings& settings, Token& token, const OauthFlows::Clock& clock);

// The Dropbox folder as the configuration keeps it: "" or "/a/b", without a
// trailing '/'; invalidInput for "." or ".." segments.
std::string dropboxFolder(const std::string& folder);

// invalidInput "sync_credentials_missing:<provider>".
CoreError credentialsMissing(const std::string& provider);

// A reply body as JSON; io naming the provider when it is not JSON.
nlohmann::json parseReply(const std::string& body, const std::string& provider);

// An HTTP client that sends the bearer token with each request, renewing it
// when it is due or refused (when it can be renewed).
class BearerClient {
public:
    // Never renewed.
    BearerClient(std::string provider, SecretBytes accessToken);
    BearerClient(const ProviderSettings& settings, Token token, OauthFlows::Clock clock);
    // A 401 answer that a renewal does not cure throws credentialsMissing.
    HttpResponse send(const std::string& method, const std::string& url, std::string_view body = {},
                      std::vector<std::string> headers = {}, std::uint64_t maxReplyBytes = kMaxReplyBytes);
    // Without the token (pre-authorised download addresses).
    HttpResponse sendAnonymous(const std::string& method, const std::string& url,
                               std::uint64_t maxReplyBytes = kMaxReplyBytes);
    void stopWhen(std::shared_ptr<const std::atomic<bool>> stop);
    // io (or credentials missing) unless the status is one of ok.
    void check(const HttpResponse& r, const char* what, std::initializer_list<long> ok) const;
    // The token as encodeToken writes it, once a renewal replaced it; none before.
    std::optional<SecretBytes> renewedSecret() const;

private:
    bool renewable() const { return settings_ && !token_.refreshToken.empty() && clock_; }
    void renew();
    HttpResponse attempt(const std::string& method, const std::string& url, std::string_view body,
                         std::vector<std::string> headers, std::uint64_t maxReplyBytes);

    std::string provider_;
    std::optional<ProviderSettings> settings_;
    Token token_;
    OauthFlows::Clock clock_;
    bool renewed_ = false;
    SecretBytes header_;
    Http http_;
    std::shared_ptr<const std::atomic<bool>> stop_;
    mutable std::mutex mutex_;
};

} // namespace pelmora::core::sync::oauth
