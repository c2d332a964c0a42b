// A person who never touches the mouse, on the real vault core: the first
// run, a new login, search, copy, lock and unlock, the auto-lock setting and
// a CSV import, each step reached with Tab, the arrows, Enter and the page
// shortcuts only. Every main screen is reached and left the same way, in
// both languages, and every focusable widget on it has a name for assistive
// tools. Motion runs on a virtual clock; only the core's answers are waited for.
#include "pelmora/tests/app/routed_fixture.h"

#include "pelmora/bridge_generated/api/vault.h"

#include "app_core/services/clipboard/clipboard_adapter.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_filter.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_slider.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/virtual_animations.h"
#include "vault_ui/auth/create_master_password_page.h"
#include "vault_ui/auth/save_emergency_kit_page.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/auth/welcome_page.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/common/settings_rows.h"
#include "vault_ui/router/route_table.h"
#include "vault_ui/settings/import_export_page.h"
#include "vault_ui/incoming/import_files.h"
#include "vault_ui/settings/settings_page.h"
#include "vault_ui/settings/settings_picker.h"
#include "vault_ui/shell/desktop_sidebar.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/vault/edit/item_edit_page.h"
#include "vault_ui/vault/list/item_list_panel.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QListView>
#include <QScrollArea>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

using namespace pelmora;
using namespace pelmora::testing;

namespace {

const QString kJourneyMaster = u"maple orbit lantern 42!"_s;
const QString kLoginPassword = u"river-copper-falcon-77"_s;

class KeyboardOnly : public RoutedEntryFixture {
protected:
    void SetUp() override
    {
        RoutedEntryFixture::SetUp();
        // Overlays and page changes land at once; what still moves moves on
        // the virtual clock, a frame for every poll of a wait.
        OverlayHost* host = OverlayHost::of(window.get());
        host->setAnimationsEnabled(false);
        host->setScheduler(&clock);
        motion = std::make_unique<VirtualAnimations>(clock);
    }
    void TearDown() override
    {
        RoutedEntryFixture::TearDown();
        motion.reset();
    }

    UiInstance* launch(AppLocale locale = AppLocale::en)
    {
        // The desktop layout: the sidebar beside the list and the editor.
        window->resize(1180, 760);
        pelmora::testing::waitFor(PreferencesService(prefs()).setLocale(locale));
        EntryContext c = context();
        c.clipboard = QGuiApplication::clipboard();
        c.extraOverrides.push_back(rx::overrideWithValue(
            ui::saveLocationPickerProvider,
            ui::SaveLocationPicker([this](QWidget*, QString, QList<ui::AcceptedTypeGroup>)
                                       -> QCoro::Task<std::optional<QString>> {
                const std::optional<QString> path = kitPath; // a copy, never the member
                co_return path;
            })));
        c.extraOverrides.push_back(rx::overrideWithValue(
            ui::openLocationPickerProvider,
            ui::OpenLocationPicker([this](QWidget*, QString, QStringList, bool) -> QCoro::Task<std::optional<QString>> {
                const std::optional<QString> path = csvPath;
                co_return path;
            })));
        return startRouted(c);
    }

    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(window->windowHandle(), k, mods);
        motion->advance(VirtualAnimations::kFrameMs);
    }
    void typeText(const QString& text)
    {
        for (QChar c : text)
            QTest::keyClick(window->windowHandle(), c.toLatin1());
        motion->advance(VirtualAnimations::kFrameMs);
    }
    static bool holdsFocus(QWidget* target)
    {
        QWidget* focus = QApplication::focusWidget();
        return target && focus && (focus == target || target->isAncestorOf(focus));
    }
    // Tab (or Shift+Tab) until the focus is on (or inside) the widget `target`
    // names now: a page may rebuild its rows while the keys go in.
    bool tabTo(const std::function<QWidget*()>& target, int most = 150,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        for (int i = 0; i < most && !holdsFocus(target()); ++i)
            key(Qt::Key_Tab, mods);
        return holdsFocus(target());
    }
    bool tabTo(QWidget* target, int most = 150, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPointer<QWidget> held(target);
        return tabTo([held] { return held.data(); }, most, mods);
    }
    bool backTabTo(QWidget* target) { return tabTo(target, 150, Qt::ShiftModifier); }
    // Waits for the core's answer; the virtual clock moves a frame per poll,
    // so what moves on screen meanwhile gets where it goes.
    bool until(const std::function<bool()>& done, int ms = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                motion->advance(VirtualAnimations::kFrameMs);
                return done();
            },
            ms);
    }
    bool at(const QString& location)
    {
        return until([&] { return router->location() == location; });
    }
    template<class Page>
    Page* pageShown()
    {
        Page* found = nullptr;
        // The shell's pages sit inside it.
        (void)until([&] {
            found = qobject_cast<Page*>(shown());
            for (Page* p : window->findChildren<Page*>())
                if (!found && p->isVisible())
                    found = p;
            return found != nullptr;
        });
        return found;
    }

    // The input of the form whose text is `text`.
    static ZavixInput* inputOf(QWidget* form, ZavixTextController* text)
    {
        for (ZavixInput* input : form->findChildren<ZavixInput*>())
            if (input->controller() == text)
                return input;
        return nullptr;
    }

    // Shown widgets that take the Tab focus but give assistive tools no name.
    static QStringList unnamedFocusables(QWidget* root)
    {
        QStringList unnamed;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled())
                continue;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
            if (!face || face->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << u"%1 '%2' in %3"_s
                               .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                                    w->parentWidget() ? QString::fromLatin1(w->parentWidget()->metaObject()->className())
                                                      : QString());
        }
        return unnamed;
    }
    static QString nameOf(QWidget* w)
    {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        return face ? face->text(QAccessible::Name) : QString();
    }

    // Whether the widget shows whole inside the scroll area around it (or has none).
    static bool inView(QWidget* w)
    {
        for (QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                const QRect box(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
                return scroll->viewport()->rect().contains(box);
            }
        }
        return true;
    }

    ui::SidebarNavList* sidebarList() const { return window->findChild<ui::SidebarNavList*>(); }
    // Shift+Tab back to the sidebar's list, then the arrows to the row that
    // satisfies `wanted`, and Enter.
    bool openFromSidebar(const std::function<bool(const ui::SidebarRow&)>& wanted)
    {
        ui::SidebarNavList* list = sidebarList();
        if (!list || !backTabTo(list))
            return false;
        auto onWanted = [&] {
            const int at = list->currentRow();
            return at >= 0 && at < int(list->rows().size()) && wanted(list->rows()[std::size_t(at)]);
        };
        // From the top, then down the list.
        for (int i = 0; i < 40 && list->currentRow() > 0; ++i)
            key(Qt::Key_Up);
        for (int i = 0; i < 40 && !onWanted(); ++i)
            key(Qt::Key_Down);
        if (!onWanted())
            return false;
        key(Qt::Key_Return);
        return true;
    }

    // The lowest shown row of the kind on a page: below the fold at this size.
    template<class Row>
    static QWidget* lowest(QWidget* page)
    {
        QWidget* low = nullptr;
        for (Row* row : page->findChildren<Row*>()) {
            if (!row->isVisible() || !(row->focusPolicy() & Qt::TabFocus))
                continue;
            if (!low || row->mapTo(page, QPoint(0, 0)).y() > low->mapTo(page, QPoint(0, 0)).y())
                low = row;
        }
        return low;
    }

    // Whether the window looks different around the widget with the focus
    // and without it: a person sees where the keys go.
    bool focusIsSeen(QWidget* w)
    {
        QWidget* top = window.get();
        const QRect box =
            QRect(w->mapTo(top, QPoint(0, 0)), w->size()).adjusted(-8, -8, 8, 8).intersected(top->rect());
        const auto settleFrames = [&] {
            for (int i = 0; i < 20; ++i)
                motion->advance(VirtualAnimations::kFrameMs);
            pelmora::testing::drainEvents();
        };
        settleFrames();
        const QImage with = top->grab(box).toImage();
        w->clearFocus();
        settleFrames();
        const QImage without = top->grab(box).toImage();
        w->setFocus(Qt::TabFocusReason);
        settleFrames();
        return with != without;
    }
    static QString describe(QWidget* w)
    {
        if (!w)
            return u"nothing"_s;
        return u"%1 '%2' (%3)"_s.arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), nameOf(w));
    }
    static std::string focusNow() { return describe(QApplication::focusWidget()).toStdString(); }

    // A vault locked before the launch, unlocked by typing, on the home.
    UiInstance* launchUnlocked()
    {
        createVault();
        pelmora::testing::waitFor(bridge::lockVault(setup));
        UiInstance* instance = launch();
        if (!instance || !at(u"/unlock"_s))
            return nullptr;
        auto* unlock = pageShown<ui::UnlockPage>();
        if (!unlock || !tabTo(unlock->passwordInput()))
            return nullptr;
        typeText(QString::fromLatin1(kMaster));
        key(Qt::Key_Return);
        if (!at(u"/"_s) || !waitHome())
            return nullptr;
        return instance;
    }
    // A stored login, listed.
    QString addLogin(UiInstance* instance, const QString& title)
    {
        VaultService& vault = instance->container().notifier(vaultServiceProvider);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const std::size_t before = vault.list(VaultFilter()).size();
        vault.create(VaultItem(VaultItemFields{.id = u"tmp"_s, .kind = ItemKind::login, .title = title,
                                               .username = u"mei"_s, .password = kLoginPassword,
                                               .createdAt = now, .updatedAt = now}));
        // The list holds the item under a provisional id until the core's answer.
        QString id;
        (void)until([&] {
            for (const VaultItem& item : vault.list(VaultFilter()))
                if (item.title() == title && item.id() != u"tmp"_s)
                    id = item.id();
            return !id.isEmpty() && vault.list(VaultFilter()).size() == before + 1;
        });
        return id;
    }
    // Tab through the stops from where the focus is until it comes back to
    // one already seen: each must be named and seen. The names, in order.
    QStringList walkStops(QStringList& problems, int most = 80)
    {
        QList<QWidget*> stops;
        QStringList names;
        for (int i = 0; i < most; ++i) {
            key(Qt::Key_Tab);
            QWidget* f = QApplication::focusWidget();
            if (!f) {
                problems << u"Tab left the window"_s;
                break;
            }
            if (stops.contains(f))
                break;
            stops << f;
            names << nameOf(f);
            if (nameOf(f).trimmed().isEmpty())
                problems << describe(f) + u" has no name"_s;
            if (!focusIsSeen(f))
                problems << describe(f) + u" shows no focus"_s;
        }
        return names;
    }

    platform::VirtualScheduler clock;
    std::unique_ptr<VirtualAnimations> motion;
    QString kitPath = dataDir.filePath(u"kit.html"_s);
    QString csvPath = dataDir.filePath(u"passwords.csv"_s);
};

TEST_F(KeyboardOnly, FromTheFirstRunToAnImportWithKeysAlone)
{
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("name,url,username,password\nMail,https://mail.example,mei,imported-pw-1\n");
    csv.close();

    UiInstance* instance = launch();
    ASSERT_NE(instance, nullptr);
    rx::Container& container = instance->container();
    ASSERT_TRUE(at(u"/welcome"_s));
    auto* welcome = pageShown<ui::WelcomePage>();
    ASSERT_NE(welcome, nullptr);
    ASSERT_TRUE(tabTo(welcome->createButton())) << "Tab never reached \"Create\"";
    key(Qt::Key_Return);

    // The master password, typed twice; Enter asks, Enter confirms.
    auto* create = pageShown<ui::CreateMasterPasswordPage>();
    ASSERT_NE(create, nullptr);
    ASSERT_TRUE(tabTo(create->passwordInput()));
    typeText(kJourneyMaster);
    ASSERT_TRUE(tabTo(create->confirmInput()));
    typeText(kJourneyMaster);
    key(Qt::Key_Return);
    ConfirmDialog* confirm = nullptr;
    ASSERT_TRUE(until([&] { return (confirm = window->findChild<ConfirmDialog*>()) != nullptr; }))
        << "the confirmation of the new password";
    ASSERT_TRUE(tabTo(confirm->confirmButton()));
    key(Qt::Key_Return);

    // The Kit: saved, then Continue.
    auto* kit = pageShown<ui::SaveEmergencyKitPage>();
    ASSERT_NE(kit, nullptr);
    ASSERT_TRUE(until([&] { return kit->hasKey(); })) << "the recovery key";
    ASSERT_TRUE(tabTo(kit->downloadButton()));
    key(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return kit->isSaved(); })) << "the kit being written";
    ASSERT_TRUE(tabTo(kit->continueButton()));
    key(Qt::Key_Return);
    ASSERT_TRUE(at(u"/"_s));

    // A new login: Ctrl+N, the fields in Tab order, Ctrl+Enter saves.
    VaultService& vault = container.notifier(vaultServiceProvider);
    key(Qt::Key_N, Qt::ControlModifier);
    ui::ItemEditPage* editor = nullptr;
    ASSERT_TRUE(until([&] {
        editor = window->findChild<ui::ItemEditPage*>();
        return editor && editor->isVisible() && holdsFocus(editor);
    })) << "the new login's editor taking the focus";
    const QPointer<ui::ItemEditPage> closing(editor); // the save may delete it
    typeText(u"Bank"_s);
    EXPECT_EQ(editor->titleText()->text(), u"Bank"_s);
    ASSERT_TRUE(tabTo(inputOf(editor, editor->usernameText())));
    typeText(u"mei"_s);
    ASSERT_TRUE(tabTo(inputOf(editor, editor->passwordText())));
    typeText(kLoginPassword);
    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(until([&] { return vault.list(VaultFilter()).size() == 1; })) << "the login being saved";
    const VaultItem saved = vault.list(VaultFilter()).front();
    EXPECT_EQ(saved.title(), u"Bank"_s);
    // A person searches once the editor has gone; keys pressed while it
    // closes are its own.
    ASSERT_TRUE(until([&] { return !closing || !closing->isVisible(); })) << "the editor closing after the save";

    // Search, then copy the selected login's password.
    key(Qt::Key_F, Qt::ControlModifier);
    typeText(u"Bank"_s);
    ASSERT_TRUE(until([&] { return container.read(selectedItemIdProvider) == std::optional(saved.id()); }))
        << "the found login selected";
    key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    std::shared_ptr<ClipboardAdapter> clipboard = container.read(clipboardAdapterProvider);
    ASSERT_TRUE(until([&] { return pelmora::testing::waitFor(clipboard->getText()) == std::optional(kLoginPassword); }))
        << "the password on the clipboard";

    // Lock, and unlock by typing.
    key(Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(at(u"/unlock"_s));
    auto* unlock = pageShown<ui::UnlockPage>();
    ASSERT_NE(unlock, nullptr);
    ASSERT_TRUE(until([&] { return holdsFocus(unlock->passwordInput()); })) << "the unlock field taking the focus";
    typeText(kJourneyMaster);
    key(Qt::Key_Return);
    ASSERT_TRUE(at(u"/"_s));

    // Settings from the sidebar, the auto-lock picker walked with the arrows.
    QWidget* settingsButton = window->findChild<QWidget*>(u"sidebarSettings"_s);
    ASSERT_NE(settingsButton, nullptr);
    ASSERT_TRUE(tabTo(settingsButton)) << "Tab never reached the sidebar's settings";
    key(Qt::Key_Return);
    ASSERT_TRUE(at(u"/settings"_s));
    auto* settings = pageShown<ui::SettingsPage>();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(until([&] { return settings->row(u"autoLock"_s) != nullptr; }));
    const AutoLockTimeout before = container.read(autoLockTimeoutProvider);
    ASSERT_TRUE(tabTo([&]() -> QWidget* { return settings->row(u"autoLock"_s); }));
    key(Qt::Key_Return);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return container.read(autoLockTimeoutProvider) != before; })) << "the auto-lock changing";

    // Import a CSV: the row's page, the arrows to the browser CSV row, Enter.
    ASSERT_TRUE(tabTo([&]() -> QWidget* { return settings->row(u"importExport"_s); }));
    key(Qt::Key_Return);
    auto* imports = pageShown<ui::ImportExportPage>();
    ASSERT_NE(imports, nullptr);
    ui::SettingsRow* first = nullptr;
    ASSERT_TRUE(until([&] { return (first = imports->findChild<ui::SettingsRow*>(u"qzvaultImport"_s)); }));
    ASSERT_TRUE(tabTo(first));
    auto* chrome = imports->findChild<ui::SettingsRow*>(u"chromeCsv"_s);
    for (int i = 0; i < 10 && !holdsFocus(chrome); ++i)
        key(Qt::Key_Down);
    ASSERT_TRUE(holdsFocus(chrome));
    EXPECT_TRUE(inView(chrome)) << "the row the arrows reached is scrolled into view";
    key(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return vault.list(VaultFilter()).size() == 2; })) << "the imported login";
}

// Each main screen of an unlocked vault, in both languages: opened from the
// sidebar with Shift+Tab, the arrows and Enter; its farthest control reached
// with Tab and scrolled into view; every focusable widget named; and left
// again for the list the same way.
TEST_F(KeyboardOnly, EveryMainScreenIsReachedNamedAndLeftByKeys)
{
    using Find = std::function<QWidget*(QWidget* window)>;
    struct Screen {
        const char* location;
        // How the sidebar opens it: its page row, or else the settings button.
        const char* sidebarRoute;
        // A settings row to open from the settings page, for a page below it.
        const char* settingsRow;
        // The control a person Tabs to, the last one down the page (in the window).
        Find farthest;
    };
    // The lowest focusable control of the named page.
    auto lowestOf = [](const char* pageName) -> Find {
        return [pageName](QWidget* window) -> QWidget* {
            auto* page = window->findChild<QWidget*>(QString::fromLatin1(pageName));
            return page && page->isVisible() ? lowest<QWidget>(page) : nullptr;
        };
    };
    const Screen screens[] = {
        {"/generator", "/generator", nullptr,
         [](QWidget* window) -> QWidget* { return window->findChild<ZavixSlider*>(); }},
        {"/watchtower", "/watchtower", nullptr, lowestOf("watchtowerPage")},
        // The breach-check switch stands alone in its band: Tab must stop on it too.
        {"/watchtower", "/watchtower", nullptr,
         [](QWidget* window) -> QWidget* { return window->findChild<QWidget*>(u"hibpToggle"_s); }},
        {"/settings", nullptr, nullptr, lowestOf("SettingsPage")},
        {"/settings/import-export", nullptr, "importExport", lowestOf("ImportExportPage")},
    };

    createVault();
    pelmora::testing::waitFor(bridge::lockVault(setup));
    for (const AppLocale locale : {AppLocale::zh, AppLocale::en}) {
        SCOPED_TRACE(locale == AppLocale::zh ? "zh" : "en");
        router.reset();
        instances.clear();
        pelmora::testing::drainEvents();
        UiInstance* instance = launch(locale);
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(at(u"/unlock"_s));
        auto* unlock = pageShown<ui::UnlockPage>();
        ASSERT_NE(unlock, nullptr);
        EXPECT_EQ(unnamedFocusables(window.get()), QStringList()) << "unlock";
        ASSERT_TRUE(tabTo(unlock->passwordInput()));
        typeText(QString::fromLatin1(kMaster));
        key(Qt::Key_Return);
        ASSERT_TRUE(at(u"/"_s));
        ASSERT_NE(waitHome(), nullptr);
        EXPECT_EQ(unnamedFocusables(window.get()), QStringList()) << "the list";

        for (const Screen& screen : screens) {
            const QString location = QString::fromLatin1(screen.location);
            SCOPED_TRACE(screen.location);
            if (screen.sidebarRoute) {
                const QString route = QString::fromLatin1(screen.sidebarRoute);
                ASSERT_TRUE(openFromSidebar([&](const ui::SidebarRow& row) { return row.route == route; }))
                    << "the sidebar's row for " << screen.sidebarRoute;
            } else {
                QWidget* settingsButton = window->findChild<QWidget*>(u"sidebarSettings"_s);
                ASSERT_NE(settingsButton, nullptr);
                ASSERT_TRUE(tabTo(settingsButton));
                key(Qt::Key_Return);
            }
            if (screen.settingsRow) {
                ASSERT_TRUE(at(u"/settings"_s));
                auto* settings = pageShown<ui::SettingsPage>();
                ASSERT_NE(settings, nullptr);
                const QString rowKey = QString::fromLatin1(screen.settingsRow);
                ASSERT_TRUE(until([&] { return settings->row(rowKey) != nullptr; }));
                ASSERT_TRUE(tabTo([&]() -> QWidget* { return settings->row(rowKey); }));
                key(Qt::Key_Return);
            }
            ASSERT_TRUE(at(location));
            QWidget* farthest = nullptr;
            // Its rows arrive with the core's answers.
            ASSERT_TRUE(until([&] { return (farthest = screen.farthest(window.get())) != nullptr; }))
                << "the screen's controls";
            ASSERT_TRUE(tabTo(farthest)) << "Tab never reached the farthest control";
            EXPECT_TRUE(inView(farthest)) << "the focused control is scrolled into view";
            EXPECT_FALSE(nameOf(farthest).trimmed().isEmpty());
            EXPECT_EQ(unnamedFocusables(window.get()), QStringList());

            // Left for the whole list, the first row of the sidebar.
            ASSERT_TRUE(openFromSidebar([](const ui::SidebarRow& row) { return row.selection.has_value(); }))
                << "the sidebar's list row";
            ASSERT_TRUE(at(u"/"_s));
        }
        pelmora::testing::waitFor(bridge::lockVault(setup));
    }
}

// Every stop of the Tab chain, screen by screen, on the desktop and the
// phone layout, in a dialog and on settings sub-pages: named for assistive
// tools and marked where a person sees it. Sub-pages and the phone item page
// are left again with Escape.
TEST_F(KeyboardOnly, EveryTabStopIsNamedAndSeen)
{
    UiInstance* instance = launchUnlocked();
    ASSERT_NE(instance, nullptr);
    const QString itemId = addLogin(instance, u"Bank"_s);
    ASSERT_FALSE(itemId.isEmpty());

    struct Screen {
        const char* location;
        QSize size;
        // A stop this screen must offer (its Back, say); empty: none asked.
        const char* mustReach;
        // Where Escape leads; null: not asked.
        const char* escapeTo;
    };
    const QSize desktop(1180, 760);
    const QSize phone(390, 780);
    const Screen screens[] = {
        {"/settings", desktop, nullptr, nullptr},
        {"/settings/import-export", desktop, "Import & Export", "/settings"},
        {"/settings/mcp", desktop, "AI integration", "/settings"},
        {"/generator", desktop, nullptr, nullptr},
        {"/watchtower", desktop, nullptr, nullptr},
        {"/settings", phone, nullptr, nullptr},
        {"/item/#", phone, "Back", "/"},
    };
    for (const Screen& screen : screens) {
        QString location = QString::fromLatin1(screen.location).replace(u"#"_s, itemId);
        SCOPED_TRACE((location + (screen.size == phone ? u" (phone)"_s : QString())).toStdString());
        window->resize(screen.size);
        pelmora::testing::drainEvents();
        router->go(location.contains(u"/item/"_s) ? u"/"_s : location);
        if (location.contains(u"/item/"_s))
            router->push(location);
        ASSERT_TRUE(at(location));
        QStringList problems;
        const QStringList names = walkStops(problems);
        EXPECT_GE(names.size(), 2) << names.join(u" | "_s).toStdString();
        EXPECT_EQ(problems, QStringList());
        if (screen.mustReach) {
            EXPECT_TRUE(names.contains(QString::fromLatin1(screen.mustReach))) << names.join(u" | "_s).toStdString();
        }
        if (location.contains(u"/item/"_s)) {
            // The phone item page's bar, not only its copy buttons.
            EXPECT_TRUE(names.contains(u"Favorite"_s)) << names.join(u" | "_s).toStdString();
            EXPECT_TRUE(names.contains(u"More"_s)) << names.join(u" | "_s).toStdString();
        }
        if (screen.escapeTo) {
            // From the page's own Back, the first stop inside the page.
            const QString back = QString::fromLatin1(screen.mustReach);
            for (int i = 0; i < 80 && !(QApplication::focusWidget() && nameOf(QApplication::focusWidget()) == back); ++i)
                key(Qt::Key_Tab);
            key(Qt::Key_Escape);
            EXPECT_TRUE(at(QString::fromLatin1(screen.escapeTo))) << "Escape leads back";
        }
    }

    // A dialog: the change of the master password, opened with Enter.
    window->resize(desktop);
    router->go(u"/settings"_s);
    auto* settings = pageShown<ui::SettingsPage>();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(until([&] { return settings->row(u"changeMasterPassword"_s) != nullptr; }));
    ASSERT_TRUE(tabTo([&]() -> QWidget* { return settings->row(u"changeMasterPassword"_s); }));
    key(Qt::Key_Return);
    ui::SettingsDialog* dialog = nullptr;
    ASSERT_TRUE(until([&] { return (dialog = window->findChild<ui::SettingsDialog*>(u"changeMasterPasswordDialog"_s)); }));
    QStringList problems;
    const QStringList names = walkStops(problems);
    EXPECT_EQ(problems, QStringList());
    EXPECT_TRUE(names.contains(u"Change"_s)) << names.join(u" | "_s).toStdString();
    EXPECT_TRUE(names.contains(u"Cancel"_s)) << names.join(u" | "_s).toStdString();
    for (QWidget* f = QApplication::focusWidget(); f; f = f->parentWidget())
        if (f == settings)
            ADD_FAILURE() << "Tab left the dialog for the page under it";
}

// Ctrl+E from the search field puts the keys in the editor's first field;
// when a dialog, a sheet or a menu closes, the focus is back on what opened
// it, not on the window's first stop (the vault switcher) nor out of the
// editor a person is still in.
TEST_F(KeyboardOnly, FocusComesBackToWhatOpenedADialogASheetOrAMenu)
{
    UiInstance* instance = launchUnlocked();
    ASSERT_NE(instance, nullptr);
    rx::Container& container = instance->container();
    const QString id = addLogin(instance, u"Bank"_s);
    ASSERT_FALSE(id.isEmpty());
    // Found by a search, then Ctrl+E with the focus still in the search field.
    key(Qt::Key_F, Qt::ControlModifier);
    typeText(u"Bank"_s);
    ASSERT_TRUE(until([&] { return container.read(selectedItemIdProvider) == std::optional(id); }))
        << "focus on " << focusNow() << ", selected "
        << container.read(selectedItemIdProvider).value_or(u"none"_s).toStdString() << ", search "
        << waitHome()->listPanel()->searchBar()->lineEdit()->text().toStdString();
    key(Qt::Key_E, Qt::ControlModifier);
    ui::ItemEditPage* editor = nullptr;
    ASSERT_TRUE(until([&] {
        editor = window->findChild<ui::ItemEditPage*>();
        return editor && editor->isVisible();
    })) << "Ctrl+E opening the editor";
    ZavixInput* title = inputOf(editor, editor->titleText());
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(until([&] { return holdsFocus(title); })) << "Ctrl+E leaves the focus on " << focusNow();
    typeText(u"2"_s);
    ASSERT_NE(editor->titleText()->text(), u"Bank"_s) << "the typing reached the title";

    // "Save your changes?" answered with Cancel, by Esc or by its button.
    struct Cancel {
        const char* how;
        bool escape;
    };
    const auto openLeavePrompt = [&]() -> ConfirmDialog* {
        key(Qt::Key_Escape);
        ConfirmDialog* asked = nullptr;
        (void)until([&] { return (asked = window->findChild<ConfirmDialog*>()) && asked->isVisible(); });
        return asked;
    };
    for (const Cancel& c : {Cancel{"Esc", true}, Cancel{"the Cancel button", false}}) {
        SCOPED_TRACE(c.how);
        QPointer<ConfirmDialog> asked = openLeavePrompt();
        ASSERT_TRUE(asked) << "the leave prompt";
        if (c.escape) {
            key(Qt::Key_Escape);
        } else {
            ASSERT_TRUE(tabTo(asked->cancelButton()));
            key(Qt::Key_Return);
        }
        ASSERT_TRUE(until([&] { return asked.isNull(); })) << "the prompt closing";
        ASSERT_TRUE(editor->isVisible());
        EXPECT_TRUE(until([&] { return holdsFocus(title); })) << "the focus went to " << focusNow();
    }
    {
        QPointer<ConfirmDialog> asked = openLeavePrompt();
        ASSERT_TRUE(asked);
        ASSERT_TRUE(tabTo(asked->secondaryButton()));
        const QPointer<ui::ItemEditPage> leaving(editor); // the answer deletes it
        key(Qt::Key_Return);
        ASSERT_TRUE(until([&] { return !leaving || !leaving->isVisible(); })) << "Don't save leaving the editor";
    }

    // A settings picker sheet, a value chosen or the sheet dismissed.
    router->go(u"/settings"_s);
    auto* settings = pageShown<ui::SettingsPage>();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(until([&] { return settings->row(u"autoLock"_s) != nullptr; }));
    const auto pickerOpen = [&] {
        for (ui::SettingsPickerRow* row : window->findChildren<ui::SettingsPickerRow*>())
            if (row->isVisible())
                return true;
        return false;
    };
    for (const bool choose : {true, false}) {
        SCOPED_TRACE(choose ? "a value chosen" : "Esc");
        ASSERT_TRUE(tabTo([&]() -> QWidget* { return settings->row(u"autoLock"_s); }));
        key(Qt::Key_Return);
        ASSERT_TRUE(until(pickerOpen)) << "the auto-lock picker";
        if (choose) {
            key(Qt::Key_Down);
            key(Qt::Key_Return);
        } else {
            key(Qt::Key_Escape);
        }
        ASSERT_TRUE(until([&] { return !pickerOpen(); })) << "the picker closing";
        EXPECT_TRUE(until([&] { return holdsFocus(settings->row(u"autoLock"_s)); }))
            << "the focus went to " << focusNow();
    }

    // The list's menu of new kinds, left with Esc.
    router->go(u"/"_s);
    ui::VaultHomePage* home = waitHome();
    ASSERT_NE(home, nullptr);
    // The list itself is announced by name.
    EXPECT_EQ(nameOf(home->listPanel()->listView()), u"Items"_s);
    QWidget* plus = home->listPanel()->createButton();
    ASSERT_TRUE(tabTo(plus));
    key(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return home->newItemMenu() != nullptr; })) << "the menu of kinds";
    key(Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return home->newItemMenu() == nullptr; }));
    EXPECT_TRUE(until([&] { return holdsFocus(plus); })) << "the focus went to " << focusNow();
}

} // namespace
