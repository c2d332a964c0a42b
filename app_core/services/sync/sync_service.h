#pragma once

// The application's door to the vault core's sync engine: its models, the
// contract, the placeholder installed until the entry point replaces it, and
// the providers.

#include "platform/rx/rx.h"
#include "platform/sync/sync_state.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pelmora {

struct SyncStatus {
    bool enabled = false;
    std::optional<QString> provider;
    std::optional<QString> folder;
    std::optional<QString> webdavUrl;
    std::optional<QString> webdavUser;
    std::optional<QString> conflictPolicy;
    QString deviceId;
    bool operator==(const SyncStatus&) const = default;
};

struct PendingConflict {
    QString itemId;
    QDateTime localUpdatedAt;
    QDateTime remoteUpdatedAt;
    qint64 localVersion = 0;
    qint64 remoteVersion = 0;
    bool operator==(const PendingConflict&) const = default;
};

struct SyncRunResult {
    QDateTime startedAt;
    QDateTime finishedAt;
    qint64 uploaded = 0;
    qint64 downloaded = 0;
    qint64 localTrashed = 0;
    qint64 remoteTrashed = 0;
    qint64 autoResolved = 0;
    qint64 pendingCount = 0;
    QList<PendingConflict> pending;
    QList<QString> messages;
    bool noChanges = false;
    // finishedAt minus startedAt, in milliseconds.
    qint64 elapsedMs() const { return startedAt.msecsTo(finishedAt); }
    bool operator==(const SyncRunResult&) const = default;
};

struct LanServerInfo {
    bool running = false;
    int port = 0;
    QString pairingCode;
    QString certificateId;
    QString host; // empty: no usable local network address
    bool operator==(const LanServerInfo&) const = default;
};

struct BootstrapExport {
    QString kind;
    std::optional<QString> folder;
    std::optional<QString> webdavUrl;
    std::optional<QString> webdavUser;
    std::optional<QString> webdavPassword;
    std::optional<QString> dropboxToken;
    std::optional<QString> vaultId;
    bool operator==(const BootstrapExport&) const = default;
};

// Why the latest sync run failed or could not start (the error as caught,
// shown in the person's language by the screen). Kept until a run succeeds or
// sync is turned off, so a sync that stopped working is not shown as synced.
struct SyncFailure {
    std::exception_ptr error;
    bool operator==(const SyncFailure&) const = default;
};

// synced when the status says sync is on, failed when it is on and the latest
// run failed; localOnly otherwise, also while the status is loading (none) or
// failed to load (none).
SyncState syncStateOf(const std::optional<SyncStatus>& status, const std::optional<SyncFailure>& failure = {});

// Milliseconds since the epoch as a local date-time.
QDateTime localDateTimeFromMs(qint64 ms);

using SyncDecisionList = std::vector<std::pair<QString, QString>>; // item id -> "local" | "remote", in order

class SyncService {
public:
    virtual ~SyncService() = default;
    virtual QCoro::Task<SyncStatus> status() = 0;
    virtual QCoro::Task<SyncRunResult> syncNow() = 0;
    virtual QCoro::Task<SyncRunResult> syncNowWithDecisions(SyncDecisionList decisions) = 0;
    virtual QCoro::Task<void> disable() = 0;
    virtual QCoro::Task<BootstrapExport> exportBootstrapPayload() = 0;
    virtual QCoro::Task<void> configureLocalFolder(QString folder, std::optional<QString> conflictPolicy) = 0;
    virtual QCoro::Task<void> configureIcloud(QString containerPath, std::optional<QString> conflictPolicy) = 0;
    virtual QCoro::Task<void> configureWebDav(QString url, QString user, std::optional<QString> password,
                                              std::optional<QString> conflictPolicy) = 0;
    virtual QCoro::Task<bool> testWebDavConnection(QString url, QString user, QString password) = 0;
    virtual QCoro::Task<void> configureLanSync(QString host, quint16 port, QString certificateId, QString pairingCode,
                                               std::optional<QString> conflictPolicy) = 0;
    virtual QCoro::Task<void> configureDropbox(QString accessToken, std::optional<QString> folder,
                                               std::optional<QString> conflictPolicy) = 0;
    virtual QCoro::Task<void> configureOneDrive(QString accessToken, std::optional<QString> oauthExtra,
                                                std::optional<QString> conflictPolicy) = 0;
    virtual QCoro::Task<void> configureS3(QString bucket, QString region, QString accessKeyId, QString secretKey,
                                          std::optional<QString> endpoint, std::optional<QString> conflictPolicy) = 0;
    virtual QCoro::Task<QString> dropboxOauthStart() = 0;
    virtual QCoro::Task<QString> dropboxOauthWait() = 0;
    // A link callback: its code or its error, and the state it carried.
    virtual QCoro::Task<QString> dropboxOauthSubmitCode(std::optional<QString> code, std::optional<QString> error, QString state) = 0;
    virtual QCoro::Task<void> dropboxOauthCancel() = 0;
    virtual QCoro::Task<QString> oneDriveOauthStart() = 0;
    virtual QCoro::Task<std::pair<QString, QString>> oneDriveOauthWait() = 0;
    virtual QCoro::Task<std::pair<QString, QString>> oneDriveOauthSubmitCode(std::optional<QString> code, std::optional<QString> error, QString state) = 0;
    virtual QCoro::Task<void> oneDriveOauthCancel() = 0;
    virtual QCoro::Task<LanServerInfo> startLanServer(QString folder) = 0;
    virtual QCoro::Task<void> stopLanServer() = 0;
    virtual QCoro::Task<LanServerInfo> lanServerStatus() = 0;
    virtual QCoro::Task<void> closeLanPairing() = 0;
};

// The operation needs the vault-core-backed service.
class SyncUnsupportedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Before the entry point installs the real service: sync is off, the LAN
// source is stopped, and everything else fails with "SyncService not wired to FFI".
class UnconfiguredSyncService : public SyncService {
public:
    QCoro::Task<SyncStatus> status() override;
    QCoro::Task<SyncRunResult> syncNow() override;
    QCoro::Task<SyncRunResult> syncNowWithDecisions(SyncDecisionList decisions) override;
    QCoro::Task<void> disable() override;
    QCoro::Task<BootstrapExport> exportBootstrapPayload() override;
    QCoro::Task<void> configureLocalFolder(QString folder, std::optional<QString> conflictPolicy) override;
    QCoro::Task<void> configureIcloud(QString containerPath, std::optional<QString> conflictPolicy) override;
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
    QCoro::Task<QString> dropboxOauthSubmitCode(std::optional<QString> code, std::optional<QString> error, QString state) override;
    QCoro::Task<void> dropboxOauthCancel() override;
    QCoro::Task<QString> oneDriveOauthStart() override;
    QCoro::Task<std::pair<QString, QString>> oneDriveOauthWait() override;
    QCoro::Task<std::pair<QString, QString>> oneDriveOauthSubmitCode(std::optional<QString> code, std::optional<QString> error, QString state) override;
    QCoro::Task<void> oneDriveOauthCancel() override;
    QCoro::Task<LanServerInfo> startLanServer(QString folder) override;
    QCoro::Task<void> stopLanServer() override;
    QCoro::Task<LanServerInfo> lanServerStatus() override;
    QCoro::Task<void> closeLanPairing() override;
};

inline const rx::Provider<std::shared_ptr<SyncService>> syncServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<SyncService> { return std::make_shared<UnconfiguredSyncService>(); },
    "syncServiceProvider"};

// Set by every sync run that fails (automatic or asked for), cleared by one
// that succeeds, by a new configuration and by turning sync off.
inline const rx::StateProvider<std::optional<SyncFailure>> syncFailureProvider{
    [](rx::Ref&) { return std::optional<SyncFailure>(); }, "syncFailureProvider"};

// Invalidated after every configuration save, every disable and every run.
inline const rx::FutureProvider<SyncStatus> syncStatusProvider{
    [](rx::Ref& ref) -> QCoro::Task<SyncStatus> {
        std::shared_ptr<SyncService> service = ref.watch(syncServiceProvider);
        QCoro::Task<SyncStatus> call = service->status();
        SyncStatus status = co_await call;
        co_return status;
    },
    rx::AutoDispose, "syncStatusProvider"};

} // namespace pelmora
