// The coordinator over the real vault core, reached through the real bridge
// and the real services: what an unlock and every lock path leave behind.
#include "pelmora/app/ffi_coordinator_core.h"
#include "pelmora/app/lifecycle_coordinator.h"

#include "pelmora/tests/app/coord_fixture.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/lock/system_idle_probe.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/zavix_button.h"
#include "pelmora/bridge_generated/api/native.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "pelmora/services/ffi_vault_service.h"
#include "pelmora/services/service_overrides.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/crypto/kdf.h"

#include "cli/tests/child_process.h"
#include "pelmora/tests/app/process_runtime_dir.h"

#include <QClipboard>
#include <QPlainTextEdit>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace Qt::StringLiterals;

using namespace pelmora;
namespace pt = pelmora::testing;

namespace {

// SetUp creates the vault with this password and unlock() opens it with the same one. It reaches
// the auth service through fromLatin1, so it must stay plain ASCII.
constexpr char kCoordCoreMaster[] = "correct horse battery staple";
// The LL suffix keeps the product in 64 bits. The trash test uses -40 * kDayMs, which is
// -3,456,000,000 and would not fit in 32 bits.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// Two clocks run side by side here. App timers follow the virtual scheduler and move only when a
// test advances it, while the core reads real time plus clockOffset. The core belongs to the
// process and outlives each test, so SetUp and TearDown both reconfigure it.
class CoordCoreTest : public ::testing::Test {
protected:
    // The core gets its directory before the bridge starts, and the vault is created and locked
    // again so that each test begins locked. The host handlers are in place before the coordinator
    // is built, because its first frame may already call them.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        reconfigure();
        pt::waitFor(bridge.init(bridge::CoreLibrary::process()));
        pt::waitFor(bridge::setActiveVault(bridge, "default"));
        pt::waitFor(bridge::createVault(bridge, kCoordCoreMaster));
        pt::waitFor(bridge::lockVault(bridge));

        hub.setHostHandler(u"cn.lumotek.pelmora.window"_s,
                           [this](channels::MethodCall call) -> QCoro::Task<QVariant> {
                               // Each call on the window channel is recorded by its "mode"
                               // argument, whatever the method name: a map with mode "vault"
                               // becomes "setMode vault". The tests compare these exact strings.
                               hostCalls << u"setMode %1"_s.arg(
                                   call.arguments.toMap().value(u"mode"_s).toString());
                               co_return QVariant();
                           });
        // idleSeconds is read afresh on each call, so a test can change the answer midway. Until
        // one does, the host answers with an invalid QVariant, meaning no idle time is known.
        hub.setHostHandler(QString::fromLatin1(kSystemIdleChannel),
                           [this](channels::MethodCall) -> QCoro::Task<QVariant> { co_return QVariant(idleSeconds); });

        ServiceContext ctx;
        ctx.bridge = &bridge;
        ctx.endpoint = &endpoint;
        // The preferences live in the test's own temporary directory, so a setting made by one
        // test does not reach the next. Usage statistics share this store.
        ctx.preferences =
            std::make_shared<PreferencesService>(PreferenceStore::openFile(dir.filePath(u"p.ini"_s)));
        ctx.usageStats = UsageStatsService::load(ctx.preferences->store(), scheduler);
        ctx.lifecycle = &lifecycle;
        ctx.clipboard = QGuiApplication::clipboard();
        ctx.logger = logger();
        std::vector<rx::Override> overrides = applicationServiceOverrides(ctx);
        // The vault service is built on the fixture's bridge and logger. Its second callback
        // clears isUnlockedProvider, the same flag the lock tests clear by hand. It captures the
        // container's address because the ref parameter is gone by the time the callback runs.
        overrides.push_back(rx::overrideWith(vaultServiceProvider, [this](rx::Ref& ref) {
            rx::Container* c = &ref.container();
            return std::make_unique<FfiVaultService>(
                ref, bridge, [] {}, [c] { c->set(isUnlockedProvider, false); }, logger());
        }));
        container = std::make_unique<rx::Container>(scheduler, std::move(overrides));

        window.resize(900, 640);
        window.setLocale(QLocale(QLocale::English));
        // With animations off, an overlay opens and closes without depending on animation time,
        // which the virtual scheduler might not drive.
        OverlayHost::of(&window)->setAnimationsEnabled(false);
        QWidget* w = &window;
        coordinator = std::make_unique<LifecycleCoordinator>(*container, std::make_shared<FfiCoordinatorCore>(bridge),
                                                             endpoint, [w] { return w; });
        coordinator->onFirstFrame();
        settle();
    }

    // The coordinator holds a reference to the container, so it goes first. settle() reaches the
    // vault service through the container, which is null if SetUp stopped early, hence the check.
    // The directory is a member and still exists when the core is reconfigured at the end.
    void TearDown() override
    {
        coordinator.reset();
        if (container)
            settle();
        container.reset();
        reconfigure(); // keys dropped before the directory goes
    }

    void reconfigure()
    {
        core::SessionConfig config;
        config.dataDir = dir.path().toStdString();
        config.kdfParams = core::kdf::Params{1, 8192}; // fast key derivation, tests only
        std::atomic<qint64>* offset = &clockOffset;
        // The lambda holds the address of the offset, not its value, so assigning clockOffset
        // shifts the core's time at once without another reconfigure. The offset is atomic so that
        // the core may read it from another thread.
        config.clock = [offset] { return QDateTime::currentMSecsSinceEpoch() + offset->load(); };
        core::processCore().reconfigure(config);
    }

    log::Logger logger()
    {
        // Lines are kept with their prefix, so a test must look for the full text, such as
        // "[Pelmora] purged 1 expired trash items".
        return log::Logger(QString::fromLatin1(log::kMainPrefix), [this](const QString& l) { logLines << l; });
    }

    // The cast is unchecked. It holds only because the override in SetUp makes
    // vaultServiceProvider return an FfiVaultService.
    FfiVaultService& vault() { return static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider)); }

    // Runs posted work, virtual timers due now and the core's replies until
    // the condition holds (or limitMs of real time pass: generous, for a
    // loaded machine).
    bool settleUntil(const std::function<bool()>& done, qint64 limitMs = 30'000)
    {
        QElapsedTimer waited;
        waited.start();
        // The condition is tested after each pass, so at least one pass runs even with a limit of
        // 0. The limit is real time; virtual time stands still here, so a timer due later needs
        // scheduler.advance() first.
        do {
            scheduler.flush();
            pt::drainEvents(2);
            if (done())
                return true;
        } while (waited.elapsed() < limitMs);
        return false;
    }
    void settle()
    {
        // Handling one event can post more work, so several rounds are run before waiting for the
        // vault service to go idle. The number of rounds is fixed, so a result that takes longer
        // to arrive needs settleUntil().
        for (int i = 0; i < 5; ++i) {
            scheduler.flush();
            pt::drainEvents(2);
        }
        pt::waitFor(vault().whenIdle());
    }

    void unlock()
    {
        // The core is opened before the flag is set, so whatever reacts to the flag finds a vault
        // it can read.
        pt::waitFor(container->notifier(authServiceProvider).unlock(QString::fromLatin1(kCoordCoreMaster)));
        container->set(isUnlockedProvider, true);
        settle();
        // The whole list is asked once its first rows answered: read in before
        // a test writes behind its back.
        EXPECT_TRUE(settleUntil([this] { return vault().hasLoaded(); }));
    }

    // Searches the cached list only, so a write made straight through the bridge is not seen until
    // the list is reloaded. Items in the trash are found too. The first match is returned as a
    // copy, which stays valid when the list changes.
    std::optional<VaultItem> byTitle(const QString& title)
    {
        for (const VaultItem& item : vault().items()) {
            if (item.title() == title)
                return item;
        }
        return std::nullopt;
    }

    // The new item is read back by title, so callers get the id the list holds instead of relying
    // on "tmp". Titles must therefore be unique within a test. If the item did not land, value()
    // throws and the test fails.
    VaultItem addLogin(const QString& title, const QString& password)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        vault().create(VaultItem(VaultItemFields{.id = u"tmp"_s,
                                                 .kind = ItemKind::login,
                                                 .title = title,
                                                 .password = password,
                                                 .createdAt = now,
                                                 .updatedAt = now}));
        settle();
        return byTitle(title).value();
    }

    // Milliseconds added to real time for the core's clock; negative values put the core in the
    // past. The virtual scheduler is not affected.
    std::atomic<qint64> clockOffset{0};
    QTemporaryDir dir;
    QStringList logLines;
    QStringList hostCalls;
    QVariant idleSeconds; // what the host answers for the idle time
    bridge::ZavixBridge bridge;
    platform::VirtualScheduler scheduler;
    channels::ChannelHub hub;
    // Built from hub, so it must be declared after it.
    channels::Endpoint endpoint{hub, u"main"_s};
    AppLifecycle lifecycle;
    QWidget window;
    // Members are destroyed in reverse order, so the coordinator and then the container go before
    // the window, scheduler and bridge they use, even if TearDown did not reset them.
    std::unique_ptr<rx::Container> container;
    std::unique_ptr<LifecycleCoordinator> coordinator;
};

} // namespace

TEST_F(CoordCoreTest, UnlockPurgesOldTrashAndThenSwitchesTheWindowMode)
{
    unlock();
    // The core believes it is 40 days ago while "Old" is deleted. Back at offset 0, that deletion
    // is 40 days old and "Recent" has only just been trashed, so the next unlock should purge
    // exactly one item.
    clockOffset = -40 * kDayMs;
    vault().deleteItem(addLogin(u"Old"_s, u"pw-old-1"_s).id());
    settle();
    clockOffset = 0;
    vault().deleteItem(addLogin(u"Recent"_s, u"pw-new-1"_s).id());
    settle();
    container->set(isUnlockedProvider, false);
    settle();
    // Drops the mode calls of the preparation, so the comparison below covers the second unlock
    // alone and would also catch a repeated switch.
    hostCalls.clear();

    unlock();
    ASSERT_TRUE(settleUntil([this] { return logLines.contains(u"[Pelmora] purged 1 expired trash items"_s); }))
        << logLines.join('\n').toStdString();
    EXPECT_EQ(hostCalls, QStringList{u"setMode vault"_s});
    // Reads the list from the core again, so the missing "Old" reflects what is stored and not
    // just the cache.
    pt::waitFor(vault().refresh());
    EXPECT_FALSE(byTitle(u"Old"_s));
    ASSERT_TRUE(byTitle(u"Recent"_s));
    EXPECT_TRUE(byTitle(u"Recent"_s)->deletedAt().has_value());
}

TEST_F(CoordCoreTest, EveryLockPathEmptiesTheCacheSelectionAndOurClipboardCopy)
{
    enum class Path { lockNow, flag, autoLock };
    // One fixture serves the three paths, each starting from the lock left by the one before.
    // autoLock leaves idleSeconds at 60.0, so a path added after it would inherit that answer.
    for (Path path : {Path::lockNow, Path::flag, Path::autoLock}) {
        SCOPED_TRACE(int(path));
        container->set(autoLockTimeoutProvider, AutoLockTimeout::oneMinute);
        unlock();
        const VaultItem item = addLogin(u"Mail %1"_s.arg(int(path)), u"pw-%1"_s.arg(int(path)));
        // The selection, the clipboard and the list are filled before locking; otherwise the
        // checks for emptiness below would pass without proving anything.
        container->set(selectedItemIdProvider, item.id());
        pt::waitFor(container->read(clipboardSecurityServiceProvider)->copySensitive(u"s3cret"_s, 90));
        settle();
        ASSERT_FALSE(vault().items().isEmpty());

        switch (path) {
        case Path::lockNow:
            pt::waitFor(coordinator->lockNow());
            break;
        case Path::flag: // the sidebar and settings: the flag first, then the core
            container->set(isUnlockedProvider, false);
            pt::waitFor(container->notifier(authServiceProvider).lock());
            break;
        case Path::autoLock:
            // The host now reports 60.0 idle seconds and the virtual clock moves 60,000 ms, both
            // matching the one-minute timeout set at the top of the loop.
            idleSeconds = 60.0;
            scheduler.advance(60'000);
            break;
        }
        // The automatic path asks the host for the idle time before it locks, so the flag falls
        // some passes later and has to be waited for.
        ASSERT_TRUE(settleUntil([this] { return !container->read(isUnlockedProvider); }));
        settle();
        EXPECT_TRUE(vault().items().isEmpty());
        EXPECT_EQ(container->read(selectedItemIdProvider), std::nullopt);
        EXPECT_TRUE(settleUntil([] { return QGuiApplication::clipboard()->text().isEmpty(); }));
        EXPECT_FALSE(container->read(clipboardSecurityServiceProvider)->ownsText());
        // Only the last call is compared, because hostCalls still holds the switches of earlier
        // rounds.
        EXPECT_EQ(hostCalls.last(), u"setMode auth"_s);
    }
}

TEST_F(CoordCoreTest, ALockLeavesAUserClipboardAlone)
{
    unlock();
    pt::waitFor(container->read(clipboardSecurityServiceProvider)->copySensitive(u"s3cret"_s, 90));
    // Written past the clipboard service, as another program would do it. The lock must notice
    // that the text is no longer its own copy and leave it there.
    QGuiApplication::clipboard()->setText(u"my own note"_s);
    container->set(isUnlockedProvider, false);
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"my own note"_s);
}

TEST_F(CoordCoreTest, AListReplyArrivingAfterALockIsDropped)
{
    unlock();
    addLogin(u"Bank"_s, u"pw-bank-1"_s);
    ASSERT_FALSE(vault().items().isEmpty());

    // The reload is in flight in the core when the app locks.
    QCoro::Task<> reload = vault().refresh();
    // No events are processed between starting the reload and clearing the flag, so the reply can
    // only be handled after the lock.
    container->set(isUnlockedProvider, false);
    // The reload may finish or throw once the vault is locked. Either is accepted; what counts is
    // that the list stays empty.
    try {
        pt::waitFor(std::move(reload));
    } catch (...) {
    }
    settle();
    EXPECT_TRUE(vault().items().isEmpty());
}

TEST_F(CoordCoreTest, AnAllowedCommandLineWriteShowsHalfASecondLater)
{
    // The command line's request comes from a scripted core; the write itself
    // lands in the real one, behind the cached list's back.
    auto cli = std::make_shared<pt::FakeCoordinatorCore>();
    QWidget* w = &window;
    // Replaces the coordinator from SetUp. Only its core is scripted; the container, and with it
    // the vault service, still talks to the real bridge.
    coordinator = std::make_unique<LifecycleCoordinator>(*container, cli, endpoint, [w] { return w; });
    coordinator->onFirstFrame();
    window.show();
    unlock();
    wire::ItemInput input;
    input.title = "From the command line";
    input.body = wire::ItemBodyDto::SecureNote{"written by pelmora-cli"};
    // Created through the bridge rather than vault().create(), so the cached list is not told
    // about the new item.
    pt::waitFor(bridge::createItem(bridge, input, std::nullopt));
    cli->pending.push_back({1, u"create"_s, u"Create note \"From the command line\""_s});

    scheduler.advance(LifecycleCoordinator::kCliPollMs);
    settle();
    ConfirmDialog* dialog = coordinator->openCliConfirmDialog();
    ASSERT_NE(dialog, nullptr);
    // Virtual time passes the arming delay before Allow is clicked. The denied case in the next
    // test clicks its button without this step.
    scheduler.advance(LifecycleCoordinator::kCliAllowArmMs);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton, Qt::NoModifier,
                      dialog->confirmButton()->rect().center());
    settle();
    EXPECT_EQ(cli->resolved, (std::vector<std::pair<quint64, bool>>{{1, true}}));

    // Checks both sides of the delay: one millisecond short of it the note is still absent, and
    // the last millisecond triggers the reload. settle() moves no virtual time, so the two steps
    // add up to exactly kReloadAfterApprovalMs since the click.
    scheduler.advance(LifecycleCoordinator::kReloadAfterApprovalMs - 1);
    settle();
    EXPECT_FALSE(byTitle(u"From the command line"_s));
    scheduler.advance(1);
    ASSERT_TRUE(settleUntil([this] { return byTitle(u"From the command line"_s).has_value(); }));
}

// pelmora-cli run as a user runs it, against the core the app serves: its
// write shows in the app's own confirmation dialog, and the user's click
// decides it.
TEST_F(CoordCoreTest, ACommandLineWriteWaitsForTheAppsDialog)
{
    const QString runtime = pt::processRuntimeDir();
    // Set before the socket is started, so that the core in this process and the tool, which gets
    // the same value in env, meet in one runtime directory.
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    const std::map<std::string, std::string> env{{"XDG_RUNTIME_DIR", runtime.toStdString()}};
    window.show();
    unlock();
    pt::waitFor(bridge::startNativeSocket(bridge));

    // The tool starts in real time (seconds, in a loaded sanitizer build);
    // the app's clock moves only one poll at a time once the request is on
    // its way. Ticking while the tool starts would pass virtual minutes and
    // let the five-minute auto-lock refuse the write.
    const auto waitForDialog = [this](pelmora::cli::testing::ChildProcess& cli) -> ConfirmDialog* {
        if (!cli.waitForError("Waiting for you"))
            return nullptr;
        ConfirmDialog* dialog = nullptr;
        // At most 20 polls, each followed by up to one second of real time for the core's reply.
        // The lambda stores the dialog it finds, which ends the loop; null means that none came.
        for (int tick = 0; !dialog && tick < 20; ++tick) {
            scheduler.advance(LifecycleCoordinator::kCliPollMs);
            settleUntil(
                [&] {
                    dialog = coordinator->openCliConfirmDialog();
                    return dialog != nullptr;
                },
                1000);
        }
        return dialog;
    };

    struct Case {
        const char* title;
        bool allow;
        int code;
        const char* says;
    };
    // Each row gives the title, the user's choice, the expected exit code and a text the tool must
    // print. The text is searched in both output streams.
    const Case cases[] = {
        {"Denied bank", false, 5, "denied"},
        {"Allowed bank", true, 0, "Created "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        pelmora::cli::testing::ChildProcess cli(PELMORA_CLI_PATH,
                                                {"create", c.title, "--username", "me", "--password", "pw-cli-1"}, env);
        ASSERT_TRUE(cli.started());
        ConfirmDialog* dialog = waitForDialog(cli);
        ASSERT_NE(dialog, nullptr) << cli.err;
        // Shows that the virtual time spent on polling did not trigger the auto-lock.
        EXPECT_TRUE(container->read(isUnlockedProvider));
        const QPlainTextEdit* summary = dialog->findChild<QPlainTextEdit*>();
        ASSERT_NE(summary, nullptr);
        EXPECT_TRUE(summary->toPlainText().contains(QString::fromUtf8(c.title))) << summary->toPlainText().toStdString();
        // The summary must name the item but must not reveal the password passed on the command
        // line.
        EXPECT_FALSE(summary->toPlainText().contains(u"pw-cli-1"_s));
        if (c.allow)
            scheduler.advance(LifecycleCoordinator::kCliAllowArmMs);
        ZavixButton* button = c.allow ? dialog->confirmButton() : dialog->cancelButton();
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        settle();
        EXPECT_EQ(cli.finish(), c.code) << cli.out << cli.err;
        EXPECT_NE((cli.out + cli.err).find(c.says), std::string::npos) << cli.out << cli.err;
        // The click is not followed by the reload delay in virtual time, so the list is refreshed
        // by hand before it is checked.
        pt::waitFor(vault().refresh());
        EXPECT_EQ(byTitle(QString::fromUtf8(c.title)).has_value(), c.allow);
    }

    // The tool's login reads in the rows as the same login made in the app.
    {
        VaultItemFields made;
        made.kind = ItemKind::login;
        made.title = u"App bank"_s;
        made.username = u"me"_s;
        made.password = u"pw-cli-1"_s;
        made.createdAt = made.updatedAt = QDateTime::currentDateTimeUtc();
        vault().create(VaultItem(std::move(made)));
        pt::waitFor(vault().whenIdle());
        const std::optional<VaultItem> fromApp = byTitle(u"App bank"_s);
        // This item was stored by the allowed case of the loop above. It has the same username
        // "me", so both rows must show the same subtitle.
        const std::optional<VaultItem> fromTool = byTitle(u"Allowed bank"_s);
        ASSERT_TRUE(fromApp && fromTool);
        EXPECT_EQ(fromApp->subtitle(), std::optional<QString>(u"me"_s));
        EXPECT_EQ(fromTool->subtitle(), fromApp->subtitle()) << "the row summary depends on who wrote the item";
    }

    // The tool is stopped while its dialog shows: the dialog closes by
    // itself at a later poll, and nothing is written.
    {
        pelmora::cli::testing::ChildProcess cli(PELMORA_CLI_PATH, {"create", "Abandoned bank"}, env);
        ASSERT_TRUE(cli.started());
        ASSERT_NE(waitForDialog(cli), nullptr) << cli.err;
        ::kill(cli.pid(), SIGKILL);
        cli.finish();
        bool closed = false;
        // Noticing that the tool is gone takes a poll and a reply from the core, so one poll is
        // advanced at a time until the dialog has closed, 20 at most.
        for (int tick = 0; !closed && tick < 20; ++tick) {
            scheduler.advance(LifecycleCoordinator::kCliPollMs);
            closed = settleUntil([&] { return coordinator->openCliConfirmDialog() == nullptr; }, 1000);
        }
        EXPECT_TRUE(closed) << "the dialog stayed after its tool was gone";
        EXPECT_FALSE(coordinator->cliConfirmDialogOpen());
        pt::waitFor(vault().refresh());
        EXPECT_FALSE(byTitle(u"Abandoned bank"_s));
    }

    // Locked: the core serves nothing, so no dialog and nothing written.
    pt::waitFor(coordinator->lockNow());
    settle();
    pelmora::cli::testing::ChildProcess locked(PELMORA_CLI_PATH, {"create", "Locked bank"}, env);
    EXPECT_EQ(locked.finish(), 4) << locked.out << locked.err;
    EXPECT_NE(locked.err.find("locked"), std::string::npos) << locked.err;
    // One more poll passes, so a request that had been queued in spite of the lock would show its
    // dialog here.
    scheduler.advance(LifecycleCoordinator::kCliPollMs);
    settle();
    EXPECT_EQ(coordinator->openCliConfirmDialog(), nullptr);
    // A locked app has an empty list, in which the item would be missing anyway. Unlocking and
    // refreshing makes its absence mean something.
    unlock();
    pt::waitFor(vault().refresh());
    EXPECT_FALSE(byTitle(u"Locked bank"_s));
}

// An assistant's change through `pelmora-cli mcp`, as an assistant sends it,
// against the core the app serves: the dialog names the assistant and words
// the change in the interface language, Deny has the focus and the Enter a
// person was typing answers it, and nothing is written.
TEST_F(CoordCoreTest, AnAssistantsWriteIsNamedAndEnterDeniesIt)
{
    const QString runtime = pt::processRuntimeDir();
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    // Replaces the English locale from SetUp before the dialog opens, because the expected texts
    // below are Chinese.
    window.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    window.show();
    unlock();
    pt::waitFor(bridge::startNativeSocket(bridge));
    wire::ItemInput input;
    input.title = "Staging DB";
    input.tags = {"ai-readable"};
    input.body = wire::ItemBodyDto::Login{"bot", "db-secret", {}, std::nullopt, std::nullopt};
    pt::waitFor(bridge::createItem(bridge, input, std::nullopt));

    pelmora::cli::testing::ChildProcess mcp(PELMORA_CLI_PATH, {"mcp"}, {{"XDG_RUNTIME_DIR", runtime.toStdString()}});
    ASSERT_TRUE(mcp.started());
    // Two JSON-RPC messages, one per line, are written together: the handshake with id 1 and the
    // delete_item call with id 2. The second one needs the user's decision.
    ASSERT_TRUE(mcp.write(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"delete_item","arguments":{"item":"Staging DB"}}})" "\n"));
    // With its input at an end, the tool can exit once it has answered; finish() below relies on
    // that.
    mcp.closeInput();
    ConfirmDialog* dialog = nullptr;
    // This loop does not wait for the tool to report itself first, so polls also pass while it
    // starts, hence up to 60 of them. Each one spends virtual time that counts towards the
    // auto-lock, so the limit cannot be raised freely.
    for (int tick = 0; !dialog && tick < 60; ++tick) {
        scheduler.advance(LifecycleCoordinator::kCliPollMs);
        settleUntil(
            [&] {
                dialog = coordinator->openCliConfirmDialog();
                return dialog != nullptr;
            },
            1000);
    }
    ASSERT_NE(dialog, nullptr) << mcp.err;
    EXPECT_TRUE(dialog->accessibleDescription().startsWith(u"AI 助手"_s)) << dialog->accessibleDescription().toStdString();
    const QPlainTextEdit* summary = dialog->findChild<QPlainTextEdit*>();
    ASSERT_NE(summary, nullptr);
    // Only the start is compared, because the item's id follows and differs from run to run.
    EXPECT_TRUE(summary->toPlainText().startsWith(u"删除登录信息\"Staging DB\"(ID "_s))
        << summary->toPlainText().toStdString();
    ASSERT_EQ(window.focusWidget(), dialog->cancelButton()) << "Deny is the focused default";
    // The key goes to whichever widget has the focus, as real typing would, and not straight to
    // the Deny button. The assertion above must hold first, or Enter would land somewhere else.
    QTest::keyClick(window.focusWidget(), Qt::Key_Return);
    settle();
    // A denial is not a failure of the process: the tool exits with 0 and reports the refusal
    // inside the call's result as isError.
    EXPECT_EQ(mcp.finish(), 0) << mcp.err;
    EXPECT_NE(mcp.out.find(R"("isError":true)"), std::string::npos) << mcp.out;
    pt::waitFor(vault().refresh());
    EXPECT_TRUE(byTitle(u"Staging DB"_s).has_value()) << "denied: nothing was deleted";
}
