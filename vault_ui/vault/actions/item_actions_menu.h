#pragma once

#include "app_core/models/vault_item.h"
#include "vault_ui/vault/actions/item_action_rules.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class QObject;
class QWidget;

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

// The "More" menu of an item's detail: history, duplicate, share, AI access,
// move, the security-check toggle, archive and trash; restore and delete
// permanently for an item in the Trash. Every write is awaited, and its toast
// tells what the vault core did: a failed write gives a danger toast.
//
// `anchor` is the More button: without it on screen nothing opens. What
// follows the menu is shown in the button's window, the vault picker where
// the button was: the panel is built again whenever the list reloads.
class ItemActionsMenu {
public:
    // What the menu offers for the item now (the vault list as loaded now).
    static QList<ItemActionEntry> entriesFor(rx::Container& container, const QWidget* context, const VaultItem& item);

    // Opens the menu at the anchor and runs the chosen action.
    static QCoro::Task<void> open(rx::Container& container, VaultItem item, QPointer<QWidget> anchor);
    // The action of one menu value.
    static QCoro::Task<void> run(rx::Container& container, VaultItem item, QString value, QPointer<QWidget> anchor);

    // Keeps the vault list loaded while `owner` lives, so the menu can offer
    // "Move to vault…" as soon as it opens.
    static void keepVaultListLoaded(rx::Container& container, QObject* owner);
};

// Opens the menu without waiting for it (a button's press handler).
void showItemActionsMenu(rx::Container& container, const VaultItem& item, QWidget* anchor);

} // namespace pelmora::ui
