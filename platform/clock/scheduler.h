#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <utility>

namespace pelmora::platform {

class Scheduler;

// What a timer and its handle share: whether it may still fire, and its
// callback. A cancelled timer lets its callback go at once rather than at its
// time: a closure may hold a secret (a password waiting to be rated) that
// must not outlive the page, or the lock, that cancelled it.
struct TimerSlot {
    bool armed = true;
    std::function<void()> callback;

    // The callback to run now, taken out; empty once fired or cancelled.
    std::function<void()> take()
    {
        if (!armed)
            return {};
        armed = false;
        return std::exchange(callback, {});
    }
    void cancel()
    {
        armed = false;
        // Moved out first: its captures may cancel or arm timers as they go.
        std::function<void()> dropped = std::exchange(callback, {});
    }
};

// Cancels its timer when destroyed or when cancel() is called. Move-only.
class [[nodiscard]] TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<TimerSlot> slot) : slot_(std::move(slot)) {}
    TimerHandle(TimerHandle&&) noexcept = default;
    TimerHandle& operator=(TimerHandle&& other) noexcept
    {
        if (this != &other) {
            cancel();
            slot_ = std::move(other.slot_);
        }
        return *this;
    }
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle() { cancel(); }

    void cancel()
    {
        if (const std::shared_ptr<TimerSlot> slot = std::exchange(slot_, {}))
            slot->cancel();
    }
    // True while the timer is armed and has not fired.
    bool isActive() const { return slot_ && slot_->armed; }

private:
    // Shared with the scheduler's entry.
    std::shared_ptr<TimerSlot> slot_;
};

// Time and deferred work for one UI instance. The Qt implementation runs on
// the event loop; tests use VirtualScheduler to run on virtual time.
class Scheduler {
public:
    using Callback = std::function<void()>;
    virtual ~Scheduler() = default;

    // Wall-clock milliseconds since the Unix epoch.
    virtual qint64 nowMs() const = 0;
    // Runs the callback in a later turn of the event loop, after the current one.
    virtual void post(Callback callback) = 0;
    // Runs the callback once after delayMs (negative counts as 0) unless cancelled.
    virtual TimerHandle singleShot(qint64 delayMs, Callback callback) = 0;
};

// The real scheduler: QTimer and the system clock.
class QtScheduler final : public Scheduler {
public:
    qint64 nowMs() const override;
    void post(Callback callback) override;
    TimerHandle singleShot(qint64 delayMs, Callback callback) override;
};

} // namespace pelmora::platform
