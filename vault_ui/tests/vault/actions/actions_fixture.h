// A themed window over the real vault core in a temporary data directory:
// the item detail pane with its More menu, the item page and the sections,
// driven by real clicks.
#pragma once

#include "pelmora/services/bridge_auth_core.h"
#include "pelmora/services/ffi_auth_service.h"
#include "pelmora/services/ffi_import_service.h"
#include "pelmora/services/ffi_vault_info_service.h"
#include "pelmora/services/ffi_vault_service.h"

#include "vault_ui/settings/import_export_page.h"
#include "vault_ui/incoming/import_files.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/vault/detail/item_detail_panel.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/toast_widget.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_menu.h"
#include "design_system/components/zavix_menu_panel.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/theme.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "platform/clock/scheduler.h"
#include "platform/testing/wait.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/crypto/kdf.h"

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {

inline constexpr char kActionsMaster[] = "correct horse battery staple";

// A login with every field the duplicate and history must carry.
inline VaultItem actionsLogin(const QString& title, const QString& password = u"first-password"_s)
{
    VaultItemFields f;
    f.kind = ItemKind::login;
    f.title = title;
    // Both times come from one clock reading, so a new item's created and updated times are equal.
    // The id is left unset; stored() finds the one the item has in the list.
    f.createdAt = f.updatedAt = QDateTime::currentDateTimeUtc();
    f.username = u"mei@example.com"_s;
    f.password = password;
    f.urls = {u"https://one.example"_s, u"https://two.example"_s};
    f.notes = u"notes"_s;
    f.customFields = {{u"PIN"_s, CustomFieldType::concealed, u"2468"_s, 0}};
    return VaultItem(std::move(f));
}

// Tests store an item with stored(), open it with showSelected() or act(), and check the outcome
// through listed(), full() or waitToast(). Vault, auth and import services run over the real
// bridge; only the two file pickers are replaced, and they answer from members the test sets.
class ActionsOverCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // directory.
        ASSERT_TRUE(dir.isValid());
        // The core must point at the temporary directory before the bridge starts and the vault is
        // created in it.
        configure();
        pelmora::testing::waitFor(bridge.init(bridge::CoreLibrary::process()));
        pelmora::testing::waitFor(bridge::setActiveVault(bridge, "default"));
        pelmora::testing::waitFor(bridge::createVault(bridge, kActionsMaster));
        std::vector<rx::Override> overrides{
            rx::overrideWith(vaultServiceProvider,
                             [this](rx::Ref& ref) {
                                 return std::make_unique<FfiVaultService>(ref, bridge, [] {}, [] {}, log::Logger());
                             }),
            rx::overrideWithValue(importServiceProvider,
                                  std::shared_ptr<ImportService>(std::make_shared<FfiImportService>(bridge))),
            rx::overrideWithValue(vaultInfoServiceProvider,
                                  std::shared_ptr<VaultInfoService>(std::make_shared<FfiVaultInfoService>(bridge))),
            rx::overrideWith(authServiceProvider,
                             [this](rx::Ref& ref) {
                                 return std::unique_ptr<AuthService>(std::make_unique<FfiAuthService>(
                                     ref, std::make_shared<BridgeAuthCore>(bridge)));
                             }),
            rx::overrideWithValue(preferencesServiceProvider,
                                  std::make_shared<PreferencesService>(PreferenceStore::openFile(
                                      preferencesDir.filePath(u"preferences.ini"_s)))),
            rx::overrideWithValue(openLocationPickerProvider,
                                  OpenLocationPicker([this](QWidget*, QString, QStringList, bool)
                                                         -> QCoro::Task<std::optional<QString>> {
                                      // Read when the picker is called, so a test can set the path
                                      // after SetUp. Left empty, the picker answers with no path.
                                      std::optional<QString> path = pickedPath;
                                      co_return path;
                                  })),
            rx::overrideWithValue(saveLocationPickerProvider,
                                  SaveLocationPicker([this](QWidget*, QString suggested, QList<AcceptedTypeGroup>)
                                                         -> QCoro::Task<std::optional<QString>> {
                                      // The name is recorded even when the save is then cancelled,
                                      // so a test can check the suggestion in both cases.
                                      suggestedNames.append(suggested);
                                      std::optional<QString> path;
                                      if (!cancelSave)
                                          path = saveDir.filePath(suggested);
                                      co_return path;
                                  }))};
        // The entries are moved out here, so anything added to `extraOverrides` later does not
        // reach the container.
        for (rx::Override& o : extraOverrides)
            overrides.push_back(std::move(o));
        container = std::make_unique<rx::Container>(scheduler, std::move(overrides));
        // Set by hand, because the vault was created through the bridge and not through the auth
        // service.
        container->set(isUnlockedProvider, true);
        // The cast holds because the override above builds an FfiVaultService. The container owns
        // it, and settle() needs this pointer, so the first settle() comes after this line.
        service = &static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
        settle();
        theme.install(&window);
        window.resize(1100, 800);
        window.setLocale(QLocale(QLocale::English));
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        host = OverlayHost::of(&window);
        // Without transitions, menus and dialogs need no extra waiting between clicks.
        host->setAnimationsEnabled(false);
    }
    void TearDown() override
    {
        // The pane was built on the container, so it has to go first. Deleting is harmless when no
        // pane was shown, since the pointer is then null.
        delete shown;
        pelmora::testing::drainEvents();
        // Widgets released with deleteLater() may still refer to the container, so their deletion
        // is forced before the reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        container.reset();
        configure(); // keys dropped before the directory goes
    }
    // Runs at both ends of a test with the same directory and the same cheap key settings.
    void configure()
    {
        core::SessionConfig config;
        config.dataDir = dir.path().toStdString();
        config.kdfParams = core::kdf::Params{1, 8192}; // fast key derivation, tests only
        core::processCore().reconfigure(config);
    }
    void settle()
    {
        // The service finishes first, because its work can post events; those are delivered next,
        // and widgets they schedule for deletion go last.
        pelmora::testing::waitFor(service->whenIdle());
        pelmora::testing::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString stored(const VaultItem& item)
    {
        service->create(item);
        settle();
        // The item is found by title and the first match wins, so a test that stores two items
        // needs two different titles. If none matches, the test is marked failed and the id is
        // empty.
        for (const VaultItem& i : service->items()) {
            if (i.title() == item.title())
                return i.id();
        }
        ADD_FAILURE() << "not stored: " << item.title().toStdString();
        return QString();
    }
    // Reads the whole item through the service and requires that it exists; listed() gives the
    // list's copy without that fetch and may be empty.
    VaultItem full(const QString& id) { return pelmora::testing::waitFor(service->fetchDetail(id)).value(); }
    std::optional<VaultItem> listed(const QString& id) { return service->get(id); }

    // The home's detail pane with the item selected, read in full.
    ItemDetailPanel* showSelected(const QString& id)
    {
        // Selected before the pane is built, so a new pane starts on this item. Later calls reuse
        // the pane and only change the selection.
        container->set(selectedItemIdProvider, std::optional<QString>(id));
        if (!shown) {
            auto* pane = new ItemDetailPane(*container, &window);
            pane->setGeometry(window.rect());
            pane->show();
            shown = pane;
        }
        // Relies on `shown` holding nothing but an ItemDetailPane.
        auto* pane = static_cast<ItemDetailPane*>(shown.data());
        // The panel of the item as the list holds it now, not one left from before.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The panel must have finished reading and agree with the list. If the list holds
                // version 2 while the panel still shows version 1, the wait goes on, so a click
                // never lands on a panel about to be replaced. An item missing from the list keeps
                // this false until the timeout.
                const ItemDetailPanel* p = pane->panel();
                const std::optional<VaultItem> now = listed(id);
                return p && now && p->item().id() == id && p->readState() == DetailReadState::read
                       && p->isVisible() && p->item().version() == now->version()
                       && p->item().isArchived() == now->isArchived() && p->item().isTrashed() == now->isTrashed()
                       && p->item().tags() == now->tags();
            },
            10000));
        return pane->panel();
    }

    void tap(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }

    // The newest open menu (a closed one may linger until its deletion).
    ZavixMenuPanel* menu() const
    {
        ZavixMenuPanel* open = nullptr;
        for (ZavixMenuPanel* m : host->findChildren<ZavixMenuPanel*>()) {
            // No early exit: a later visible panel replaces an earlier one, and null is left when
            // none is visible.
            if (m->isVisible())
                open = m;
        }
        return open;
    }
    QStringList menuLabels() const
    {
        QStringList out;
        // With no open menu the list is empty, not an error.
        if (ZavixMenuPanel* m = menu())
            for (ZavixMenuRow* r : m->rows())
                out << r->item().label;
        return out;
    }
    // Opens the More menu of the shown panel.
    QStringList openMore(ItemDetailPanel* panel)
    {
        EXPECT_TRUE(panel && panel->moreButton());
        tap(panel->moreButton());
        EXPECT_TRUE(QTest::qWaitFor([this] { return menu() != nullptr && menu()->isVisible(); }, 5000));
        return menuLabels();
    }
    void choose(const QString& label)
    {
        // A failed assertion leaves only this function; the calling test runs on, already marked
        // as failed.
        ASSERT_TRUE(QTest::qWaitFor([this] { return menu() != nullptr && menu()->isVisible(); }, 5000));
        for (ZavixMenuRow* r : menu()->rows()) {
            if (r->item().label == label) {
                tap(r);
                // Returns right after the click, since choosing an entry can close the menu whose
                // rows the loop walks.
                return;
            }
        }
        FAIL() << "no entry " << label.toStdString();
    }
    // Opens the More menu and picks an entry.
    void act(const QString& id, const QString& label)
    {
        // Showing the item again makes the menu follow its present state, not that of an earlier
        // panel.
        ItemDetailPanel* panel = showSelected(id);
        openMore(panel);
        choose(label);
    }

    ToastWidget* toast() const
    {
        auto* queue = host->findChild<ToastQueue*>();
        ToastWidget* t = queue ? queue->current() : nullptr;
        // A toast on its way out counts as none, so an old message is not taken for a new one.
        return t && !t->isExiting() ? t : nullptr;
    }
    QString toastText() const { return toast() ? toast()->message() : QString(); }
    // Waits for a toast with this text; fails with the text shown instead.
    bool waitToast(const QString& text, int ms = 10000)
    {
        // The text must match in full. toastText() is empty when no toast shows, so waiting for an
        // empty string waits for the toast to go.
        const bool seen = QTest::qWaitFor([&] { return toastText() == text; }, ms);
        if (!seen)
            ADD_FAILURE() << "toast: \"" << toastText().toStdString() << "\", expected \"" << text.toStdString()
                          << "\"";
        return seen;
    }

    // A fixture's own providers, added after these before SetUp runs.
    std::vector<rx::Override> extraOverrides;
    // Members are destroyed in reverse order, so the directories outlast the bridge, the container
    // and the window.
    QTemporaryDir dir;
    QTemporaryDir saveDir;
    QTemporaryDir preferencesDir;
    bridge::ZavixBridge bridge;
    platform::QtScheduler scheduler;
    std::unique_ptr<rx::Container> container;
    // Borrowed from the container and dangling once TearDown resets it.
    FfiVaultService* service = nullptr;
    std::optional<QString> pickedPath;
    QStringList suggestedNames;
    bool cancelSave = false; // the save dialog answers as if cancelled
    // Declared before the window it is installed on, so it is destroyed after it.
    Theme theme{ZavixBrightness::light};
    QWidget window;
    OverlayHost* host = nullptr;
    // The window is the pane's parent; a QPointer turns null by itself if the pane is deleted
    // elsewhere.
    QPointer<QWidget> shown;
};

} // namespace pelmora::ui::testing
