/*
 * Supplies the placeholder sync service and two small helpers for showing sync state and times.
 * The placeholder answers the two status queries with values meaning "off", so screens and the
 * background coordinator can ask before a real service is installed. Its other operations go
 * through one throwing helper, and since they are coroutines, the error is stored in the task and
 * reaches the caller at co_await, not at the call.
 */
#include "app_core/services/sync/sync_service.h"

namespace pelmora {

namespace {

[[noreturn]] void notWired() { throw SyncUnsupportedError("SyncService not wired to FFI"); }

} // namespace

// The status is tested before the failure, so a leftover failure cannot show while sync is off:
// enabled with a failure gives failed, disabled with the same failure gives localOnly.
SyncState syncStateOf(const std::optional<SyncStatus>& status, const std::optional<SyncFailure>& failure)
{
    if (!status || !status->enabled)
        return SyncState::localOnly;
    return failure ? SyncState::failed : SyncState::synced;
}

// The instant stays the same and only its display follows the system zone: 3600000 ms is 01:00 UTC
// on 1 January 1970, or 02:00 where local time was one hour ahead.
QDateTime localDateTimeFromMs(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime); }

// enabled keeps its default of false, so AutoSyncCoordinator::run stops after this call and does
// not reach the throwing syncNow().
QCoro::Task<SyncStatus> UnconfiguredSyncService::status()
{
    SyncStatus s;
    s.deviceId = QStringLiteral("stub-device");
    co_return s;
}

QCoro::Task<LanServerInfo> UnconfiguredSyncService::lanServerStatus() { co_return LanServerInfo{}; }

// The co_return is never reached, but it makes the function a coroutine; without it the exception
// would leave the call directly instead of travelling in the task.
QCoro::Task<SyncRunResult> UnconfiguredSyncService::syncNow() { notWired(); co_return {}; }
QCoro::Task<SyncRunResult> UnconfiguredSyncService::syncNowWithDecisions(SyncDecisionList) { notWired(); co_return {}; }
QCoro::Task<void> UnconfiguredSyncService::disable() { notWired(); co_return; }
QCoro::Task<BootstrapExport> UnconfiguredSyncService::exportBootstrapPayload() { notWired(); co_return {}; }
QCoro::Task<void> UnconfiguredSyncService::configureLocalFolder(QString, std::optional<QString>) { notWired(); co_return; }
QCoro::Task<void> UnconfiguredSyncService::configureIcloud(QString, std::optional<QString>) { notWired(); co_return; }
QCoro::Task<void> UnconfiguredSyncService::configureWebDav(QString, QString, std::optional<QString>,
                                                           std::optional<QString>)
{
    notWired();
    co_return;
}
// Fails with the exception, so callers do not get a false that would read as a failed connection
// test.
QCoro::Task<bool> UnconfiguredSyncService::testWebDavConnection(QString, QString, QString) { notWired(); co_return false; }
QCoro::Task<void> UnconfiguredSyncService::configureLanSync(QString, quint16, QString, QString, std::optional<QString>)
{
    notWired();
    co_return;
}
QCoro::Task<void> UnconfiguredSyncService::configureDropbox(QString, std::optional<QString>, std::optional<QString>)
{
    notWired();
    co_return;
}
QCoro::Task<void> UnconfiguredSyncService::configureOneDrive(QString, std::optional<QString>, std::optional<QString>)
{
    notWired();
    co_return;
}
QCoro::Task<void> UnconfiguredSyncService::configureS3(QString, QString, QString, QString, std::optional<QString>,
                                                       std::optional<QString>)
{
    notWired();
    co_return;
}
QCoro::Task<QString> UnconfiguredSyncService::dropboxOauthStart() { notWired(); co_return {}; }
QCoro::Task<QString> UnconfiguredSyncService::dropboxOauthWait() { notWired(); co_return {}; }
QCoro::Task<QString> UnconfiguredSyncService::dropboxOauthSubmitCode(std::optional<QString>, std::optional<QString>, QString)
{
    notWired();
    co_return {};
}
// Cancelling throws too, even though no sign-in can have started, so cleanup code that awaits it
// must expect the error.
QCoro::Task<void> UnconfiguredSyncService::dropboxOauthCancel() { notWired(); co_return; }
QCoro::Task<QString> UnconfiguredSyncService::oneDriveOauthStart() { notWired(); co_return {}; }
QCoro::Task<std::pair<QString, QString>> UnconfiguredSyncService::oneDriveOauthWait() { notWired(); co_return {}; }
QCoro::Task<std::pair<QString, QString>> UnconfiguredSyncService::oneDriveOauthSubmitCode(std::optional<QString>, std::optional<QString>,
                                                                                          QString)
{
    notWired();
    co_return {};
}
QCoro::Task<void> UnconfiguredSyncService::oneDriveOauthCancel() { notWired(); co_return; }
QCoro::Task<LanServerInfo> UnconfiguredSyncService::startLanServer(QString) { notWired(); co_return {}; }
// Stopping is not a silent no-op either, although lanServerStatus() reports a stopped server.
QCoro::Task<void> UnconfiguredSyncService::stopLanServer() { notWired(); co_return; }
QCoro::Task<void> UnconfiguredSyncService::closeLanPairing() { notWired(); co_return; }

} // namespace pelmora
