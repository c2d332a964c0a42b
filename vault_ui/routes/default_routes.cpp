// The page behind every route of the main window (placeholderRouteScreens and
// defaultRouteScreens, declared with the router): the one file that sees
// every screen, so the screens never include each other through the router.
#include "vault_ui/router/app_router.h"

#include "design_system/tokens/spacing_tokens.h"
#include "vault_ui/auth/auth_routes.h"
#include "vault_ui/generator/password_generator_page.h"
#include "vault_ui/mobile/mobile_layouts.h"
#include "vault_ui/router/placeholder_page.h"
#include "vault_ui/router/route_table.h"
#include "vault_ui/settings/import_export_page.h"
#include "vault_ui/settings/macos_setup_page.h"
#include "vault_ui/settings/mcp_page.h"
#include "vault_ui/settings/settings_page.h"
#include "vault_ui/settings/shared_vaults/shared_vault_list_page.h"
#include "vault_ui/settings/shared_vaults/shared_vault_members_page.h"
#include "vault_ui/settings/sync/sync_settings_page.h"
#include "vault_ui/shell/main_shell.h"
#include "vault_ui/vault/actions/manage_page.h"
#include "vault_ui/vault/edit/item_edit_page.h"
#include "vault_ui/vault/home/vault_home_page.h"
#include "vault_ui/vault/item/item_detail_page.h"
#include "vault_ui/watchtower/watchtower_page.h"

#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// The builder keeps the pointer, not the text, and reads it when the page is built, so name has to
// outlive every copy of the builder; the string literals passed below do. The page has no parent
// until its taker gives it one.
PageBuilder placeholder(const char* name)
{
    return [name](const RouteMatch&, rx::Container&) -> QWidget* {
        return new PlaceholderPage(QString::fromLatin1(name));
    };
}

} // namespace

RouteScreens placeholderRouteScreens()
{
    // Every builder in the set is given a value here, because calling an empty std::function
    // throws std::bad_function_call. defaultRouteScreens starts from this set and counts on that.
    RouteScreens s;
    s.intro = placeholder("intro");
    s.welcome = placeholder("welcome");
    s.createMasterPassword = placeholder("createMasterPassword");
    s.emergencyKit = placeholder("emergencyKit");
    s.enableBiometric = placeholder("enableBiometric");
    s.enableAutofill = placeholder("enableAutofill");
    s.bootstrap = placeholder("bootstrap");
    s.unlock = placeholder("unlock");
    s.restore = placeholder("restore");
    s.vaultHome = placeholder("vaultHome");
    s.newItem = placeholder("newItem");
    s.itemDetail = placeholder("itemDetail");
    s.editItem = placeholder("editItem");
    s.generator = placeholder("generator");
    s.watchtower = placeholder("watchtower");
    s.settings = placeholder("settings");
    s.trash = placeholder("trash");
    s.archived = placeholder("archived");
    s.syncSettings = placeholder("syncSettings");
    s.mcp = placeholder("mcp");
    s.importExport = placeholder("importExport");
    s.macosSetup = placeholder("macosSetup");
    s.sharedVaults = placeholder("sharedVaults");
    s.sharedVaultMembers = placeholder("sharedVaultMembers");
    // The last assignment wins, so the settings route gets this page and not the placeholder given
    // above; importExport goes the same way.
    s.settings = [](const RouteMatch&, rx::Container& container) -> QWidget* { return new SettingsPage(container); };
    s.importExport = [](const RouteMatch&, rx::Container& container) -> QWidget* {
        return new ImportExportPage(container);
    };
    s.shell = [](QWidget* childNavigator, rx::Container&) -> QWidget* {
        auto* frame = new QWidget;
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(kNoMargins);
        // addWidget makes the navigator a child of frame, so deleting the frame deletes it too.
        layout->addWidget(childNavigator);
        return frame;
    };
    return s;
}

RouteScreens defaultRouteScreens()
{
    // The vault's pages choose their phone layouts from what is handed to them here.
    installMobileLayouts();
    // Order matters from here on: the set starts full, installAuthScreens then changes it in
    // place, and the assignments below come last, so they win for the routes they name. A route
    // given no screen by either keeps its placeholder.
    RouteScreens s = placeholderRouteScreens();
    installAuthScreens(s);
    // The builders here capture nothing: the container comes in with the call, and each call makes
    // a new page.
    s.vaultHome = [](const RouteMatch&, rx::Container& container) -> QWidget* { return new VaultHomePage(container); };
    s.watchtower = [](const RouteMatch&, rx::Container& container) -> QWidget* {
        return new WatchtowerPage(container);
    };
    // /item/new/secureNote arrives with kind = secureNote and opens the editor for that kind; a
    // name that is no kind opens it for login. No id is passed, as there is no item yet.
    s.newItem = [](const RouteMatch& match, rx::Container& container) -> QWidget* {
        return new ItemEditPage(container, std::nullopt, itemKindFromRouteName(match.params.value(QStringLiteral("kind"))),
                                false);
    };
    // The id is named in the parent route, item/:id, and matching hands it down to edit:
    // /item/abc/edit gives abc.
    s.editItem = [](const RouteMatch& match, rx::Container& container) -> QWidget* {
        return new ItemEditPage(container, match.params.value(QStringLiteral("id")), ItemKind::login, false);
    };
    s.itemDetail = [](const RouteMatch& match, rx::Container& container) -> QWidget* {
        return new ItemDetailPage(container, match.params.value(QStringLiteral("id")));
    };
    // One page class serves trash and archived; only the mode differs.
    s.trash = [](const RouteMatch&, rx::Container& container) -> QWidget* {
        return new MobileManagePage(container, ManageMode::trash);
    };
    s.archived = [](const RouteMatch&, rx::Container& container) -> QWidget* {
        return new MobileManagePage(container, ManageMode::archived);
    };
    s.generator = [](const RouteMatch&, rx::Container& container) -> QWidget* {
        return new PasswordGeneratorPage(container);
    };
    s.settings = [](const RouteMatch&, rx::Container& container) -> QWidget* { return new SettingsPage(container); };
    s.importExport = [](const RouteMatch&, rx::Container& container) -> QWidget* {
        return new ImportExportPage(container);
    };
    s.syncSettings = [](const RouteMatch&, rx::Container& container) -> QWidget* {
        return new SyncSettingsPage(container);
    };
    s.mcp = [](const RouteMatch&, rx::Container& container) -> QWidget* { return new McpPage(container); };
    s.macosSetup = [](const RouteMatch&, rx::Container& container) -> QWidget* {
        return new MacosSetupPage(container);
    };
    s.sharedVaults = [](const RouteMatch&, rx::Container& container) -> QWidget* {
        return new SharedVaultListPage(container);
    };
    // Reads its own route's :id, so /settings/shared-vaults/abc gives abc. The item routes use the
    // same key, but no location goes through both, so the two cannot clash.
    s.sharedVaultMembers = [](const RouteMatch& match, rx::Container& container) -> QWidget* {
        return new SharedVaultMembersPage(container, match.params.value(QStringLiteral("id")));
    };
    // The navigator is made by the caller and only framed here; the returned widget has to hold
    // it, or the shell's pages have nowhere to show.
    s.shell = [](QWidget* childNavigator, rx::Container& container) -> QWidget* {
        return new MainShell(childNavigator, container);
    };
    return s;
}

} // namespace pelmora::ui
