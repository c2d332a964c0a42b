/*
 * Checks that timers and posted work run in a fixed order on a clock that moves only when
 * advance() is called, and that a timer lives no longer than its handle. The tests keep each
 * handle in a variable because dropping it cancels the timer. The last test holds the Qt scheduler
 * to the same rule on releasing callbacks.
 */
#include "platform/clock/virtual_scheduler.h"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using pelmora::platform::TimerHandle;
using pelmora::platform::VirtualScheduler;

TEST(VirtualScheduler, FiresTimersInOrderAtTheirVirtualTime)
{
    VirtualScheduler s(1000);
    std::vector<std::pair<int, qint64>> fired;
    auto a = s.singleShot(300, [&] { fired.emplace_back(1, s.nowMs()); });
    auto b = s.singleShot(100, [&] { fired.emplace_back(2, s.nowMs()); });
    auto c = s.singleShot(100, [&] { fired.emplace_back(3, s.nowMs()); });
    // Stops at 1099, one millisecond before the earliest timer is due.
    s.advance(99);
    EXPECT_TRUE(fired.empty());
    // Moves from 1099 to 1349. The two timers due at 1100 fire in the order they were made, and
    // each callback reads its own due time from the clock, not the end time 1349.
    s.advance(250);
    EXPECT_EQ(fired, (std::vector<std::pair<int, qint64>>{{2, 1100}, {3, 1100}, {1, 1300}}));
    EXPECT_EQ(s.nowMs(), 1349);
    EXPECT_FALSE(a.isActive());
}

TEST(VirtualScheduler, CancelledAndDestroyedHandlesNeverFire)
{
    VirtualScheduler s;
    int fired = 0;
    // Each callback adds a different power of ten, so the sum tells which ones ran: 1 means only
    // this one.
    auto kept = s.singleShot(10, [&] { fired += 1; });
    { auto dropped = s.singleShot(10, [&] { fired += 10; }); }
    auto cancelled = s.singleShot(10, [&] { fired += 100; });
    cancelled.cancel();
    EXPECT_EQ(s.pendingTimers(), 1);
    s.advance(10);
    EXPECT_EQ(fired, 1);
}

TEST(VirtualScheduler, PostedWorkRunsBeforeTimersAndTimersMayRearm)
{
    VirtualScheduler s(0);
    QStringList log;
    // Declared outside the callback because a handle local to it would cancel the new timer on
    // return.
    TimerHandle rearmed;
    s.post([&] { log << u"post"_s; });
    auto t = s.singleShot(5, [&] {
        log << u"t5"_s;
        rearmed = s.singleShot(5, [&] { log << u"t10"_s; });
        s.post([&] { log << u"post-after-t5"_s; });
    });
    s.advance(20);
    EXPECT_EQ(log, (QStringList{u"post"_s, u"t5"_s, u"post-after-t5"_s,
                                u"t10"_s}));
}

// A cancelled or dropped timer lets its callback, and whatever it captured,
// go at once, not when its time comes: the editor's rating timer holds the
// password typed, and a lock or a closed page cancels it.
TEST(Schedulers, ACancelledTimerLetsItsCallbackGoAtOnce)
{
    VirtualScheduler virtualScheduler;
    pelmora::platform::QtScheduler qtScheduler;
    const struct {
        const char* name;
        pelmora::platform::Scheduler* scheduler;
    } schedulers[] = {{"virtual", &virtualScheduler}, {"Qt", &qtScheduler}};
    const struct {
        const char* name;
        bool dropHandle;
    } ends[] = {{"cancelled", false}, {"handle dropped", true}};
    for (const auto& s : schedulers) {
        for (const auto& end : ends) {
            SCOPED_TRACE(std::string(s.name) + ", " + end.name);
            auto captured = std::make_shared<int>(0);
            const std::weak_ptr<int> watch = captured;
            // The callback becomes the only owner of the captured value, so the weak pointer
            // expires exactly when the callback is destroyed.
            std::optional<TimerHandle> timer =
                s.scheduler->singleShot(60'000, [held = std::move(captured)] { ++*held; });
            // Without this check, a scheduler that dropped the callback at once would pass too.
            ASSERT_FALSE(watch.expired());
            if (end.dropHandle)
                timer.reset();
            else
                timer->cancel();
            EXPECT_TRUE(watch.expired());
        }
    }
    EXPECT_EQ(virtualScheduler.pendingTimers(), 0);
}
