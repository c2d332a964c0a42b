/*
 * Checks when an idle deadline ends in a lock, a re-armed timer or nothing at all. A test starts
 * the service or applies a setting, then moves the scheduler to the deadline. The service asks the
 * probe, and the answer in seconds decides between calling the lock callback and arming a timer
 * for the rest. Lifecycle changes reach the same callback with the reason background. The
 * coroutines run to their end inside advance() or complete(), so the tests read the recorded locks
 * straight afterwards.
 */
#include "app_core/services/lock/auto_lock_service.h"

#include "platform/async/completer.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

// Runs the service on virtual time with a scripted idle probe and a lock
// callback that records its reasons.
class AutoLockFixture : public ::testing::Test {
protected:
    AutoLockFixture()
        : service([this](LockReason r) { return lock(r); }, [this] { return probe(); }, scheduler, &lifecycle,
                  log::Logger(u"[t] "_s, [this](const QString& l) { logLines.append(l); }))
    {
    }

    QCoro::Task<void> lock(LockReason reason)
    {
        // Recorded before the possible throw, so a failed attempt still shows up in locks.
        locks.push_back(reason);
        if (lockFails)
            throw std::runtime_error("core lock failed");
        co_return;
    }

    // Answers at once with idleAnswer or an exception, unless pendingProbe is set. In that case
    // the call stays suspended until the test completes it, which lets a test act between question
    // and answer.
    QCoro::Task<std::optional<double>> probe()
    {
        ++probes;
        if (pendingProbe) {
            async::Completer<std::optional<double>> c;
            // The queued copy shares its state with c, so completing the one in the queue resumes
            // this coroutine.
            pendingProbe->push_back(c);
            co_return co_await c;
        }
        if (probeThrows)
            throw std::runtime_error("probe broke");
        co_return idleAnswer;
    }

    platform::VirtualScheduler scheduler;
    AppLifecycle lifecycle;
    std::vector<LockReason> locks;
    // Seconds without input, as the host would report them. Left empty, it means no answer, and
    // the service then locks at the deadline.
    std::optional<double> idleAnswer;
    bool probeThrows = false;
    bool lockFails = false;
    int probes = 0;
    std::optional<std::deque<async::Completer<std::optional<double>>>> pendingProbe;
    QStringList logLines;
    // Declared last, so it is built after the scheduler and lifecycle it is given and destroyed
    // before them and before the fields its callbacks write to.
    AutoLockService service;
};

struct DeadlineCase {
    const char* name;
    std::chrono::milliseconds timeout;
    std::optional<double> idle;
    // None: locks at the deadline; else the re-armed rest in ms.
    std::optional<qint64> rearmMs;
};

class AutoLockDeadlineTest : public AutoLockFixture, public ::testing::WithParamInterface<DeadlineCase> {};

} // namespace

TEST_P(AutoLockDeadlineTest, AtTheDeadlineAsksTheHost)
{
    const DeadlineCase& c = GetParam();
    idleAnswer = c.idle;
    service.start(c.timeout);

    // Stops one millisecond short, which shows that the host is not asked early.
    scheduler.advance(c.timeout.count() - 1);
    EXPECT_EQ(probes, 0);
    scheduler.advance(1);
    EXPECT_EQ(probes, 1);

    if (!c.rearmMs) {
        EXPECT_EQ(locks, std::vector<LockReason>{LockReason::idle});
        EXPECT_FALSE(service.timerArmed());
        return;
    }
    EXPECT_TRUE(locks.empty());
    ASSERT_TRUE(service.timerArmed());
    // The re-armed check fires after exactly the rest; the host now reports
    // the whole timeout idle.
    idleAnswer = static_cast<double>(c.timeout.count()) / 1000.0;
    // With 120 s idle out of 300 s the rest is 180 000 ms: no second question at 179 999, one at
    // 180 000.
    scheduler.advance(*c.rearmMs - 1);
    EXPECT_EQ(probes, 1);
    scheduler.advance(1);
    EXPECT_EQ(probes, 2);
    EXPECT_EQ(locks, std::vector<LockReason>{LockReason::idle});
}

// The rest is the timeout minus the idle time, but at least one second. 60 - 59.4 leaves 0.6 s,
// raised to 1000 ms, and 300 - 12.3456 leaves 287.6544 s, kept as 287 654 ms. A missing, negative
// or NaN answer counts as idle, so a broken host cannot keep the app open. The 1500 ms timeout is
// compared as 1 s, so 1.2 s idle locks instead of re-arming. The names become test names, so they
// may hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Deadlines, AutoLockDeadlineTest,
    ::testing::Values(
        DeadlineCase{"active_elsewhere_rearms_for_the_rest", 300s, 120.0, 180'000},
        DeadlineCase{"short_rest_raised_to_one_second", 60s, 59.4, 1'000},
        DeadlineCase{"rest_rounded_to_the_millisecond", 300s, 12.3456, 287'654},
        DeadlineCase{"just_active_rearms_the_full_timeout", 60s, 0.0, 60'000},
        DeadlineCase{"idle_equal_to_timeout_locks", 300s, 300.0, std::nullopt},
        DeadlineCase{"idle_beyond_timeout_locks", 300s, 4000.0, std::nullopt},
        DeadlineCase{"idle_a_hair_below_the_timeout_rearms_one_second", 60s, 59.9999, 1'000},
        DeadlineCase{"no_answer_locks", 300s, std::nullopt, std::nullopt},
        DeadlineCase{"negative_answer_locks", 300s, -1.0, std::nullopt},
        DeadlineCase{"nan_answer_locks", 300s, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        DeadlineCase{"fractional_timeout_compares_whole_seconds", 1500ms, 1.2, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

// A throwing probe is treated like a missing answer. An error from the lock callback has no caller
// to go to when the timer started it, so it ends in the log.
TEST_F(AutoLockFixture, AFailingProbeLocksAndAFailingLockIsLogged)
{
    probeThrows = true;
    lockFails = true;
    service.start(60s);
    scheduler.advance(60'000);
    EXPECT_EQ(locks, std::vector<LockReason>{LockReason::idle});
    // Exactly one line: the lock failure is logged, the probe failure is not.
    ASSERT_EQ(logLines.size(), 1);
    EXPECT_EQ(logLines[0], u"[t] auto-lock failed: core lock failed"_s);

    // A direct caller gets the exception itself, unlike the timer path above.
    EXPECT_THROW(pelmora::testing::waitFor(service.lockNow(LockReason::background)), std::runtime_error);
}

TEST_F(AutoLockFixture, ImmediateArmsNoDeadlineButLeavingLocks)
{
    service.applySetting(AutoLockTimeout::immediate);
    // Enabled without a timer is the special state of this setting: there is no deadline, but
    // lifecycle changes are acted on.
    EXPECT_TRUE(service.enabled());
    EXPECT_FALSE(service.timerArmed());
    scheduler.advance(24 * 3600 * 1000LL);
    EXPECT_TRUE(locks.empty());

    struct Case {
        AppLifecycleState state;
        bool locks;
    };
    const Case cases[] = {
        {AppLifecycleState::resumed, false}, {AppLifecycleState::inactive, true}, {AppLifecycleState::hidden, true},
        {AppLifecycleState::paused, true},   {AppLifecycleState::detached, true},
    };
    for (const Case& c : cases) {
        locks.clear();
        // Calls the handler directly, so each state is judged on its own, whatever state came
        // before it in the lifecycle object.
        service.didChangeAppLifecycleState(c.state);
        EXPECT_EQ(locks.size(), c.locks ? 1u : 0u) << static_cast<int>(c.state);
        if (c.locks) {
            EXPECT_EQ(locks[0], LockReason::background);
        }
    }
    locks.clear();
    // This one goes through the lifecycle object, so it also shows that applySetting registered
    // the service as an observer.
    lifecycle.reportSessionLocked();
    EXPECT_EQ(locks, std::vector<LockReason>{LockReason::background});
}

TEST_F(AutoLockFixture, WithATimeoutOnlyDetachingLocks)
{
    // No virtual time passes in this test, so a lock seen here comes from a lifecycle change and
    // not from the deadline.
    service.start(300s);
    for (AppLifecycleState s : {AppLifecycleState::inactive, AppLifecycleState::hidden, AppLifecycleState::paused})
        lifecycle.setState(s);
    lifecycle.reportSessionLocked();
    EXPECT_TRUE(locks.empty());
    EXPECT_TRUE(service.timerArmed()) << "leaving the window keeps the deadline";

    // Detaching locks even with a timeout set, and it takes the running deadline with it.
    lifecycle.setState(AppLifecycleState::detached);
    EXPECT_EQ(locks, std::vector<LockReason>{LockReason::background});
    EXPECT_FALSE(service.timerArmed());
}

TEST_F(AutoLockFixture, DisabledDoesNothing)
{
    // Far beyond the 60 s timeout: if a deadline were still acted on, it would end in a lock and
    // not in a quiet re-arm.
    idleAnswer = 1000.0;
    service.start(60s);
    service.setEnabled(false);
    EXPECT_FALSE(service.timerArmed());

    service.poke();
    EXPECT_FALSE(service.timerArmed()) << "poke arms nothing while disabled";
    lifecycle.setState(AppLifecycleState::detached);
    scheduler.advance(3600'000);
    EXPECT_TRUE(locks.empty());
    EXPECT_EQ(probes, 0);

    // setTimeout arms a timer even while disabled, but its deadline does nothing.
    service.setTimeout(60s);
    EXPECT_TRUE(service.timerArmed());
    scheduler.advance(60'000);
    EXPECT_TRUE(locks.empty());
    EXPECT_EQ(probes, 0);
    EXPECT_TRUE(service.observing()) << "the lifecycle registration stays";
}

TEST_F(AutoLockFixture, PokeRestartsTheFullTimeout)
{
    // Longer than the timeout, so the first deadline reached locks and the test measures nothing
    // but when that happens.
    idleAnswer = 999.0;
    service.start(60s);
    scheduler.advance(50'000);
    service.poke();
    // Now 100 s after the start but 50 s after the poke. The first deadline, at 60 s, would have
    // locked by now.
    scheduler.advance(50'000);
    EXPECT_TRUE(locks.empty());
    scheduler.advance(10'000);
    EXPECT_EQ(locks.size(), 1u);
}

TEST_F(AutoLockFixture, SwitchingBetweenNeverAndADurationWhileUnlocked)
{
    idleAnswer = 999.0;
    service.applySetting(AutoLockTimeout::never);
    EXPECT_FALSE(service.enabled());

    // Choosing a duration afterwards must take effect, not arm a dead timer.
    service.applySetting(AutoLockTimeout::oneMinute);
    EXPECT_TRUE(service.enabled());
    scheduler.advance(60'000);
    EXPECT_EQ(locks.size(), 1u);

    locks.clear();
    // The five-minute timer is armed and then dropped by never. The hour that follows would run
    // well past it.
    service.applySetting(AutoLockTimeout::fiveMinutes);
    service.applySetting(AutoLockTimeout::never);
    scheduler.advance(3600'000);
    lifecycle.setState(AppLifecycleState::detached);
    EXPECT_TRUE(locks.empty());
}

TEST_F(AutoLockFixture, InputDuringTheProbeIsReplacedByTheRearm)
{
    pendingProbe.emplace();
    service.start(300s);
    // The deadline has passed and the probe is suspended, so the service is now waiting with no
    // timer of its own.
    scheduler.advance(300'000);
    ASSERT_EQ(pendingProbe->size(), 1u);

    // The poke arms a full 300 s. The answer of 100 s idle then puts a timer for the remaining 200
    // s in its place.
    service.poke(); // a key press while the host is being asked
    pendingProbe->front().complete(std::optional<double>(100.0));
    pendingProbe->pop_front();
    EXPECT_TRUE(locks.empty());
    EXPECT_EQ(scheduler.pendingTimers(), 1) << "one deadline, not two";

    scheduler.advance(200'000 - 1);
    // An empty queue means that the host has not been asked again yet.
    EXPECT_TRUE(pendingProbe->empty());
    scheduler.advance(1);
    ASSERT_EQ(pendingProbe->size(), 1u);

    // Idle at least the timeout: locks despite the later input.
    service.poke();
    pendingProbe->front().complete(std::optional<double>(300.0));
    EXPECT_EQ(locks, std::vector<LockReason>{LockReason::idle});
}

TEST_F(AutoLockFixture, LockingElsewhereDuringTheProbeIsNotUndone)
{
    pendingProbe.emplace();
    service.start(60s);
    scheduler.advance(60'000);
    ASSERT_EQ(pendingProbe->size(), 1u);

    // The answer below would otherwise re-arm for 50 s. Being disabled has to win over an answer
    // that was asked for earlier.
    service.setEnabled(false); // the vault locked by other means
    pendingProbe->front().complete(std::optional<double>(10.0));
    EXPECT_FALSE(service.timerArmed());
    EXPECT_TRUE(locks.empty());
}

// The service may go (the UI instance closing) while the host is still
// asked; the answer must then neither lock nor re-arm through it.
TEST_F(AutoLockFixture, AnAnswerArrivingAfterTheServiceIsGoneDoesNothing)
{
    // Covers both outcomes: no answer would lock, and 10 s idle would re-arm for 50 s, well inside
    // the 120 s advanced afterwards.
    for (const std::optional<double> answer : {std::optional<double>(), std::optional<double>(10.0)}) {
        SCOPED_TRACE(answer ? "re-arm answer" : "lock answer");
        pendingProbe.emplace();
        // The fixture's own service is never started here, so the timers counted at the end can
        // come from this one alone.
        auto doomed = std::make_unique<AutoLockService>([this](LockReason r) { return lock(r); },
                                                        [this] { return probe(); }, scheduler);
        doomed->start(60s);
        scheduler.advance(60'000);
        ASSERT_EQ(pendingProbe->size(), 1u);

        // The suspended probe runs on the fixture and not on the service, so it can still resume
        // after this.
        doomed.reset();
        pendingProbe->front().complete(answer);
        scheduler.advance(120'000);
        EXPECT_TRUE(locks.empty());
        EXPECT_EQ(scheduler.pendingTimers(), 0);
    }
}

TEST_F(AutoLockFixture, ObservesTheLifecycleOnlyAfterStart)
{
    lifecycle.setState(AppLifecycleState::detached);
    EXPECT_TRUE(locks.empty());
    EXPECT_FALSE(service.observing());
    // Back to resumed, so that detaching below is a change of state again.
    lifecycle.setState(AppLifecycleState::resumed);

    service.start(60s);
    service.start(60s); // a second start registers nothing more
    lifecycle.setState(AppLifecycleState::detached);
    // Registered twice, the service would be told of the same change twice.
    EXPECT_EQ(locks.size(), 1u);
}
