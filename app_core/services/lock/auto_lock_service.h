#pragma once

#include "app_core/services/host/app_lifecycle.h"
#include "app_core/services/settings/setting_values.h"
#include "platform/clock/scheduler.h"
#include "platform/log/logger.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

enum class LockReason { idle, background };

// Locks the vault after the chosen time without input and when the
// application is detached. Before locking at a deadline it asks the host how
// long the whole session has been idle, so work in other applications
// postpones the lock. It never locks by itself: it calls `lock`.
class AutoLockService {
public:
    using Duration = std::chrono::milliseconds;
    using LockFn = std::function<QCoro::Task<void>(LockReason)>;
    // Seconds since the last input anywhere in the session; none when the host cannot tell.
    using IdleProbe = std::function<QCoro::Task<std::optional<double>>()>;

    AutoLockService(LockFn lock, IdleProbe idleProbe, platform::Scheduler& scheduler,
                    AppLifecycle* lifecycle = nullptr, log::Logger logger = log::Logger());
    ~AutoLockService();
    AutoLockService(const AutoLockService&) = delete;
    AutoLockService& operator=(const AutoLockService&) = delete;

    // Stores the timeout, observes the lifecycle (from the first call on),
    // enables the service and restarts the idle timer.
    void start(std::optional<Duration> timeout);
    // false: disables and cancels the timer. true: enables and restarts it.
    void setEnabled(bool enabled);
    // Stores the timeout and restarts the idle timer, enabled or not.
    void setTimeout(std::optional<Duration> timeout);
    // User input: restarts the idle timer while enabled.
    void poke();
    // Cancels the timer and locks; fails when the lock callback fails.
    QCoro::Task<void> lockNow(LockReason reason);

    // Detaching locks while enabled. With a zero timeout ("immediate") leaving
    // the window (inactive, hidden, paused) locks too.
    void didChangeAppLifecycleState(AppLifecycleState state);
    // The desktop session locked: locks while enabled with "immediate".
    void didLockSession();

    // Applies a setting while unlocked (and at unlock): never disables, every
    // other value starts with its idle time. Unlike setTimeout, this also
    // re-enables a service that "never" had disabled.
    void applySetting(AutoLockTimeout timeout);

    bool enabled() const { return enabled_; }
    bool observing() const { return observing_; }
    std::optional<Duration> timeout() const { return timeout_; }
    bool timerArmed() const { return timer_.isActive(); }

private:
    void restartTimer();
    void armTimer(qint64 delayMs);
    QCoro::Task<void> deadlineCheck();
    void lockInBackground(LockReason reason);
    bool immediate() const { return timeout_ && timeout_->count() == 0; }

    LockFn lock_;
    IdleProbe idleProbe_;
    platform::Scheduler* scheduler_;
    AppLifecycle* lifecycle_;
    log::Logger logger_;
    platform::TimerHandle timer_;
    std::optional<Duration> timeout_;
    bool enabled_ = true;
    bool observing_ = false;
    QMetaObject::Connection stateConnection_;
    QMetaObject::Connection sessionConnection_;
    // A deadline check waiting for the host holds it weakly: gone, the service is gone.
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

} // namespace pelmora
