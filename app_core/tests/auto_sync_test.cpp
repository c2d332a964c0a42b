/*
 * Checks how local changes, folder events and polling become background sync runs. A change waits
 * out a quiet period and then asks the sync service for its status, and syncNow is called if sync
 * is enabled and the last success is old enough. The outcome goes to the log and to
 * syncFailureProvider, which the tests read back. The last two tests leave the coordinator aside
 * and cover the real directory watch and the sync models.
 */
#include "app_core/services/common/service_providers.h"
#include "app_core/services/sync/auto_sync.h"
#include "app_core/services/sync/sync_service.h"

#include "platform/async/completer.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// A sync service whose status and runs the test controls and counts.
class FakeSync : public UnconfiguredSyncService {
public:
    QCoro::Task<SyncStatus> status() override
    {
        ++statusCalls;
        SyncStatus s;
        s.enabled = enabled;
        co_return s;
    }
    // Counted on entry, so a run still waiting at the gate is already in syncCalls. The failing
    // flag is read after the gate.
    QCoro::Task<SyncRunResult> syncNow() override
    {
        ++syncCalls;
        if (gate) {
            // The run waits on its own copy, which shares the state of the original. A test can
            // therefore reset gate for later runs while this one is still suspended.
            async::Completer<void> wait = *gate;
            co_await wait;
        }
        if (failing)
            throw std::runtime_error("destination unreachable");
        co_return result;
    }
    bool enabled = true;
    bool failing = false;
    std::optional<async::Completer<void>> gate;
    SyncRunResult result;
    int statusCalls = 0;
    int syncCalls = 0;
};

// Has no behaviour of its own. Folder events are played by calling the fixture's fire.
struct FakeWatch : DirectoryWatch {};

class AutoSyncTest : public ::testing::Test {
protected:
    AutoSyncTest()
        : container(scheduler,
                    {rx::overrideWithValue(syncServiceProvider, std::shared_ptr<SyncService>(sync)),
                     rx::overrideWithValue(loggerProvider, log::Logger(QString::fromLatin1(log::kMainPrefix),
                                                                       [this](const QString& l) { lines << l; }))}),
          coordinator(container, [this](const QString& path, std::function<void(const QString&)> onEvent) {
              // Counted before the possible failure, so this is the number of attempts and not of
              // running watches.
              ++watchesStarted;
              if (watchFails)
                  throw DirectoryWatchError("no inotify");
              watchedPath = path;
              // Kept so that a test can report a changed path as the real watch would.
              fire = std::move(onEvent);
              return std::unique_ptr<DirectoryWatch>(std::make_unique<FakeWatch>());
          })
    {
    }

    // Skips the quiet period but not the one-minute throttle, and returns when the run is over.
    void runThrottled() { pelmora::testing::waitFor(coordinator.runNowThrottled()); }

    platform::VirtualScheduler scheduler;
    std::shared_ptr<FakeSync> sync = std::make_shared<FakeSync>();
    QStringList lines;
    rx::Container container;
    int watchesStarted = 0;
    bool watchFails = false;
    QString watchedPath;
    std::function<void(const QString&)> fire;
    // Comes after the container it uses and the fields its watch starter writes, so it is
    // destroyed before them.
    AutoSyncCoordinator coordinator;
};

} // namespace

TEST_F(AutoSyncTest, BurstOfChangesCostsOneRunFourSecondsAfterTheLast)
{
    // Each change restarts the wait. The last one is followed by 1000 ms inside the loop, so 2999
    // ms more make 3999 and the next millisecond completes the four seconds.
    for (int i = 0; i < 10; ++i) {
        coordinator.schedule();
        scheduler.advance(1000);
    }
    EXPECT_EQ(sync->syncCalls, 0);
    scheduler.advance(2999);
    EXPECT_EQ(sync->syncCalls, 0);
    scheduler.advance(1);
    EXPECT_EQ(sync->syncCalls, 1);
    scheduler.advance(60'000);
    EXPECT_EQ(sync->syncCalls, 1);
}

TEST_F(AutoSyncTest, ThrottledAfterASuccessNotAfterAFailure)
{
    sync->result.uploaded = 1;
    sync->result.downloaded = 2;
    runThrottled();
    EXPECT_EQ(sync->syncCalls, 1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], u"[Pelmora] auto sync: up=1 down=2 conflictsResolved=0 pending=0 warnings=[]"_s);

    // 59 s after the success the call returns without a run. One more second makes the full
    // minute, the first moment at which a run is allowed again.
    scheduler.advance(59'000);
    runThrottled();
    EXPECT_EQ(sync->syncCalls, 1);
    scheduler.advance(1'000);
    sync->failing = true;
    runThrottled();
    EXPECT_EQ(sync->syncCalls, 2);
    EXPECT_TRUE(lines.last().startsWith(u"[Pelmora] auto sync skipped: "_s)) << lines.last().toStdString();
    EXPECT_TRUE(lines.last().contains(u"destination unreachable"_s));
    runThrottled(); // a failed run recorded no time
    EXPECT_EQ(sync->syncCalls, 3);
}

// A failed background run is kept for the badge until a run succeeds; turning
// sync off clears it too.
TEST_F(AutoSyncTest, AFailedRunIsKeptUntilARunSucceedsOrSyncIsOff)
{
    const auto failure = [this] { return container.read(syncFailureProvider); };
    sync->failing = true;
    runThrottled();
    ASSERT_TRUE(failure().has_value());
    // The failure keeps the exception itself, so its type is still there to tell causes apart.
    EXPECT_THROW(std::rethrow_exception(failure()->error), std::runtime_error);
    runThrottled();
    EXPECT_TRUE(failure().has_value());
    sync->failing = false;
    // A failure sets no throttle, so this run goes ahead at once without any advance of time.
    runThrottled();
    EXPECT_FALSE(failure().has_value());

    sync->failing = true;
    // The success above started the one-minute throttle. Without this step the call below would do
    // nothing and no failure would be recorded.
    scheduler.advance(60'000);
    runThrottled();
    ASSERT_TRUE(failure().has_value());
    sync->enabled = false;
    // With sync off no run takes place. The status alone is enough to clear the failure.
    runThrottled();
    EXPECT_FALSE(failure().has_value());
}

TEST_F(AutoSyncTest, TriggersDuringARunCoalesceIntoOneRunFourSecondsAfterIt)
{
    async::Completer<void> gate;
    sync->gate = gate;
    coordinator.schedule();
    scheduler.advance(4000);
    ASSERT_EQ(sync->syncCalls, 1); // waiting at the gate
    // Both of these triggers reach the end of their quiet period while the first run is still
    // held. They may not start a second run beside it, and together they are owed one run
    // afterwards.
    coordinator.schedule();
    scheduler.advance(4000);
    coordinator.schedule();
    scheduler.advance(4000);
    EXPECT_EQ(sync->syncCalls, 1);

    // Reset before the first run is let go, so that the second one does not stop at a gate.
    sync->gate.reset();
    gate.complete();
    // Finishes the run at the present virtual time, so the four seconds are counted from here.
    scheduler.flush();
    scheduler.advance(3999);
    EXPECT_EQ(sync->syncCalls, 1);
    scheduler.advance(1);
    EXPECT_EQ(sync->syncCalls, 2);
    scheduler.advance(10'000);
    EXPECT_EQ(sync->syncCalls, 2);
}

// The coordinator may go (the UI instance closing) while a run waits for
// the core; the run finishing later records, logs and schedules nothing.
TEST_F(AutoSyncTest, ARunFinishingAfterTheCoordinatorIsGoneTouchesNothing)
{
    async::Completer<void> gate;
    sync->gate = gate;
    // A second coordinator on the same container. The fixture's own one is never triggered in this
    // test, so the counts below belong to this one.
    auto doomed = std::make_unique<AutoSyncCoordinator>(container);
    doomed->schedule();
    scheduler.advance(AutoSyncCoordinator::kDebounceMs);
    ASSERT_EQ(sync->syncCalls, 1);
    doomed->schedule();
    scheduler.advance(AutoSyncCoordinator::kDebounceMs); // one more run asked for after this one

    doomed.reset();
    // The run in progress holds its own copy of the gate and can still be completed by the next
    // line.
    sync->gate.reset();
    gate.complete();
    // A full poll interval, long enough for a follow-up run or a poll to show itself if the
    // finished run had started one.
    scheduler.advance(AutoSyncCoordinator::kPollMs);
    EXPECT_EQ(sync->syncCalls, 1);
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
}

TEST_F(AutoSyncTest, SyncOffOnlyAsksForTheStatus)
{
    sync->enabled = false;
    runThrottled();
    // Asking for the status twice in a row shows that a disabled run does not start the throttle.
    runThrottled();
    EXPECT_EQ(sync->statusCalls, 2); // no last-run time recorded
    EXPECT_EQ(sync->syncCalls, 0);
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(AutoSyncTest, WatchOrPollFollowsTheBackendAndFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QString missing = dir.path() + u"/missing"_s;

    // A folder that does not exist gets neither a watch nor the poll as a substitute.
    coordinator.attachRemoteWatch(missing, u"icloud"_s);
    EXPECT_FALSE(coordinator.watching());
    EXPECT_FALSE(coordinator.polling());

    coordinator.attachRemoteWatch(folder, u"local_folder"_s);
    EXPECT_TRUE(coordinator.watching());
    EXPECT_FALSE(coordinator.polling());
    coordinator.attachRemoteWatch(folder, u"local_folder"_s);
    EXPECT_EQ(watchesStarted, 1); // the same folder keeps its watch
    EXPECT_TRUE(lines.contains(u"[Pelmora] auto sync: watching "_s + folder));

    // Only manifests and item versions start a run.
    fire(folder + u"/pelmora-sync/v/keyrings/d.keyring"_s);
    // More than twice the quiet period, so the keyring path was ignored and not just delayed.
    scheduler.advance(10'000);
    EXPECT_EQ(sync->syncCalls, 0);
    fire(folder + u"/pelmora-sync/v/items/i/r.blob"_s);
    scheduler.advance(4000);
    EXPECT_EQ(sync->syncCalls, 1);
    fire(folder + u"/pelmora-sync/v/manifests/d.sync.manifest"_s);
    scheduler.advance(4000);
    EXPECT_EQ(sync->syncCalls, 2);

    // Another backend: polled every five minutes, at most once a minute.
    coordinator.attachRemoteWatch(std::nullopt, u"webdav"_s);
    EXPECT_FALSE(coordinator.watching());
    EXPECT_TRUE(coordinator.polling());
    EXPECT_TRUE(lines.contains(u"[Pelmora] auto sync: polling every 5min (webdav)"_s));
    // The poll runs right at its interval, with no quiet period added. The last success is by then
    // more than a minute old, so the throttle lets it through.
    scheduler.advance(300'000);
    EXPECT_EQ(sync->syncCalls, 3);
    scheduler.advance(300'000);
    EXPECT_EQ(sync->syncCalls, 4);

    // Sync off: nothing attached.
    coordinator.attachRemoteWatch(folder, std::nullopt);
    EXPECT_FALSE(coordinator.watching());
    EXPECT_FALSE(coordinator.polling());
    scheduler.advance(600'000);
    EXPECT_EQ(sync->syncCalls, 4);

    // A watch that cannot start falls back to the poll.
    watchFails = true;
    // Nothing is attached at this point, so the folder used before is tried afresh and not taken
    // as already watched. The exception from the watch starter stays inside the coordinator.
    coordinator.attachRemoteWatch(folder, u"local_folder"_s);
    EXPECT_FALSE(coordinator.watching());
    EXPECT_TRUE(coordinator.polling());
}

// Runs against the real file system and in real time, unlike the tests above.
TEST(PlatformDirectoryWatch, ReportsWritesInNewSubfolders)
{
    QTemporaryDir dir;
    QStringList seen;
    auto watch = platformDirectoryWatch()(dir.path(), [&](const QString& p) { seen << p; });
    // Creates two levels in one call, so the watch has to follow into a folder that did not exist
    // when it was started.
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"items/abc"_s));
    const auto waitFor = [&](const QString& fragment) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30'000) { // the file watcher's event; generous for a loaded machine
            // Watch events are delivered by the Qt event loop, which has to be run by hand here.
            // Events are gathered in seen and searched after each round.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            for (const auto& p : seen)
                if (p.contains(fragment))
                    return true;
        }
        return false;
    };
    ASSERT_TRUE(waitFor(u"/items"_s));
    QFile f(dir.path() + u"/items/abc/r1.blob"_s);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    EXPECT_TRUE(waitFor(u"/items/abc/r1.blob"_s));
    // A folder that is missing fails at the start with the error type that the coordinator answers
    // by polling.
    EXPECT_THROW(platformDirectoryWatch()(dir.path() + u"/missing"_s, [](const QString&) {}),
                 DirectoryWatchError);
}

TEST(SyncServiceModels, BadgeStatePlaceholderAndTimes)
{
    SyncStatus on;
    on.enabled = true;
    EXPECT_EQ(syncStateOf(on), SyncState::synced);
    EXPECT_EQ(syncStateOf(SyncStatus{}), SyncState::localOnly);
    EXPECT_EQ(syncStateOf(std::nullopt), SyncState::localOnly);
    const SyncFailure failed{std::make_exception_ptr(std::runtime_error("refused"))};
    // A failure shows just when sync is enabled. With sync off or the status unknown, the state
    // stays localOnly whatever failed before.
    EXPECT_EQ(syncStateOf(on, failed), SyncState::failed);
    EXPECT_EQ(syncStateOf(SyncStatus{}, failed), SyncState::localOnly);
    EXPECT_EQ(syncStateOf(std::nullopt, failed), SyncState::localOnly);

    // The placeholder answers questions about state with plain defaults, so the interface can be
    // drawn, but it refuses operations with an exception.
    UnconfiguredSyncService stub;
    const SyncStatus status = pelmora::testing::waitFor(stub.status());
    EXPECT_FALSE(status.enabled);
    EXPECT_EQ(status.deviceId, u"stub-device"_s);
    EXPECT_FALSE(status.provider);
    EXPECT_EQ(pelmora::testing::waitFor(stub.lanServerStatus()), LanServerInfo{});
    try {
        pelmora::testing::waitFor(stub.syncNow());
        // Reached if syncNow returns without throwing.
        FAIL() << "expected the placeholder to refuse";
    } catch (const SyncUnsupportedError& e) {
        EXPECT_STREQ(e.what(), "SyncService not wired to FFI");
    }
    EXPECT_THROW(pelmora::testing::waitFor(stub.testWebDavConnection({}, {}, {})), SyncUnsupportedError);

    SyncRunResult r;
    r.startedAt = localDateTimeFromMs(0);
    r.finishedAt = localDateTimeFromMs(0);
    // Local time changes how the moment is shown and not the moment itself: it is still 0 ms since
    // the epoch.
    EXPECT_EQ(r.startedAt.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(r.startedAt.toMSecsSinceEpoch(), 0);
    EXPECT_EQ(r.elapsedMs(), 0);
}
