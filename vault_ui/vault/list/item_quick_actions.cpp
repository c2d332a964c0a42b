/*
 * Shows an item's menu, waits for a choice and carries it out. Favourite and edit act at once on
 * what the caller passed in; the two copy entries first fetch the full item from the vault
 * service. The context widget can be deleted or hidden during the menu or the fetch, so it is held
 * in a QPointer and checked after both waits.
 */
#include "vault_ui/vault/list/item_quick_actions.h"

#include "vault_ui/common/adaptive_menu.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/sensitive_copy.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/icons/zavix_icons.h"
#include "platform/rx/rx.h"

namespace pelmora::ui {

// The container is a reference used after the waits, so it must outlive the task; item and onEdit
// are the coroutine's own copies.
QCoro::Task<void> showItemQuickActions(QWidget* context, rx::Container& container, VaultItem item,
                                       std::function<void()> onEdit, QPointer<QWidget> anchor)
{
    QPointer<QWidget> ctx(context);
    const QString copyUser = QStringLiteral("copyUser");
    const QString copyPass = QStringLiteral("copyPass");
    const QString fav = QStringLiteral("fav");
    const QString edit = QStringLiteral("edit");
    QList<AdaptiveMenuItem<QString>> items{
        {copyUser, pick(ctx, u"Copy username", u"复制用户名"), ZavixIcons::copy},
        {copyPass, pick(ctx, u"Copy password", u"复制密码"), ZavixIcons::password},
        {fav,
         item.favorite() ? pick(ctx, u"Remove from favorites", u"取消收藏")
                         : pick(ctx, u"Add to favorites", u"收藏"),
         ZavixIcons::favorite},
        {edit, pick(ctx, u"Edit", u"编辑"), ZavixIcons::edit},
    };
    AdaptiveMenuOptions options;
    options.anchor = anchor;
    options.sheetTitle = item.title();
    QCoro::Task<std::optional<QString>> choosing = showAdaptiveMenu<QString>(ctx, items, options);
    const std::optional<QString> chosen = co_await choosing;
    if (!chosen || !ctx || !ctx->isVisible())
        co_return;
    if (*chosen == fav) {
        container.notifier(vaultServiceProvider).toggleFavorite(item.id());
        co_return;
    }
    if (*chosen == edit) {
        if (onEdit)
            onEdit();
        co_return;
    }
    // Only the two copy ids are left here, so anything but copyPass means the username.
    const bool password = *chosen == copyPass;
    QCoro::Task<std::optional<VaultItem>> fetch = container.notifier(vaultServiceProvider).fetchDetail(item.id());
    const std::optional<VaultItem> full = co_await fetch;
    if (!ctx || !ctx->isVisible())
        co_return;
    // No fetched item, an unset field and an empty one all become an empty string and end in the
    // warning toast, so an empty value is not copied.
    const QString value = full ? (password ? full->password() : full->username()).value_or(QString()) : QString();
    if (value.isEmpty()) {
        showWarningToast(ctx, password ? pick(ctx, u"This item has no password", u"该条目没有密码")
                                       : pick(ctx, u"This item has no username", u"该条目没有用户名"));
        co_return;
    }
    QCoro::Task<void> copy = copySensitiveWithToast(
        ctx, container,
        password ? pick(ctx, u"Password", u"密码") : pick(ctx, u"Username", u"用户名"), value,
        item.id());
    co_await copy;
}

} // namespace pelmora::ui
