// Sync family: status, runs and conflict decisions, joining an existing sync
// set-up, backend configuration, the OAuth hand-shakes and the LAN source.
#pragma once

#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora::bridge {

using OptString = std::optional<std::string>;

// Joins the sync set-up at a destination; the secrets travel in `secrets`,
// whose four reserved options are always sent absent.
QCoro::Task<wire::BootstrapResult> bootstrapVaultFromSync(ZavixBridge& bridge, std::string provider, OptString folder,
                                                          OptString webdavUrl, OptString webdavUser, OptString lanHost,
                                                          std::optional<std::uint16_t> lanPort,
                                                          OptString lanCertificateId, OptString lanPairingCode,
                                                          wire::SyncSecrets secrets, std::string masterPassword,
                                                          OptString targetVaultId);
// Takes no provider argument, so a caller cannot pick one backend to switch off.
QCoro::Task<void> disableSync(ZavixBridge& bridge);
QCoro::Task<wire::BootstrapPayloadDto> exportBootstrapPayload(ZavixBridge& bridge);
QCoro::Task<wire::SyncStatusDto> getSyncStatus(ZavixBridge& bridge);
// Runs without conflict decisions; syncNowWithDecisions is the variant that carries them, and both
// answer with the same log type.
QCoro::Task<wire::SyncLogDto> syncNow(ZavixBridge& bridge);
// One (item id, "local" | "remote") pair per pending conflict, in their order.
QCoro::Task<wire::SyncLogDto> syncNowWithDecisions(ZavixBridge& bridge, std::vector<wire::SyncDecision> decisions);

QCoro::Task<void> closeLanPairing(ZavixBridge& bridge);
// In this and the other configure calls, conflictPolicy may be absent; the wrapper then sends it
// as absent and fills in no default.
QCoro::Task<void> configureDropbox(ZavixBridge& bridge, std::string accessToken, OptString folder,
                                   OptString conflictPolicy);
QCoro::Task<void> configureIcloudSync(ZavixBridge& bridge, std::string containerPath, OptString conflictPolicy);
// Host, port, certificate id and pairing code are all required here, while bootstrapVaultFromSync
// takes its LAN values as optionals.
QCoro::Task<void> configureLanSync(ZavixBridge& bridge, std::string host, std::uint16_t port,
                                   std::string certificateId, std::string pairingCode, OptString conflictPolicy);
// The folder is required, unlike the optional one of configureDropbox.
QCoro::Task<void> configureLocalSync(ZavixBridge& bridge, std::string folder, OptString conflictPolicy);
// Takes an access token that the caller already holds; it does not start the OAuth steps declared
// below.
QCoro::Task<void> configureOnedrive(ZavixBridge& bridge, std::string accessToken, OptString oauthExtra,
                                    OptString conflictPolicy);
// Leaving endpointUrl absent differs from passing an empty string, and the wrapper keeps the two
// apart.
QCoro::Task<void> configureS3(ZavixBridge& bridge, std::string bucket, std::string region, std::string accessKeyId,
                              std::string secretAccessKey, OptString endpointUrl, OptString conflictPolicy);
QCoro::Task<void> configureWebdavSync(ZavixBridge& bridge, std::string url, std::string user, OptString password,
                                      OptString conflictPolicy);
// Takes no state or other handle, so a caller cannot say which attempt to cancel.
QCoro::Task<void> dropboxOauthCancel(ZavixBridge& bridge);
QCoro::Task<std::string> dropboxOauthStart(ZavixBridge& bridge);
// A link callback: its code or its error, and the state it carried.
QCoro::Task<std::string> dropboxOauthSubmitCode(ZavixBridge& bridge, wire::OptString code, wire::OptString error,
                                                std::string state);
// Answers with the same type as dropboxOauthSubmitCode, so one handler can take the result of
// either.
QCoro::Task<std::string> dropboxOauthWait(ZavixBridge& bridge);
// Returns the same structure as startLanSyncServer, so a caller can show both through one path.
QCoro::Task<wire::LanServerInfoDto> lanSyncServerStatus(ZavixBridge& bridge);
QCoro::Task<void> onedriveOauthCancel(ZavixBridge& bridge);
QCoro::Task<std::string> onedriveOauthStart(ZavixBridge& bridge);
// A link callback as for Dropbox, but the result holds a pair of tokens; keep it, since the bridge
// functions here store nothing themselves.
QCoro::Task<wire::OnedriveTokenPair> onedriveOauthSubmitCode(ZavixBridge& bridge, wire::OptString code,
                                                             wire::OptString error, std::string state);
QCoro::Task<wire::OnedriveTokenPair> onedriveOauthWait(ZavixBridge& bridge);
QCoro::Task<wire::LanServerInfoDto> startLanSyncServer(ZavixBridge& bridge, std::string folder);
QCoro::Task<void> stopLanSyncServer(ZavixBridge& bridge);
// The password is required here though configureWebdavSync accepts none. The task carries no
// value, so there is no status to read from a finished test.
QCoro::Task<void> testWebdavConnection(ZavixBridge& bridge, std::string url, std::string user, std::string password);

} // namespace pelmora::bridge
