// The main window's entry point over the real core: which screen the data
// directory leads to, the saved vault, the socket, and failures that end
// start-up.
#include "pelmora/tests/app/entry_fixture.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/host/app_lifecycle.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/theme/theme.h"
#include "pelmora/app/pelmora_app_view.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "vault_ui/router/app_router.h"

#include "pelmora/tests/fake_core.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

using namespace pelmora;
using namespace pelmora::testing;

namespace {

class MainEntry : public EntryFixture {
protected:
    void SetUp() override
    {
        // The base creates the window, so it must run first. Qt paints only visible widgets, and
        // tests here wait for the first frame.
        EntryFixture::SetUp();
        window->show();
    }
    // The cast is unchecked. It holds for instances started through pelmora::main, and the pointer
    // must not be null, which is why tests assert the instance first.
    PelmoraApp* app(UiInstance* instance) const { return static_cast<PelmoraApp*>(instance->view()); }
};

} // namespace

TEST_F(MainEntry, TheDataDirectoryDecidesTheFirstScreen)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString location;
        bool hasVault;
        bool hasAccount;
    };
    // The name is also the case's directory name, so it must be unique and valid in a path. Each
    // prepare step runs after moveTo() and so writes into that case's own directory.
    const std::vector<Case> cases = {
        {"fresh", [] {}, u"/intro"_s, false, false},
        {"intro_seen", [this] { pelmora::testing::waitFor(PreferencesService(prefs()).setIntroSeen()); },
         u"/welcome"_s, false, false},
        {"account_without_vault",
         [this] {
             // Builds a complete vault and then deletes the vaults directory and the registry.
             // What stays in the data directory is enough for the account to be found, so the
             // flags are no vault but an account, and the screen is /restore.
             createVault();
             pelmora::testing::waitFor(bridge::lockVault(setup));
             QDir(dataPath + u"/vaults"_s).removeRecursively();
             QFile::remove(dataPath + u"/registry.json"_s);
         },
         u"/restore"_s, false, true},
        {"vault",
         [this] {
             createVault();
             pelmora::testing::waitFor(bridge::lockVault(setup));
         },
         u"/unlock"_s, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // moveTo() also drops the previous instance and clears the log, so the ping count of 1
        // below covers this case alone.
        moveTo(QString::fromLatin1(c.name));
        c.prepare();

        UiInstance* instance = start(pelmora::main(context()));
        // start() returns null when start-up failed. The log lines are then the only clue to the
        // cause, so they go into the message.
        ASSERT_TRUE(instance) << logLines.join(u'\n').toStdString();
        EXPECT_EQ(instance->container().read(hasVaultProvider), c.hasVault);
        EXPECT_EQ(instance->container().read(hasAccountProvider), c.hasAccount);
        EXPECT_FALSE(instance->container().read(isUnlockedProvider));
        EXPECT_EQ(app(instance)->router().location(), c.location);
        EXPECT_EQ(window->windowTitle(), u"Pelmora"_s);
        EXPECT_EQ(countLog(u"[Pelmora] FFI ping: "_s), 1) << logLines.join(u'\n').toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return app(instance)->firstFrameDone(); }, 10000));
    }
}

TEST_F(MainEntry, QuittingLocksTheVaultInOrderAndQuietly)
{
    createVault();
    pelmora::testing::waitFor(bridge::lockVault(setup));
    // The host's side of the window channel, as the pelmora executable has it.
    recordHostCalls(u"cn.lumotek.pelmora.window"_s);
    // The context gets just a pointer to this local, and instances.clear() below destroys the
    // instance while it is still alive.
    AppLifecycle lifecycle;
    EntryContext c = context();
    c.lifecycle = &lifecycle;
    UiInstance* instance = start(pelmora::main(c));
    ASSERT_TRUE(instance) << logLines.join(u'\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app(instance)->firstFrameDone(); }, 10000));
    // Unlocked as the unlock page does it: the core, then the flag.
    pelmora::testing::waitFor(instance->container().notifier(authServiceProvider).unlock(QString::fromLatin1(kMaster)));
    // Set to true so that the false read after the quit is known to come from the quit itself.
    instance->container().set(isUnlockedProvider, true);
    // What an unlock sets going has ended.
    letQuitWorkFinish({instance}, std::chrono::seconds(10));
    // A baseline of zero is needed: calls in flight after the state change can then be put down to
    // the quit, not to work left over from the unlock.
    ASSERT_EQ(instance->bridge().callsInFlight(), 0);
    // Cleared so that the search for failures at the end sees only lines logged from the quit
    // onwards.
    logLines.clear();

    // The host reports the quit; the loop has ended.
    lifecycle.setState(AppLifecycleState::detached);
    // No event has run since setState(), so the flag has to fall inside that call, while the lock
    // in the core is still under way.
    EXPECT_FALSE(instance->container().read(isUnlockedProvider)) << "the quit locks at once";
    EXPECT_GT(instance->bridge().callsInFlight(), 0) << "the lock went out to the core";
    letQuitWorkFinish({instance}, std::chrono::seconds(10));
    EXPECT_EQ(instance->bridge().callsInFlight(), 0) << "calls were left to be cut off";
    // The instance is destroyed and the pending events run before the log is examined, so lines
    // logged during its destruction are checked too.
    instances.clear();
    pelmora::testing::drainEvents();

    // Asked through the fixture's own bridge, since the instance and its bridge are gone. Both
    // reach the same core in this process.
    EXPECT_FALSE(pelmora::testing::waitFor(bridge::isUnlocked(setup))) << "the core was not locked";
    for (const QString& line : logLines)
        EXPECT_FALSE(line.contains(u"failed"_s) || line.contains(u"closed"_s))
            << line.toStdString();
}

TEST_F(MainEntry, ASavedVaultThatCannotBeSelectedBecomesDefault)
{
    createVault();
    pelmora::testing::waitFor(bridge::lockVault(setup));
    // No vault has this id. The one createVault() made is "default", so start-up has to fall back
    // to it.
    pelmora::testing::waitFor(PreferencesService(prefs()).setActiveVaultId(u"gone"_s));

    UiInstance* instance = start(pelmora::main(context()));
    ASSERT_TRUE(instance);
    // The fallback must also be written back to the preferences, not just used for this run. They
    // are opened anew here to see that.
    EXPECT_EQ(PreferencesService(prefs()).activeVaultId(), u"default"_s);
    EXPECT_EQ(app(instance)->router().location(), u"/unlock"_s);
}

TEST_F(MainEntry, TheLanguageAndThemeFollowTheLiveSettings)
{
    // Stored before the start, so the first two checks cover what start-up reads. The provider
    // changes further down cover the live path, and their effect is checked without running the
    // event loop.
    pelmora::testing::waitFor(PreferencesService(prefs()).setLocale(AppLocale::en));
    pelmora::testing::waitFor(PreferencesService(prefs()).setThemeMode(ThemeMode::dark));
    UiInstance* instance = start(pelmora::main(context()));
    ASSERT_TRUE(instance);
    EXPECT_EQ(window->locale().language(), QLocale::English);
    EXPECT_EQ(brightnessOf(window.get()), ZavixBrightness::dark);

    instance->container().set(localeProvider, AppLocale::zh);
    instance->container().set(themeModeProvider, ThemeMode::light);
    EXPECT_EQ(window->locale().language(), QLocale::Chinese);
    EXPECT_EQ(brightnessOf(window.get()), ZavixBrightness::light);
}

// The main window over a scripted core.
class MainOverFakeCore : public MainEntry {
protected:
    void SetUp() override
    {
        MainEntry::SetUp();
        core.answers.on<wire::ops::Ping>([](std::string) { return std::string("pong"); });
        // The socket is the one step scripted to fail. The other answers let start-up go on with
        // no vault and no account, which leads to /intro.
        core.answers.on<wire::ops::StartNativeSocket>(
            [] { throw wire::FfiError::io("XDG_RUNTIME_DIR is not set to an absolute path"); });
        core.answers.on<wire::ops::SetActiveVault>([](std::string) {});
        core.answers.on<wire::ops::AnyVaultExists>([] { return false; });
        core.answers.on<wire::ops::AccountExists>([] { return false; });
    }
    EntryContext fakeContext()
    {
        EntryContext c = context();
        // Sends the instance's calls to the scripted core instead of the process's real one.
        c.library = core.library();
        return c;
    }
    // Instances started on its library are destroyed in TearDown, before this member goes.
    FakeCore core;
};

TEST_F(MainOverFakeCore, ASocketThatCannotStartLeavesOneLineAndTheWindowRuns)
{
    UiInstance* instance = start(pelmora::main(fakeContext()));
    ASSERT_TRUE(instance) << logLines.join(u'\n').toStdString();
    EXPECT_TRUE(logLines.contains(u"[Pelmora] FFI ping: pong"_s));
    // The count by prefix shows that the failure is logged once, and the next check compares the
    // whole line, including the text thrown by the script.
    EXPECT_EQ(countLog(u"[Pelmora] boot-time native socket start failed: "_s), 1);
    EXPECT_TRUE(logLines.contains(u"[Pelmora] boot-time native socket start failed: "
                                                 "FfiError.io(field0: XDG_RUNTIME_DIR is not set to an absolute path)"_s))
        << logLines.join(u'\n').toStdString();
    EXPECT_EQ(app(instance)->router().location(), u"/intro"_s);
}

TEST_F(MainOverFakeCore, FailuresBeforeTheViewShowNothing)
{
    struct Case {
        const char* name;
        std::function<void(FakeCore&)> breakIt;
    };
    // Flipping one bit makes the hash differ whatever its value was. The second case keeps the
    // hash and lets the ping throw, so each case breaks a single thing.
    const std::vector<Case> cases = {
        {"content_hash_differs", [](FakeCore& c) { c.contentHash ^= 1; }},
        {"ping_fails", [](FakeCore& c) {
             c.answers.on<wire::ops::Ping>([](std::string) -> std::string { throw std::runtime_error("down"); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCore broken;
        // Works on a copy, so one case's broken answer does not carry over into the next.
        broken.answers = core.answers;
        c.breakIt(broken);
        // This loop does not call moveTo(), so the log has to be cleared by hand for the count of
        // 1 to hold in each case.
        logLines.clear();
        EntryContext ctx = context();
        ctx.library = broken.library();
        EXPECT_EQ(start(pelmora::main(std::move(ctx))), nullptr);
        // A null instance is not enough: the window must not be left with a half-built view among
        // its children either.
        EXPECT_TRUE(window->findChildren<PelmoraApp*>().isEmpty());
        EXPECT_EQ(countLog(u"[Pelmora] start-up failed: "_s), 1) << logLines.join(u'\n').toStdString();
    }
}
