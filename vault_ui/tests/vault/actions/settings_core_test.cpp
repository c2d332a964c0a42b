// The settings page over the real core: the auto-lock setting across a
// restart of the app on virtual time, and changing the master password.
#include "vault_ui/common/mobile_sheet.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/common/settings_rows.h"
#include "vault_ui/settings/settings_page.h"
#include "vault_ui/settings/settings_picker.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/lock/impl/auto_lock_wiring.h"
#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "pelmora/services/bridge_auth_core.h"
#include "pelmora/services/ffi_auth_service.h"
#include "platform/channels/method_channel.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/crypto/kdf.h"

#include "vault_ui/tests/utils/ui/helper_window.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

constexpr char kSettingsCoreMaster[] = "correct horse battery staple";

// One run of the app over the core: preferences read from the file, the
// settings page, and auto-lock asking the host how long the user was idle.
class SettingsOverCore : public HelperWindowTest {
protected:
    void SetUp() override
    {
        HelperWindowTest::SetUp();
        // Both directories must exist before anything else runs: one holds the vault, the other
        // the preferences file.
        ASSERT_TRUE(data.isValid() && preferences.isValid());
        configureCore();
        // The order matters: the bridge is initialised over the core in this process, then the
        // active vault is chosen, then that vault is created with the master password.
        pelmora::testing::waitFor(bridge.init(bridge::CoreLibrary::process()));
        pelmora::testing::waitFor(bridge::setActiveVault(bridge, "default"));
        pelmora::testing::waitFor(bridge::createVault(bridge, kSettingsCoreMaster));
        // Plays the host's side of the idle question. It counts each probe and answers with
        // whatever idleSeconds holds at that moment. It is registered before start(), so the
        // auto-lock service finds it in place.
        hub.setHostHandler(u"cn.lumotek.pelmora.system_idle"_s,
                           [this](channels::MethodCall) -> QCoro::Task<QVariant> {
                               ++idleProbes;
                               QVariant answer = idleSeconds;
                               co_return answer;
                           });
        start();
    }
    void TearDown() override
    {
        quit();
        configureCore(); // keys dropped before the directory goes
        HelperWindowTest::TearDown();
    }
    // Points the process-wide core at this test's directory. TearDown() calls it again after
    // quit(), while the directory still exists.
    void configureCore()
    {
        core::SessionConfig config;
        config.dataDir = data.path().toStdString();
        config.kdfParams = core::kdf::Params{1, 8192}; // fast key derivation, tests only
        core::processCore().reconfigure(config);
    }

    void start()
    {
        // The file lives in a directory that outlasts quit(), so a second start() opens what the
        // previous run saved. That is what makes the restart test possible.
        prefs = std::make_shared<PreferencesService>(
            PreferenceStore::openFile(preferences.filePath(u"preferences.ini"_s)));
        // The stored preferences become provider overrides before the container exists, so the
        // first read of a setting already gives the saved value and not a default.
        std::vector<rx::Override> o = preferenceSeedOverrides(prefs);
        bridge::ZavixBridge* b = &bridge;
        // Authentication runs over the same bridge the tests query directly. The lambda keeps a
        // plain pointer to it, so the bridge must outlive the container. The member order and
        // quit() both see to that.
        o.push_back(rx::overrideWith(authServiceProvider, [b](rx::Ref& ref) {
            return std::unique_ptr<AuthService>(std::make_unique<FfiAuthService>(ref, std::make_shared<BridgeAuthCore>(*b)));
        }));
        container = std::make_unique<rx::Container>(clock, std::move(o));
        // The returned subscriptions are kept as members because the binding lasts only as long as
        // they do. The same holds for lockBinding below.
        persist = bindAutoPersist(*container, prefs, log::Logger());
        autoLock = createAutoLockService(*container, endpoint, &lifecycle, log::Logger());
        lockBinding = bindAutoLock(*container, autoLock);
        page = new SettingsPage(*container, &window);
        page->setGeometry(window.rect());
        page->show();
        settleRows();
    }
    // The app quits: the page, the bindings and the container go; the core
    // locks as it does on quit.
    void quit()
    {
        // Dialogs hang under the overlay host and not under the page, so deleting the page would
        // leave them open over a container about to go.
        for (SettingsDialog* d : host->findChildren<SettingsDialog*>())
            d->close();
        settle();
        delete page;
        page = nullptr;
        settle();
        // Taken down in the reverse order of start(): the binding before the service it drives,
        // and both before the container they were built on.
        lockBinding.clear();
        autoLock.reset();
        persist.clear();
        container.reset();
        prefs.reset();
        // The core belongs to the process and survives the container, so it has to be locked
        // explicitly. Otherwise the next start() would meet a vault that is still open.
        pelmora::testing::waitFor(bridge::lockVault(bridge));
        settle();
    }
    void unlock(const QString& password)
    {
        // Goes through the app's own auth service and waits for the core to accept the password. A
        // refused password throws here, before the unlocked flag is set.
        QCoro::Task<void> opening = container->notifier(authServiceProvider).unlock(password);
        pelmora::testing::waitFor(std::move(opening));
        // No unlock page runs in this fixture, so the helper sets the flag itself. Auto-lock arms
        // its timer once the app counts as unlocked.
        container->set(isUnlockedProvider, true);
        settleRows();
    }
    // Asks the core itself, so tests can compare it with isUnlockedProvider, which is only the
    // app's view.
    bool coreUnlocked() { return pelmora::testing::waitFor(bridge::isUnlocked(bridge)); }
    // Virtual time moves; the host's answers come in later turns of the Qt loop.
    void advance(qint64 ms)
    {
        clock.advance(ms);
        settleRows();
    }
    void settleRows()
    {
        // One round is not enough: a Qt event can schedule work on the virtual clock, and that
        // work can post new Qt events. Three rounds let such chains run out.
        for (int i = 0; i < 3; ++i) {
            settle();
            clock.flush();
        }
    }

    void tap(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }
    void pickAutoLock(const QString& label)
    {
        tap(page->row(u"autoLock"_s));
        MobileSheet* sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (sheet = host->findChild<MobileSheet*>(u"pickerSheet"_s)) != nullptr; }, 5000));
        // Matches the exact visible text, so callers pass the English label. It returns straight
        // after the tap, touching no further row of a sheet that has already been used, and an
        // unknown label fails the test.
        for (SettingsPickerRow* r : sheet->findChildren<SettingsPickerRow*>())
            if (r->choice().label == label) {
                tap(r);
                settleRows();
                return;
            }
        FAIL() << "no entry " << label.toStdString();
    }
    // Reads the value shown at the end of the row, not the provider, so it checks what the user
    // sees. Without a trailing label it gives an empty string.
    QString autoLockShown()
    {
        auto* label = page->row(u"autoLock"_s)->findChild<ZavixLabel*>(u"trailing"_s);
        return label ? label->text() : QString();
    }
    // Finds a widget of the password dialog by object name. It gives null while the dialog is not
    // open, so it can be polled, and it searches anew on each call, so no pointer outlives the
    // dialog.
    template<typename T>
    T* inDialog(const char* name)
    {
        auto* dialog = host->findChild<SettingsDialog*>(u"changeMasterPasswordDialog"_s);
        return dialog ? dialog->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    QTemporaryDir data;
    QTemporaryDir preferences;
    // Declared before the container, so it is destroyed after it. The auth service made in start()
    // holds a pointer to it.
    bridge::ZavixBridge bridge;
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, u"main"_s};
    AppLifecycle lifecycle;
    // Invalid until a test sets it, so a probe before that gets an empty answer and no idle time.
    QVariant idleSeconds;
    int idleProbes = 0;
    std::shared_ptr<PreferencesService> prefs;
    std::unique_ptr<rx::Container> container;
    std::vector<rx::Subscription> persist;
    std::shared_ptr<AutoLockService> autoLock;
    std::vector<rx::Subscription> lockBinding;
    SettingsPage* page = nullptr;
};

TEST_F(SettingsOverCore, OneMinuteAutoLockSurvivesARestartAndLocksTheCore)
{
    unlock(QString::fromLatin1(kSettingsCoreMaster));
    pickAutoLock(u"1 minute"_s);
    ASSERT_EQ(container->read(autoLockTimeoutProvider), AutoLockTimeout::oneMinute);

    // The app quits and starts again: the setting is read back from the file.
    quit();
    // A new container, service and page over the same preferences file; nothing else carries the
    // setting across.
    start();
    EXPECT_EQ(container->read(autoLockTimeoutProvider), AutoLockTimeout::oneMinute);
    EXPECT_EQ(autoLockShown(), u"1 minute"_s);
    EXPECT_FALSE(autoLock->timerArmed()) << "nothing runs while locked";
    unlock(QString::fromLatin1(kSettingsCoreMaster));
    ASSERT_TRUE(autoLock->timerArmed());

    // Sixty seconds without input: the host confirms the idle time and the core locks.
    idleSeconds = 60.0;
    // One second short of the limit. 59,000 ms must not even cause a probe, and the next 1,000 ms
    // bring the total to 60,000 and exactly one.
    advance(59'000);
    EXPECT_EQ(idleProbes, 0);
    EXPECT_TRUE(coreUnlocked());
    advance(1'000);
    EXPECT_EQ(idleProbes, 1);
    // The host's answer and the lock that follows cross both the Qt loop and the virtual clock, so
    // each poll settles both. Waiting in real time alone would not run work due on the virtual
    // clock.
    ASSERT_TRUE(QTest::qWaitFor([&] { settleRows(); return !container->read(isUnlockedProvider); }, 10000));
    EXPECT_FALSE(coreUnlocked());

    // Changed while unlocked, the setting applies at once: "never" holds the
    // vault open for an hour, one minute locks it again.
    unlock(QString::fromLatin1(kSettingsCoreMaster));
    pickAutoLock(u"Never (not recommended)"_s);
    // An hour is sixty times the earlier limit, and the host would still report 60 idle seconds,
    // so only the new setting keeps the vault open.
    advance(3'600'000);
    EXPECT_TRUE(container->read(isUnlockedProvider));
    EXPECT_TRUE(coreUnlocked());
    pickAutoLock(u"1 minute"_s);
    // No restart or new unlock comes between the pick and this step, so the timer must have been
    // armed by the change of setting itself.
    advance(60'000);
    ASSERT_TRUE(QTest::qWaitFor([&] { settleRows(); return !container->read(isUnlockedProvider); }, 10000));
    EXPECT_FALSE(coreUnlocked());
}

TEST_F(SettingsOverCore, ChangeMasterPasswordAgainstTheCore)
{
    unlock(QString::fromLatin1(kSettingsCoreMaster));
    tap(page->row(u"changeMasterPassword"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inDialog<ZavixInput>("current") != nullptr; }, 5000));
    struct Case {
        QString current, next, confirm, error;
    };
    const QString master = QString::fromLatin1(kSettingsCoreMaster);
    // Each row breaks one rule and passes the ones before it. In the fourth, for example, nothing
    // is empty and both new passwords agree, so only the rule that old and new must differ can
    // refuse it.
    const Case refused[] = {
        {master, "", "", "Please fill in all fields"},
        {"", "new master pw", "new master pw", "Please fill in all fields"},
        {master, "new master pw", "new master px", "The two new passwords do not match"},
        {master, master, master, "The new password must differ from the old one"},
        // Checked by the core and worded by its kind.
        {"not the master", "new master pw", "new master pw", "The current password is incorrect"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.error.toStdString());
        // All three fields are written in every round, so nothing typed for the previous case is
        // left over.
        inDialog<ZavixInput>("current")->setText(c.current);
        inDialog<ZavixInput>("new")->setText(c.next);
        inDialog<ZavixInput>("confirm")->setText(c.confirm);
        tap(inDialog<ZavixButton>("change"));
        // The answer may come from the core, so the label is polled until it is visible with this
        // case's wording.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                settle();
                auto* e = inDialog<ZavixLabel>("error");
                return e && e->isVisible() && e->text() == c.error;
            },
            10000))
            << inDialog<ZavixLabel>("error")->text().toStdString();
        // A refused change must lock neither the app nor the core.
        EXPECT_TRUE(container->read(isUnlockedProvider));
        EXPECT_TRUE(coreUnlocked());
    }

    // Accepted: the app goes to unlock, only the new password opens the vault.
    inDialog<ZavixInput>("current")->setText(master);
    inDialog<ZavixInput>("new")->setText(u"new master pw"_s);
    inDialog<ZavixInput>("confirm")->setText(u"new master pw"_s);
    tap(inDialog<ZavixButton>("change"));
    // The lock flag, the closing of the dialog and the toast are checked one after another, as the
    // flag can change before the dialog is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return !container->read(isUnlockedProvider); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return host->findChild<SettingsDialog*>(u"changeMasterPasswordDialog"_s) == nullptr; }, 5000));
    EXPECT_EQ(toastText(), u"Master password changed — please unlock with the new password"_s);
    // Locks the core explicitly, so both attempts below start from a locked vault and the result
    // depends on the password alone.
    pelmora::testing::waitFor(bridge::lockVault(bridge));
    // The old password must now be refused by the core itself; the refusal surfaces as an
    // exception out of waitFor.
    EXPECT_THROW(pelmora::testing::waitFor(bridge::unlock(bridge, kSettingsCoreMaster)), wire::FfiError);
    pelmora::testing::waitFor(bridge::unlock(bridge, "new master pw"));
    EXPECT_TRUE(coreUnlocked());
}

} // namespace
} // namespace pelmora::ui::testing
