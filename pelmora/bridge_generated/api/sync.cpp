/*
 * Packs sync calls into bridge requests: running a sync, joining an existing set-up, choosing a
 * backend, the OAuth steps and the LAN server. A wrapper moves its arguments into the request by
 * position and returns the bridge's task as it is, so a caller gets the outcome by awaiting that
 * task. Some requests carry a Reserved{} slot that callers cannot set, and its position differs
 * between ops. Nothing is remembered here between calls, so tokens and codes gained in one step
 * must be handed to the next by the caller.
 */
#include "pelmora/bridge_generated/api/sync.h"

namespace pelmora::bridge {

using namespace wire;

QCoro::Task<BootstrapResult> bootstrapVaultFromSync(ZavixBridge& bridge, std::string provider, OptString folder,
                                                    OptString webdavUrl, OptString webdavUser, OptString lanHost,
                                                    std::optional<std::uint16_t> lanPort, OptString lanCertificateId,
                                                    OptString lanPairingCode, SyncSecrets secrets,
                                                    std::string masterPassword, OptString targetVaultId)
{
    // The field order is the request's, not quite the parameter list's: Reserved{} sits between
    // masterPassword and targetVaultId. SyncSecrets is rebuilt from webdavPassword and
    // dropboxToken alone, so a value the caller put in another field of `secrets` is dropped here.
    // lanPort is a small optional and is copied; an absent port stays absent and does not turn
    // into 0.
    return bridge.call<ops::BootstrapVaultFromSync>(
        {std::move(provider), std::move(folder), std::move(webdavUrl), std::move(webdavUser), std::move(lanHost),
         lanPort, std::move(lanCertificateId), std::move(lanPairingCode),
         SyncSecrets{std::move(secrets.webdavPassword), std::move(secrets.dropboxToken)}, std::move(masterPassword),
         Reserved{}, std::move(targetVaultId)});
}

QCoro::Task<void> disableSync(ZavixBridge& bridge)
{
    return bridge.call<ops::DisableSync>({Reserved{}});
}

QCoro::Task<BootstrapPayloadDto> exportBootstrapPayload(ZavixBridge& bridge)
{
    return bridge.call<ops::ExportBootstrapPayload>({Reserved{}});
}

QCoro::Task<SyncStatusDto> getSyncStatus(ZavixBridge& bridge)
{
    return bridge.call<ops::GetSyncStatus>({Reserved{}});
}

QCoro::Task<SyncLogDto> syncNow(ZavixBridge& bridge)
{
    return bridge.call<ops::SyncNow>({Reserved{}});
}

QCoro::Task<SyncLogDto> syncNowWithDecisions(ZavixBridge& bridge, std::vector<SyncDecision> decisions)
{
    // The reserved slot comes first here, while the configure requests have it last. Moving the
    // vector keeps the order of the decisions, and an empty vector is sent as it is.
    return bridge.call<ops::SyncNowWithDecisions>({Reserved{}, std::move(decisions)});
}

QCoro::Task<void> closeLanPairing(ZavixBridge& bridge)
{
    return bridge.call<ops::CloseLanPairing>({});
}

QCoro::Task<void> configureDropbox(ZavixBridge& bridge, std::string accessToken, OptString folder,
                                   OptString conflictPolicy)
{
    return bridge.call<ops::ConfigureDropbox>(
        {std::move(accessToken), std::move(folder), std::move(conflictPolicy), Reserved{}});
}

QCoro::Task<void> configureIcloudSync(ZavixBridge& bridge, std::string containerPath, OptString conflictPolicy)
{
    return bridge.call<ops::ConfigureIcloudSync>({std::move(containerPath), std::move(conflictPolicy), Reserved{}});
}

QCoro::Task<void> configureLanSync(ZavixBridge& bridge, std::string host, std::uint16_t port,
                                   std::string certificateId, std::string pairingCode, OptString conflictPolicy)
{
    // The port is a required uint16_t, so 0 to 65535 fits, whereas bootstrapVaultFromSync takes an
    // optional one. certificateId and pairingCode are adjacent strings and must keep this order.
    return bridge.call<ops::ConfigureLanSync>({std::move(host), port, std::move(certificateId), std::move(pairingCode),
                                               std::move(conflictPolicy), Reserved{}});
}

QCoro::Task<void> configureLocalSync(ZavixBridge& bridge, std::string folder, OptString conflictPolicy)
{
    return bridge.call<ops::ConfigureLocalSync>({std::move(folder), std::move(conflictPolicy), Reserved{}});
}

QCoro::Task<void> configureOnedrive(ZavixBridge& bridge, std::string accessToken, OptString oauthExtra,
                                    OptString conflictPolicy)
{
    // oauthExtra goes second, where configureDropbox has its folder; both are OptString, so a line
    // copied between the two would compile with the wrong meaning.
    return bridge.call<ops::ConfigureOnedrive>(
        {std::move(accessToken), std::move(oauthExtra), std::move(conflictPolicy), Reserved{}});
}

QCoro::Task<void> configureS3(ZavixBridge& bridge, std::string bucket, std::string region, std::string accessKeyId,
                              std::string secretAccessKey, OptString endpointUrl, OptString conflictPolicy)
{
    // The first four values are plain strings, so only their order tells the bucket from the
    // region and the key id from the secret.
    return bridge.call<ops::ConfigureS3>({std::move(bucket), std::move(region), std::move(accessKeyId),
                                          std::move(secretAccessKey), std::move(endpointUrl),
                                          std::move(conflictPolicy), Reserved{}});
}

QCoro::Task<void> configureWebdavSync(ZavixBridge& bridge, std::string url, std::string user, OptString password,
                                      OptString conflictPolicy)
{
    // The password may be absent and is then sent as absent, not as an empty string.
    return bridge.call<ops::ConfigureWebdavSync>(
        {std::move(url), std::move(user), std::move(password), std::move(conflictPolicy), Reserved{}});
}

QCoro::Task<void> dropboxOauthCancel(ZavixBridge& bridge)
{
    return bridge.call<ops::DropboxOauthCancel>({});
}

QCoro::Task<std::string> dropboxOauthStart(ZavixBridge& bridge)
{
    return bridge.call<ops::DropboxOauthStart>({});
}

QCoro::Task<std::string> dropboxOauthSubmitCode(ZavixBridge& bridge, wire::OptString code, wire::OptString error,
                                                std::string state)
{
    // code and error have the same type and are told apart by position alone; both are forwarded
    // without a check that exactly one is set.
    return bridge.call<ops::DropboxOauthSubmitCode>({std::move(code), std::move(error), std::move(state)});
}

QCoro::Task<std::string> dropboxOauthWait(ZavixBridge& bridge)
{
    return bridge.call<ops::DropboxOauthWait>({});
}

QCoro::Task<LanServerInfoDto> lanSyncServerStatus(ZavixBridge& bridge)
{
    return bridge.call<ops::LanSyncServerStatus>({});
}

QCoro::Task<void> onedriveOauthCancel(ZavixBridge& bridge)
{
    return bridge.call<ops::OnedriveOauthCancel>({});
}

QCoro::Task<std::string> onedriveOauthStart(ZavixBridge& bridge)
{
    return bridge.call<ops::OnedriveOauthStart>({});
}

QCoro::Task<OnedriveTokenPair> onedriveOauthSubmitCode(ZavixBridge& bridge, wire::OptString code,
                                                       wire::OptString error, std::string state)
{
    // Sends the same three values as the Dropbox step, but the answer is a token pair and not a
    // single string.
    return bridge.call<ops::OnedriveOauthSubmitCode>({std::move(code), std::move(error), std::move(state)});
}

QCoro::Task<OnedriveTokenPair> onedriveOauthWait(ZavixBridge& bridge)
{
    return bridge.call<ops::OnedriveOauthWait>({});
}

QCoro::Task<LanServerInfoDto> startLanSyncServer(ZavixBridge& bridge, std::string folder)
{
    return bridge.call<ops::StartLanSyncServer>({std::move(folder), Reserved{}});
}

QCoro::Task<void> stopLanSyncServer(ZavixBridge& bridge)
{
    return bridge.call<ops::StopLanSyncServer>({});
}

QCoro::Task<void> testWebdavConnection(ZavixBridge& bridge, std::string url, std::string user, std::string password)
{
    return bridge.call<ops::TestWebdavConnection>({std::move(url), std::move(user), std::move(password)});
}

} // namespace pelmora::bridge
