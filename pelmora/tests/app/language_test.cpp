// The interface language comes from the setting, never from the desktop or
// from where a widget sits: a walk through onboarding, unlock, home and
// settings reads in the chosen language on a desktop of the other, and every
// top-level screen follows a switch at once, keeping its state.
#include "pelmora/tests/app/language_probe.h"
#include "pelmora/tests/app/routed_fixture.h"

#include "pelmora/app/lifecycle_coordinator.h"
#include "pelmora/app/pelmora_app_view.h"

#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "vault_ui/auth/create_master_password_page.h"
#include "vault_ui/auth/save_emergency_kit_page.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/auth/welcome_page.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/settings_page.h"
#include "vault_ui/utils/save_file.h"

#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

using namespace Qt::StringLiterals;

using namespace pelmora;
using namespace pelmora::testing;

namespace {

// Typed twice on the create page and once more on the unlock page in walk(), so creating and
// unlocking stay in step when it changes.
const QString kPassword = u"maple orbit lantern 42!"_s;

// launch() starts the app with a chosen setting on a chosen desktop locale, and expectOnly() reads
// the window after each step. The tests either take one language through the whole flow with
// walk(), or switch languages in a single running instance.
class LanguageTest : public RoutedEntryFixture {
protected:
    void TearDown() override
    {
        // The base fixture is torn down first, while the test's locale still holds. QLocale's
        // default belongs to the whole process, so it is put back afterwards for the tests that
        // follow.
        RoutedEntryFixture::TearDown();
        QLocale::setDefault(desktop_);
    }

    // The desktop's language stands in for LANG: a widget without a parent
    // takes it from QLocale's default.
    UiInstance* launch(bool zhSetting, const QLocale& desktop)
    {
        // Both the default locale and the stored setting must be in place before startRouted(),
        // because the test is about what the app reads while it starts. The preference write is
        // waited for, not just begun.
        QLocale::setDefault(desktop);
        PreferencesService preferences(prefs());
        pelmora::testing::waitFor(preferences.setLocale(zhSetting ? AppLocale::zh : AppLocale::en));
        EntryContext c = context();
        // Replaces the save location picker, so downloading the emergency kit gets kitPath as its
        // answer at once instead of waiting for a person to choose a file.
        c.extraOverrides.push_back(rx::overrideWithValue(
            ui::saveLocationPickerProvider,
            ui::SaveLocationPicker([this](QWidget*, QString, QList<ui::AcceptedTypeGroup>)
                                       -> QCoro::Task<std::optional<QString>> {
                const std::optional<QString> path = kitPath; // a copy, never the member
                co_return path;
            })));
        return startRouted(c);
    }

    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    static void type(ZavixInput* input, const QString& text)
    {
        input->lineEdit()->setFocus();
        QTest::keyClicks(input->lineEdit(), text);
    }
    static void enter(ZavixInput* input) { QTest::keyClick(input->lineEdit(), Qt::Key_Return); }

    void expectOnly(bool zh, const char* where)
    {
        // Events still queued may hold the rebuild that a page change or a switch asked for, so
        // they run before the texts are read.
        pelmora::testing::drainEvents();
        // Reads from the window, so an open dialog inside it is checked along with the page. With
        // zh true, a label such as "Save the kit" is reported because "Save the" matches the
        // English pattern. The expectation is not fatal, so one wrong screen does not hide the
        // later ones.
        const QStringList wrong = textsOfTheOtherLanguage(window.get(), zh);
        EXPECT_TRUE(wrong.isEmpty()) << where << (zh ? " (Chinese)" : " (English)") << " shows: "
                                     << wrong.join(u" | "_s).toStdString();
    }

    // Gives null when the sidebar button or the location does not come in time. It returns a
    // value, so it cannot use ASSERT itself; callers must check the result.
    ui::SettingsPage* openSettings()
    {
        QWidget* button = nullptr;
        if (!QTest::qWaitFor([&] { return (button = window->findChild<QWidget*>(u"sidebarSettings"_s)); },
                             20000))
            return nullptr;
        click(button);
        // The click gets three seconds to change the location; after that the router is sent there
        // directly, so the language checks do not hinge on the sidebar click.
        if (!QTest::qWaitFor([&] { return router->location() == u"/settings"_s; }, 3000))
            router->go(u"/settings"_s);
        if (!waitLocation(u"/settings"_s))
            return nullptr;
        // The settings stand inside the shell, not on the top navigator.
        // Its rows are built once it shows.
        ui::SettingsPage* page = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                page = window->findChild<ui::SettingsPage*>();
                return page && page->isVisible() && page->row(u"lockNow"_s) != nullptr;
            },
            20000);
        return page;
    }

    // The steps build on each other: the vault created here is the one locked and unlocked later.
    // A failed ASSERT leaves only this function, so a test that adds steps after walk() must check
    // for failure first.
    void walk(bool zh)
    {
        // The desktop is given the opposite language: walk(true) stores Chinese and sets the
        // desktop to English. A text that follows QLocale instead of the setting then shows up as
        // wrong.
        UiInstance* instance = launch(zh, zh ? QLocale(QLocale::English, QLocale::UnitedStates)
                                             : QLocale(QLocale::Chinese, QLocale::China));
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(waitLocation(u"/welcome"_s));
        auto* welcome = waitPage<ui::WelcomePage>();
        ASSERT_NE(welcome, nullptr);
        expectOnly(zh, "welcome");

        click(welcome->createButton());
        auto* create = waitPage<ui::CreateMasterPasswordPage>();
        ASSERT_NE(create, nullptr);
        expectOnly(zh, "create");
        type(create->passwordInput(), kPassword);
        type(create->confirmInput(), kPassword);
        enter(create->confirmInput());
        ConfirmDialog* confirm = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = window->findChild<ConfirmDialog*>()) != nullptr; }, 20000))
            << "waited for the confirmation of the new vault";
        expectOnly(zh, "create confirmation");
        click(confirm->confirmButton());

        auto* kit = waitPage<ui::SaveEmergencyKitPage>();
        ASSERT_NE(kit, nullptr);
        // The key arrives after the page does, so the page is read and the download clicked only
        // once it is there.
        ASSERT_TRUE(QTest::qWaitFor([&] { return kit->hasKey(); }, 20000)) << "waited for the recovery key";
        expectOnly(zh, "emergency kit");
        click(kit->downloadButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return kit->isSaved(); }, 20000)) << "waited for the kit to be saved";
        click(kit->continueButton());
        ASSERT_TRUE(waitLocation(u"/"_s));
        // The location can change before the home is built. Waiting for the sidebar button keeps
        // expectOnly() from passing on a window that has little to read yet.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<QWidget*>(u"sidebarSettings"_s); },
                                    20000));
        expectOnly(zh, "home");

        // An unchecked cast: it relies on the started instance having a PelmoraApp as its view.
        auto* app = static_cast<PelmoraApp*>(instance->view());
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->coordinator() != nullptr; }, 10000));
        pelmora::testing::waitFor(app->coordinator()->lockNow());
        ASSERT_TRUE(waitLocation(u"/unlock"_s));
        auto* unlock = waitPage<ui::UnlockPage>();
        ASSERT_NE(unlock, nullptr);
        expectOnly(zh, "unlock");
        type(unlock->passwordInput(), kPassword);
        enter(unlock->passwordInput());
        ASSERT_TRUE(waitLocation(u"/"_s));

        ASSERT_NE(openSettings(), nullptr);
        expectOnly(zh, "settings");
    }

    // The kit is written under the fixture's dataDir. The picker reads this when it is asked, so a
    // test may change it up to the download.
    QString kitPath = dataDir.filePath(u"kit.html"_s);

private:
    // Default-constructed along with the fixture, so it captures the default locale before
    // launch() replaces it; a later setDefault() does not alter it.
    QLocale desktop_;
};

TEST_F(LanguageTest, EnglishChosenOnAChineseDesktopReadsEnglishFromWelcomeToSettings)
{
    walk(false);
}

TEST_F(LanguageTest, ChineseChosenOnAnEnglishDesktopReadsChineseFromWelcomeToSettings)
{
    walk(true);
}

TEST_F(LanguageTest, EveryTopLevelScreenFollowsASwitchAtOnceAndKeepsItsState)
{
    UiInstance* instance = launch(false, QLocale(QLocale::Chinese, QLocale::China));
    ASSERT_NE(instance, nullptr);
    rx::Container& container = instance->container();
    ASSERT_TRUE(waitLocation(u"/welcome"_s));
    const auto switchTo = [&](bool zh) {
        // Sets the provider directly rather than the stored preference, so a switch also works on
        // screens that come before a vault is open.
        container.set(localeProvider, zh ? AppLocale::zh : AppLocale::en);
        pelmora::testing::drainEvents();
    };
    const auto both = [&](const char* where) {
        // The app was launched in English, so Chinese first makes both steps real changes. Each
        // call ends in English, which leaves the next call the same starting point.
        for (bool zh : {true, false}) {
            switchTo(zh);
            expectOnly(zh, where);
        }
    };
    both("welcome");

    auto* welcome = waitPage<ui::WelcomePage>();
    ASSERT_NE(welcome, nullptr);
    click(welcome->createButton());
    auto* create = waitPage<ui::CreateMasterPasswordPage>();
    ASSERT_NE(create, nullptr);
    // No switch can be made before the vault is open, but the pages follow one all the same.
    both("create");
    // The switches may have replaced the page, so the earlier pointer must not be used again.
    create = waitPage<ui::CreateMasterPasswordPage>();
    ASSERT_NE(create, nullptr);
    type(create->passwordInput(), kPassword);
    type(create->confirmInput(), kPassword);
    enter(create->confirmInput());
    ConfirmDialog* confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = window->findChild<ConfirmDialog*>()) != nullptr; }, 20000));
    click(confirm->confirmButton());
    auto* kit = waitPage<ui::SaveEmergencyKitPage>();
    ASSERT_NE(kit, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return kit->hasKey(); }, 20000));
    both("emergency kit");
    // The page built anew in the other language asks for its key again.
    kit = waitPage<ui::SaveEmergencyKitPage>();
    ASSERT_NE(kit, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return kit->hasKey(); }, 20000)) << "waited for the rebuilt page's key";
    click(kit->downloadButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return kit->isSaved(); }, 20000));
    click(kit->continueButton());
    ASSERT_TRUE(waitLocation(u"/"_s));

    // The path serves both as the route and as the name in a failure message. A new top-level
    // screen needs its path added here to be covered.
    for (const char* location : {"/", "/watchtower", "/generator", "/settings/trash", "/settings/archived",
                                 "/settings/sync", "/settings/import-export", "/settings/shared-vaults",
                                 "/settings/mcp"}) {
        router->go(QString::fromLatin1(location));
        ASSERT_TRUE(waitLocation(QString::fromLatin1(location)));
        pelmora::testing::drainEvents();
        both(location);
    }

    // Settings, where the switch is made: the page, its scroll and the kept home stay.
    ui::SettingsPage* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    // Turns null if the page is destroyed, which the plain pointer could not show.
    const QPointer<ui::SettingsPage> same(settings);
    auto* scroll = settings->findChild<QScrollArea*>(u"settingsScroll"_s);
    ASSERT_NE(scroll, nullptr);
    // Scrolled once the rows stand taller than the window and the page has
    // stopped growing: counts and rows that arrive from the core after the
    // first frame are not what a switch must keep.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Two readings around a round of events must agree and be above zero: 0 and 0 waits
            // on, 800 and 950 waits on, 950 and 950 passes.
            const int before = scroll->verticalScrollBar()->maximum();
            pelmora::testing::drainEvents();
            return before > 0 && scroll->verticalScrollBar()->maximum() == before;
        },
        20000))
        << "waited for the settings to be taller than the window and settled";
    // Half way down, so a jump to either end would be noticed: a maximum of 950 gives 475.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
    const int scrolled = scroll->verticalScrollBar()->value();
    // At zero, a page that lost its scroll would look the same as one that kept it.
    ASSERT_GT(scrolled, 0);
    both("settings");
    // Must stay fatal and come before the scroll bar is read again, since the scroll area is a
    // child of this page and would be gone with it.
    ASSERT_FALSE(same.isNull()) << "the settings page was built anew";
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(router->location(), u"/settings"_s);
    // The home must still lie beneath the settings, in this order; a switch that reset the
    // navigation would change the list.
    EXPECT_EQ(router->pageLocations(), (QStringList{u"/"_s, u"/settings"_s}));
}

} // namespace
