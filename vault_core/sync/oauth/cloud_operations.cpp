/*
 * Connects the two drives' sign-in and configuration to the operation registry and the sync
 * engine. The start, wait, submit and cancel operations drive OauthFlows. A configure operation
 * turns the text it is given into a stored token with tokenSecret, asks the drive for its account,
 * and hands both to the engine. Later the factory from withCloudDrives decodes that stored token
 * again to build the destination, so encodeToken and decodeToken must stay in step.
 */
#include "vault_core/sync/oauth/cloud_operations.h"

#include "vault_core/core_error.h"
#include "vault_core/ops/wire_glue.h"
#include "vault_core/sync/oauth/cloud_drives.h"

#include "bridge_wire/operations.h"

namespace pelmora::core::sync::oauth {

namespace {

using wire::OptString;
namespace ops = wire::ops;

void configureDrive(SyncEngine& engine, Config config, std::string secret)
{
    std::optional<std::string> sealed(std::move(secret));
    try {
        // Asking for the account comes first: a token the drive refuses throws here, before the
        // engine is given the new configuration.
        attachDriveAccount(config, *sealed);
        engine.configure(std::move(config), sealed);
    } catch (...) {
        wipe(*sealed);
        throw;
    }
    wipe(*sealed);
}

} // namespace

std::string tokenSecret(const OauthFlows& flows, const std::string& provider, const std::string& given)
{
    if (given.empty())
        throw credentialsMissing(provider);
    // The prefix alone decides how the text is read. A text that starts with it must open as a
    // grant for this provider and is never retried as a typed token; other text is stored as an
    // access token with no refresh token or expiry set here.
    if (given.starts_with("pmgrant")) {
        std::optional<Token> token = flows.openGrant(provider, given);
        if (!token)
            throw credentialsMissing(provider);
        return encodeToken(*token);
    }
    Token typed;
    typed.accessToken = SecretBytes(std::string(given));
    return encodeToken(typed);
}

void attachDriveAccount(Config& config, const std::string& tokenSecret)
{
    std::optional<Token> token = decodeToken(tokenSecret);
    if (!token)
        throw credentialsMissing(config.provider);
    const ProviderSettings settings = settingsFromEnvironment(config.provider);
    // Makes a request to the drive. Every provider but "dropbox" is taken as OneDrive here, so
    // callers must have settled the name before.
    config.cloudAccount = config.provider == "dropbox" ? dropboxAccount(settings, std::move(token->accessToken))
                                                       : oneDriveAccount(settings, std::move(token->accessToken));
}

DestinationFactory withCloudDrives(DestinationFactory base, OauthFlows::Clock clock)
{
    // The returned factory owns base and clock, and reads the provider's settings anew for each
    // drive it builds.
    return [base = std::move(base), clock = std::move(clock)](
               const Config& c, const std::optional<SecretBytes>& secret) -> std::unique_ptr<Destination> {
        if (c.provider != "dropbox" && c.provider != "onedrive")
            return base(c, secret);
        std::optional<Token> token = secret ? decodeToken(secret->str()) : std::nullopt;
        // An expiresAt of 0 means no known expiry, and the moment of expiry already counts as
        // expired: with expiresAt 1000, a clock at 999 passes and one at 1000 throws.
        if (!token || (token->expiresAt != 0 && token->expiresAt <= clock()))
            throw credentialsMissing(c.provider);
        const ProviderSettings settings = settingsFromEnvironment(c.provider);
        if (c.provider == "dropbox")
            return makeDropbox(settings, c.folder.value_or(""), std::move(token->accessToken));
        return makeOneDrive(settings, std::move(token->accessToken));
    };
}

void registerCloudOperations(OperationRegistry& r, SyncEngine& engine, OauthFlows& flows)
{
    // The operations keep these plain pointers, so the engine and the flows must outlive the
    // registered operations.
    SyncEngine* e = &engine;
    OauthFlows* f = &flows;

    addOperation<ops::DropboxOauthStart>(r, [f] { return f->start("dropbox"); });
    addOperation<ops::DropboxOauthWait>(r, [f] { return f->wait("dropbox"); });
    // A link callback carries a code or an error, and the flow's state.
    const auto fromLink = [f](const char* provider, const OptString& code, const OptString& error,
                              const std::string& state) {
        // An error wins even when a code came with it. The flow is told of the failure before the
        // throw, which itself reaches only the caller of this operation.
        if (error || !code) {
            f->failFromLink(provider, state);
            throw CoreError::invalidInput<R::signInCancelledInBrowser>(provider);
        }
        return f->submitCode(provider, *code, state);
    };
    addOperation<ops::DropboxOauthSubmitCode>(
        r, [fromLink](const OptString& code, const OptString& error, const std::string& state) {
            return fromLink("dropbox", code, error, state);
        });
    addOperation<ops::DropboxOauthCancel>(r, [f] { f->cancel("dropbox"); });
    addOperation<ops::OnedriveOauthStart>(r, [f] { return f->start("onedrive"); });
    // The token pair's second value is not needed: the grant holds everything.
    addOperation<ops::OnedriveOauthWait>(r, [f] { return wire::OnedriveTokenPair{f->wait("onedrive"), ""}; });
    addOperation<ops::OnedriveOauthSubmitCode>(
        r, [fromLink](const OptString& code, const OptString& error, const std::string& state) {
            return wire::OnedriveTokenPair{fromLink("onedrive", code, error, state), ""};
        });
    addOperation<ops::OnedriveOauthCancel>(r, [f] { f->cancel("onedrive"); });

    addOperation<ops::ConfigureDropbox>(
        r, [e, f](const std::string& token, const OptString& folder, const OptString& policy, wire::Reserved) {
            Config c;
            c.provider = "dropbox";
            if (folder) {
                // A folder such as "/" reduces to "", which leaves c.folder unset, the same as
                // when no folder was given; withCloudDrives reads both as the account root.
                if (std::string root = dropboxFolder(*folder); !root.empty())
                    c.folder = root;
            }
            c.conflictPolicy = checkPolicy(policy);
            // The provider is named by a literal, not by c.provider, because c is moved from in
            // this same call and the arguments have no fixed order.
            configureDrive(*e, std::move(c), tokenSecret(*f, "dropbox", token));
        });
    // The folder argument is left unnamed and has no effect for OneDrive.
    addOperation<ops::ConfigureOnedrive>(
        r, [e, f](const std::string& token, const OptString&, const OptString& policy, wire::Reserved) {
            Config c;
            c.provider = "onedrive";
            c.conflictPolicy = checkPolicy(policy);
            configureDrive(*e, std::move(c), tokenSecret(*f, "onedrive", token));
        });
}

} // namespace pelmora::core::sync::oauth
