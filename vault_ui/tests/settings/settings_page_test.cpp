#include "vault_ui/mobile/mobile_sheet.h"
#include "vault_ui/settings/settings_dialog.h"
#include "vault_ui/settings/settings_page.h"
#include "vault_ui/settings/settings_picker.h"
#include "vault_ui/settings/settings_rows.h"
#include "vault_ui/shell/layout_mode.h"

#include "app_core/services/contracts/auth_service.h"
#include "app_core/services/contracts/biometric_service.h"
#include "app_core/services/contracts/vault_info_service.h"
#include "app_core/services/contracts/vault_service.h"
#include "app_core/services/host/launch_at_login_service.h"
#include "app_core/services/implementations/preference_store.h"
#include "app_core/services/implementations/preferences_service.h"
#include "app_core/services/logic/auth_state.h"
#include "app_core/services/providers/service_providers.h"
#include "app_core/services/providers/settings_providers.h"
#include "app_core/services/support/run_detached.h"
#include "app_core/tests/fake_services.h"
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

#include "../utils_ui/helper_window.h"
#include "../utils_ui/real_input.h"

#include <QAccessible>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using FakeAuth = ::pelmora::testing::FakeAuth;

using FakeBiometrics = ::pelmora::testing::FakeBiometrics;

// The stub's answers, with an item count the test sets.
class CountingVaultInfo final : public VaultInfoService {
public:
    explicit CountingVaultInfo(platform::Scheduler& s) : stub(s) {}
    QCoro::Task<VaultInfo> get() override
    {
        VaultInfo info{u"00000000-0000-0000-0000-000000000000"_s, 1, std::nullopt, items, 0, 0};
        co_return info;
    }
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
    int items = 0;
};

class SettingsPageTest : public testing::HelperWindowTest {
public:
    SettingsPageTest()
    {
        prefs = std::make_shared<PreferencesService>(PreferenceStore::openFile(dir.filePath(u"p.ini"_s)));
        std::vector<rx::Override> overrides = preferenceSeedOverrides(prefs);
        overrides.push_back(rx::overrideWithValue(biometricServiceProvider, std::shared_ptr<BiometricService>(bio)));
        overrides.push_back(rx::overrideWith(authServiceProvider, [this](rx::Ref& ref) -> std::unique_ptr<AuthService> {
            return std::make_unique<FakeAuth>(ref, FakeAuth::Options{.passwordChanges = &changes});
        }));
        overrides.push_back(rx::overrideWith(vaultInfoServiceProvider, [this](rx::Ref& ref) -> std::shared_ptr<VaultInfoService> {
            info = std::make_shared<CountingVaultInfo>(ref.scheduler());
            return info;
        }));
        overrides.push_back(rx::overrideWith(appVersionInfoProvider, [this](rx::Ref&) -> QCoro::Task<BridgeVersionInfo> {
            const bool fails = versionFails;
            if (fails)
                throw std::runtime_error("FfiError.internal(field0: no core)");
            co_return BridgeVersionInfo{u"2.4.1"_s, {}, {}, {}, {}};
        }));
        container = std::make_unique<rx::Container>(clock, std::move(overrides));
        container->set(isUnlockedProvider, true);
    }

    void SetUp() override
    {
        HelperWindowTest::SetUp();
        persist = bindAutoPersist(*container, prefs, log::Logger());
        open();
    }

    void TearDown() override
    {
        delete page;
        settle();
        persist.clear();
        HelperWindowTest::TearDown();
    }

    void open()
    {
        delete page;
        page = new SettingsPage(*container, &window);
        page->setGeometry(window.rect());
        page->show();
        settleRows();
    }

    void settleRows()
    {
        settle();
        clock.flush();
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SettingsRow* row(const QString& key) { return page->row(key); }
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
    void tap(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }

    MobileSheet* sheet() const { return host->findChild<MobileSheet*>(u"pickerSheet"_s); }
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
    QStringList changes;
    std::unique_ptr<rx::Container> container;
    std::vector<rx::Subscription> persist;
    SettingsPage* page = nullptr;
};

// Each picker, driven by real clicks: the current value is marked, the chosen
// one reaches the provider, the row and the stored preferences.
TEST_F(SettingsPageTest, PickersWriteTheChosenValueAndItIsStored)
{
    struct Case {
        QString row;
        QString marked;
        QString choice;
        std::function<void(SettingsPageTest&)> check;
    };
    container->set(clipboardClearSecondsProvider, 90);
    settleRows();
    const Case cases[] = {
        {"theme", "Follow system", "Dark",
         [](SettingsPageTest& t) {
             EXPECT_EQ(t.container->read(themeModeProvider), ThemeMode::dark);
             EXPECT_EQ(t.prefs->themeMode(), ThemeMode::dark);
         }},
        {"autoLock", "5 minutes", "1 minute",
         [](SettingsPageTest& t) {
             EXPECT_EQ(t.container->read(autoLockTimeoutProvider), AutoLockTimeout::oneMinute);
             EXPECT_EQ(t.prefs->autoLockTimeout(), AutoLockTimeout::oneMinute);
         }},
        {"clipboard", "90 sec", "Off (don't auto-clear)",
         [](SettingsPageTest& t) {
             EXPECT_EQ(t.container->read(clipboardClearSecondsProvider), 0);
             EXPECT_EQ(t.prefs->clipboardClearSeconds(), 0);
         }},
        {"hotkey", "Automatic (fallback on conflict)", "Ctrl+Alt+Super+O",
         [](SettingsPageTest& t) {
             EXPECT_EQ(t.container->read(hotkeyChoiceProvider), HotkeyChoice::ctrlOptCmdO);
             EXPECT_EQ(t.prefs->hotkeyChoice(), HotkeyChoice::ctrlOptCmdO);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.toStdString());
        tap(row(c.row));
        ASSERT_TRUE(QTest::qWaitFor([this] { return sheet() != nullptr; }, 5000));
        EXPECT_EQ(checkedEntries(), QList<QString>{c.marked});
        choose(c.choice);
        EXPECT_EQ(sheet(), nullptr);
        c.check(*this);
    }
    // The rows show the new values.
    EXPECT_EQ(trailing(u"theme"_s), u"Dark"_s);
    EXPECT_EQ(trailing(u"autoLock"_s), u"1 minute"_s);
    EXPECT_EQ(trailing(u"clipboard"_s), u"Off"_s);
    EXPECT_EQ(trailing(u"hotkey"_s), u"Ctrl+Alt+Super+O"_s);
}

TEST_F(SettingsPageTest, LanguageSwitchIsStoredAndAClipboardValueOffTheListMarksNothing)
{
    tap(row(u"language"_s));
    choose(u"English"_s);
    EXPECT_EQ(container->read(localeProvider), AppLocale::en);
    EXPECT_EQ(prefs->locale(), AppLocale::en);

    container->set(clipboardClearSecondsProvider, 45);
    settleRows();
    EXPECT_EQ(trailing(u"clipboard"_s), u"45 sec"_s);
    tap(row(u"clipboard"_s));
    ASSERT_TRUE(QTest::qWaitFor([this] { return sheet() != nullptr; }, 5000));
    EXPECT_EQ(pickerRows().size(), 6);
    EXPECT_TRUE(checkedEntries().isEmpty());
}

// Every picker is a bottom sheet with its handle, on the desktop layout and
// the phone's alike, never taller than 0.7 of the window: a list longer than
// that scrolls inside it. The hotkey values carry their second lines.
TEST_F(SettingsPageTest, PickersAreSheetsAtMostSevenTenthsOfTheWindow)
{
    struct Case {
        const char* name;
        QSize size;
        LayoutMode layout;
        bool mustScroll; // the nine hotkey rows cannot fit
    };
    const Case cases[] = {
        {"desktop", QSize(1100, 820), LayoutMode::desktop, false},
        {"short desktop", QSize(1100, 420), LayoutMode::desktop, true},
        {"phone", QSize(390, 700), LayoutMode::mobile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.resize(c.size);
        page->setGeometry(window.rect());
        settleRows();
        ASSERT_EQ(layoutModeOf(page), c.layout);
        page->pickHotkey();
        settleRows();
        ASSERT_NE(sheet(), nullptr);
        const QRect box = sheet()->geometry();
        EXPECT_LE(box.height(), int(0.7 * window.height()));
        EXPECT_EQ(box.bottom(), window.height() - 1) << "the sheet stands on the window's lower edge";
        EXPECT_FALSE(sheet()->title().has_value()) << "a handle, then the rows";
        EXPECT_GT(sheet()->headerHeight(), 0);

        const QList<SettingsPickerRow*> rows = pickerRows();
        ASSERT_EQ(rows.size(), 9);
        EXPECT_EQ(rows.first()->choice().secondLine,
                  std::optional<QString>(u"Falls back to the next candidate when another app has taken it"_s));
        for (SettingsPickerRow* r : rows.mid(1))
            EXPECT_EQ(r->choice().secondLine,
                      std::optional<QString>(
                          u"Always use this hotkey (still falls back if it cannot be registered)"_s));
        auto* scroll = sheet()->findChild<QScrollArea*>(u"pickerScroll"_s);
        ASSERT_NE(scroll, nullptr);
        if (c.mustScroll) {
            EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        }

        // The last value is reached from the keyboard, scrolled into view.
        for (int i = 0; i < 12; ++i)
            testing::pressKey(&window, Qt::Key_Down);
        ASSERT_EQ(QApplication::focusWidget(), rows.last());
        const QRect shown(rows.last()->mapTo(scroll->viewport(), QPoint(0, 0)), rows.last()->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown));

        testing::pressKey(&window, Qt::Key_Escape);
        settleRows();
        EXPECT_EQ(sheet(), nullptr);
        EXPECT_EQ(container->read(hotkeyChoiceProvider), HotkeyChoice::automatic) << "Esc writes nothing";
    }
}

// Relative luminance contrast of two opaque colours.
double contrastOf(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb c) {
        const auto lin = [](int v) {
            const double x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
    };
    const double la = luminance(a) + 0.05;
    const double lb = luminance(b) + 0.05;
    return std::max(la, lb) / std::min(la, lb);
}

// In both themes the sheet is one surface, from under the handle through the
// rows to its lower edge, and its handle stands out from it.
TEST_F(SettingsPageTest, APickerSheetIsOneSurfaceWithAHandleThatShows)
{
    for (const ZavixBrightness brightness : {ZavixBrightness::light, ZavixBrightness::dark}) {
        SCOPED_TRACE(brightness == ZavixBrightness::dark ? "dark" : "light");
        theme.setBrightness(brightness);
        settleRows();
        page->pickTheme();
        settleRows();
        MobileSheet* body = sheet();
        ASSERT_NE(body, nullptr);
        const QImage shot = window.grab().toImage();
        const auto at = [&](const QWidget* w, QPoint p) { return shot.pixel(w->mapTo(&window, p)); };
        const QRgb surface = theme.scheme().surfaceRaised.rgb();
        const auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) <= 3;
        };
        EXPECT_TRUE(near(at(body, QPoint(body->width() / 4, kMobileSheetMetrics.handleTop + 2)), surface))
            << "beside the handle";
        SettingsPickerRow* plain = nullptr;
        for (SettingsPickerRow* r : pickerRows())
            if (!r->isSelected())
                plain = plain ? plain : r;
        ASSERT_NE(plain, nullptr);
        EXPECT_TRUE(near(at(plain, QPoint(plain->width() - 4, plain->height() / 2)), surface)) << "behind a row";
        SettingsPickerRow* last = pickerRows().last();
        const QPoint under = last->mapTo(body, QPoint(last->width() - 4, last->height() + 2));
        ASSERT_LT(under.y(), body->height());
        EXPECT_TRUE(near(at(body, under), surface)) << "under the last row";

        const QRgb handle = at(body, QPoint(body->width() / 2, kMobileSheetMetrics.handleTop +
                                                                   kMobileSheetMetrics.handleHeight / 2));
        EXPECT_GE(contrastOf(handle, surface), 1.4) << "the handle hardly shows";

        testing::pressKey(&window, Qt::Key_Escape);
        settleRows();
        ASSERT_EQ(sheet(), nullptr);
    }
}

// The handle pulled down a little springs back; pulled down far, the sheet
// goes, writing nothing.
TEST_F(SettingsPageTest, APickerSheetIsSwipedAwayByItsHandle)
{
    page->pickTheme();
    settleRows();
    ASSERT_NE(sheet(), nullptr);
    const QPoint rest = sheet()->pos();
    const QPoint handle = sheet()->mapTo(&window, QPoint(sheet()->width() / 2, 10));
    QWindow* w = window.windowHandle();
    const auto drag = [&](int dy) {
        QTest::mousePress(w, Qt::LeftButton, {}, handle);
        for (int y = 8; y <= dy; y += 8)
            QTest::mouseMove(w, handle + QPoint(0, y));
        QTest::mouseRelease(w, Qt::LeftButton, {}, handle + QPoint(0, dy));
        settleRows();
    };
    drag(24);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->pos(), rest);
    drag(120);
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(container->read(themeModeProvider), ThemeMode::system);
}

// From the keyboard: Enter on the row opens the sheet with the current value
// focused, the arrows walk the values and Enter writes one; a click outside
// closes it writing nothing. The sheet moves on the virtual clock, and keys
// pressed while it rises are not lost.
TEST_F(SettingsPageTest, APickerIsWorkedWithTheKeys)
{
    host->setAnimationsEnabled(true);
    pelmora::testing::VirtualAnimations motion(clock);
    QWidget* autoLock = row(u"autoLock"_s);
    for (int i = 0; i < 80 && QApplication::focusWidget() != autoLock; ++i)
        testing::pressKey(&window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), autoLock);
    testing::pressKey(&window, Qt::Key_Return);
    ASSERT_NE(sheet(), nullptr);
    auto* layer = qobject_cast<OverlayLayer*>(sheet()->parentWidget());
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->isSettled());
    testing::pressKey(&window, Qt::Key_Down);
    ASSERT_TRUE(motion.advanceUntil([&] { return layer->isSettled(); }, 1000));
    ASSERT_NE(pickerRow(u"15 minutes"_s), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), pickerRow(u"15 minutes"_s))
        << "from the current value (5 minutes) one down";
    EXPECT_TRUE(pickerRow(u"15 minutes"_s)->hasFocusRing());
    testing::pressKey(&window, Qt::Key_Up);
    testing::pressKey(&window, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), pickerRow(u"1 minute"_s));
    testing::pressKey(&window, Qt::Key_Return);
    EXPECT_EQ(container->read(autoLockTimeoutProvider), AutoLockTimeout::oneMinute);
    ASSERT_TRUE(motion.advanceUntil([&] { settle(); return sheet() == nullptr; }, 1000));
    EXPECT_EQ(prefs->autoLockTimeout(), AutoLockTimeout::oneMinute);

    // A click beside the sheet dismisses it.
    page->pickTheme();
    ASSERT_TRUE(motion.advanceUntil([&] { return sheet() && qobject_cast<OverlayLayer*>(sheet()->parentWidget())->isSettled(); }, 1000));
    EXPECT_EQ(QApplication::focusWidget(), pickerRow(u"Follow system"_s));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(window.width() / 2, 10));
    ASSERT_TRUE(motion.advanceUntil([&] { settle(); return sheet() == nullptr; }, 1000));
    EXPECT_EQ(container->read(themeModeProvider), ThemeMode::system);
}

// A rebuild (here a language switch) keeps the page where it was scrolled,
// even when a layout pass runs before the next turn shows the new rows.
TEST_F(SettingsPageTest, ARebuildKeepsWhereThePageWasScrolled)
{
    window.resize(520, 420);
    page->setGeometry(window.rect());
    settleRows();
    auto* scroll = page->findChild<QScrollArea*>(u"settingsScroll"_s);
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200) << "the page should be taller than its window";
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    for (AppLocale locale : {AppLocale::zh, AppLocale::en}) {
        SCOPED_TRACE(int(locale));
        container->set(localeProvider, locale);
        clock.flush(); // the rebuild
        for (int i = 0; i < 5; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(bar->value(), scrolled);
        settleRows();
        EXPECT_EQ(bar->value(), scrolled);
    }
}

TEST_F(SettingsPageTest, LaunchAtLoginRowFollowsTheHostThroughItsChannel)
{
    // No answer from the host yet: no row.
    EXPECT_EQ(row(u"launchAtLogin"_s), nullptr);

    channels::ChannelHub hub;
    channels::Endpoint endpoint(hub, u"main"_s);
    QStringList calls;
    bool enabled = false;
    hub.setHostHandler(QString::fromLatin1(kLaunchAtLoginChannel),
                       [&](channels::MethodCall call) -> QCoro::Task<QVariant> {
                           calls << call.method + QLatin1Char(' ') + call.arguments.toMap().value("enabled").toString();
                           if (call.method == QLatin1String("set"))
                               enabled = call.arguments.toMap().value(u"enabled"_s).toBool();
                           co_return QVariantMap{{u"supported"_s, true},
                                                 {u"enabled"_s, enabled}};
                       });
    auto service = std::make_shared<ChannelLaunchAtLoginService>(endpoint, *container, log::Logger());
    // What the frame does: a change between two known values goes to the host.
    rx::Subscription forward = container->listen(
        launchAtLoginProvider, [&](const std::optional<bool>* previous, const std::optional<bool>& next) {
            if (previous && *previous && next)
                runDetached(service->setEnabled(*next), log::Logger(), QString());
        });
    runDetached(service->refresh(), log::Logger(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { settleRows(); return row(u"launchAtLogin"_s) != nullptr; }, 5000));
    ASSERT_NE(row(u"launchAtLogin"_s)->toggle(), nullptr);
    EXPECT_FALSE(row(u"launchAtLogin"_s)->toggle()->value());

    tap(row(u"launchAtLogin"_s)->toggle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return enabled; }, 5000));
    settleRows();
    EXPECT_EQ(container->read(launchAtLoginProvider), std::optional<bool>(true));
    EXPECT_TRUE(row(u"launchAtLogin"_s)->toggle()->value());
    EXPECT_TRUE(calls.contains(u"set true"_s)) << calls.join('|').toStdString();
}

TEST_F(SettingsPageTest, ChangeMasterPasswordValidatesBeforeAskingTheCore)
{
    struct Case {
        QString current, next, confirm, error;
    };
    const Case cases[] = {
        {"right horse", "", "", "Please fill in all fields"},
        {"", "new one", "new one", "Please fill in all fields"},
        {"right horse", "new one", "new two", "The two new passwords do not match"},
        {"right horse", "right horse", "right horse", "The new password must differ from the old one"},
        // Unequal inputs report the mismatch first.
        {"right horse", "right horse", "other", "The two new passwords do not match"},
        // The core's refusals, mapped by kind.
        {"wrong horse", "new one", "new one", "The current password is incorrect"},
        // The reason after the fixed text is worded by its kind, in the interface language.
        {"right horse", "disk full", "disk full",
         "Could not change password: File I/O failed — please check disk permissions or path"},
    };
    tap(row(u"changeMasterPassword"_s));
    const QString d = u"changeMasterPasswordDialog"_s;
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogChild<ZavixInput>(d, "current") != nullptr; }, 5000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        dialogChild<ZavixInput>(d, "current")->setText(c.current);
        dialogChild<ZavixInput>(d, "new")->setText(c.next);
        dialogChild<ZavixInput>(d, "confirm")->setText(c.confirm);
        tap(dialogChild<ZavixButton>(d, "change"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto* e = dialogChild<ZavixLabel>(d, "error");
                return e && e->isVisible() && e->text() == c.error;
            },
            5000))
            << dialogChild<ZavixLabel>(d, "error")->text().toStdString();
        // The dialog stays, its inputs kept, the vault unlocked.
        EXPECT_EQ(dialogChild<ZavixInput>(d, "current")->text(), c.current);
        EXPECT_TRUE(container->read(isUnlockedProvider));
    }
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(SettingsPageTest, ChangeMasterPasswordLocksAndTurnsBiometricUnlockOff)
{
    bio->cap = {true, true, true};
    tap(row(u"changeMasterPassword"_s));
    const QString d = u"changeMasterPasswordDialog"_s;
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogChild<ZavixInput>(d, "current") != nullptr; }, 5000));
    // Typed as a person does: a click into the first field, Tab to the next.
    testing::clickThroughWindow(dialogChild<ZavixInput>(d, "current")->editor());
    ASSERT_TRUE(dialogChild<ZavixInput>(d, "current")->editor()->hasFocus());
    testing::typeText(&window, u"right horse"_s);
    testing::pressKey(&window, Qt::Key_Tab);
    ASSERT_TRUE(dialogChild<ZavixInput>(d, "new")->editor()->hasFocus());
    testing::typeText(&window, u"battery staple"_s);
    testing::pressKey(&window, Qt::Key_Tab);
    ASSERT_TRUE(dialogChild<ZavixInput>(d, "confirm")->editor()->hasFocus());
    testing::typeText(&window, u"battery staple"_s);
    testing::clickThroughWindow(dialogChild<ZavixButton>(d, "change"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !container->read(isUnlockedProvider); }, 5000));
    EXPECT_EQ(changes, QStringList{"right horse->battery staple"});
    EXPECT_EQ(bio->disables, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return host->findChild<SettingsDialog*>(d) == nullptr; }, 5000));
    EXPECT_EQ(toastText(), u"Master password changed — please unlock with the new password"_s);
}

TEST_F(SettingsPageTest, UnavailableHostFeaturesReportThemselves)
{
    // Biometrics: the title follows the capability; Linux reports none.
    bio->cap = {true, true, false};
    container->invalidate(biometricCapabilityProvider);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settleRows();
            return row(u"touchId"_s)->spec().title == u"Touch ID unlock"_s;
        },
        5000));
    bio->cap = {false, false, false};
    container->invalidate(biometricCapabilityProvider);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settleRows();
            return row(u"touchId"_s)->spec().title ==
                   u"Touch ID unlock (not supported on this device)"_s;
        },
        5000));
    tap(row(u"touchId"_s)->toggle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText().isEmpty(); }, 5000));
    EXPECT_EQ(toastText(), u"Biometrics are not supported on this device"_s);
    EXPECT_FALSE(bio->cap.enabled);

    // AutoFill is not offered here.
    EXPECT_EQ(sub(u"autoFill"_s), u"Not supported on this platform"_s);

    // No updater channel: the specified error, in the interface's language.
    settle();
    clock.advance(10000);
    settle();
    tap(row(u"checkUpdates"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText().contains(u"update"_s); }, 5000));
    EXPECT_TRUE(toastText().startsWith(u"update failed: "_s)) << toastText().toStdString();
}

// An import while the page stands: the header counts the new items.
TEST_F(SettingsPageTest, TheHeaderCountFollowsItemsAddedWhileThePageStands)
{
    setZh(false);
    open();
    auto* line = page->findChild<ZavixLabel*>(u"accountSubline"_s);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->text().startsWith(u"0 items"_s)) << line->text().toStdString();
    info->items = 1;
    VaultItemFields f;
    f.kind = ItemKind::login;
    f.title = u"Imported"_s;
    f.createdAt = f.updatedAt = QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::UTC);
    container->notifier(vaultServiceProvider).create(VaultItem(std::move(f)));
    settleRows();
    line = page->findChild<ZavixLabel*>(u"accountSubline"_s);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->text().startsWith(u"1 items"_s)) << line->text().toStdString();
}

// Rows are reached with Tab, walked with the arrows and opened with Enter.
TEST_F(SettingsPageTest, RowsAreReachedAndOpenedFromTheKeyboard)
{
    setZh(false);
    open();
    QWidget* hotkey = row(u"hotkey"_s);
    for (int i = 0; i < 80 && QApplication::focusWidget() != hotkey; ++i)
        testing::pressKey(&window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), hotkey) << "Tab never reached the hotkey row";
    EXPECT_TRUE(row(u"hotkey"_s)->hasFocusRing());
    testing::pressKey(&window, Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), row(u"shortcuts"_s)) << QApplication::focusWidget()->objectName().toStdString() << " " << QApplication::focusWidget()->metaObject()->className();
    testing::pressKey(&window, Qt::Key_Return);
    settle();
    ASSERT_NE(host->findChild<SettingsDialog*>(u"shortcutsDialog"_s), nullptr);
    testing::pressKey(&window, Qt::Key_Escape);
    settle();
    EXPECT_EQ(host->findChild<SettingsDialog*>(u"shortcutsDialog"_s), nullptr);
}

// Escape closes each dialog the settings rows open, with the focus where
// the dialog put it; the master-password dialog too, whose Cancel it is.
// The rows that open a settings dialog, and the dialog each opens.
struct SettingsDialogRow {
    const char* row;
    const char* dialog;
};
constexpr SettingsDialogRow kSettingsDialogRows[] = {
    {"shortcuts", "shortcutsDialog"}, {"changeMasterPassword", "changeMasterPasswordDialog"}, {"cli", "cliDialog"}};

TEST_F(SettingsPageTest, EscapeClosesEachSettingsDialog)
{
    setZh(false);
    open();
    for (const SettingsDialogRow& c : kSettingsDialogRows) {
        SCOPED_TRACE(c.row);
        QWidget* target = row(QString::fromLatin1(c.row));
        ASSERT_NE(target, nullptr);
        tap(target);
        settle();
        ASSERT_NE(host->findChild<SettingsDialog*>(QString::fromLatin1(c.dialog)), nullptr);
        testing::pressKey(&window, Qt::Key_Escape);
        settle();
        EXPECT_EQ(host->findChild<SettingsDialog*>(QString::fromLatin1(c.dialog)), nullptr);
    }
}

// Tab goes round each dialog's controls only: never onto its scroll area or
// another widget that a screen reader could not name.
TEST_F(SettingsPageTest, TabInEachSettingsDialogStopsOnlyOnNamedControls)
{
    setZh(false);
    open();
    for (const SettingsDialogRow& c : kSettingsDialogRows) {
        SCOPED_TRACE(c.row);
        tap(row(QString::fromLatin1(c.row)));
        settle();
        auto* dialog = host->findChild<SettingsDialog*>(QString::fromLatin1(c.dialog));
        ASSERT_NE(dialog, nullptr);
        QList<QWidget*> visited;
        for (int i = 0; i < 40; ++i) {
            testing::pressKey(&window, Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            if (visited.contains(focused))
                break; // round once
            visited.append(focused);
            const QString what = QString::fromLatin1(focused->metaObject()->className()) + QLatin1Char(' ') +
                                 focused->objectName();
            EXPECT_TRUE(dialog->isAncestorOf(focused)) << what.toStdString();
            EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(focused), nullptr) << what.toStdString();
            QAccessibleInterface* named = QAccessible::queryAccessibleInterface(focused);
            EXPECT_TRUE(named && !named->text(QAccessible::Name).isEmpty()) << what.toStdString();
        }
        EXPECT_FALSE(visited.isEmpty());
        testing::pressKey(&window, Qt::Key_Escape);
        settle();
    }
}

TEST_F(SettingsPageTest, ShortcutsDialogListsTheCurrentHotkeyFirst)
{
    setZh(false);
    open();
    tap(row(u"shortcuts"_s));
    auto* dialog = host->findChild<SettingsDialog*>(u"shortcutsDialog"_s);
    ASSERT_NE(dialog, nullptr);
    const QList<ZavixLabel*> keys = dialog->findChildren<ZavixLabel*>(u"key"_s);
    ASSERT_EQ(keys.size(), 12);
    EXPECT_EQ(keys.front()->text(), u"Automatic (fallback on conflict)"_s);
    EXPECT_EQ(keys.back()->text(), u"Ctrl+Shift+L"_s);
    EXPECT_EQ(keys[2]->text(), u"Ctrl+N"_s);
    // Escape closes it, whatever in it holds the focus.
    testing::clickThroughWindow(dialog->findChild<ZavixLabel*>(u"dialogTitle"_s));
    testing::pressKey(&window, Qt::Key_Escape);
    settle();
    EXPECT_EQ(host->findChild<SettingsDialog*>(u"shortcutsDialog"_s), nullptr);
}

struct AboutCase {
    bool zh;
    const char16_t* name;
    const char16_t* version;
    const char16_t* tagline;
    const char16_t* source;
    const char16_t* close;
};

TEST_F(SettingsPageTest, AboutRowShowsTheCoresVersionAndItsLinksOpenInTheBrowser)
{
    QStringList launched;
    installLinkLauncher(&window, [&launched](const QUrl& url) {
        launched.append(url.toString());
        return true;
    });
    const AboutCase cases[] = {
        {false, u"Pelmora", u"Version 2.4.1",
         u"Self-hosted password manager. Encryption happens on your own device — the cloud only ever sees ciphertext, "
         u"and we can't touch your data.",
         u"Crypto core: open source & auditable", u"Close"},
        {true, u"岚匣", u"版本 2.4.1", u"自托管密码管理器 —— 加密在你自己的设备上完成,云端只看得到密文,我们碰不到你的数据。",
         u"加密核心开源可审计", u"关闭"},
    };
    const AboutLinks links = container->read(aboutLinksProvider);
    for (const AboutCase& c : cases) {
        SCOPED_TRACE(c.zh ? "zh" : "en");
        setZh(c.zh);
        open();
        launched.clear();
        tap(row(u"about"_s));
        settleRows();
        auto* dialog = host->findChild<SettingsDialog*>(u"aboutDialog"_s);
        ASSERT_NE(dialog, nullptr);
        EXPECT_NE(dialog->findChild<PelmoraLogo*>(u"aboutLogo"_s), nullptr);
        EXPECT_EQ(dialog->findChild<ZavixLabel*>(u"aboutName"_s)->text(), QString::fromUtf16(c.name));
        EXPECT_EQ(dialog->findChild<ZavixLabel*>(u"aboutVersion"_s)->text(), QString::fromUtf16(c.version));
        EXPECT_EQ(dialog->findChild<ZavixLabel*>(u"aboutTagline"_s)->text(), QString::fromUtf16(c.tagline));

        auto* website = dialog->findChild<ZavixTextLink*>(u"aboutWebsite"_s);
        auto* source = dialog->findChild<ZavixTextLink*>(u"aboutSource"_s);
        ASSERT_NE(website, nullptr);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(website->accessibleName(), QUrl(links.website).host());
        EXPECT_EQ(source->accessibleName(), QString::fromUtf16(c.source));
        testing::clickThroughWindow(website);
        testing::clickThroughWindow(source);
        settle();
        EXPECT_EQ(launched, (QStringList{links.website, links.cryptoCoreSource}));
        ASSERT_NE(host->findChild<SettingsDialog*>(u"aboutDialog"_s), nullptr) << "links keep it open";

        ZavixButton* close = nullptr;
        for (ZavixButton* b : dialog->findChildren<ZavixButton*>())
            if (b->accessibleName() == QString::fromUtf16(c.close))
                close = b;
        ASSERT_NE(close, nullptr);
        testing::clickThroughWindow(close);
        settleRows();
        EXPECT_EQ(host->findChild<SettingsDialog*>(u"aboutDialog"_s), nullptr);
    }
}

TEST_F(SettingsPageTest, AboutOpensNothingWhenTheVersionCannotBeRead)
{
    versionFails = true;
    open();
    tap(row(u"about"_s));
    settleRows();
    EXPECT_EQ(host->findChild<SettingsDialog*>(u"aboutDialog"_s), nullptr);
    EXPECT_EQ(toastText(), QString());
}

} // namespace
} // namespace pelmora::ui
