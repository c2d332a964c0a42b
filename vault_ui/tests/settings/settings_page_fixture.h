// The settings page over fake services: its pickers, dialogs and rows.
#pragma once

#include "vault_ui/common/layout_mode.h"
#include "vault_ui/common/mobile_sheet.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/common/settings_rows.h"
#include "vault_ui/settings/settings_page.h"
#include "vault_ui/settings/settings_picker.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/auth/auth_state.h"
#include "app_core/services/auth/biometric_service.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/settings/launch_at_login_service.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_info_service.h"
#include "app_core/services/vault/vault_service.h"
#include "app_core/tests/fake_services.h"
#include "app_core/services/common/core_failure.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_text_link.h"
#include "design_system/components/zavix_toggle.h"
#include "design_system/icons/pelmora_logo.h"
#include "platform/channels/method_channel.h"
#include "platform/rx/rx.h"
#include "platform/testing/virtual_animations.h"
#include "vault_ui/utils/link_opener.h"

#include "vault_ui/tests/utils/ui/helper_window.h"
#include "vault_ui/tests/utils/ui/real_input.h"

#include <QAccessible>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {

using FakeAuth = ::pelmora::testing::FakeAuth;

using FakeBiometrics = ::pelmora::testing::FakeBiometrics;

// The stub's answers, with an item count the test sets.
class CountingVaultInfo final : public VaultInfoService {
public:
    // The stub shares the scheduler of the container that builds this service.
    explicit CountingVaultInfo(platform::Scheduler& s) : stub(s) {}
    QCoro::Task<VaultInfo> get() override
    {
        // The count is read on each call, so a test that changes items sees it on the page only
        // after something makes the page ask again.
        VaultInfo info{u"00000000-0000-0000-0000-000000000000"_s, 1, std::nullopt, items, 0, 0};
        co_return info;
    }
    // From here on each call goes straight to the stub, so only get() answers differently.
    QCoro::Task<QList<VaultListEntry>> listVaults() override { return stub.listVaults(); }
    QCoro::Task<QString> currentVaultId() override { return stub.currentVaultId(); }
    QCoro::Task<QString> newVaultId() override { return stub.newVaultId(); }
    QCoro::Task<VaultListEntry> createNamedVault(QString a, QString b, QString c) override { return stub.createNamedVault(a, b, c); }
    QCoro::Task<void> renameVault(QString a, QString b) override { return stub.renameVault(a, b); }
    QCoro::Task<void> deleteVault(QString a) override { return stub.deleteVault(a); }
    QCoro::Task<void> setActiveVault(QString a) override { return stub.setActiveVault(a); }
    QCoro::Task<int> moveAllItems(QString a, QString b) override { return stub.moveAllItems(a, b); }
    QCoro::Task<int> vaultItemCount(QString a) override { return stub.vaultItemCount(a); }
    QCoro::Task<std::optional<QString>> accountFingerprint() override { return stub.accountFingerprint(); }
    QCoro::Task<QString> setupRecoveryKey() override { return stub.setupRecoveryKey(); }
    QCoro::Task<QString> prepareRecoveryKey() override { return stub.prepareRecoveryKey(); }
    QCoro::Task<void> commitRecoveryKey(QString k) override { return stub.commitRecoveryKey(k); }
    QCoro::Task<void> resetMasterPasswordWithRecoveryKey(QString a, QString b) override
    {
        return stub.resetMasterPasswordWithRecoveryKey(a, b);
    }
    QCoro::Task<std::optional<QString>> masterPasswordHint() override { return stub.masterPasswordHint(); }
    QCoro::Task<void> setMasterPasswordHint(std::optional<QString> h) override { return stub.setMasterPasswordHint(h); }
    QCoro::Task<void> eraseLocalData() override { return stub.eraseLocalData(); }

    StubVaultInfoService stub;
    // Starts at 0, which is the count a freshly opened page shows.
    int items = 0;
};

// Builds a rx::Container with overridden services and puts a SettingsPage over it in the helper
// window. A test changes the fakes or the providers, lets the page catch up with settleRows(),
// then reads rows, dialogs and toasts. The member order matters: the container holds services that
// point at members declared above it, and it is destroyed before them.
class SettingsPageTest : public testing::HelperWindowTest {
public:
    SettingsPageTest()
    {
        // Preferences live in a file inside the temporary folder, so nothing carries over from one
        // test to the next.
        prefs = std::make_shared<PreferencesService>(PreferenceStore::openFile(dir.filePath(u"p.ini"_s)));
        std::vector<rx::Override> overrides = preferenceSeedOverrides(prefs);
        overrides.push_back(rx::overrideWithValue(biometricServiceProvider, std::shared_ptr<BiometricService>(bio)));
        // The fake records password changes through a pointer to the changes member, which
        // therefore has to outlive the container.
        overrides.push_back(rx::overrideWith(authServiceProvider, [this](rx::Ref& ref) -> std::unique_ptr<AuthService> {
            return std::make_unique<FakeAuth>(ref, FakeAuth::Options{.passwordChanges = &changes});
        }));
        // Keeps a second reference in info, so that a test can reach the instance the page uses. A
        // rebuild of the provider replaces it with a new one whose count is 0 again.
        overrides.push_back(rx::overrideWith(vaultInfoServiceProvider, [this](rx::Ref& ref) -> std::shared_ptr<VaultInfoService> {
            info = std::make_shared<CountingVaultInfo>(ref.scheduler());
            return info;
        }));
        // A coroutine, so the throw does not reach the caller directly: it is stored in the task
        // and comes out when that is awaited. The flag is read when the provider runs, not when
        // the container is built.
        overrides.push_back(rx::overrideWith(appVersionInfoProvider, [this](rx::Ref&) -> QCoro::Task<BridgeVersionInfo> {
            const bool fails = versionFails;
            if (fails)
                throw CoreFailureError(CoreErrorKind::internal, "no core");
            co_return BridgeVersionInfo{u"2.4.1"_s, {}, {}, {}, {}};
        }));
        container = std::make_unique<rx::Container>(clock, std::move(overrides));
        // Starts unlocked, which lets a test see the lock that follows a password change.
        container->set(isUnlockedProvider, true);
    }

    void SetUp() override
    {
        HelperWindowTest::SetUp();
        // Bound before the page opens, so changes made through the page are already covered.
        persist = bindAutoPersist(*container, prefs, log::Logger());
        open();
    }

    // The page goes first, while the container and the window it was built on still exist. The
    // subscriptions follow, and the base class clears up last.
    void TearDown() override
    {
        delete page;
        settle();
        persist.clear();
        HelperWindowTest::TearDown();
    }

    // Can be called again in a test to build the page anew, for example after a language change.
    // Pointers to the old page or its rows are invalid afterwards.
    void open()
    {
        // Null on the first call, where delete does nothing.
        delete page;
        page = new SettingsPage(*container, &window);
        page->setGeometry(window.rect());
        page->show();
        settleRows();
    }

    // Brings the page to rest after a change. The second settle handles what the flushed clock
    // work leaves queued.
    void settleRows()
    {
        settle();
        clock.flush();
        settle();
        // Objects given to deleteLater() may outlast ordinary event processing. Sending their
        // delete events here keeps findChild() from returning a dialog or row that is already on
        // its way out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SettingsRow* row(const QString& key) { return page->row(key); }
    // The row must exist, as it is not checked for null. A row without this label gives an empty
    // string, the same as a blank label.
    QString trailing(const QString& key)
    {
        auto* label = row(key)->findChild<ZavixLabel*>(u"trailing"_s);
        return label ? label->text() : QString();
    }
    QString sub(const QString& key)
    {
        auto* label = row(key)->findChild<ZavixLabel*>(u"sub"_s);
        return label ? label->text() : QString();
    }
    // Sends the click straight to the widget's centre, so it arrives even if something lies on
    // top. Tests that care about what a person could really hit use clickThroughWindow() instead.
    void tap(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }

    MobileSheet* sheet() const { return host->findChild<MobileSheet*>(u"pickerSheet"_s); }
    // Gives an empty list when no picker is open, so callers can loop over it without a check.
    QList<SettingsPickerRow*> pickerRows() const
    {
        MobileSheet* open = sheet();
        return open ? open->findChildren<SettingsPickerRow*>() : QList<SettingsPickerRow*>();
    }
    SettingsPickerRow* pickerRow(const QString& label) const
    {
        for (SettingsPickerRow* r : pickerRows())
            if (r->choice().label == label)
                return r;
        return nullptr;
    }
    // Clicks the value labelled `label` in the open picker.
    void choose(const QString& label)
    {
        // The sheet may open late, so it is awaited for up to 5 seconds. A failed ASSERT here
        // returns from choose() only, and the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor([this] { return sheet() != nullptr; }, 5000));
        SettingsPickerRow* r = pickerRow(label);
        ASSERT_NE(r, nullptr) << "no value " << label.toStdString();
        testing::clickThroughWindow(r);
        settleRows();
    }
    QList<QString> checkedEntries() const
    {
        QList<QString> out;
        for (SettingsPickerRow* r : pickerRows())
            if (r->isSelected())
                out << r->choice().label;
        return out;
    }

    // Null when either the dialog or the child is missing, so it can be polled with qWaitFor until
    // the dialog has opened.
    template <typename T>
    T* dialogChild(const QString& dialogName, const QString& name)
    {
        auto* dialog = host->findChild<SettingsDialog*>(dialogName);
        return dialog ? dialog->findChild<T*>(name) : nullptr;
    }

    QTemporaryDir dir;
    std::shared_ptr<PreferencesService> prefs;
    std::shared_ptr<CountingVaultInfo> info;
    std::shared_ptr<FakeBiometrics> bio = std::make_shared<FakeBiometrics>();
    bool versionFails = false;
    // Filled by FakeAuth with one "old->new" entry for a password change that went through.
    QStringList changes;
    std::unique_ptr<rx::Container> container;
    // Declared after the container, so the subscriptions would be dropped before it even without
    // the clear() in TearDown().
    std::vector<rx::Subscription> persist;
    SettingsPage* page = nullptr;
};

} // namespace pelmora::ui::testing
