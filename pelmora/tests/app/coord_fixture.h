// Test doubles and the fixture shared by the coordinator's tests: a core that
// records its calls, an AutoFill and a watchtower service that count, and a
// main window whose host records the channel calls.
#pragma once

#include "platform/async/completer.h"

#include "pelmora/app/lifecycle_coordinator.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/autofill/autofill_service.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/lock/impl/auto_lock_wiring.h"
#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "app_core/services/watchtower/watchtower_service.h"
#include "app_core/tests/fake_services.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/toast_widget.h"
#include "design_system/components/zavix_toast.h"
#include "platform/channels/method_channel.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/rx/rx.h"
#include "platform/testing/wait.h"

#include <QTemporaryDir>
#include <QWidget>

#include <deque>
#include <memory>
#include <set>
#include <stdexcept>

namespace pelmora::testing {

using namespace Qt::StringLiterals;

// Answers at once, from the queue or the counts it was given.
class FakeCoordinatorCore : public CoordinatorCore {
public:
    // Null until a fixture points it at its own list. `note` drops its entry while this is null,
    // so the fake also works on its own.
    QStringList* events = nullptr; // shared order of everything observed
    // Handed out first in, first out, one to a poll. A poll takes its request off the queue, so a
    // request that should come up twice has to be queued twice.
    std::deque<CliConfirmRequest> pending;
    // Counted on entry, ahead of the gate and the failure check, so a poll that is still held or
    // that throws is in the number too.
    int polls = 0;
    // Stays set until the test clears it. A failing poll throws before it reads the queue, so
    // `pending` keeps its requests for a later poll.
    bool pollFails = false;
    // Polls wait for this gate while it is set.
    std::optional<async::Completer<void>> holdPoll;
    // Good for one failure: the call that throws clears it and leaves no entry in `resolved`.
    bool resolveFails = false;
    // Answers in the order they came, as id and approval. A denial until lock is in here as well,
    // as (id, false).
    std::vector<std::pair<quint64, bool>> resolved;
    // Requests the core no longer holds (expired, or their asker left).
    std::set<quint64> gone;
    int waitingChecks = 0;
    std::vector<bool> lockStates;
    // A count, or a failure when the message is set.
    struct Answer {
        quint32 count = 0;
        QString failure;
    };
    // Copied when the pass is called, so a test sets them before the unlock that starts the
    // passes. Left alone they answer 0, which means nothing was done.
    Answer purge, hosts, createdAt;

    QCoro::Task<void> pushLockState(bool unlocked) override
    {
        // Holds the states alone; `events` gets the same call mixed with the window modes, for
        // tests that check the order between the two.
        lockStates.push_back(unlocked);
        note(u"pushLockState(%1)"_s.arg(unlocked ? "true" : "false"));
        co_return;
    }
    QCoro::Task<quint32> purgeExpiredTrash() override { return answer(purge); }
    QCoro::Task<quint32> backfillItemHosts() override { return answer(hosts); }
    QCoro::Task<quint32> backfillItemCreatedAt() override { return answer(createdAt); }
    QCoro::Task<std::optional<CliConfirmRequest>> pollPendingCliConfirm() override
    {
        ++polls;
        if (holdPoll) {
            // The poll awaits a copy in its own frame, so a test can clear or replace `holdPoll`
            // meanwhile without pulling the awaited object away. The new value counts for later
            // polls only.
            async::Completer<void> gate = *holdPoll;
            co_await gate;
        }
        // Looked at after the gate, so a test can hold a poll, set the flag and then release the
        // poll into a failure.
        if (pollFails)
            throw std::runtime_error("socket gone");
        std::optional<CliConfirmRequest> next;
        // An empty queue is no error: the poll answers without a request.
        if (!pending.empty()) {
            next = pending.front();
            pending.pop_front();
        }
        co_return next;
    }
    QCoro::Task<void> resolveCliConfirm(quint64 id, bool approved) override
    {
        if (resolveFails) {
            resolveFails = false; // the deny that follows goes through
            throw std::runtime_error("core refused the answer");
        }
        resolved.emplace_back(id, approved);
        co_return;
    }

    QCoro::Task<void> denyCliConfirmUntilLock(quint64 id) override
    {
        // Recorded twice: here as a plain denial, so checks on `resolved` see every answer, and in
        // `deniedUntilLock`, which tells this kind from a single denial.
        resolved.emplace_back(id, false);
        deniedUntilLock.push_back(id);
        co_return;
    }
    std::vector<quint64> deniedUntilLock;

    QCoro::Task<bool> cliConfirmWaiting(quint64 id) override
    {
        ++waitingChecks;
        // Ids the fake was never given count as waiting too; only those listed in `gone` answer
        // false.
        co_return !gone.count(id);
    }

private:
    void note(const QString& e)
    {
        if (events)
            events->append(e);
    }
    // Takes the answer by value, so the coroutine's frame owns it. A throw in here is kept in the
    // task and surfaces where the caller awaits it, as a failed core call would.
    static QCoro::Task<quint32> answer(Answer a)
    {
        if (!a.failure.isEmpty())
            throw std::runtime_error(a.failure.toStdString());
        co_return a.count;
    }
};

class CountingAutoFill : public AutoFillService {
public:
    // One entry a call, holding the size of the list passed in. The vector's length is therefore
    // the number of registrations, and an empty list still adds a 0.
    std::vector<int> registeredSizes;
    int clears = 0;
    QCoro::Task<AutoFillState> state() override { co_return AutoFillState{}; }
    QCoro::Task<int> registerItems(VaultItemList items) override
    {
        registeredSizes.push_back(int(items.size()));
        co_return int(items.size());
    }
    QCoro::Task<bool> openEnableSettings() override { co_return false; }
    QCoro::Task<void> clear() override
    {
        ++clears;
        co_return;
    }
};

class CountingWatchtower : public WatchtowerService {
public:
    int scans = 0;
    // The argument is ignored: a scan counts as one whatever it was asked with.
    QCoro::Task<WatchtowerReport> scan(bool) override
    {
        ++scans;
        co_return WatchtowerReport::empty();
    }
};

using FakeAuthService = ::pelmora::testing::FakeAuth;

// The main window of one UI instance over a recording host, on virtual time.
class CoordFixture {
public:
    // `realAutoLock`: the application's own auto-lock over this fixture's
    // host; otherwise one that only clears the flag.
    explicit CoordFixture(std::vector<rx::Override> extra = {}, bool withWindow = true, bool realAutoLock = false)
    {
        // Set up before the coordinator exists, so the mode it sends on the first frame is already
        // recorded. Tests that want the call to fail take this handler away again before `start`.
        hub.setHostHandler(u"cn.lumotek.pelmora.window"_s,
                           [this](channels::MethodCall call) -> QCoro::Task<QVariant> {
                               // The word setMode is fixed here; only the `mode` argument comes
                               // from the call.
                               events << u"setMode %1"_s.arg(
                                   call.arguments.toMap().value(u"mode"_s).toString());
                               co_return QVariant();
                           });
        // The core and the window host write to the same list, which is what lets a test check
        // that one call came before the other.
        core->events = &events;
        std::vector<rx::Override> overrides{
            rx::overrideWithValue(loggerProvider, log::Logger(QString::fromLatin1(log::kMainPrefix),
                                                              [this](const QString& l) { logLines << l; })),
            rx::overrideWithValue(preferencesServiceProvider,
                                  std::make_shared<PreferencesService>(
                                      PreferenceStore::openFile(dir.filePath(u"prefs.ini"_s)))),
            rx::overrideWith(autoLockServiceProvider,
                             [this, realAutoLock](rx::Ref& ref) {
                                 // This variant locks through the auth service, so `lockFails`
                                 // reaches it. The simple one below knows nothing of that switch.
                                 if (realAutoLock)
                                     return createAutoLockService(ref.container(), endpoint, nullptr,
                                                                  ref.container().read(loggerProvider));
                                 // The callback runs long after this factory has returned, so it
                                 // keeps a pointer to the container and not the `ref` it was
                                 // called with.
                                 rx::Container* c = &ref.container();
                                 auto lock = [c](LockReason) -> QCoro::Task<void> {
                                     c->set(isUnlockedProvider, false);
                                     co_return;
                                 };
                                 // Answers without a value, so no idle time from a host enters the
                                 // deadline.
                                 auto probe = []() -> QCoro::Task<std::optional<double>> { co_return std::nullopt; };
                                 return std::make_shared<AutoLockService>(lock, probe, scheduler);
                             }),
            rx::overrideWithValue(autoFillServiceProvider, std::shared_ptr<AutoFillService>(autofill)),
            rx::overrideWithValue(watchtowerServiceProvider, std::shared_ptr<WatchtowerService>(watchtower)),
            rx::overrideWith(authServiceProvider,
                             [this](rx::Ref& ref) {
                                 // The address of `lockFails` is handed over, not its value, so a
                                 // test can flip it after the fixture is built.
                                 return std::unique_ptr<AuthService>(std::make_unique<FakeAuthService>(
                                     ref, FakeAuthService::Options{.lockLocks = true, .lockFails = &lockFails}));
                             }),
        };
        // Extras go after the defaults. Tests that replace a default, such as the AutoFill
        // service, depend on the later entry for a provider winning.
        for (rx::Override& o : extra)
            overrides.push_back(std::move(o));
        container = std::make_unique<rx::Container>(scheduler, std::move(overrides));
        if (withWindow) {
            window = std::make_unique<QWidget>();
            window->resize(900, 640);
            window->setLocale(QLocale(QLocale::English));
            // With animations off and the overlay on the virtual scheduler, a toast comes and goes
            // with `advance` and not with real time.
            OverlayHost::of(window.get())->setAnimationsEnabled(false);
            OverlayHost::of(window.get())->setScheduler(&scheduler);
            window->show();
        }
        // Null when the fixture has no window; the coordinator then gets null each time it asks
        // for one.
        QWidget* w = window.get();
        coordinator = std::make_unique<LifecycleCoordinator>(*container, core, endpoint, [w] { return w; });
    }

    ~CoordFixture()
    {
        // The coordinator goes first because its getter hands out a raw pointer to the window. The
        // last settle lets work that either left behind run while the container, the scheduler and
        // the hub still exist.
        coordinator.reset();
        window.reset();
        settle();
    }

    // Posted work, timers due now and channel replies.
    void settle()
    {
        // Scheduler work can post Qt events and those can post scheduler work again, so the two
        // take turns. Five rounds carry a short chain to its end; a longer one needs another call.
        for (int i = 0; i < 5; ++i) {
            scheduler.flush();
            drainEvents(2);
        }
    }
    void advance(qint64 ms)
    {
        // Timers see virtual time only, so half an hour is one call. The settle then carries on
        // what the due timers started.
        scheduler.advance(ms);
        settle();
    }
    void start()
    {
        // Left to the test and not done by the constructor, so settings, failures and handlers can
        // be put in place before the first frame.
        coordinator->onFirstFrame();
        settle();
    }
    // Flips the flag without the auth service, so `lockFails` has no effect on this path.
    void setUnlocked(bool on)
    {
        container->set(isUnlockedProvider, on);
        settle();
    }
    AutoLockService& autoLock() { return *container->read(autoLockServiceProvider); }
    // Needs a window. Null means either that no toast queue was made yet or that the queue shows
    // nothing now.
    ToastWidget* toast() const
    {
        auto* queue = OverlayHost::of(window.get())->findChild<ToastQueue*>();
        return queue ? queue->current() : nullptr;
    }

    // Members are destroyed from the bottom up. The scheduler, the hub, the endpoint and the lists
    // stand above the container and the coordinator because those refer to them, and `hub` stands
    // above `endpoint`, which is built from it.
    QTemporaryDir dir;
    platform::VirtualScheduler scheduler;
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, u"main"_s};
    QStringList events;
    QStringList logLines;
    bool lockFails = false;
    std::shared_ptr<FakeCoordinatorCore> core = std::make_shared<FakeCoordinatorCore>();
    std::shared_ptr<CountingAutoFill> autofill = std::make_shared<CountingAutoFill>();
    std::shared_ptr<CountingWatchtower> watchtower = std::make_shared<CountingWatchtower>();
    std::unique_ptr<rx::Container> container;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<LifecycleCoordinator> coordinator;
};

} // namespace pelmora::testing
