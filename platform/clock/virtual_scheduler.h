#pragma once

#include "platform/clock/scheduler.h"

#include <deque>
#include <map>

namespace pelmora::platform {

// Deterministic scheduler for tests: time moves only when told to.
class VirtualScheduler final : public Scheduler {
public:
    explicit VirtualScheduler(qint64 startMs = 1'700'000'000'000);

    qint64 nowMs() const override { return now_; }
    void post(Callback callback) override;
    TimerHandle singleShot(qint64 delayMs, Callback callback) override;

    // Runs posted callbacks (and those they post) until none is left.
    void flush();
    // Moves time forward, firing due timers in order; posted work is flushed
    // before each timer and at the end.
    void advance(qint64 ms);
    // Moves the clock without firing anything (a jump of the wall clock).
    void setNow(qint64 ms) { now_ = ms; }

    int pendingTimers() const;

private:
    using Entry = std::shared_ptr<TimerSlot>;
    qint64 now_;
    quint64 seq_ = 0;
    std::deque<Callback> posted_;
    std::multimap<std::pair<qint64, quint64>, Entry> timers_;
};

} // namespace pelmora::platform
