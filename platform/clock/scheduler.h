#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace pelmora::platform {

class Scheduler;

// Cancels its timer when destroyed or when cancel() is called. Move-only.
class [[nodiscard]] TimerHandle {
public:
    TimerHandle() = default;
    TimerHandle(std::shared_ptr<bool> armed) : armed_(std::move(armed)) {}
    TimerHandle(TimerHandle&&) noexcept = default;
    TimerHandle& operator=(TimerHandle&& other) noexcept
    {
        if (this != &other) {
            cancel();
            armed_ = std::move(other.armed_);
        }
        return *this;
    }
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle() { cancel(); }

    void cancel()
    {
        if (armed_)
            *armed_ = false;
        armed_.reset();
    }
    // True while the timer is armed and has not fired.
    bool isActive() const { return armed_ && *armed_; }

private:
    // Shared with the scheduler's entry: false once the timer fired or was cancelled.
    std::shared_ptr<bool> armed_;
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
