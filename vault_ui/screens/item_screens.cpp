// The item actions, history, attachments and item page states of the screen
// renderer, over a container of their own whose vault answers a history.
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/screens/registrations.h"
#include "vault_ui/screens/screen_catalog.h"
#include "vault_ui/vault/actions/item_actions_menu.h"
#include "vault_ui/vault/detail/item_detail_panel.h"
#include "vault_ui/vault/item/attachments_section.h"
#include "vault_ui/vault/item/item_detail_page.h"
#include "vault_ui/vault/item/item_history_section.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/impl/memory_vault_service.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/zavix_icon_button.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/rx/rx.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace pelmora::ui {

namespace {

constexpr qint64 kHourMs = 3'600'000;

// The memory vault with three saved versions of every item.
class HistoryVault final : public MemoryVaultService {
public:
    using MemoryVaultService::MemoryVaultService;
    QCoro::Task<std::vector<ItemHistoryEntry>> listHistory(QString) override
    {
        const qint64 now = ref().container().scheduler().nowMs();
        std::vector<ItemHistoryEntry> entries;
        for (qint64 v = 1; v <= 3; ++v)
            entries.push_back({QString(), v, QDateTime::fromMSecsSinceEpoch(now - (40 - v * 10) * 24 * kHourMs, Qt::UTC)});
        co_return entries;
    }
    QCoro::Task<std::optional<VaultItem>> getHistoryDetail(QString id, qint64) override
    {
        std::optional<VaultItem> item;
        if (const std::optional<VaultItem> current = get(id)) {
            VaultItemFields f = current->fields();
            f.username = QStringLiteral("mei.lin@old-mail.example");
            f.password = QStringLiteral("summer-2024-pass");
            item = VaultItem(std::move(f));
        }
        co_return item;
    }
};

struct ItemSample {
    platform::VirtualScheduler scheduler;
    rx::Container container;
    explicit ItemSample(qint64 now)
        : scheduler(now),
          container(scheduler, {rx::overrideWith(vaultServiceProvider, [](rx::Ref& ref) -> std::unique_ptr<VaultService> {
              return std::make_unique<HistoryVault>(ref);
          })})
    {
    }
};

VaultItem itemScreensSampleLogin(qint64 now, bool trashed, bool withAttachments)
{
    VaultItemFields f;
    f.id = QStringLiteral("github");
    f.kind = ItemKind::login;
    f.title = QStringLiteral("GitHub");
    f.subtitle = QStringLiteral("mei.lin@example.com");
    f.username = QStringLiteral("mei.lin@example.com");
    f.password = QStringLiteral("t7#Qe!pV2mz9Lw");
    f.urls = {QStringLiteral("https://github.com/login")};
    f.notes = QStringLiteral("Recovery codes are in the safe.");
    f.createdAt = QDateTime::fromMSecsSinceEpoch(now - 200 * 24 * kHourMs, Qt::UTC);
    f.updatedAt = QDateTime::fromMSecsSinceEpoch(now - 30 * kHourMs, Qt::UTC);
    f.vaultId = QStringLiteral("personal");
    f.version = 4;
    if (trashed)
        f.deletedAt = f.updatedAt;
    if (withAttachments)
        f.attachments = {{QStringLiteral("a1"), QStringLiteral("recovery-codes.txt"), QStringLiteral("text/plain"), 1024},
                         {QStringLiteral("a2"), QStringLiteral("身份证扫描件-正反面-2025.pdf"), QStringLiteral("application/pdf"),
                          2'621'440},
                         {QStringLiteral("a3"), QStringLiteral("avatar.png"), QStringLiteral("image/png"), 812}};
    return VaultItem(std::move(f));
}

// Builds the sample container, keeps its clock turning, and shows the item's panel.
ItemSample* start(ScreenSample& sample)
{
    auto* own = new ItemSample(sample.container.scheduler().nowMs());
    QObject::connect(sample.window, &QObject::destroyed, [own] { delete own; });
    auto* ticker = new QTimer(sample.window);
    QObject::connect(ticker, &QTimer::timeout, ticker, [own] { own->scheduler.flush(); });
    ticker->start(2);
    return own;
}

ItemDetailPanel* showPanel(ItemSample* own, ScreenSample& sample, const VaultItem& item)
{
    own->container.notifier(vaultServiceProvider).create(item);
    rx::Container* container = &own->container;
    ItemDetailPanelOptions options;
    options.onEdit = [] {};
    options.onMore = [container, item](QWidget* anchor) { showItemActionsMenu(*container, item, anchor); };
    auto* panel = new ItemDetailPanel(own->container, item, options, sample.window);
    ItemActionsMenu::keepVaultListLoaded(own->container, panel);
    panel->setGeometry(sample.window->rect());
    panel->show();
    own->scheduler.flush();
    return panel;
}

void add(ScreenCatalog& catalog, const char* state, QSize size, std::function<void(ItemSample*, ScreenSample&)> build)
{
    catalog.add(ScreenState{QStringLiteral("item"), QString::fromLatin1(state), size,
                            [build](ScreenSample& sample) { build(start(sample), sample); }});
}

void openMenuOf(ItemSample* own, ItemDetailPanel* panel, VaultItem item)
{
    // Once laid out, so the menu finds its anchor on screen.
    QTimer::singleShot(30, panel, [own, panel, item] {
        showItemActionsMenu(own->container, item, panel->moreButton());
    });
}

} // namespace

void registerItemScreens(ScreenCatalog& catalog)
{
    const QSize desk(1100, 760);
    add(catalog, "actions-menu", desk, [](ItemSample* own, ScreenSample& sample) {
        const VaultItem item = itemScreensSampleLogin(own->scheduler.nowMs(), false, false);
        openMenuOf(own, showPanel(own, sample, item), item);
    });
    add(catalog, "actions-menu-trashed", desk, [](ItemSample* own, ScreenSample& sample) {
        const VaultItem item = itemScreensSampleLogin(own->scheduler.nowMs(), true, false);
        openMenuOf(own, showPanel(own, sample, item), item);
    });
    add(catalog, "history", desk, [](ItemSample* own, ScreenSample& sample) {
        const VaultItem item = itemScreensSampleLogin(own->scheduler.nowMs(), false, false);
        ItemDetailPanel* panel = showPanel(own, sample, item);
        runDetached(showItemHistoryDialog(panel, own->container, item), log::Logger(), QString());
    });
    // The phone layout holds the history in a bottom sheet, its versions in the dialog.
    const QSize phone(390, 844);
    add(catalog, "history-phone", phone, [](ItemSample* own, ScreenSample& sample) {
        const VaultItem item = itemScreensSampleLogin(own->scheduler.nowMs(), false, false);
        ItemDetailPanel* panel = showPanel(own, sample, item);
        runDetached(showItemHistoryDialog(panel, own->container, item), log::Logger(), QString());
    });
    add(catalog, "version-phone", phone, [](ItemSample* own, ScreenSample& sample) {
        const VaultItem item = itemScreensSampleLogin(own->scheduler.nowMs(), false, false);
        ItemDetailPanel* panel = showPanel(own, sample, item);
        auto* section = new ItemHistorySection(own->container, item, panel);
        section->hide();
        QTimer::singleShot(20, section, [section] {
            if (!section->entries().empty())
                section->showVersionDialog(section->entries().front());
        });
    });
    add(catalog, "version", desk, [](ItemSample* own, ScreenSample& sample) {
        const VaultItem item = itemScreensSampleLogin(own->scheduler.nowMs(), false, false);
        ItemDetailPanel* panel = showPanel(own, sample, item);
        auto* section = new ItemHistorySection(own->container, item, panel);
        section->hide();
        QTimer::singleShot(20, section, [section] {
            if (!section->entries().empty())
                section->showVersionDialog(section->entries().front());
        });
    });
    for (const bool filled : {true, false}) {
        add(catalog, filled ? "attachments" : "attachments-empty", QSize(760, 760),
            [filled](ItemSample* own, ScreenSample& sample) {
                ItemDetailPanel* panel = showPanel(own, sample, itemScreensSampleLogin(own->scheduler.nowMs(), false, filled));
                QTimer::singleShot(20, panel, [panel] {
                    QScrollBar* bar = panel->scrollArea()->verticalScrollBar();
                    bar->setValue(bar->maximum());
                });
            });
    }
    add(catalog, "not-found", desk, [](ItemSample* own, ScreenSample& sample) {
        auto* page = new ItemDetailPage(own->container, QStringLiteral("missing"), sample.window);
        page->setGeometry(sample.window->rect());
        page->show();
    });
    add(catalog, "page", desk, [](ItemSample* own, ScreenSample& sample) {
        own->container.notifier(vaultServiceProvider).create(itemScreensSampleLogin(own->scheduler.nowMs(), false, true));
        auto* page = new ItemDetailPage(own->container, QStringLiteral("github"), sample.window);
        page->setGeometry(sample.window->rect());
        page->show();
    });
}

} // namespace pelmora::ui
