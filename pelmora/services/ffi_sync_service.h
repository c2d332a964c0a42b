/*
 * Declares the application's sync service as a thin layer over the vault core's bridge, with two
 * free conversions for the sync status and the sync log. The calls fall into groups: running a
 * sync, choosing where to sync to, the browser sign-ins for Dropbox and OneDrive, and the LAN
 * server. All of them share one borrowed bridge and nothing else, so the class itself enforces no
 * order between calls.
 */
#pragma once

#include "app_core/services/sync/sync_service.h"
#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora {

// The sync service over the vault core: one bridge call per operation, the
// transfer records turned into the application's models; failures pass
// through unchanged except the WebDAV connection test's, which answers false.
class FfiSyncService final : public SyncService {
public:
    // Taking a reference rules out a null bridge; the caller keeps ownership and must keep it
    // alive as long as the service.
    explicit FfiSyncService(bridge::ZavixBridge& bridge) : bridge_(&bridge) {}

    QCoro::Task<SyncStatus> status() override;
    QCoro::Task<SyncRunResult> syncNow() override;
    // Gives the same kind of result as syncNow, so conflicts still pending after the decisions
    // show up in it again.
    QCoro::Task<SyncRunResult> syncNowWithDecisions(SyncDecisionList decisions) override;
    QCoro::Task<void> disable() override;
    QCoro::Task<BootstrapExport> exportBootstrapPayload() override;
    QCoro::Task<void> configureLocalFolder(QString folder, std::optional<QString> conflictPolicy) override;
    QCoro::Task<void> configureIcloud(QString containerPath, std::optional<QString> conflictPolicy) override;
    // An absent password is distinct from an empty one and is passed on as absent.
    QCoro::Task<void> configureWebDav(QString url, QString user, std::optional<QString> password,
                                      std::optional<QString> conflictPolicy) override;
    QCoro::Task<bool> testWebDavConnection(QString url, QString user, QString password) override;
    QCoro::Task<void> configureLanSync(QString host, quint16 port, QString certificateId, QString pairingCode,
                                       std::optional<QString> conflictPolicy) override;
    QCoro::Task<void> configureDropbox(QString accessToken, std::optional<QString> folder,
                                       std::optional<QString> conflictPolicy) override;
    QCoro::Task<void> configureOneDrive(QString accessToken, std::optional<QString> oauthExtra,
                                        std::optional<QString> conflictPolicy) override;
    QCoro::Task<void> configureS3(QString bucket, QString region, QString accessKeyId, QString secretKey,
                                  std::optional<QString> endpoint, std::optional<QString> conflictPolicy) override;
    QCoro::Task<QString> dropboxOauthStart() override;
    QCoro::Task<QString> dropboxOauthWait() override;
    // The wait and submit forms both bring back a text, two ways for the same sign-in to end.
    QCoro::Task<QString> dropboxOauthSubmitCode(std::optional<QString> code, std::optional<QString> error, QString state) override;
    QCoro::Task<void> dropboxOauthCancel() override;
    QCoro::Task<QString> oneDriveOauthStart() override;
    QCoro::Task<std::pair<QString, QString>> oneDriveOauthWait() override;
    // Both texts come in the order oneDriveOauthWait gives them.
    QCoro::Task<std::pair<QString, QString>> oneDriveOauthSubmitCode(std::optional<QString> code, std::optional<QString> error, QString state) override;
    QCoro::Task<void> oneDriveOauthCancel() override;
    QCoro::Task<LanServerInfo> startLanServer(QString folder) override;
    QCoro::Task<void> stopLanServer() override;
    QCoro::Task<LanServerInfo> lanServerStatus() override;
    QCoro::Task<void> closeLanPairing() override;

private:
    // Set once in the constructor and read at the start of each operation; not owned.
    bridge::ZavixBridge* bridge_;
};

// The conversions, shared with the tests.
SyncStatus syncStatusFromDto(const wire::SyncStatusDto& dto);
SyncRunResult syncRunResultFromDto(const wire::SyncLogDto& dto);

} // namespace pelmora
