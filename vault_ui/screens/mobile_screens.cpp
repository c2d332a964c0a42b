// The phone layout's states of the screen renderer, at a phone's 390 × 844.
#include "vault_ui/mobile/mobile_home_page.h"
#include "vault_ui/mobile/mobile_item_detail_view.h"
#include "vault_ui/mobile/mobile_layouts.h"
#include "vault_ui/mobile/mobile_rows.h"
#include "vault_ui/mobile/mobile_watchtower_page.h"
#include "vault_ui/screens/registrations.h"
#include "vault_ui/screens/screen_catalog.h"
#include "vault_ui/shell/main_shell.h"
#include "vault_ui/vault/actions/manage_page.h"
#include "vault_ui/vault/home/vault_home_page.h"
#include "vault_ui/vault/list/item_quick_actions.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "app_core/services/watchtower/watchtower_service.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/components/zavix_text_controller.h"
#include "platform/async/completer.h"
#include "platform/clock/virtual_scheduler.h"

#include <QLineEdit>

#include <functional>

namespace pelmora::ui {

namespace {

const QSize kPhoneScreenSize(390, 844);

// Brings the virtual clock through its pending work, so a picture shows the page after its delayed
// steps. With any other scheduler the cast gives null and the call does nothing.
void settlePhoneSample(rx::Container& container)
{
    if (auto* virtualTime = dynamic_cast<platform::VirtualScheduler*>(&container.scheduler()))
        virtualTime->flush();
}

// Returns the page as its own type W, so a state can go on to call that page's methods. The page
// must already have sample.window as its parent: only its geometry is set here, and its first work
// is settled before the caller goes on.
template<typename W>
W* placePhoneSample(ScreenSample& sample, W* page)
{
    // Made inside the window, so their texts follow its language.
    page->setGeometry(sample.window->rect());
    page->show();
    settlePhoneSample(sample.container);
    return page;
}

void addPhoneState(ScreenCatalog& catalog, const char* screen, const char* state,
                   std::function<void(ScreenSample&)> build)
{
    catalog.add(ScreenState{QString::fromLatin1(screen), QString::fromLatin1(state), kPhoneScreenSize,
                            std::move(build)});
}

// The state's own step runs between two settles: the first, inside placePhoneSample, gives it a
// loaded page to act on, and the second finishes what the step started. An empty `after` leaves
// the plain home page.
void addPhoneHome(ScreenCatalog& catalog, const char* state, std::function<void(ScreenSample&, MobileHomePage*)> after)
{
    addPhoneState(catalog, "phone-home", state, [after](ScreenSample& sample) {
        MobileHomePage* page = placePhoneSample(sample, new MobileHomePage(sample.container, {}, sample.window));
        if (after)
            after(sample, page);
        settlePhoneSample(sample.container);
    });
}

// The first listed item of a kind.
std::optional<VaultItem> phoneSampleItem(rx::Container& container, ItemKind kind)
{
    // Trashed items are passed over, so a trashed login ahead of a live one is not picked; the
    // list's own order decides between several live ones.
    for (const VaultItem& item : container.notifier(vaultServiceProvider).items().items()) {
        if (item.kind() == kind && !item.isTrashed())
            return item;
    }
    return std::nullopt;
}

void addPhoneDetail(ScreenCatalog& catalog, const char* state, ItemKind kind,
                    std::function<void(ScreenSample&, MobileItemDetailView*)> after = {})
{
    addPhoneState(catalog, "phone-detail", state, [kind, after](ScreenSample& sample) {
        // With no live item of the kind the builder returns with the window still empty, since the
        // view cannot be made without an item.
        const std::optional<VaultItem> item = phoneSampleItem(sample.container, kind);
        if (!item)
            return;
        // The routed page shows the item read in full.
        std::optional<VaultItem> full =
            sample.container.notifier(vaultServiceProvider).get(item->id());
        // When the full read finds nothing, the listed item stands in, so the view gets an item
        // either way.
        auto* view = placePhoneSample(sample, new MobileItemDetailView(sample.container, full.value_or(*item), sample.window));
        if (after)
            after(sample, view);
        settlePhoneSample(sample.container);
    });
}

// A scan that never answers: the security tab stays in its loading state.
class PhonePendingScan final : public WatchtowerService {
public:
    QCoro::Task<WatchtowerReport> scan(bool) override
    {
        // The wait is on a copy kept in the coroutine's frame, so the suspended scan does not
        // reach back through the service. Nothing in this class completes it, so the lines after
        // the await are not reached.
        async::Completer<WatchtowerReport> never = pending_;
        WatchtowerReport report = co_await never;
        co_return report;
    }

private:
    async::Completer<WatchtowerReport> pending_;
};

// A container of the state's own, kept until the window goes (after the
// widgets made before it).
class PhoneSampleContainerHolder : public QObject {
public:
    PhoneSampleContainerHolder(QObject* parent, std::unique_ptr<rx::Container> own)
        : QObject(parent), container(std::move(own))
    {
    }
    std::unique_ptr<rx::Container> container;
};

} // namespace

void registerPhoneScreens(ScreenCatalog& catalog)
{
    // Done at registration and not in a builder, so the layouts are installed before the first of
    // these states is built.
    installMobileLayouts();
    addPhoneHome(catalog, "home", {});
    addPhoneHome(catalog, "empty-vault", [](ScreenSample& sample, MobileHomePage*) {
        VaultService& vault = sample.container.notifier(vaultServiceProvider);
        // The items are copied out first because permanentlyDelete changes the vault while the
        // loop is still running.
        for (const VaultItem& i : std::vector<VaultItem>(vault.items().begin(), vault.items().end()))
            vault.permanentlyDelete(i.id());
    });
    addPhoneHome(catalog, "search", [](ScreenSample&, MobileHomePage* page) { page->onTabChanged(MobileTab::search); });
    addPhoneHome(catalog, "search-pinyin", [](ScreenSample&, MobileHomePage* page) {
        page->onTabChanged(MobileTab::search);
        page->searchText()->setText(QStringLiteral("zsyh"));
    });
    addPhoneHome(catalog, "search-logins", [](ScreenSample&, MobileHomePage* page) { page->browseKind(ItemKind::login); });
    addPhoneHome(catalog, "search-codes", [](ScreenSample&, MobileHomePage* page) { page->browseTotp(); });
    addPhoneHome(catalog, "search-no-match", [](ScreenSample&, MobileHomePage* page) {
        page->onTabChanged(MobileTab::search);
        page->searchText()->setText(QStringLiteral("nothing like this"));
    });
    addPhoneHome(catalog, "create-sheet", [](ScreenSample&, MobileHomePage* page) { page->openCreateSheet(); });
    addPhoneHome(catalog, "quick-actions", [](ScreenSample& sample, MobileHomePage* page) {
        // The rows exist by now because the page was settled before this step. With no rows no
        // sheet opens, and the picture is the plain home.
        const QList<MobileItemRow*> rows = page->content()->findChildren<MobileItemRow*>();
        if (rows.isEmpty())
            return;
        // The builder cannot wait for the sheet's answer, so the task is detached, with the logger
        // at hand for a failure.
        runDetached(showItemQuickActions(page->window(), sample.container, rows.first()->item(), {}),
                    sample.container.read(loggerProvider), QString());
    });
    addPhoneHome(catalog, "security", [](ScreenSample&, MobileHomePage* page) { page->onTabChanged(MobileTab::security); });
    addPhoneHome(catalog, "settings", [](ScreenSample&, MobileHomePage* page) { page->onTabChanged(MobileTab::settings); });

    addPhoneDetail(catalog, "login", ItemKind::login);
    addPhoneDetail(catalog, "login-revealed", ItemKind::login,
                   [](ScreenSample&, MobileItemDetailView* view) { view->togglePassword(); });
    addPhoneDetail(catalog, "note", ItemKind::secureNote);
    addPhoneDetail(catalog, "more-menu", ItemKind::login, [](ScreenSample& sample, MobileItemDetailView* view) {
        runDetached(view->showMoreMenu(), sample.container.read(loggerProvider), QString());
    });

    // The whole frame at a phone's width: the home alone, with one tab bar.
    addPhoneState(catalog, "phone-shell", "home", [](ScreenSample& sample) {
        auto* home = new VaultHomePage(sample.container);
        placePhoneSample(sample, new MainShell(home, sample.container, sample.window));
        settlePhoneSample(sample.container);
    });

    addPhoneState(catalog, "phone-security", "loading", [](ScreenSample& sample) {
        // Only the scheduler is taken from the sample container, so the page runs on the same
        // clock but does not see the sample's other services.
        auto own = std::make_unique<rx::Container>(
            sample.container.scheduler(),
            std::vector<rx::Override>{rx::overrideWithValue(
                watchtowerServiceProvider, std::shared_ptr<WatchtowerService>(std::make_shared<PhonePendingScan>()))});
        // Taken before the move below: the unique_ptr changes hands, but the container stays where
        // it is on the heap.
        rx::Container& container = *own;
        auto* page = new MobileWatchtowerPage(container, sample.window);
        // Has to be made after the page: a QObject deletes its children in the order they were
        // added, so the page goes before the container it reads.
        new PhoneSampleContainerHolder(sample.window, std::move(own));
        page->setGeometry(sample.window->rect());
        page->show();
        settlePhoneSample(container);
    });
    addPhoneState(catalog, "phone-manage", "trash", [](ScreenSample& sample) {
        placePhoneSample(sample, new MobileManagePage(sample.container, ManageMode::trash, sample.window));
    });
    // Nothing here archives or clears an item, so what the page lists depends on the sample vault
    // alone.
    addPhoneState(catalog, "phone-manage", "archived-empty", [](ScreenSample& sample) {
        placePhoneSample(sample, new MobileManagePage(sample.container, ManageMode::archived, sample.window));
    });
}

} // namespace pelmora::ui
