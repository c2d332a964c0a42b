#include "vault_ui/vault/item/item_detail_page.h"

#include "app_core/services/common/app_routes.h"
#include "vault_ui/common/layout_mode.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/vault/actions/item_actions_menu.h"
#include "vault_ui/vault/detail/item_detail_panel.h"
#include "vault_ui/vault/phone_layouts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/empty_state.h"
#include "design_system/components/zavix_button.h"
#include "platform/rx/rx.h"

#include <QMetaObject>
#include <QPainter>
#include <QPointer>

namespace pelmora::ui {

namespace {

std::shared_ptr<AppRouter> routerOf(rx::Container& container)
{
    if (!container.exists(appRouterProvider))
        return nullptr;
    return container.read(appRouterProvider);
}

} // namespace

ItemDetailPage::ItemDetailPage(rx::Container& container, QString itemId, QWidget* parent)
    : ThemedWidget(parent), container_(container), itemId_(std::move(itemId))
{
    scope_ = std::make_unique<rx::WatchScope>(container_, [this] { rebuild(); });
    scope_->rebuildNow();
}

ItemDetailPage::~ItemDetailPage() = default;

bool ItemDetailPage::showsFullItem() const
{
    return panel_ && full_ && panel_->readState() == DetailReadState::read;
}

void ItemDetailPage::rebuild()
{
    const VaultItemList& list = scope_->watch(vaultServiceProvider);
    // Every new list is read again: the item may have changed with it.
    if (list.items().empty() ? listSeen_ != nullptr : listSeen_ != &list.items()) {
        listSeen_ = list.items().empty() ? nullptr : &list.items();
        runDetached(read(++generation_), container_.read(loggerProvider), QStringLiteral("Item page: "));
    }
    const std::optional<VaultItem> summary = container_.notifier(vaultServiceProvider).get(itemId_);
    if (!summary) {
        if (notFound_ && current_ == notFound_)
            return;
        rx::Container* container = &container_;
        ZavixButton::Options o;
        o.variant = ZavixButtonVariant::secondary;
        o.size = ZavixButtonSize::md;
        auto* back = new ZavixButton(
            pick(this, u"Back", u"返回"),
            [container] {
                if (const std::shared_ptr<AppRouter> router = routerOf(*container))
                    router->pop();
            },
            o);
        notFound_ = new ZavixEmptyState(ZavixIcons::alert, pick(this, u"Item not found", u"条目不存在"),
                                        pick(this, u"It may have been deleted or moved to the Trash.",
                                          u"它可能被删除或已被移到回收站。"),
                                        back, this);
        panel_ = nullptr;
        present(notFound_);
        return;
    }
    DetailReadState state = DetailReadState::loading;
    VaultItem item = *summary;
    QString error;
    // The last read stays shown until the next one answers, as the home pane
    // keeps it (a write's optimistic row may be ahead of it for a moment): no
    // placeholders, and the panel takes the new read in place.
    if (full_ && full_->id() == itemId_) {
        state = DetailReadState::read;
        item = *full_;
    } else if (readFailed_ && !reading_) {
        state = DetailReadState::failed;
        error = pick(this, u"This item could not be read.", u"无法读取这个条目。");
    }
    // The phone layout shows the item in its own view, which keeps its
    // revealed password and code timer while the item changes.
    phoneLayout_ = layoutModeOf(this) == LayoutMode::mobile && phoneLayouts().itemView;
    if (phoneLayout_) {
        if (auto* view = qobject_cast<PhoneItemView*>(current_)) {
            if (!(view->item() == item))
                view->setItem(item);
            return;
        }
        notFound_ = nullptr;
        panel_ = nullptr;
        present(phoneLayouts().itemView(container_, item, this));
        return;
    }
    if (panel_ && current_ == panel_ && panel_->item() == item && panel_->readState() == state)
        return;
    ItemDetailPanelOptions options;
    options.showBack = true;
    options.readState = state;
    options.readError = error;
    rx::Container* container = &container_;
    const QString id = itemId_;
    options.onEdit = [container, id] {
        if (const std::shared_ptr<AppRouter> router = routerOf(*container))
            router->push(AppRoutes::editItemPath(id));
    };
    options.onBack = [container] {
        if (const std::shared_ptr<AppRouter> router = routerOf(*container))
            router->pop();
    };
    options.onMore = [container, item](QWidget* anchor) { showItemActionsMenu(*container, item, anchor); };
    // A change of the same item keeps the reader's place, revealed fields,
    // running codes and an unlocked passkey where the panel can take it.
    if (panel_ && current_ == panel_ && panel_->item().id() == item.id() && panel_->takeChange(item, options)) {
        emit rebuilt();
        return;
    }
    auto* next = new ItemDetailPanel(container_, item, std::move(options), this);
    ItemActionsMenu::keepVaultListLoaded(container_, next);
    notFound_ = nullptr;
    panel_ = next;
    present(next);
}

void ItemDetailPage::present(QWidget* next)
{
    next->setGeometry(rect());
    next->show();
    if (current_ && current_ != next) {
        current_->hide();
        current_->deleteLater();
    }
    current_ = next;
    emit rebuilt();
}

QCoro::Task<void> ItemDetailPage::read(int generation)
{
    const QPointer<ItemDetailPage> alive(this);
    reading_ = true;
    QCoro::Task<std::optional<VaultItem>> fetch = container_.notifier(vaultServiceProvider).fetchDetail(itemId_);
    std::optional<VaultItem> item = co_await fetch;
    if (!alive || generation != generation_)
        co_return;
    reading_ = false;
    readFailed_ = !item;
    full_ = std::move(item);
    // A read that answered at once is still inside the rebuild that started it.
    QMetaObject::invokeMethod(
        this, [this] { scope_->rebuildNow(); }, Qt::QueuedConnection);
}

void ItemDetailPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), scheme().background);
}

void ItemDetailPage::resizeEvent(QResizeEvent*)
{
    if (current_)
        current_->setGeometry(rect());
    if ((layoutModeOf(this) == LayoutMode::mobile && phoneLayouts().itemView) != phoneLayout_)
        scope_->rebuildNow();
}

} // namespace pelmora::ui
