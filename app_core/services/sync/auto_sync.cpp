/*
 * Edits, folder changes and timers all end in run(), which asks the core for its status, syncs if
 * sync is on, and publishes the outcome through the failure and status providers. The flags are
 * plain members without a lock, so calls, timers and watch callbacks must share one thread. A run
 * can outlive the coordinator across an await, so it checks a weak token before touching members
 * again. attachRemoteWatch sets up either a directory watch or a poll, not both.
 */
#include "app_core/services/sync/auto_sync.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/sync/sync_service.h"
#include "app_core/services/vault/vault_service.h"
#include "platform/log/error_text.h"

#include <QDir>
#include <QStringList>

namespace pelmora {

AutoSyncCoordinator::AutoSyncCoordinator(rx::Container& container, DirectoryWatchFactory watchFactory)
    : container_(&container), watchFactory_(std::move(watchFactory))
{
}

AutoSyncCoordinator::~AutoSyncCoordinator()
{
    dispose();
}

// Ends the timers and the watch, whose callbacks capture this. A run already waiting for the core
// is not stopped.
void AutoSyncCoordinator::dispose()
{
    debounce_.cancel();
    poll_.cancel();
    polling_ = false;
    watch_.reset();
    watchedPath_.clear();
}

void AutoSyncCoordinator::schedule()
{
    if (!container_)
        return;
    // Each call replaces the pending timer: changes at 0 ms and 3000 ms give one run at 7000 ms.
    // The zero gap bypasses the throttle.
    debounce_ = container_->scheduler().singleShot(kDebounceMs, [this] {
        runDetached(run(0), container_->read(loggerProvider), QStringLiteral("auto sync skipped: "));
    });
}

QCoro::Task<> AutoSyncCoordinator::runNowThrottled()
{
    QCoro::Task<> task = run(kThrottleMs);
    co_await task;
}

QCoro::Task<> AutoSyncCoordinator::run(qint64 minGapMs)
{
    if (!container_)
        co_return;
    debounce_.cancel();
    // No await separates this check from setting running_, so two runs cannot overlap.
    if (running_) {
        rerun_ = true;
        co_return;
    }
    platform::Scheduler& scheduler = container_->scheduler();
    // Only a completed sync sets lastRunMs_, so a failure does not delay the next try. After a
    // sync ending at 100000 ms, a throttled call at 150000 ms returns and one at 160000 ms runs.
    if (minGapMs > 0 && lastRunMs_ && scheduler.nowMs() - *lastRunMs_ < minGapMs)
        co_return;
    running_ = true;
    const std::weak_ptr<const int> alive = alive_;
    rx::Container& container = *container_;
    const log::Logger logger = container.read(loggerProvider);
    try {
        std::shared_ptr<SyncService> service = container.read(syncServiceProvider);
        QCoro::Task<SyncStatus> statusCall = service->status();
        const SyncStatus status = co_await statusCall;
        if (!alive.expired() && !status.enabled)
            container.set(syncFailureProvider, std::nullopt);
        if (!alive.expired() && status.enabled) {
            QCoro::Task<SyncRunResult> syncCall = service->syncNow();
            const SyncRunResult result = co_await syncCall;
            if (!alive.expired()) {
                lastRunMs_ = scheduler.nowMs();
                container.set(syncFailureProvider, std::nullopt);
                logger(QStringLiteral("auto sync: up=%1 down=%2 conflictsResolved=%3 pending=%4 warnings=[%5]")
                           .arg(result.uploaded)
                           .arg(result.downloaded)
                           .arg(result.autoResolved)
                           .arg(result.pendingCount)
                           .arg(QStringList(result.messages).join(QStringLiteral(", "))));
                // Downloads and local trashing change local items, so the vault is reloaded; a run
                // that merely uploaded skips this.
                if (result.downloaded > 0 || result.localTrashed > 0) {
                    QCoro::Task<> refresh = container.notifier(vaultServiceProvider).refresh();
                    co_await refresh;
                }
                if (!alive.expired())
                    container.invalidate(syncStatusProvider);
            }
        }
    } catch (...) {
        logger(QStringLiteral("auto sync skipped: ") + log::errorText(std::current_exception()));
        // Shown until a run succeeds: edits no longer reach the other devices.
        if (!alive.expired())
            container.set(syncFailureProvider, SyncFailure{std::current_exception()});
    }
    // Writing running_ after the coordinator is destroyed would touch freed memory.
    if (alive.expired())
        co_return;
    running_ = false;
    if (rerun_) {
        rerun_ = false;
        schedule();
    }
}

// Needs a container. Each shot arms the next before starting its run, so polling continues
// whatever that run's outcome.
void AutoSyncCoordinator::armPoll()
{
    polling_ = true;
    poll_ = container_->scheduler().singleShot(kPollMs, [this] {
        armPoll();
        runDetached(runNowThrottled(), container_->read(loggerProvider), QStringLiteral("auto sync skipped: "));
    });
}

void AutoSyncCoordinator::attachRemoteWatch(const std::optional<QString>& path, const std::optional<QString>& backend)
{
    if (!container_)
        return;
    const bool watchable = backend && (*backend == QLatin1String("local_folder") || *backend == QLatin1String("icloud")) &&
                           path && !path->isEmpty();
    // The same folder keeps its running watch, while repeating a polled backend restarts the
    // 5-minute wait.
    if (watchable && watch_ && *path == watchedPath_)
        return;
    watch_.reset();
    watchedPath_.clear();
    poll_.cancel();
    polling_ = false;
    if (!backend)
        return;
    const log::Logger logger = container_->read(loggerProvider);
    if (watchable) {
        if (!QDir(*path).exists())
            return;
        if (watchFactory_) {
            try {
                watch_ = watchFactory_(*path, [this](const QString& changed) {
                    // A change to "/sync/items/a" schedules a run; one to "/sync/notes.txt" does
                    // not.
                    if (changed.contains(QLatin1String("sync.manifest")) || changed.contains(QLatin1String("/items/")))
                        schedule();
                });
                watchedPath_ = *path;
                logger(QStringLiteral("auto sync: watching ") + *path);
            } catch (const DirectoryWatchError&) {
                watch_.reset(); // polled below
            }
        }
    }
    if (!watch_) {
        armPoll();
        logger(QStringLiteral("auto sync: polling every 5min (%1)").arg(*backend));
    }
}

} // namespace pelmora
