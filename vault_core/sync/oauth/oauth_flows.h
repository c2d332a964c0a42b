// The sign-in hand-shakes of the cloud drives, one pending flow per drive:
// start makes the PKCE verifier and the state and returns the address to
// open; the flow completes through the loopback redirect (state checked) or
// through a code the application submits from a deep link while that flow is
// pending. The tokens never leave in clear: the application receives a grant,
// the token sealed under a key that lives only in this object, which the
// drive's configuration opens again.
#pragma once

#include "vault_core/crypto/secret_bytes.h"
#include "vault_core/crypto/secure_key.h"
#include "vault_core/sync/oauth/oauth_settings.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pelmora::core::sync::oauth {

// What a drive destination needs: the access token, when it was issued and
// when it expires (milliseconds since the epoch; 0 when the service did not
// say), and the refresh token that renews it (empty: it cannot be renewed).
struct Token {
    SecretBytes accessToken;
    std::int64_t issuedAt = 0;
    std::int64_t expiresAt = 0;
    SecretBytes refreshToken;
};
std::string encodeToken(const Token& token);
// None when the text is not a token.
std::optional<Token> decodeToken(const std::string& text);

// Whether the token is to be renewed before it is used at `now`: it lapses
// within a tenth of its lifetime (a minute at most).
bool tokenDue(const Token& token, std::int64_t now);

// Asks the service for a new access token with the refresh token; a refresh
// token the service sends along replaces the old one. A grant the service
// no longer honours (revoked, expired) is the drive's credentials missing;
// any other failure is io, and the grant stays as it was.
Token renewToken(const ProviderSettings& settings, const Token& token, std::int64_t now,
                 std::shared_ptr<const std::atomic<bool>> stop = nullptr);

// The token in a token endpoint's reply; io naming the provider when there is none.
Token tokenFromReply(std::string& body, const std::string& provider, std::int64_t now);

class OauthFlows {
public:
    using SettingsSource = std::function<ProviderSettings(const std::string& provider)>;
    using Clock = std::function<std::int64_t()>; // milliseconds since the epoch

    // waitBound: how long one wait lasts before the flow is given up.
    OauthFlows(SettingsSource settings, Clock clock, std::chrono::milliseconds waitBound = std::chrono::minutes(10));
    ~OauthFlows();
    OauthFlows(const OauthFlows&) = delete;
    OauthFlows& operator=(const OauthFlows&) = delete;

    // Replaces any flow of the provider; returns the authorisation address.
    std::string start(const std::string& provider);
    // Blocks until the provider's flow completes (the grant), fails, is
    // cancelled or outlives the bound (then it is cancelled).
    std::string wait(const std::string& provider);
    // Exchanges a code a link callback carried for the pending flow. Refused
    // unless that flow redirects to the link scheme and `state` is its own; a
    // refused code or exchange leaves the flow pending for the real redirect.
    std::string submitCode(const std::string& provider, const std::string& code, const std::string& state);
    // An error a link callback carried: ends the pending flow as cancelled in
    // the browser, under the same checks as submitCode.
    void failFromLink(const std::string& provider, const std::string& state);
    // Abandons the provider's flow; waits end with an error. Never throws.
    void cancel(const std::string& provider) noexcept;
    void cancelAll() noexcept;

    // The token inside a grant made by this object for that provider; none
    // when it is not one (another device's, another run's, tampered).
    std::optional<Token> openGrant(const std::string& provider, const std::string& grant) const;

    std::int64_t now() const { return clock_(); }

    struct Flow;

private:
    std::string exchange(const ProviderSettings& s, const std::string& code, const std::string& verifier,
                         const std::string& redirectUri);
    std::string onRedirect(const std::string& provider, std::uint64_t flowId, const std::string& path,
                           const std::string& target, int& status);
    std::shared_ptr<Flow> takeFlow(const std::string& provider, std::uint64_t id) noexcept;
    // The pending flow a link callback with `state` belongs to; throws when none.
    std::shared_ptr<Flow> linkedFlow(const std::string& provider, const std::string& state);

    SettingsSource settings_;
    Clock clock_;
    std::chrono::milliseconds waitBound_;
    SecureKey grantKey_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t nextId_ = 1;
    std::map<std::string, std::shared_ptr<Flow>> flows_;
};

} // namespace pelmora::core::sync::oauth
