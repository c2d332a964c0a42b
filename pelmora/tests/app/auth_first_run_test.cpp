// The first run and the returning user on the real vault core: welcome,
// creation with each password rule, the Emergency Kit written to disk, lock,
// unlock, recovery with the key read back from the kit, and erasing.
#include "pelmora/tests/app/routed_fixture.h"

#include "pelmora/app/lifecycle_coordinator.h"
#include "pelmora/app/pelmora_app_view.h"

#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "pelmora/bridge_generated/api/sync.h"
#include "vault_ui/auth/create_master_password_page.h"
#include "vault_ui/auth/recovery_reset_dialog.h"
#include "vault_ui/auth/restore_account_page.h"
#include "vault_ui/auth/save_emergency_kit_page.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/auth/welcome_page.h"
#include "vault_ui/auth/auth_scaffold.h"
#include "vault_ui/auth/bootstrap_page.h"
#include "vault_ui/auth/intro_page.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/router/route_navigator.h"
#include "vault_ui/utils/save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

using namespace pelmora;
using namespace pelmora::testing;

namespace {

// Drives the sign-in screens with key and button presses, from launch to the home, unlock, restore
// or welcome route, and checks the result in the pages, the providers, the core and the files on
// disk. The fixture starts an instance with a scripted save location; each test then waits for a
// route, fetches the page shown there and acts on it. Pages, routes and core calls finish
// asynchronously, so a step waits for its visible effect before the next begins. Stages inside a
// test build on each other: the key, the hint and the passwords set early are needed later.
const QString kFirst = u"maple orbit lantern 42!"_s;
// Replaces kFirst in the recovery test. In the restore test it plays a password that meets the
// creation rules but is not the old one.
const QString kSecond = u"quiet river copper falcon 7"_s;

// Adds to the routed fixture what the tests below share: a launch whose file picker answers by
// itself, typing helpers, and a view of the recorded window modes.
class FirstRun : public RoutedEntryFixture {
protected:
    // The override has to be in the context before startRouted() builds the instance. With it,
    // saving the kit gets its path from the test instead of waiting for a person to choose one.
    UiInstance* launch()
    {
        EntryContext c = context();
        c.extraOverrides.push_back(rx::overrideWithValue(
            ui::saveLocationPickerProvider,
            ui::SaveLocationPicker([this](QWidget*, QString, QList<ui::AcceptedTypeGroup>)
                                       -> QCoro::Task<std::optional<QString>> {
                // The lambda captures the fixture, so kitPath is read when the picker runs, not at
                // launch. A test could still change it in between.
                const std::optional<QString> path = kitPath; // a copy, never the member
                co_return path;
            })));
        return startRouted(c);
    }

    // Replaces the whole content by key events, so the field reacts as it does to a person. An
    // empty text just clears the field, because keyClicks() then sends nothing; the password rules
    // use this for rows without a hint.
    static void type(ZavixInput* input, const QString& text)
    {
        input->lineEdit()->setFocus();
        if (!input->lineEdit()->text().isEmpty()) {
            input->lineEdit()->selectAll();
            QTest::keyClick(input->lineEdit(), Qt::Key_Backspace);
        }
        QTest::keyClicks(input->lineEdit(), text);
    }
    static void enter(ZavixInput* input) { QTest::keyClick(input->lineEdit(), Qt::Key_Return); }
    // Returns null after ten seconds without a dialog, so callers assert on the result. It takes
    // the first ConfirmDialog under the window, even one that is still closing; wait for the old
    // one to go before expecting a second.
    ConfirmDialog* waitConfirm()
    {
        ConfirmDialog* d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = window->findChild<ConfirmDialog*>()) != nullptr; }, 10000);
        return d;
    }

    // The window modes the instance asked the host for, in order.
    QStringList windowModes() const
    {
        QStringList modes;
        // Other host methods are skipped. The list stays empty until recordHostCalls() and a
        // launch have produced a setMode call.
        for (const HostCall& c : hostCalls)
            if (c.method == QLatin1String("setMode"))
                modes << c.arguments.toMap().value(u"mode"_s).toString();
        return modes;
    }
    // The emptiness check must come first, since last() may not be called on an empty list. Just
    // the newest mode counts, so an earlier match does not end the wait.
    bool waitLastMode(const QString& mode)
    {
        return QTest::qWaitFor([&] { return !windowModes().isEmpty() && windowModes().last() == mode; }, 10000);
    }

    // Lies in the data directory, so the erase test has to leave this file out when it looks for
    // remains.
    QString kitPath = dataDir.filePath(u"kit.html"_s);
};

// A machine that has never run the application.
class FirstLaunch : public FirstRun {
public:
    // Set in the constructor, which GoogleTest runs before SetUp() and the test body, so the flag
    // is in place before anything can launch.
    FirstLaunch() { introAlreadySeen = false; }
};

// One long path on purpose of its data: recovery needs the key from the kit that creation wrote,
// the hint check needs the hint typed there, and erasing needs a vault to remove.
TEST_F(FirstRun, CreateSaveKitLockUnlockRecoverAndErase)
{
    UiInstance* instance = launch();
    ASSERT_NE(instance, nullptr);
    rx::Container& container = instance->container();
    ASSERT_TRUE(waitLocation(u"/welcome"_s));
    auto* welcome = waitPage<ui::WelcomePage>();
    ASSERT_NE(welcome, nullptr);
    welcome->createButton()->accessiblePress();
    auto* create = waitPage<ui::CreateMasterPasswordPage>();
    ASSERT_NE(create, nullptr);

    // One rejected attempt: what goes into the three fields and the exact message expected. An
    // empty hint leaves that field blank.
    struct Rule {
        const char* name;
        QString password, confirm, hint, error;
    };
    // The rows sit close to the limits. "abcdefghijk" has 11 characters, one under the minimum of
    // 12; twelve times "a" meets the length and fails on strength. The mismatch differs in letter
    // case alone, so the comparison must respect case, while the upper-case hint shows that the
    // hint check ignores it.
    const QList<Rule> rules{
        {"too short", u"abcdefghijk"_s, u"abcdefghijk"_s, {},
         u"Master password must be at least 12 characters"_s},
        // Enter straight after typing: the core rates this very text first.
        {"too weak within the debounce", u"aaaaaaaaaaaa"_s, u"aaaaaaaaaaaa"_s, {},
         u"Master password is too weak — use 4+ unrelated words, or 14+ chars mixing "
                        "case/digits/symbols"_s},
        {"mismatch", kFirst, kFirst.toUpper(), {}, u"The two passwords do not match"_s},
        {"hint holds the password", kFirst, kFirst, u"It is "_s + kFirst.toUpper(),
         u"The hint must not contain your master password"_s},
    };
    // All rows use the same page, so each one must overwrite all three fields.
    for (const Rule& r : rules) {
        SCOPED_TRACE(r.name);
        type(create->passwordInput(), r.password);
        type(create->confirmInput(), r.confirm);
        type(create->hintInput(), r.hint);
        enter(create->confirmInput());
        // The four messages differ, so an error left over from the previous row cannot end this
        // wait early.
        EXPECT_TRUE(QTest::qWaitFor([&] { return create->errorText() == r.error; }, 10000))
            << create->errorText().toStdString();
        // A rejected attempt must stop before the confirmation step.
        EXPECT_EQ(window->findChild<ConfirmDialog*>(), nullptr);
    }

    // Both password fields still hold kFirst from the last row, so replacing the hint makes the
    // form valid. "lantern" is one word of that password and is accepted: the rule concerns the
    // whole password, not a shared word.
    type(create->hintInput(), u"lantern"_s);
    enter(create->confirmInput());
    ConfirmDialog* confirm = waitConfirm();
    ASSERT_NE(confirm, nullptr);
    confirm->confirmButton()->accessiblePress();

    auto* kit = waitPage<ui::SaveEmergencyKitPage>();
    ASSERT_NE(kit, nullptr);
    // The page can appear before its key does, so reading recoveryKey() has to wait for hasKey().
    ASSERT_TRUE(QTest::qWaitFor([&] { return kit->hasKey(); }, 20000));
    const QString key = kit->recoveryKey();
    EXPECT_TRUE(key.startsWith(u"QZ-"_s)) << key.toStdString();
    EXPECT_TRUE(container.read(isUnlockedProvider));
    kit->downloadButton()->accessiblePress();
    // The file is opened after the page reports the save as done; reading earlier could find it
    // absent or incomplete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return kit->isSaved(); }, 20000));
    QFile file(kitPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Kept for the recovery stage, which takes the key from this text and not from the page.
    const QString html = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(html.contains(key));
    // Masks out read and write for the owner and the current user; nothing may remain. A file with
    // mode 0644 would leave the group and other read bits and fail here.
    EXPECT_EQ(QFileInfo(kitPath).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                   QFile::WriteUser),
              QFile::Permissions());
    kit->continueButton()->accessiblePress();
    ASSERT_TRUE(waitLocation(u"/"_s));

    // Lock, then the unlock page.
    auto* app = static_cast<PelmoraApp*>(instance->view());
    // The coordinator may not exist yet when the home route is reached, and lockNow() needs it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->coordinator() != nullptr; }, 10000));
    pelmora::testing::waitFor(app->coordinator()->lockNow());
    ASSERT_TRUE(waitLocation(u"/unlock"_s));
    auto* unlock = waitPage<ui::UnlockPage>();
    ASSERT_NE(unlock, nullptr);
    EXPECT_TRUE(unlock->biometricBlock()->isHidden());

    // Two wrong attempts on one page. The hint must show from the first failure on, and each
    // failure adds one shake.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        type(unlock->passwordInput(), u"not the password %1"_s.arg(attempt));
        enter(unlock->passwordInput());
        // The count alone is not enough: the page must also be idle again before the next attempt
        // is typed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return unlock->failureCount() == attempt && !unlock->isBusy(); }, 20000));
        EXPECT_FALSE(unlock->errorText().isEmpty());
        EXPECT_EQ(unlock->shakeCount(), attempt);
        EXPECT_TRUE(unlock->hintShown());
        EXPECT_EQ(unlock->hintText(), u"lantern"_s);
    }
    ASSERT_TRUE(unlock->forgotButton()->isVisible());

    // Reset with the key read back from the saved kit.
    const QRegularExpressionMatch found = QRegularExpression(u"QZ-[A-Z0-9-]+"_s).match(html);
    // The pattern ends at the first character other than a capital letter, digit or hyphen, such
    // as the "<" of a tag, so the surrounding markup stays out of the captured key.
    ASSERT_TRUE(found.hasMatch());
    unlock->forgotButton()->accessiblePress();
    ui::RecoveryResetDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = window->findChild<ui::RecoveryResetDialog*>()) != nullptr; }));
    // Watched until it goes: closing, it has finished and ignores everything.
    const QPointer<ui::RecoveryResetDialog> finished(dialog);
    type(dialog->keyInput(), found.captured());
    type(dialog->newPasswordInput(), kSecond);
    type(dialog->confirmInput(), kSecond);
    enter(dialog->confirmInput());
    // The two failures counted above drop to 0 once the reset has succeeded, which makes the
    // counter the signal to wait for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return unlock->failureCount() == 0; }, 20000));

    // The old password must now fail, taking the count from 0 to 1, before the new one is tried.
    // Otherwise a reset that kept both passwords would pass.
    type(unlock->passwordInput(), kFirst);
    enter(unlock->passwordInput());
    ASSERT_TRUE(QTest::qWaitFor([&] { return unlock->failureCount() == 1 && !unlock->isBusy(); }, 20000));
    type(unlock->passwordInput(), kSecond);
    enter(unlock->passwordInput());
    ASSERT_TRUE(waitLocation(u"/"_s));

    // Lock again and erase everything.
    pelmora::testing::waitFor(app->coordinator()->lockNow());
    ASSERT_TRUE(waitLocation(u"/unlock"_s));
    // Fetched again because the app has been to the home route since; the earlier pointer belongs
    // to the previous visit.
    unlock = waitPage<ui::UnlockPage>();
    ASSERT_NE(unlock, nullptr);
    // The count is expected to run 1, 2 again, so the failure from before the successful unlock
    // must not carry over. The same wrong text counts each time.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        type(unlock->passwordInput(), u"wrong"_s);
        enter(unlock->passwordInput());
        ASSERT_TRUE(QTest::qWaitFor([&] { return unlock->failureCount() == attempt && !unlock->isBusy(); }, 20000));
    }
    unlock->forgotButton()->accessiblePress();
    // The dialog from the reset may still be a child of the window, so it is passed over by
    // pointer. If it has been destroyed, the QPointer is null and any dialog found is the new one.
    // Clearing the variable on each pass keeps the old address from counting as a find.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        dialog = nullptr;
        for (ui::RecoveryResetDialog* d : window->findChildren<ui::RecoveryResetDialog*>())
            if (d != finished)
                dialog = d;
        return dialog != nullptr;
    }));
    dialog->eraseLocal();
    ConfirmDialog* erase = waitConfirm();
    ASSERT_NE(erase, nullptr);
    erase->confirmButton()->accessiblePress();
    ASSERT_TRUE(waitLocation(u"/welcome"_s));
    // The providers show what the interface believes; the two bridge calls below ask the core
    // itself. Both views must agree that nothing is left.
    EXPECT_FALSE(container.read(hasAccountProvider));
    EXPECT_FALSE(container.read(hasVaultProvider));
    EXPECT_FALSE(pelmora::testing::waitFor(bridge::accountExists(setup)));
    EXPECT_FALSE(pelmora::testing::waitFor(bridge::anyVaultExists(setup)));
    EXPECT_NE(waitPage<ui::WelcomePage>(), nullptr);
    // Nothing of the vault is left. The test's own preference file and kit
    // live there too, and the running core keeps its lock file.
    QStringList left = QDir(dataPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Files, folders and hidden entries directly in the data directory were listed. Removing a
    // name that is not there does nothing, so none of the three is required to exist.
    for (const char* kept : {"prefs.ini", "kit.html", "core.lock"})
        left.removeAll(QString::fromLatin1(kept));
    EXPECT_TRUE(left.isEmpty()) << left.join(u',').toStdString();
}

// With the vaults and the registry gone, what remains of the account leads to the restore page.
// Creating a vault from there has to use the old master password.
TEST_F(FirstRun, RestoreShowsTheFingerprintAndNeedsTheOldPassword)
{
    createVault();
    pelmora::testing::waitFor(bridge::lockVault(setup));
    QDir(dataPath + u"/vaults"_s).removeRecursively();
    QFile::remove(dataPath + u"/registry.json"_s);

    UiInstance* instance = launch();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(waitLocation(u"/restore"_s));
    auto* restore = waitPage<ui::RestoreAccountPage>();
    ASSERT_NE(restore, nullptr);
    // The fingerprint is loaded after the page appears; the pill is checked once the value is
    // there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return restore->fingerprint().has_value(); }, 20000));
    EXPECT_FALSE(restore->fingerprintPill()->isHidden());

    restore->createButton()->accessiblePress();
    auto* create = waitPage<ui::CreateMasterPasswordPage>();
    ASSERT_NE(create, nullptr);
    EXPECT_TRUE(create->findChild<ui::AuthBackButton*>()->isVisible());
    // kSecond satisfies the page's own rules, so the attempt passes the confirmation dialog and is
    // refused after it.
    type(create->passwordInput(), kSecond);
    type(create->confirmInput(), kSecond);
    enter(create->confirmInput());
    ConfirmDialog* confirm = waitConfirm();
    ASSERT_NE(confirm, nullptr);
    confirm->confirmButton()->accessiblePress();
    // Waits for both the message and the end of the work, so the state read next is final.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !create->errorText().isEmpty() && !create->isBusy(); }, 20000));
    EXPECT_FALSE(instance->container().read(isUnlockedProvider));
    // The first confirmation must be gone, or waitConfirm() below would return it instead of the
    // second one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<ConfirmDialog*>() == nullptr; }, 10000));

    type(create->passwordInput(), QString::fromLatin1(kMaster));
    type(create->confirmInput(), QString::fromLatin1(kMaster));
    enter(create->confirmInput());
    confirm = waitConfirm();
    ASSERT_NE(confirm, nullptr);
    confirm->confirmButton()->accessiblePress();
    EXPECT_NE(waitPage<ui::SaveEmergencyKitPage>(), nullptr) << create->errorText().toStdString();
}

// Follows the window mode through a whole first run: "auth" for the introduction, "vault" from the
// creation page to the home route, and "auth" again after a lock.
TEST_F(FirstLaunch, TheIntroductionShowsOnceAndTheWindowModeFollowsTheVault)
{
    // Recording has to start before the launch, or the first mode request would be missed.
    recordHostCalls(u"cn.lumotek.pelmora.window"_s);
    UiInstance* instance = launch();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(waitLocation(u"/intro"_s));
    auto* intro = waitPage<ui::IntroPage>();
    ASSERT_NE(intro, nullptr);
    ASSERT_TRUE(waitLastMode(u"auth"_s));
    intro->skipLink()->setFocus();
    QTest::keyClick(intro->skipLink(), Qt::Key_Return);
    ASSERT_TRUE(waitLocation(u"/welcome"_s));
    // A new service over the same store reads the flag, so it must have been stored and not just
    // held by the page.
    EXPECT_TRUE(PreferencesService(prefs()).introSeen());

    // The creation page has the vault's window from the start.
    auto* welcome = waitPage<ui::WelcomePage>();
    ASSERT_NE(welcome, nullptr);
    welcome->createButton()->accessiblePress();
    auto* create = waitPage<ui::CreateMasterPasswordPage>();
    ASSERT_NE(create, nullptr);
    EXPECT_TRUE(waitLastMode(u"vault"_s));
    type(create->passwordInput(), kFirst);
    type(create->confirmInput(), kFirst);
    enter(create->confirmInput());
    ConfirmDialog* confirm = waitConfirm();
    ASSERT_NE(confirm, nullptr);
    confirm->confirmButton()->accessiblePress();
    auto* kit = waitPage<ui::SaveEmergencyKitPage>();
    ASSERT_NE(kit, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return kit->hasKey(); }, 20000));
    // Continues without saving the kit; having the key is enough to leave this page.
    kit->continueButton()->accessiblePress();
    ASSERT_TRUE(waitLocation(u"/"_s));
    // Lets queued work run first, so a late mode change is already recorded when the list is
    // checked.
    pelmora::testing::drainEvents();
    EXPECT_EQ(windowModes().last(), u"vault"_s);
    // A single "auth" means the window did not fall back between the introduction and the home
    // route. Repeated "vault" requests would be accepted.
    EXPECT_EQ(windowModes().count(u"auth"_s), 1) << windowModes().join(u',').toStdString();

    auto* app = static_cast<PelmoraApp*>(instance->view());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->coordinator() != nullptr; }, 10000));
    pelmora::testing::waitFor(app->coordinator()->lockNow());
    ASSERT_TRUE(waitLocation(u"/unlock"_s));
    EXPECT_TRUE(waitLastMode(u"auth"_s));

    // A restart goes straight to unlock; the introduction never comes back.
    router.reset();
    // Stands for quitting the application. The page, view and instance pointers taken above must
    // not be used after this; launch() supplies a new instance.
    instances.clear();
    pelmora::testing::drainEvents();
    instance = launch();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(waitLocation(u"/unlock"_s));
    EXPECT_NE(waitPage<ui::UnlockPage>(), nullptr);
    EXPECT_EQ(window->findChild<ui::IntroPage*>(), nullptr);
}

// Both devices live in one test: the first fills the folder and locks, then moveTo() switches to a
// place with no vault, and the folder is the link between them.
TEST_F(FirstRun, SetUpFromALocalFolderOpensTheVaultAnotherDeviceKeepsThere)
{
    // The other device: a vault with one item, pushed into a folder.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    createVault();
    wire::ItemInput input;
    input.title = "Router at home";
    input.body = wire::ItemBodyDto::Password{"mesh-admin-7", std::nullopt};
    pelmora::testing::waitFor(bridge::createItem(setup, input, std::nullopt));
    // The item exists and the folder is configured before syncNow(), so this one sync has
    // something to push and somewhere to put it.
    pelmora::testing::waitFor(bridge::configureLocalSync(setup, folder.path().toStdString(), std::nullopt));
    pelmora::testing::waitFor(bridge::syncNow(setup), 60000);
    pelmora::testing::waitFor(bridge::lockVault(setup));

    // This device starts with nothing.
    moveTo(u"this-device"_s);
    // The new place has its own preferences. Without the seen flag the launch would stop at the
    // introduction and not reach /welcome.
    PreferencesService preferences(prefs());
    pelmora::testing::waitFor(preferences.setIntroSeen());
    pelmora::testing::waitFor(preferences.setLocale(AppLocale::en));
    UiInstance* instance = launch();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(waitLocation(u"/welcome"_s));
    auto* welcome = waitPage<ui::WelcomePage>();
    ASSERT_NE(welcome, nullptr);
    welcome->connectLink()->setFocus();
    QTest::keyClick(welcome->connectLink(), Qt::Key_Return);
    auto* page = waitPage<ui::BootstrapFromSyncPage>();
    ASSERT_NE(page, nullptr);
    page->selectDestination(ui::SyncDestination::localFolder);
    // A local folder needs one input, its path; the check also guards the index used next.
    ASSERT_EQ(page->sectionInputs().size(), 1);
    type(page->sectionInputs()[0], folder.path());

    // A wrong password: the error, and nothing opened.
    type(page->masterPasswordInput(), u"not the password"_s);
    enter(page->masterPasswordInput());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isBusy() && !page->errorText().isEmpty(); }, 30000));
    EXPECT_FALSE(instance->container().read(isUnlockedProvider));
    // The failed attempt stays on this page with the folder still filled in, so the second attempt
    // replaces just the password.
    EXPECT_EQ(router->location(), u"/welcome/bootstrap"_s);

    type(page->masterPasswordInput(), QString::fromLatin1(kMaster));
    enter(page->masterPasswordInput());
    ASSERT_TRUE(waitLocation(u"/"_s)) << page->errorText().toStdString();
    rx::Container& container = instance->container();
    EXPECT_TRUE(container.read(isUnlockedProvider));
    EXPECT_TRUE(container.read(hasVaultProvider));
    VaultService& vault = container.notifier(vaultServiceProvider);
    // The items may load after the home route is shown, so the search is repeated for up to 20
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(vault.items().begin(), vault.items().end(),
                               [](const VaultItem& item) { return item.title() == u"Router at home"_s; });
        },
        20000));
}

// The plain returning user: a locked vault, with its registry intact, leads to the unlock page and
// not to welcome or restore.
TEST_F(FirstRun, ARestartWithAVaultGoesToUnlock)
{
    createVault();
    pelmora::testing::waitFor(bridge::lockVault(setup));
    UiInstance* instance = launch();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(waitLocation(u"/unlock"_s));
    EXPECT_NE(waitPage<ui::UnlockPage>(), nullptr);
}

} // namespace
