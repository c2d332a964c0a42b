/*
 * Keeps posted work in a queue and timers in a map sorted by due time, and runs both on the
 * caller's stack, inside flush() and advance().
 */
#include "platform/clock/virtual_scheduler.h"

namespace pelmora::platform {

VirtualScheduler::VirtualScheduler(qint64 startMs) : now_(startMs) {}

void VirtualScheduler::post(Callback callback) { posted_.push_back(std::move(callback)); }

TimerHandle VirtualScheduler::singleShot(qint64 delayMs, Callback callback)
{
    auto slot = std::make_shared<TimerSlot>(TimerSlot{true, std::move(callback)});
    const qint64 due = now_ + std::max<qint64>(delayMs, 0);
    // The sequence number breaks ties, so timers due at the same millisecond fire in creation
    // order.
    timers_.emplace(std::make_pair(due, seq_++), slot);
    return TimerHandle(std::move(slot));
}

void VirtualScheduler::flush()
{
    while (!posted_.empty()) {
        Callback cb = std::move(posted_.front());
        posted_.pop_front();
        cb();
    }
}

void VirtualScheduler::advance(qint64 ms)
{
    const qint64 target = now_ + std::max<qint64>(ms, 0);
    flush();
    while (!timers_.empty() && timers_.begin()->first.first <= target) {
        auto it = timers_.begin();
        Entry entry = std::move(it->second);
        // setNow() may have passed the due time: with now 500 and due 100, the clock stays at 500.
        now_ = std::max(now_, it->first.first);
        timers_.erase(it);
        // A cancelled timer stays in the map until due, then yields an empty callback.
        if (Callback callback = entry->take())
            callback();
        flush();
    }
    now_ = target;
    flush();
}

int VirtualScheduler::pendingTimers() const
{
    int n = 0;
    for (const auto& [key, entry] : timers_)
        n += entry->armed ? 1 : 0;
    return n;
}

} // namespace pelmora::platform
