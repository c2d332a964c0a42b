/*
 * Runs an idle timer and calls the lock callback when the time is up or when the window or session
 * state demands it. Input restarts the timer; at a deadline the idle probe is asked, and recent
 * activity re-arms the timer for the remainder instead of locking. The enabled flag and the stored
 * timeout steer these paths and are read again after the probe, since either may change during the
 * wait.
 */
#include "app_core/services/lock/auto_lock_service.h"

#include "app_core/services/common/run_detached.h"

#include <cmath>

namespace pelmora {

namespace {

// A lock step nobody waits for; its failure is logged.
void inBackground(QCoro::Task<void> step, const log::Logger& logger)
{
    runDetached(std::move(step), logger, QStringLiteral("auto-lock failed: "));
}

} // namespace

AutoLockService::AutoLockService(LockFn lock, IdleProbe idleProbe, platform::Scheduler& scheduler,
                                 AppLifecycle* lifecycle, log::Logger logger)
    : lock_(std::move(lock)), idleProbe_(std::move(idleProbe)), scheduler_(&scheduler), lifecycle_(lifecycle),
      logger_(std::move(logger))
{
}

AutoLockService::~AutoLockService()
{
    // The connections have the lifecycle object as their context, so without this they could
    // outlive the service and call into a destroyed object.
    QObject::disconnect(stateConnection_);
    QObject::disconnect(sessionConnection_);
}

void AutoLockService::start(std::optional<Duration> timeout)
{
    timeout_ = timeout;
    // Connecting once keeps repeated starts from making one event lock twice.
    if (!observing_) {
        observing_ = true;
        if (lifecycle_) {
            stateConnection_ = QObject::connect(lifecycle_, &AppLifecycle::stateChanged, lifecycle_,
                                                [this](AppLifecycleState s) { didChangeAppLifecycleState(s); });
            sessionConnection_ =
                QObject::connect(lifecycle_, &AppLifecycle::sessionLocked, lifecycle_, [this] { didLockSession(); });
        }
    }
    enabled_ = true;
    restartTimer();
}

void AutoLockService::setEnabled(bool enabled)
{
    enabled_ = enabled;
    if (enabled)
        restartTimer();
    else
        timer_.cancel();
}

void AutoLockService::setTimeout(std::optional<Duration> timeout)
{
    timeout_ = timeout;
    // The timer may thus be armed while disabled; its deadline check then returns without locking.
    restartTimer();
}

void AutoLockService::poke()
{
    if (enabled_)
        restartTimer();
}

void AutoLockService::applySetting(AutoLockTimeout timeout)
{
    const std::optional<Duration> idle = autoLockIdleTime(timeout);
    // A zero idle time is not the same as none: it enables the service with no timer and makes
    // leaving the window lock.
    if (!idle)
        setEnabled(false);
    else
        start(idle);
}

QCoro::Task<void> AutoLockService::lockNow(LockReason reason)
{
    timer_.cancel();
    // The local copy keeps the callable and its captures alive across the await, even if the
    // service goes away.
    LockFn lock = lock_;
    co_await lock(reason);
}

void AutoLockService::lockInBackground(LockReason reason)
{
    inBackground(lockNow(reason), logger_);
}

void AutoLockService::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (!enabled_)
        return;
    switch (state) {
    case AppLifecycleState::detached:
        lockInBackground(LockReason::background);
        break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
        if (immediate())
            lockInBackground(LockReason::background);
        break;
    case AppLifecycleState::resumed:
        break;
    }
}

void AutoLockService::didLockSession()
{
    if (enabled_ && immediate())
        lockInBackground(LockReason::background);
}

void AutoLockService::restartTimer()
{
    timer_.cancel();
    if (!timeout_ || timeout_->count() <= 0)
        return;
    armTimer(timeout_->count());
}

void AutoLockService::armTimer(qint64 delayMs)
{
    timer_ = scheduler_->singleShot(delayMs, [this] { inBackground(deadlineCheck(), logger_); });
}

QCoro::Task<void> AutoLockService::deadlineCheck()
{
    if (!enabled_ || !timeout_ || timeout_->count() <= 0)
        co_return;

    const std::weak_ptr<const int> alive = alive_;
    std::optional<double> idle;
    try {
        IdleProbe probe = idleProbe_;
        idle = co_await probe();
    } catch (...) {
        // A probe that fails cannot vouch for activity elsewhere.
        idle.reset();
    }
    if (alive.expired())
        co_return;

    const qint64 timeoutMs = timeout_ ? timeout_->count() : 0;
    const qint64 timeoutWholeSeconds = timeoutMs / 1000;
    // None, NaN, a negative value or enough idle time falls through to the lock. The timeout is
    // cut to whole seconds here: with 1500 ms, 1.2 s of idle time counts as reached.
    if (idle && !std::isnan(*idle) && *idle >= 0 && *idle < static_cast<double>(timeoutWholeSeconds)) {
        if (!enabled_)
            co_return;
        // With 60000 ms and 45.5 s idle, 14500 ms remain. With 59.9 s idle the 100 ms left are
        // raised to 1000, which keeps the probe from being asked in quick succession.
        qint64 rest = timeoutMs - std::llround(*idle * 1000.0);
        if (rest <= 1000)
            rest = 1000;
        // Input during the probe may have armed the timer again.
        timer_.cancel();
        armTimer(rest);
        co_return;
    }
    // Locked or switched off by someone else while the probe was out.
    if (!enabled_)
        co_return;
    co_await lockNow(LockReason::idle);
}

} // namespace pelmora
