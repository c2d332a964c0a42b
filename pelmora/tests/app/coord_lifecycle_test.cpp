// The lifecycle coordinator over fakes on virtual time: the first frame, the
// unlock and lock side effects and their order, the schedules they start and
// stop, and what the user sees of failures.
#include "pelmora/tests/app/coord_fixture.h"

#include "pelmora/app/activity_filter.h"
#include "pelmora/services/ffi_vault_service.h"
#include "pelmora/tests/fake_core.h"

#include "app_core/services/auth/impl/ffi_biometric_service.h"
#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/services/settings/launch_at_login_service.h"
#include "app_core/services/common/core_failure.h"
#include "bridge_wire/reply.h"
#include "design_system/components/secure_input_bridge.h"

#include <QKeyEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
using namespace pelmora::testing;
using namespace std::chrono_literals;

namespace {

// The smallest item the vault takes here. Its times come from the real clock and do not move with
// the fixture's virtual one.
VaultItem login(const QString& id, const QString& title)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return VaultItem(
        VaultItemFields{.id = id, .kind = ItemKind::login, .title = title, .createdAt = now, .updatedAt = now});
}

} // namespace

TEST(CoordLifecycleTest, WindowModeFollowsTheFlagAfterTheSideEffects)
{
    CoordFixture f;
    f.start();
    // Locked at start: only the mode is sent.
    EXPECT_EQ(f.events, QStringList{u"setMode auth"_s});

    f.setUnlocked(true);
    f.setUnlocked(false);
    // After the first mode each flip adds a pair, the core's push and then the window's mode, so
    // two flips make five entries. A mode sent ahead of its push would swap a pair and fail the
    // comparison.
    EXPECT_EQ(f.events, (QStringList{u"setMode auth"_s, u"pushLockState(true)"_s,
                                     u"setMode vault"_s, u"pushLockState(false)"_s,
                                     u"setMode auth"_s}));
}

TEST(CoordLifecycleTest, AFailingSetModeIsLoggedAndChangesNothing)
{
    CoordFixture f;
    // With no handler the channel call fails. The fixture installs one in its constructor, so it
    // has to go between construction and `start`.
    f.hub.removeHostHandler(u"cn.lumotek.pelmora.window"_s);
    f.start();
    f.setUnlocked(true);
    EXPECT_TRUE(f.container->read(isUnlockedProvider));
    // One failure for the mode sent at the first frame and one for the unlock; a failed first call
    // does not stop the second.
    ASSERT_EQ(f.logLines.filter(u"[Pelmora] setMode failed: "_s).size(), 2) << f.logLines.join('\n').toStdString();
}

TEST(CoordLifecycleTest, UnlockAppliesTheAutoLockTable)
{
    struct Case {
        AutoLockTimeout choice;
        bool enabled;
        std::optional<std::chrono::milliseconds> timeout;
        bool armed;
    };
    // Fields left out are false. `immediate` therefore expects a service that is on with a timeout
    // of zero but has no timer running, and `never` one that is off altogether.
    const Case cases[] = {
        {.choice = AutoLockTimeout::immediate, .enabled = true, .timeout = 0ms},
        {.choice = AutoLockTimeout::oneMinute, .enabled = true, .timeout = 60s, .armed = true},
        {.choice = AutoLockTimeout::fiveMinutes, .enabled = true, .timeout = 300s, .armed = true},
        {.choice = AutoLockTimeout::oneHour, .enabled = true, .timeout = 3600s, .armed = true},
        {.choice = AutoLockTimeout::never, .timeout = std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.choice));
        CoordFixture f;
        // Chosen before the unlock, since it is the unlock that applies the choice.
        f.container->set(autoLockTimeoutProvider, c.choice);
        f.start();
        f.setUnlocked(true);
        EXPECT_EQ(f.autoLock().enabled(), c.enabled);
        // With the service off its timeout means nothing, so the row for `never` leaves it
        // unchecked.
        if (c.enabled) {
            EXPECT_EQ(f.autoLock().timeout(), c.timeout);
        }
        EXPECT_EQ(f.autoLock().timerArmed(), c.armed);
        // Whatever the choice, a lock turns the service off and leaves no timer that could fire
        // into the locked state.
        f.setUnlocked(false);
        EXPECT_FALSE(f.autoLock().enabled());
        EXPECT_FALSE(f.autoLock().timerArmed());
    }
}

TEST(CoordLifecycleTest, ATimeoutChangeAppliesOnlyWhileUnlocked)
{
    CoordFixture f;
    f.container->set(autoLockTimeoutProvider, AutoLockTimeout::never);
    f.start();
    f.setUnlocked(true);
    ASSERT_FALSE(f.autoLock().enabled());

    // From never to a duration the service runs again, and back.
    f.container->set(autoLockTimeoutProvider, AutoLockTimeout::oneMinute);
    // There is no settle between the change and this check, so the new timeout has to take effect
    // within `set` itself.
    EXPECT_TRUE(f.autoLock().enabled());
    EXPECT_EQ(f.autoLock().timeout(), std::optional(std::chrono::milliseconds(60s)));
    f.container->set(autoLockTimeoutProvider, AutoLockTimeout::never);
    EXPECT_FALSE(f.autoLock().enabled());

    f.setUnlocked(false);
    // Locked, a new duration is only stored: neither the service nor its timer may start from a
    // settings change.
    f.container->set(autoLockTimeoutProvider, AutoLockTimeout::fifteenMinutes);
    EXPECT_FALSE(f.autoLock().enabled());
    EXPECT_FALSE(f.autoLock().timerArmed());
}

TEST(CoordLifecycleTest, AutoLockLocksAtTheDeadlineAndInputPostponesIt)
{
    CoordFixture f;
    f.container->set(autoLockTimeoutProvider, AutoLockTimeout::oneMinute);
    f.start();
    ActivityFilter filter(*f.container);
    f.setUnlocked(true);

    f.advance(50'000);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s);
    // Called through QObject, where `eventFilter` is public. False lets the event go on to its
    // target; true would swallow the user's key.
    EXPECT_FALSE(static_cast<QObject&>(filter).eventFilter(f.window.get(), &key)) << "never eats an event";
    // This makes 100 s since the unlock, well past the minute, but only 50 s since the key press.
    f.advance(50'000);
    EXPECT_TRUE(f.container->read(isUnlockedProvider)) << "the key press restarted the minute";
    // Now 60.001 s since the key press, just past the deadline it set.
    f.advance(10'001);
    EXPECT_FALSE(f.container->read(isUnlockedProvider));
    // The fixture's auto-lock only clears the flag, so the false here shows that the coordinator
    // reacts to the flag, whoever changed it.
    EXPECT_EQ(f.core->lockStates, (std::vector<bool>{true, false}));
}

TEST(CoordLifecycleTest, ActivityCountsOnlyInputWhileUnlocked)
{
    CoordFixture f;
    f.container->set(autoLockTimeoutProvider, AutoLockTimeout::oneMinute);
    f.start();
    ActivityFilter filter(*f.container);
    QObject& asObject = filter;
    const QPointF at(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QWheelEvent wheel(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);

    // Locked: input arms nothing.
    f.setUnlocked(true);
    // The service has been on once by now, so the check below covers a lock that turned it off and
    // not just one that never ran.
    f.setUnlocked(false);
    EXPECT_FALSE(asObject.eventFilter(f.window.get(), &press));
    EXPECT_FALSE(f.autoLock().timerArmed());

    f.setUnlocked(true);
    struct Case {
        const char* name;
        QEvent* event;
        bool pokes;
    };
    // The mouse move has to come last: it does not poke, so the vault locks during its 50 s and a
    // later case would start out locked.
    const Case cases[] = {{"press", &press, true}, {"wheel", &wheel, true}, {"move", &move, false}};
    // Each event comes 50 s after the last poke; the next 50 s pass without
    // a lock only if it poked again.
    f.advance(50'000);
    // Counted from the unlock: the press at 50 s moves the deadline to 110 s, so 100 s is still
    // unlocked. The wheel at 100 s moves it to 160 s, so 150 s is too. The move at 150 s changes
    // nothing, and by 200 s the vault has locked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(asObject.eventFilter(f.window.get(), c.event));
        f.advance(50'000);
        EXPECT_EQ(f.container->read(isUnlockedProvider), c.pokes);
        if (!c.pokes)
            break;
    }
}

TEST(CoordLifecycleTest, BackgroundTasksLogWhatTheyDid)
{
    struct Case {
        const char* name;
        FakeCoordinatorCore::Answer purge, hosts, createdAt;
        // Whole lines that must be in the log, whereas `absent` holds fragments that no line may
        // contain.
        QStringList expected;
        QStringList absent;
    };
    const Case cases[] = {
        {"counts",
         {3, {}},
         {2, {}},
         {5, {}},
         {"[Pelmora] purged 3 expired trash items", "[Pelmora] backfilled host for 2 items",
          "[Pelmora] backfilled created_at for 5 items"},
         {}},
        {"nothing to do", {0, {}}, {0, {}}, {0, {}}, {}, {"purged", "backfilled"}},
        {"failures",
         {0, "disk full"},
         {0, "not unlocked"},
         {0, "boom"},
         {"[Pelmora] purgeExpiredTrash failed: disk full", "[Pelmora] backfillItemHosts failed: not unlocked",
          "[Pelmora] backfillItemCreatedAt failed: boom"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordFixture f;
        // The passes run on the unlock and read these answers then, so they are set before it.
        f.core->purge = c.purge;
        f.core->hosts = c.hosts;
        f.core->createdAt = c.createdAt;
        f.start();
        f.setUnlocked(true);
        // The three passes are checked on their own lines: in the failure case each logs its own
        // error, so one that fails does not keep the next from running.
        for (const QString& line : c.expected)
            EXPECT_TRUE(f.logLines.contains(line)) << line.toStdString() << "\n" << f.logLines.join('\n').toStdString();
        for (const QString& part : c.absent)
            EXPECT_TRUE(f.logLines.filter(part).isEmpty()) << f.logLines.join('\n').toStdString();
    }
}

TEST(CoordLifecycleTest, AutoFillRegistersAfterUnlockDebouncesChangesAndClearsOnLock)
{
    CoordFixture f;
    f.start();
    VaultService& vault = f.container->notifier(vaultServiceProvider);
    vault.create(login(u"a"_s, u"Alpha"_s));
    // Four times the 500 ms that a change waits when unlocked, so a registration that was merely
    // late would show up.
    f.advance(2'000);
    EXPECT_TRUE(f.autofill->registeredSizes.empty()) << "nothing is registered while locked";

    f.setUnlocked(true);
    f.advance(1'000);
    EXPECT_TRUE(f.logLines.contains(u"[Pelmora] autofill registered 1 items"_s))
        << f.logLines.join('\n').toStdString();
    // Drops the entry from the unlock, so that the sizes below come from changes alone.
    f.autofill->registeredSizes.clear();

    // Two quick changes: one registration 500 ms after the last.
    vault.create(login(u"b"_s, u"Beta"_s));
    f.advance(300);
    vault.create(login(u"c"_s, u"Gamma"_s));
    // 799 ms after the first change and 499 ms after the second. The first change's own 500 ms ran
    // out on the way without a registration, so the second must have restarted the wait.
    f.advance(499);
    EXPECT_TRUE(f.autofill->registeredSizes.empty());
    f.advance(1);
    // Alpha, Beta and Gamma in one call: a registration sends the whole list, not just what
    // changed.
    EXPECT_EQ(f.autofill->registeredSizes, std::vector<int>{3});
    EXPECT_TRUE(f.logLines.contains(u"[Pelmora] autofill incremental sync: 3 items in store"_s));
    // A change that leaves the count as it was registers again, and says nothing.
    const QString favourite = vault.items()[0].id();
    // Each turn waits out the full 500 ms, so three toggles make three registrations of the same
    // three items. The log keeps its single line because the count never moved.
    for (int turn = 0; turn < 3; ++turn) {
        vault.toggleFavorite(favourite);
        f.advance(500);
    }
    EXPECT_EQ(f.autofill->registeredSizes, (std::vector<int>{3, 3, 3, 3}));
    EXPECT_EQ(f.logLines.filter(u"autofill incremental sync"_s).size(), 1) << f.logLines.join('\n').toStdString();
    // Back to one entry, so that the size check after the lock stands for "nothing was added".
    f.autofill->registeredSizes = {3};

    // A change right before a lock registers nothing once locked.
    vault.create(login(u"d"_s, u"Delta"_s));
    // Locks while the 500 ms for Delta are still running. The store is cleared once, and the
    // pending registration, which would have carried four items, must not refill it afterwards.
    f.setUnlocked(false);
    EXPECT_EQ(f.autofill->clears, 1);
    f.advance(1'000);
    EXPECT_EQ(f.autofill->registeredSizes.size(), 1u);
}

TEST(CoordLifecycleTest, LockEmptiesSelectionAndOnlyOurOwnClipboardCopy)
{
    for (bool userChangedClipboard : {false, true}) {
        SCOPED_TRACE(userChangedClipboard);
        // Kept by the test as well, so it can read the clipboard and write to it behind the
        // service's back.
        auto adapter = std::make_shared<MemoryClipboardAdapter>();
        CoordFixture f({rx::overrideWithValue(clipboardAdapterProvider, std::shared_ptr<ClipboardAdapter>(adapter))});
        f.start();
        f.setUnlocked(true);
        f.container->set(selectedItemIdProvider, u"a"_s);
        f.container->set(editingItemIdProvider, u"a"_s);
        f.container->set(creatingNewItemKindProvider, ItemKind::wifi);
        // Awaited to its end, so the service knows the copy as its own before anything replaces
        // it.
        pelmora::testing::waitFor(f.container->read(clipboardSecurityServiceProvider)->copySensitive(u"s3cret"_s, 90));
        if (userChangedClipboard)
            pelmora::testing::waitFor(adapter->setText(u"mine"_s, false));

        f.setUnlocked(false);
        EXPECT_EQ(f.container->read(selectedItemIdProvider), std::nullopt);
        EXPECT_EQ(f.container->read(editingItemIdProvider), std::nullopt);
        EXPECT_EQ(f.container->read(creatingNewItemKindProvider), std::nullopt);
        // Our own copy becomes an empty text, not a missing one. Text the user put there since
        // then is not ours and stays.
        EXPECT_EQ(adapter->text(), userChangedClipboard ? std::optional(u"mine"_s) : std::optional(QString()));
        // The lock also stops both repeating jobs, the poll for command-line requests and the scan
        // schedule.
        EXPECT_FALSE(f.coordinator->cliConfirmPollActive());
        EXPECT_FALSE(f.coordinator->watchtowerScheduleActive());
    }
}

TEST(CoordLifecycleTest, WatchtowerScansAfterFiveSecondsThenEveryHalfHourWhileUnlocked)
{
    CoordFixture f;
    // Any timeout of an hour or less could lock the vault while the clock jumps ahead, and a lock
    // ends the schedule under test.
    f.container->set(autoLockTimeoutProvider, AutoLockTimeout::never);
    f.start();
    f.setUnlocked(true);
    EXPECT_EQ(f.watchtower->scans, 0) << "a scan before its 5 s";
    f.advance(4'999);
    EXPECT_EQ(f.watchtower->scans, 0);
    f.advance(1);
    EXPECT_EQ(f.watchtower->scans, 1) << "one scan at 5 s";
    EXPECT_TRUE(f.container->read(watchtowerReportProvider).hasValue()) << "the scan's report, not an error";
    // The half hour counts from the first scan, so the second is due 1,805 s after the unlock. One
    // millisecond earlier there is still only one.
    f.advance(1'800'000 - 1);
    EXPECT_EQ(f.watchtower->scans, 1);
    f.advance(1);
    EXPECT_EQ(f.watchtower->scans, 2);

    f.setUnlocked(false);
    // Two whole intervals go by locked, so a schedule that was left running would have added
    // scans.
    f.advance(2 * 1'800'000);
    EXPECT_EQ(f.watchtower->scans, 2);

    // The 5-s scan of an unlock that was locked again before it does nothing.
    f.setUnlocked(true);
    f.setUnlocked(false);
    // Taken after the lock, so the comparison covers only what the 5 s still bring.
    const int before = f.watchtower->scans;
    f.advance(5'000);
    EXPECT_EQ(f.watchtower->scans, before);
}

// The health scan reads every item under the vault's lock: after an unlock
// it waits for the list's answer as well as its 5 s, so the rows are not
// held behind it, and it runs once.
// The coordinator over the vault service of a fake core whose list loads
// the test answers; the passes after a load answer at once.
struct CoordOverFakeCore {
    FakeCore core;
    bridge::ZavixBridge bridge;
    // Declared last and so destroyed first: the vault service inside its container works on
    // `bridge`, which in turn uses `core`.
    std::unique_ptr<CoordFixture> fixture;

    CoordOverFakeCore()
    {
        core.answers.on<wire::ops::ListDamagedItems>([](bool) { return std::vector<wire::DamagedItemDto>{}; });
        core.answers.on<wire::ops::ListItemHealth>([] { return std::vector<wire::ItemHealthDto>{}; });
        // No first rows: the whole list, asked once they answered, is the test's to answer.
        core.answers.on<wire::ops::ListNewestItems>([](bool, std::uint32_t) { return std::vector<wire::ItemSummary>{}; });
        core.answers.on<wire::ops::ListRememberedFirstRows>([](bool) { return std::vector<wire::ItemSummary>{}; });
        core.answers.on<wire::ops::RememberFirstRows>(
            [](bool, std::string, std::vector<std::string>, std::vector<std::string>) {});
        // Waited for before the fixture is built, so the bridge is ready before the vault service
        // can send its first request.
        pelmora::testing::waitFor(bridge.init(core.library()));
        fixture = std::make_unique<CoordFixture>(std::vector<rx::Override>{
            rx::overrideWith(vaultServiceProvider, [this](rx::Ref& ref) {
                return std::make_unique<FfiVaultService>(ref, bridge, [] {}, [] {}, log::Logger());
            })});
        // The tests move the clock by half an hour, and an auto-lock on the way would change what
        // they measure.
        fixture->container->set(autoLockTimeoutProvider, AutoLockTimeout::never);
    }
    ~CoordOverFakeCore() { fixture.reset(); }
};

TEST(CoordLifecycleTest, TheFirstHealthScanWaitsForTheListsAnswer)
{
    CoordOverFakeCore over;
    FakeCore& core = over.core;
    CoordFixture& f = *over.fixture;
    // The cast holds because the override above builds exactly this type for the provider.
    auto& service = static_cast<FfiVaultService&>(f.container->notifier(vaultServiceProvider));
    const auto answerLoads = [&] {
        for (const FakeCore::Request& r : core.requests())
            if (r.funcId == wire::ops::ListItemsAll::id)
                core.reply(r.port, wire::successReply(std::vector<wire::ItemSummary>{}));
        // Waits for the service to finish with the replies; the settle then runs what the
        // coordinator posted in response.
        pelmora::testing::waitFor(service.whenIdle());
        f.settle();
    };
    f.start();
    // The load from the start is out of the way before the unlock, so what the scan waits for next
    // is the unlock's own list.
    answerLoads();

    f.setUnlocked(true);
    // The scan's 5 s are over, yet it stays back because the list has not answered.
    f.advance(6'000);
    EXPECT_EQ(f.watchtower->scans, 0) << "a scan while the list is still loading";
    answerLoads();
    // The clock has not moved since the check before, so it is the list's answer that set the scan
    // off.
    EXPECT_EQ(f.watchtower->scans, 1) << "the due scan once the list answered";
    f.advance(5'000);
    EXPECT_EQ(f.watchtower->scans, 1) << "a second scan of the same unlock";
    // The clock now stands 1,811 s after the unlock. That is past one interval and short of two,
    // so exactly one more scan is expected.
    f.advance(1'800'000);
    EXPECT_EQ(f.watchtower->scans, 2) << "the schedule runs from there";

    // Locked before the list answered: no scan when it does.
    f.setUnlocked(false);
    f.setUnlocked(true);
    f.setUnlocked(false);
    const int before = f.watchtower->scans;
    // The answer now belongs to an unlock that is over. It must neither scan at once nor leave a
    // schedule behind.
    answerLoads();
    f.advance(5'000);
    EXPECT_EQ(f.watchtower->scans, before);
    EXPECT_FALSE(f.coordinator->watchtowerScheduleActive());
}

// The purge and the back-fills are passes over the vault under its lock: the
// rows of an unlock do not wait behind them.
TEST(CoordLifecycleTest, ThePurgeAndBackFillsWaitForTheListsAnswer)
{
    CoordOverFakeCore over;
    // Two fakes are in play: this one answers the vault service through the bridge, while `f.core`
    // is the coordinator's and supplies the results of the passes.
    FakeCore& core = over.core;
    CoordFixture& f = *over.fixture;
    f.core->purge = {3, {}};
    f.core->hosts = {2, {}};
    // Index of the first request not looked at yet. It lives across calls, so each load is
    // answered once.
    size_t seen = 0;
    // Also the reloads the back-fills ask for once they changed items.
    const auto answerLoads = [&] {
        // An answer can lead to another load, which only shows up in the record on a later pass.
        for (int pass = 0; pass < 3; ++pass) {
            // Works on a copy, since replies can add requests while the loop runs. `seen` lets the
            // next pass pick those up.
            const std::vector<FakeCore::Request> sent = core.requests();
            for (; seen < sent.size(); ++seen)
                if (sent[seen].funcId == wire::ops::ListItemsAll::id)
                    core.reply(sent[seen].port, wire::successReply(std::vector<wire::ItemSummary>{}));
            pelmora::testing::drainEvents();
            f.settle();
        }
    };
    f.start();
    answerLoads();

    f.setUnlocked(true);
    // Time alone must not start the passes: the list is still unanswered, so none of them may have
    // logged a result.
    f.advance(2'000);
    EXPECT_TRUE(f.logLines.filter(u"purged"_s).isEmpty()) << f.logLines.join('\n').toStdString();
    EXPECT_TRUE(f.logLines.filter(u"backfilled"_s).isEmpty());
    // Waits in real time and answers on every try, because loads and their results arrive over
    // several turns of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        answerLoads();
        return f.logLines.contains(u"[Pelmora] purged 3 expired trash items"_s);
    })) << f.logLines.join('\n').toStdString();
    EXPECT_TRUE(f.logLines.contains(u"[Pelmora] backfilled host for 2 items"_s));

    // Locked before the list answered: nothing starts when it does.
    f.setUnlocked(false);
    // The first unlock's lines would match the check below, so they go before the second one
    // starts.
    f.logLines.clear();
    f.setUnlocked(true);
    f.setUnlocked(false);
    // The lists built aside come back on later turns: give them a few.
    (void)QTest::qWaitFor([&] {
        answerLoads();
        // Never true, so the full 300 ms are used; running out of time is the expected end, and
        // the result is dropped for that reason.
        return false;
    }, 300);
    EXPECT_TRUE(f.logLines.filter(u"purged"_s).isEmpty()) << f.logLines.join('\n').toStdString();
}

TEST(CoordLifecycleTest, AWriteFailureShowsADangerToastNamingTheItem)
{
    CoordFixture f;
    f.start();
    VaultMutationFailure failure;
    // The test puts the failure into the provider itself. No write takes place, so only the way
    // from provider to toast is covered.
    failure.sequence = 1;
    failure.operation = VaultWriteOperation::update;
    failure.itemId = u"i1"_s;
    failure.itemTitle = u"Bank of Example"_s;
    failure.errorText = u"FfiError.versionConflict(stored: 4, expected: 3)"_s;
    failure.error = std::make_exception_ptr(CoreFailureError(CoreErrorKind::versionConflict, "stored 4, expected 3"));
    f.container->set(vaultMutationFailureProvider, failure);
    f.settle();
    ASSERT_NE(f.toast(), nullptr);
    // The message takes the item's title and a readable reason for the kind of error. Neither
    // `errorText` nor the exception's own "stored 4, expected 3" appears in it.
    EXPECT_EQ(f.toast()->message(), u"Could not save \"Bank of Example\": Version conflict — data may "
                                                   "have been edited on another device"_s);
    EXPECT_EQ(f.toast()->tone(), ToastTone::danger);
}

TEST(CoordLifecycleTest, LockNowEndsLockedEvenWhenTheCoreFails)
{
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        CoordFixture f;
        f.lockFails = fails;
        f.start();
        f.setUnlocked(true);
        // Goes through the auth service, unlike `setUnlocked`, and so meets `lockFails`.
        pelmora::testing::waitFor(f.coordinator->lockNow());
        f.settle();
        EXPECT_FALSE(f.container->read(isUnlockedProvider));
        // One push for the lock in both cases: a failure in the core neither skips it nor sends it
        // twice.
        EXPECT_EQ(f.core->lockStates, (std::vector<bool>{true, false}));
        // The auth state ends up locked as well, so the interface does not stay open over a vault
        // that failed to lock.
        EXPECT_EQ(f.container->read(authServiceProvider), AuthState(AuthLocked{true}));
        if (fails) {
            ASSERT_NE(f.toast(), nullptr);
            EXPECT_EQ(f.toast()->tone(), ToastTone::danger);
            EXPECT_TRUE(f.logLines.contains(u"[Pelmora] lock failed: FfiError.io(field0: lock file busy)"_s));
        } else {
            // A lock that worked stays silent.
            EXPECT_EQ(f.toast(), nullptr);
        }
    }
}

TEST(CoordLifecycleTest, AFailedAutoLockShowsTheDangerToastAsCtrlLDoes)
{
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        // The third argument selects the application's own auto-lock. The fixture's simple one
        // only clears the flag and would never run into `lockFails`.
        CoordFixture f({}, true, true);
        f.lockFails = fails;
        f.container->set(autoLockTimeoutProvider, AutoLockTimeout::oneMinute);
        f.start();
        f.setUnlocked(true);
        // Idle for the whole minute: no host answers the idle probe.
        f.advance(60'000);
        f.settle();
        EXPECT_FALSE(f.container->read(isUnlockedProvider));
        EXPECT_EQ(f.container->read(authServiceProvider), AuthState(AuthLocked{true}));
        if (fails) {
            ASSERT_NE(f.toast(), nullptr) << f.logLines.join('\n').toStdString();
            EXPECT_EQ(f.toast()->tone(), ToastTone::danger);
            // Only the start is compared, since the rest depends on how the error is worded.
            EXPECT_TRUE(f.toast()->message().startsWith(u"The vault could not be locked: "_s))
                << f.toast()->message().toStdString();
            // The same line that `lockNow` leaves, so both ways to lock report a failure alike.
            EXPECT_TRUE(f.logLines.contains(u"[Pelmora] lock failed: FfiError.io(field0: lock file busy)"_s));
        } else {
            EXPECT_EQ(f.toast(), nullptr);
        }
    }
}

TEST(CoordLifecycleTest, HotkeyNoticeWaitsForTheNavigator)
{
    CoordFixture f;
    QWidget* shown = nullptr;
    // Takes the place of the fixture's coordinator before its first frame. The getter reads
    // `shown` anew on each call, so the test can mount the window later.
    f.coordinator = std::make_unique<LifecycleCoordinator>(*f.container, f.core, f.endpoint, [&shown] { return shown; });
    f.start();
    f.container->set(hotkeyFallbackNoticeProvider, u"⌃⌥Space"_s);
    EXPECT_TRUE(f.logLines.contains(u"[Pelmora] hotkey degrade notice skipped: no router is mounted"_s));
    // A notice that could not be shown stays in the provider, so skipping it does not lose it.
    EXPECT_EQ(f.container->read(hotkeyFallbackNoticeProvider), std::optional(u"⌃⌥Space"_s));

    shown = f.window.get();
    f.container->set(hotkeyFallbackNoticeProvider, u"⌃⌥O"_s);
    f.settle();
    ASSERT_NE(f.toast(), nullptr);
    // Keys as Linux names them, the way the settings list them.
    EXPECT_EQ(f.toast()->message(),
              u"Quick Access shortcut is Alt+Super+O — the default Ctrl+\\ is taken by another app"_s);
    // Once shown, the notice is taken out of the provider, and the shortcut is remembered in the
    // form it was set, with its symbols and not as Alt+Super+O.
    EXPECT_EQ(f.container->read(hotkeyFallbackNoticeProvider), std::nullopt);
    EXPECT_EQ(f.container->read(preferencesServiceProvider)->hotkeyNoticeShownFor(), std::optional(u"⌃⌥O"_s));

    f.advance(10'000); // the first notice has gone
    f.settle();
    f.container->set(hotkeyFallbackNoticeProvider, u"⌘⇧\\"_s);
    f.settle();
    ASSERT_NE(f.toast(), nullptr);
    // Here ⌘ reads Ctrl and ⇧ reads Shift, where ⌃ and ⌥ above became Super and Alt. The default
    // named in the text is the same both times.
    EXPECT_EQ(f.toast()->message(),
              u"Quick Access shortcut is Ctrl+Shift+\\ — the default Ctrl+\\ is taken by another app"_s);
}

TEST(CoordLifecycleTest, BiometricPromptTextsFollowTheNavigatorLanguage)
{
    // Three null arguments are enough because the test only reads the prompt texts and never
    // starts a prompt.
    auto biometric = std::make_shared<FfiBiometricService>(nullptr, nullptr, nullptr);
    CoordFixture f({rx::overrideWithValue(biometricServiceProvider, std::shared_ptr<BiometricService>(biometric))});
    QWidget* navigator = nullptr;
    f.coordinator = std::make_unique<LifecycleCoordinator>(*f.container, f.core, f.endpoint, [&navigator] { return navigator; });
    f.start();
    EXPECT_EQ(biometric->promptTexts(), BiometricPromptTexts::chineseDefault()) << "no navigator yet";
    navigator = f.window.get();
    // No settle comes after the window is set, so the texts are worked out when asked for and not
    // stored at the first frame.
    EXPECT_EQ(biometric->promptTexts(), BiometricPromptTexts::english());
    f.window->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    // The same window with a new locale: a language change counts from the next question on,
    // without a new coordinator.
    EXPECT_EQ(biometric->promptTexts(), BiometricPromptTexts::chineseDefault());
}

TEST(CoordLifecycleTest, LaunchAtLoginWritesBackOnlyChangesBetweenKnownValues)
{
    class Recording : public LaunchAtLoginService {
    public:
        int refreshes = 0;
        std::vector<bool> sets;
        QCoro::Task<void> refresh() override
        {
            ++refreshes;
            co_return;
        }
        QCoro::Task<void> setEnabled(bool on) override
        {
            sets.push_back(on);
            co_return;
        }
    };
    auto service = std::make_shared<Recording>();
    CoordFixture f({rx::overrideWithValue(launchAtLoginServiceProvider, std::shared_ptr<LaunchAtLoginService>(service))});
    f.start();
    // The first frame asks the system once for the current state.
    EXPECT_EQ(service->refreshes, 1);
    f.container->set(launchAtLoginProvider, false); // the refresh answering
    f.container->set(launchAtLoginProvider, true);  // the user
    f.container->set(launchAtLoginProvider, std::nullopt);
    f.container->set(launchAtLoginProvider, false);
    // Step by step: no value to false writes nothing, false to true writes true, true to no value
    // and back to false write nothing. Writing on the first step would only echo what the refresh
    // had read.
    EXPECT_EQ(service->sets, std::vector<bool>{true});
}

TEST(CoordLifecycleTest, SecureInputHooksReachTheHostUntilTheCoordinatorGoes)
{
    CoordFixture f;
    QStringList calls;
    // Notes the method names only, in the order they arrive.
    f.hub.setHostHandler(u"cn.lumotek.pelmora.secure_input"_s,
                         [&calls](channels::MethodCall call) -> QCoro::Task<QVariant> {
                             calls << call.method;
                             co_return QVariant();
                         });
    f.start();
    SecureInputBridge* bridge = SecureInputBridge::of(f.window.get());
    ASSERT_NE(bridge, nullptr);
    // The bridge belongs to the window and calls hooks; the coordinator's first frame connected
    // those to the channel.
    bridge->enable();
    bridge->disable();
    f.settle();
    EXPECT_EQ(calls, (QStringList{u"enable"_s, u"disable"_s}));

    // A later coordinator of the same window finds the same bridge.
    f.coordinator = std::make_unique<LifecycleCoordinator>(*f.container, f.core, f.endpoint, [] { return nullptr; });
    bridge->enable();
    f.settle();
    EXPECT_EQ(calls.size(), 2) << "the hooks went with their coordinator";
    QWidget* w = f.window.get();
    f.coordinator = std::make_unique<LifecycleCoordinator>(*f.container, f.core, f.endpoint, [w] { return w; });
    f.start();
    EXPECT_EQ(SecureInputBridge::of(w), bridge);
    // The bridge is the same object, now with the third coordinator's hooks. A count of 3 shows
    // one call for this enable, with no hooks left over from before to double it.
    bridge->enable();
    f.settle();
    EXPECT_EQ(calls.size(), 3);
}

TEST(CoordLifecycleTest, ALockRunsEveryEffectEvenWhenAServiceIsMissing)
{
    // The factory throws, so reading the provider is what fails, before there is any service to
    // call.
    CoordFixture f({rx::overrideWith(autoFillServiceProvider, [](rx::Ref&) -> std::shared_ptr<AutoFillService> {
        throw std::runtime_error("no AutoFill here");
    })});
    f.start();
    f.setUnlocked(true);
    f.container->set(selectedItemIdProvider, u"a"_s);
    f.setUnlocked(false);
    // The selection is cleared and the core is told of the lock although the AutoFill step threw:
    // each effect has to catch its own failure, or one broken service would leave the others
    // undone.
    EXPECT_EQ(f.container->read(selectedItemIdProvider), std::nullopt);
    EXPECT_EQ(f.core->lockStates, (std::vector<bool>{true, false}));
    // The failure is logged with the step it belongs to and the exception's own text.
    EXPECT_TRUE(f.logLines.contains(u"[Pelmora] autofill failed on lock: no AutoFill here"_s))
        << f.logLines.join('\n').toStdString();
}
