// The shell and vault home states of the screen renderer.
#include "app_core/models/ai_marker.h"
#include "vault_ui/common/sidebar_selection.h"
#include "vault_ui/mobile/mobile_layouts.h"
#include "vault_ui/screens/registrations.h"
#include "vault_ui/screens/screen_catalog.h"
#include "vault_ui/shell/main_shell.h"
#include "vault_ui/vault/home/vault_home_page.h"
#include "vault_ui/vault/list/ai_readable_hint.h"
#include "vault_ui/vault/list/item_list_panel.h"

#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/impl/memory_vault_service.h"
#include "app_core/services/vault/vault_service.h"
#include "platform/clock/virtual_scheduler.h"

#include <functional>

#include <QTimer>

namespace pelmora::ui {

namespace {

// More items beside the sample container's, so the list scrolls and groups.
void addItems(VaultService& vault, qint64 nowMs)
{
    // A null pointer means the field is left at its VaultItemFields default. Texts are UTF-8,
    // since some titles are Chinese.
    struct Extra {
        ItemKind kind;
        const char* title;
        const char* user;
        const char* host;
        bool favorite;
        bool pwned;
        const char* tag;
    };
    // The position in this table decides an item's id, password and age, so a row inserted in the
    // middle shifts all three for the rows after it. Append new rows to leave the existing ones
    // unchanged.
    const Extra extras[] = {
        {ItemKind::login, "Amazon", "mei.lin@example.com", "amazon.com", false, false, nullptr},
        {ItemKind::login, "Apple ID", "mei.lin@icloud.com", "appleid.apple.com", true, false, nullptr},
        {ItemKind::login, "Dropbox", "mei.lin@example.com", "dropbox.com", false, true, nullptr},
        {ItemKind::login, "Figma", "mei@studio.example", "figma.com", false, false, "work"},
        {ItemKind::login, "Gmail", "mei.lin@gmail.com", "accounts.google.com", true, false, nullptr},
        {ItemKind::login, "Jira", "mei", "jira.example.com", false, false, "ai-readable"},
        {ItemKind::login, "Netflix", "family@example.com", "netflix.com", false, false, nullptr},
        {ItemKind::login, "Slack", "mei@studio.example", "slack.com", false, false, "work"},
        {ItemKind::login, "支付宝", "13800138000", "alipay.com", false, false, nullptr},
        {ItemKind::login, "微信", "meilin_wx", "weixin.qq.com", true, false, nullptr},
        {ItemKind::login, "淘宝", "meilin", "taobao.com", false, false, nullptr},
        {ItemKind::login, "京东", "meilin", "jd.com", false, false, nullptr},
        {ItemKind::emailAccount, "Work mail", "mei@studio.example", "mail.studio.example", false, false, nullptr},
        {ItemKind::server, "Build server", "ci", nullptr, false, false, nullptr},
        {ItemKind::database, "Orders DB", "app", nullptr, false, false, nullptr},
        {ItemKind::softwareLicense, "JetBrains", nullptr, nullptr, false, false, nullptr},
        {ItemKind::bankAccount, "工商银行储蓄卡", nullptr, nullptr, false, false, nullptr},
        {ItemKind::passport, "Passport", nullptr, nullptr, false, false, nullptr},
        {ItemKind::membership, "Gym", nullptr, nullptr, false, false, nullptr},
        {ItemKind::apiToken, "OpenAI key", nullptr, nullptr, false, false, nullptr},
        {ItemKind::login, "1Password import", "mei", nullptr, false, false, nullptr},
    };
    int n = 0;
    for (const Extra& e : extras) {
        VaultItemFields f;
        // Counting starts at one: the first row becomes extra-1 and the last of the 21 becomes
        // extra-21. The password and the timestamps below use the same, already raised n.
        f.id = QStringLiteral("extra-%1").arg(++n);
        f.kind = e.kind;
        f.title = QString::fromUtf8(e.title);
        if (e.user)
            f.username = QString::fromUtf8(e.user);
        if (e.host)
            f.host = QString::fromUtf8(e.host);
        f.favorite = e.favorite;
        f.flags.pwned = e.pwned;
        if (e.tag)
            f.tags = {QString::fromUtf8(e.tag)};
        f.password = QStringLiteral("sample-password-%1").arg(n);
        // Kinds that keep details outside the common fields get them here. The server and database
        // rows leave the table's host null and carry it in extra; kinds without a branch keep
        // extra empty.
        if (e.kind == ItemKind::bankAccount)
            f.extra = {{QStringLiteral("account_number"), QStringLiteral("6222020200112233")}};
        if (e.kind == ItemKind::database)
            f.extra = {{QStringLiteral("db_name"), QStringLiteral("orders")}, {QStringLiteral("host"), QStringLiteral("db.internal")}};
        if (e.kind == ItemKind::server)
            f.extra = {{QStringLiteral("host"), QStringLiteral("ci.internal")}};
        if (e.kind == ItemKind::apiToken)
            f.extra = {{QStringLiteral("key"), QStringLiteral("sk-proj-4f9k2mzq8hd3")}};
        // Each row is seven hours older than the one before: extra-1 dates from 7 hours ago,
        // extra-21 from 147 hours, or 6 days and 3 hours. The cast makes the product 64-bit; in a
        // 32-bit int it would overflow from n = 86.
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(nowMs - qint64(n) * 7 * 3'600'000, Qt::UTC);
        f.createdAt = t;
        f.updatedAt = t;
        f.vaultId = QStringLiteral("personal");
        vault.create(VaultItem(std::move(f)));
    }
    // A passkey and two items in the trash.
    VaultItemFields pk;
    pk.id = QStringLiteral("extra-passkey");
    // The item is stored under the custom kind; what marks it as a passkey is the tag together
    // with the passkey_rp_id entry.
    pk.kind = ItemKind::customItem;
    pk.title = QStringLiteral("Google passkey");
    pk.tags = {QStringLiteral("passkey")};
    pk.extra = {{QStringLiteral("passkey_rp_id"), QStringLiteral("google.com")}};
    // 90,000,000 ms is 25 hours, which places it between extra-3 at 21 hours and extra-4 at 28.
    pk.createdAt = pk.updatedAt = QDateTime::fromMSecsSinceEpoch(nowMs - 90'000'000, Qt::UTC);
    vault.create(VaultItem(std::move(pk)));
    for (const char* title : {"Old forum", "Expired coupon site"}) {
        VaultItemFields t;
        // The id comes from the title's length: "Old forum" gives trashed-9 and "Expired coupon
        // site" gives trashed-19. Another title here needs a length of its own, or two items would
        // share an id.
        t.id = QStringLiteral("trashed-%1").arg(QString::fromUtf8(title).size());
        t.kind = ItemKind::login;
        t.title = QString::fromUtf8(title);
        t.username = QStringLiteral("mei");
        // 250 hours ago, well before the deletion time below, so the item's dates stay in a
        // sensible order.
        t.createdAt = t.updatedAt = QDateTime::fromMSecsSinceEpoch(nowMs - 900'000'000, Qt::UTC);
        // Set to 24 hours ago. This field is what sets these two apart from the live items.
        t.deletedAt = QDateTime::fromMSecsSinceEpoch(nowMs - 86'400'000, Qt::UTC);
        vault.create(VaultItem(std::move(t)));
    }
}

// The sample vault as the core reports it when two rows of the file cannot
// be read: the rest lists as ever, the two show in the note over the list.
class DamagedSampleVault final : public MemoryVaultService {
public:
    using MemoryVaultService::MemoryVaultService;
    // The only behaviour that differs from MemoryVaultService. The ids match none of those
    // addItems creates, so the reported rows come on top of the listed items and do not replace
    // any of them.
    std::vector<DamagedVaultItem> damagedItems() const override
    {
        return {{QStringLiteral("3f9c2a71-8d4e-4b6a-9e0f-5c1d7b2a4e86"), QStringLiteral("default"),
                 QStringLiteral("item record does not open")},
                {QStringLiteral("a04e7b19-2c5d-4f8e-b3a1-6d9e0c4f7b25"), QStringLiteral("default"),
                 QStringLiteral("item is older than the vault's record of it")}};
    }
};

// Runs what is due on a virtual scheduler, and does nothing on another kind. Work that waits for
// time to pass needs advanceSample.
void flushSample(rx::Container& container)
{
    if (auto* virtualTime = dynamic_cast<platform::VirtualScheduler*>(&container.scheduler()))
        virtualTime->flush();
}

// Moves the virtual clock forward by ms, so delayed work such as the search debounce fires without
// real waiting. With another kind of scheduler it has no effect.
void advanceSample(rx::Container& container, qint64 ms)
{
    if (auto* virtualTime = dynamic_cast<platform::VirtualScheduler*>(&container.scheduler()))
        virtualTime->advance(ms);
}

// The shell around the home page, filling the sample window; `after` runs once it is built.
void addHome(ScreenCatalog& catalog, const char* state, QSize size, bool items,
             std::function<void(ScreenSample&, VaultHomePage*)> after = {},
             std::function<std::vector<rx::Override>()> overrides = {})
{
    // The overrides travel beside the builder rather than inside it, because the builder already
    // asks the finished sample container for its vault service; replacing the service from there
    // would come too late.
    catalog.add(ScreenState{QStringLiteral("home"), QString::fromLatin1(state), size,
                            [items, after](ScreenSample& sample) {
                                VaultService& vault = sample.container.notifier(vaultServiceProvider);
                                if (items) {
                                    // Ages are counted from the scheduler's clock, not the
                                    // system's, so under a virtual clock the items keep the same
                                    // relative dates on each run.
                                    addItems(vault, sample.container.scheduler().nowMs());
                                } else {
                                    // Iterates over a copy, because permanentlyDelete changes the
                                    // collection being walked. Deleting for good, rather than
                                    // moving to the trash, leaves that section empty as well.
                                    for (const VaultItem& i : std::vector<VaultItem>(vault.items().begin(),
                                                                                     vault.items().end()))
                                        vault.permanentlyDelete(i.id());
                                }
                                // Created after the vault has its final content, so the page's
                                // first build already sees it.
                                auto* home = new VaultHomePage(sample.container);
                                auto* shell = new MainShell(home, sample.container, sample.window);
                                shell->setGeometry(sample.window->rect());
                                shell->show();
                                // Settles the page before the hook runs. Nothing is flushed after
                                // the hook, so a hook that leaves work on the scheduler has to
                                // flush or advance the clock itself.
                                flushSample(sample.container);
                                if (after)
                                    after(sample, home);
                            },
                            std::move(overrides)});
}

} // namespace

void registerShellScreens(ScreenCatalog& catalog)
{
    // Comes before the registrations, so the layouts are in place for whichever builder runs
    // first.
    installMobileLayouts();
    const QSize desktop(1280, 800);
    // As tall as the desktop size, so states registered at both sizes differ in width alone.
    const QSize tablet(700, 800);
    // The sample-01 item comes with the sample container; the ones addItems adds have extra- or
    // trashed- ids. The lambda captures nothing, so it can be copied freely into the states that
    // reuse it.
    auto selectGithub = [](ScreenSample& sample, VaultHomePage*) {
        sample.container.set(selectedItemIdProvider, std::optional<QString>(QStringLiteral("sample-01")));
    };
    addHome(catalog, "selected-login", desktop, true, selectGithub);
    addHome(catalog, "tablet", tablet, true, selectGithub);
    // The bank login the health report lists as weak and reused: the detail,
    // the sidebar and the watchtower tell the same story.
    addHome(catalog, "selected-weak", desktop, true, [](ScreenSample& sample, VaultHomePage*) {
        sample.container.set(selectedItemIdProvider, std::optional<QString>(QStringLiteral("sample-02")));
    });
    addHome(catalog, "no-selection", desktop, true, [](ScreenSample& sample, VaultHomePage*) {
        // A slice with nothing listed clears the selection.
        sample.container.set(sidebarSelectionProvider, SidebarSelection(SidebarSection::archived));
    });
    addHome(catalog, "empty-vault", desktop, false);
    // What there is to show here are the two items addItems gives a deletion time.
    addHome(catalog, "trash", desktop, true, [](ScreenSample& sample, VaultHomePage*) {
        sample.container.set(sidebarSelectionProvider, SidebarSelection(SidebarSection::trash));
    });
    addHome(catalog, "search-pinyin", desktop, true, [](ScreenSample& sample, VaultHomePage* home) {
        home->listPanel()->search(QStringLiteral("zsyh"));
        // The search takes effect only after its debounce, so the clock has to move by that much;
        // otherwise the list would still show the unfiltered rows.
        advanceSample(sample.container, ItemListPanel::kDebounceMs);
    });
    addHome(catalog, "no-matches", desktop, true, [](ScreenSample& sample, VaultHomePage* home) {
        home->listPanel()->search(QStringLiteral("nothing like this"));
        advanceSample(sample.container, ItemListPanel::kDebounceMs);
    });
    addHome(catalog, "new-item-menu", desktop, true, [](ScreenSample&, VaultHomePage* home) { home->newItem(); });
    addHome(catalog, "new-item-menu-tablet", tablet, true, [](ScreenSample&, VaultHomePage* home) { home->newItem(); });
    addHome(catalog, "hint-after-guide", desktop, true, [](ScreenSample& sample, VaultHomePage*) {
        sample.container.set(getStartedDismissedProvider, true);
        sample.container.set(sidebarSelectionProvider, SidebarSelection(SidebarSection::archived));
    });
    // The selection helper is captured by value, since this hook may run after
    // registerShellScreens has returned and its local variables are gone.
    addHome(catalog, "row-quick-actions", desktop, true, [selectGithub](ScreenSample& sample, VaultHomePage* home) {
        selectGithub(sample, home);
        // Once laid out, so the menu opens beside its row.
        QTimer::singleShot(30, home, [home] {
            const VaultItemRows& shown = home->listPanel()->visibleItems();
            // The rows are read when the timer fires, not when it is set. The check keeps index 2,
            // the third row, within bounds; a shorter list opens no menu.
            if (shown.size() > 2)
                home->listPanel()->openQuickActions(shown[2]);
        });
    });
    // Two items opened to AI assistants: the slice's hint over them, and its help.
    const auto aiReadableSlice = [](ScreenSample& sample, VaultHomePage*) {
        VaultService& vault = sample.container.notifier(vaultServiceProvider);
        // The tags are added at build time to items the sample container already holds, so the
        // other states do not carry them.
        vault.addTag(QStringLiteral("sample-01"), QString(kAiReadableTag));
        vault.addTag(QStringLiteral("sample-07"), QString(kAiReadableTag));
        sample.container.set(sidebarSelectionProvider, SidebarSelection(SidebarSection::aiReadable));
        // Needed because addHome does not flush after its hook, and so that the help state below
        // opens its help over a list that has already settled.
        flushSample(sample.container);
    };
    addHome(catalog, "ai-readable", desktop, true, aiReadableSlice);
    addHome(catalog, "ai-readable-help", desktop, true, [aiReadableSlice](ScreenSample& sample, VaultHomePage* home) {
        aiReadableSlice(sample, home);
        showAiReadableHelp(sample.window);
    });
    addHome(catalog, "by-last-modified", desktop, true, [](ScreenSample&, VaultHomePage* home) {
        // The timestamps from addItems are all different, which gives those rows a definite order.
        home->listPanel()->setSortMode(SortMode::updatedAt);
    });
    // Two items the vault file holds damaged, over the list of the others.
    addHome(catalog, "damaged-items", desktop, true, {}, [] {
        // A factory rather than a ready object: each container built from it gets its own vault,
        // constructed with that container's ref. The inner lambda returns the base-class pointer
        // explicitly, so the provider sees a VaultService.
        return std::vector<rx::Override>{rx::overrideWith(vaultServiceProvider, [](rx::Ref& ref) {
            return std::unique_ptr<VaultService>(std::make_unique<DamagedSampleVault>(ref));
        })};
    });
}

} // namespace pelmora::ui
