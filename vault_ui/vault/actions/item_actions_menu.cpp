/*
 * Opens an item's menu, waits for the choice and carries out the action. Control runs from
 * showItemActionsMenu through open to run, which either hands over to a dialog or helper coroutine
 * or starts a vault write itself and lets tellOutcome report it. The coroutines hold the item by
 * value and the widgets by guarded pointers, since either may go away during a wait, but the
 * container by reference, so it must outlive them. For the writes reported by tellOutcome, the
 * failure sequence is read before the write begins.
 */
#include "vault_ui/vault/actions/item_actions_menu.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/share/share_item_dialog.h"
#include "vault_ui/utils/biometric_confirm.h"
#include "vault_ui/utils/display_labels.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/toasts.h"
#include "vault_ui/vault/actions/write_outcome.h"
#include "vault_ui/vault/item/item_history_section.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_menu.h"
#include "platform/async/failure_of.h"
#include "platform/rx/rx.h"

#include <QObject>
#include <QRect>
#include <QWidget>

namespace pelmora::ui {

namespace {

namespace a = item_action;

// Holds a subscription for as long as its parent lives.
class SubscriptionHolder : public QObject {
public:
    // Passing the parent to QObject makes it the owner: destroying it deletes this holder and with
    // it the subscription.
    SubscriptionHolder(rx::Subscription subscription, QObject* parent)
        : QObject(parent), subscription_(std::move(subscription))
    {
    }

private:
    rx::Subscription subscription_;
};

// Sets the selected item to none, for actions after which the item may no longer belong in the
// list being shown.
void clearSelection(rx::Container& container)
{
    container.set(selectedItemIdProvider, std::optional<QString>());
}

// Tells the outcome of an awaited write in `window`: the success text, or
// the failure as a danger toast with `contextWord`. Nothing when the window
// is gone or the app locked meanwhile (no toast names an item then).
QCoro::Task<void> tellOutcome(rx::Container& container, QPointer<QWidget> window, quint64 before, QString itemId,
                              VaultWriteOperation operation, QString success, QString contextWord)
{
    // The operation and item id go along with the earlier sequence value, so the lookup is told
    // which write it is asked about.
    QCoro::Task<std::optional<VaultMutationFailure>> settle =
        settledWriteFailure(container, before, itemId, operation);
    const std::optional<VaultMutationFailure> failure = co_await settle;
    // Both are tested after the wait, because the window may close or the app may lock while the
    // write settles.
    if (!window || !container.read(isUnlockedProvider))
        co_return;
    if (failure)
        showFailureToast(window, friendlyError(failure->error, contextWord, window));
    else
        showSuccessToast(window, success);
}

// Reads the full item, creates the copy from it and reports the outcome. The window is tested
// after the read, since the texts and the language come from it.
QCoro::Task<void> duplicateItem(rx::Container& container, VaultItem item, QPointer<QWidget> window)
{
    VaultService& vault = container.notifier(vaultServiceProvider);
    // The copy is made from the item read in full: the list row has no
    // username, password, addresses or fields.
    QCoro::Task<std::optional<VaultItem>> read = vault.fetchDetail(item.id());
    const std::optional<VaultItem> full = co_await read;
    if (!window)
        co_return;
    // An empty result means there is nothing complete to copy, so it ends here rather than create
    // an item from the partial list row.
    if (!full) {
        showFailureToast(window, pick(window, u"This item could not be read, so it was not duplicated",
                                   u"无法读取该条目,未能复制"));
        co_return;
    }
    const AppLocalizations& l10n = AppLocalizations::of(window);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(container.scheduler().nowMs(), Qt::UTC);
    // Read here and not taken over from run, because failures may have been shown while the item
    // was being fetched.
    const quint64 before = shownFailureSequence(container);
    container.notifier(vaultServiceProvider).create(duplicateOf(l10n, *full, now));
    QCoro::Task<void> tell = tellOutcome(container, window, before, item.id(), VaultWriteOperation::create,
                                         pick(window, u"Copied", u"已复制"), pick(window, u"Duplicate item", u"复制条目"));
    co_await tell;
}

// Deletes only after two gates, the confirmation dialog and then the biometric check. Each is
// awaited, and the window is tested again after each.
QCoro::Task<void> permanentlyDelete(rx::Container& container, VaultItem item, QPointer<QWidget> window)
{
    ConfirmDialog::Options options;
    options.cancelLabel = pick(window, u"Cancel", u"取消");
    options.dangerConfirm = true;
    options.tone = HintToneSeed::danger;
    options.icon = ZavixIcons::trash;
    const QString message = pick(window,
                                 QStringLiteral("\u201C%1\u201D will be permanently deleted and cannot be recovered. "
                                                "Continue?"),
                                 QStringLiteral("「%1」将被永久删除,无法恢复。继续吗?"))
                                .arg(item.title());
    // The title was put into the message before this call, so the dialog names the item as it was
    // when the menu action began.
    QCoro::Task<ConfirmAnswer> ask =
        ConfirmDialog::show(window, pick(window, u"Delete permanently", u"永久删除"), message,
                            pick(window, u"Delete permanently", u"永久删除"), options);
    const ConfirmAnswer answer = co_await ask;
    // Declining or dismissing the dialog ends quietly; only a refused biometric check gets a
    // toast.
    if (answer != ConfirmAnswer::confirmed || !window)
        co_return;
    // A check that fails with an error (rather than answering no) deletes
    // nothing and shows nothing: the error ends this task.
    QCoro::Task<bool> verify = requireBiometricConfirm(window, container, pick(window, u"Delete permanently", u"永久删除"));
    const bool verified = co_await verify;
    if (!window)
        co_return;
    if (!verified) {
        showFailureToast(window, pick(window, u"Authentication cancelled — action not performed",
                                   u"已取消身份验证 — 操作未执行"));
        co_return;
    }
    // Read after both waits, directly before the deletion, so that failures shown while the user
    // was deciding come before the mark.
    const quint64 before = shownFailureSequence(container);
    container.notifier(vaultServiceProvider).permanentlyDelete(item.id());
    // The selection is dropped as soon as the write is started, not when it has settled, so the
    // deleted item does not stay open in the meantime.
    clearSelection(container);
    QCoro::Task<void> tell =
        tellOutcome(container, window, before, item.id(), VaultWriteOperation::permanentlyDelete,
                    pick(window, u"Permanently deleted", u"已永久删除"), pick(window, u"Delete permanently", u"永久删除"));
    co_await tell;
}

// Offers the other vaults in a second menu and moves the item to the chosen one. It catches the
// failure of the move directly instead of going through tellOutcome.
QCoro::Task<void> moveToVault(rx::Container& container, VaultItem item, QPointer<QWidget> window, QRect anchorBox)
{
    // Waits for the list to finish loading, unlike entriesFor, which takes whatever is there at
    // that moment.
    QCoro::Task<QList<VaultListEntry>> listing = container.future(vaultListProvider);
    const QList<VaultListEntry> vaults = co_await listing;
    if (!window)
        co_return;
    QString source;
    // An item without a vault id counts as belonging to the current vault, and learning which one
    // that is can take another wait.
    if (item.vaultId()) {
        source = *item.vaultId();
    } else {
        QCoro::Task<QString> current = container.future(currentVaultIdProvider);
        source = co_await current;
        if (!window)
            co_return;
    }
    QList<ZavixMenuItem> targets;
    for (const VaultListEntry& v : vaults) {
        // The source vault is left out: with vaults A, B and C and an item in B, the menu shows A
        // and C.
        if (v.id != source)
            targets.append(ZavixMenuItem{v.id, v.name, ZavixIcons::shield, false});
    }
    // The list may have shrunk since the first menu was built; with no other vault left, no empty
    // menu opens.
    if (targets.isEmpty())
        co_return;
    ZavixMenuOptions options;
    options.minWidth = 220;
    // At the More button's place: the panel may have been rebuilt meanwhile.
    QCoro::Task<ZavixMenuResult> choose = showZavixMenu(anchorBox, window.data(), targets, options);
    const ZavixMenuResult chosen = co_await choose;
    if (!chosen || !window)
        co_return;
    const QString target = chosen->toString();
    // The menu returns only the vault's id, so the name for the toast is looked up in the list
    // read earlier.
    QString name;
    for (const VaultListEntry& v : vaults) {
        if (v.id == target)
            name = v.name;
    }
    // The failure comes back as a value, because a coroutine cannot use co_await inside a catch
    // block. The lambda may capture by reference since the call is awaited here, while these
    // locals still live.
    const std::exception_ptr failure = co_await async::failureOf(
        [&] { return container.notifier(vaultServiceProvider).moveItem(item.id(), target); });
    // A failed move keeps the selection, so the item stays open where it was.
    if (failure) {
        if (window)
            showFailureToast(window, friendlyError(failure, pick(window, u"Move item", u"移动条目"), window));
        co_return;
    }
    // Done even when the window is gone, since the move has already happened and the selection
    // lives in the container.
    clearSelection(container);
    if (!window)
        co_return;
    showSuccessToast(window, pick(window, QStringLiteral("Moved to \"%1\""), QStringLiteral("已移动到「%1」")).arg(name));
}

} // namespace

QList<ItemActionEntry> ItemActionsMenu::entriesFor(rx::Container& container, const QWidget* context,
                                                   const VaultItem& item)
{
    // Gathers the two facts the item itself does not carry. Until the vault list has loaded, the
    // count keeps its default of 0.
    ItemActionContext facts;
    facts.hasWatchtowerAlert = hasWatchtowerAlert(container.notifier(vaultServiceProvider), item);
    // Read as it is now: a list still loading offers no move.
    const rx::AsyncValue<QList<VaultListEntry>>& vaults = container.read(vaultListProvider);
    if (const QList<VaultListEntry>* loaded = vaults.valueOrNull())
        facts.loadedVaultCount = int(loaded->size());
    return itemActionEntries(AppLocalizations::of(context), item, facts);
}

QCoro::Task<void> ItemActionsMenu::open(rx::Container& container, VaultItem item, QPointer<QWidget> anchor)
{
    // A null or hidden button gives the menu no place to open.
    if (!anchor || !anchor->isVisible())
        co_return;
    QList<ZavixMenuItem> items;
    // The entry's value becomes the menu item's value and returns as the choice, which run
    // compares with the same constants.
    for (const ItemActionEntry& e : entriesFor(container, anchor, item))
        items.append(ZavixMenuItem{e.value, e.label, std::nullopt, false, e.destructive});
    ZavixMenuOptions options;
    options.minWidth = 200;
    QCoro::Task<ZavixMenuResult> choose = showZavixMenu(anchor.data(), items, options);
    const ZavixMenuResult chosen = co_await choose;
    // An empty result means the menu was dismissed. The button is tested again because it can
    // vanish while the menu is open.
    if (!chosen || !anchor)
        co_return;
    QCoro::Task<void> action = run(container, item, chosen->toString(), anchor);
    co_await action;
}

QCoro::Task<void> ItemActionsMenu::run(rx::Container& container, VaultItem item, QString value,
                                       QPointer<QWidget> anchor)
{
    // Needed before the button's window and position are read below.
    if (!anchor)
        co_return;
    // The panel is rebuilt whenever the list reloads: what follows the menu
    // is shown in the window, the pickers where the More button was.
    const QPointer<QWidget> window = anchor->window();
    // The button's rectangle in window coordinates, kept as plain numbers that stay usable after
    // the button is destroyed. A 32 by 32 button at (640, 80) in the window gives (640, 80, 32,
    // 32).
    const QRect anchorBox(anchor->mapTo(window.data(), QPoint(0, 0)), anchor->size());
    VaultService& vault = container.notifier(vaultServiceProvider);
    const QString id = item.id();
    // Taken before any branch starts its write. The duplicate and permanent delete branches read
    // their own later, because they wait first.
    const quint64 before = shownFailureSequence(container);
    // One branch runs for a known value; an unknown one does nothing. Each branch awaits its task,
    // so run finishes only when the action and its toast are done.
    if (value == a::history) {
        QCoro::Task<void> dialog = showItemHistoryDialog(window, container, item);
        co_await dialog;
    } else if (value == a::duplicate) {
        QCoro::Task<void> duplicate = duplicateItem(container, item, window);
        co_await duplicate;
    } else if (value == a::share) {
        QCoro::Task<void> share = ShareItemDialog::show(window, container, id, item.title());
        co_await share;
    } else if (value == a::move) {
        QCoro::Task<void> move = moveToVault(container, item, window, anchorBox);
        co_await move;
    } else if (value == a::permanentDelete) {
        QCoro::Task<void> remove = permanentlyDelete(container, item, window);
        co_await remove;
    } else if (value == a::aiToggle) {
        // Read once before the write, so that the write, the expected operation and both texts
        // agree. The same test chose the menu label.
        const bool marked = hasAiMarker(item);
        if (marked)
            vault.removeTag(id, QString(kAiReadableTag));
        else
            vault.addTag(id, QString(kAiReadableTag));
        QCoro::Task<void> tell = tellOutcome(
            container, window, before, id, marked ? VaultWriteOperation::removeTag : VaultWriteOperation::addTag,
            marked ? pick(window, u"AI can no longer read this item", u"已禁止 AI 读取此条目")
                   : pick(window, u"AI can now read this item", u"已允许 AI 读取此条目"),
            marked ? pick(window, u"Block AI access", u"禁止 AI 读取") : pick(window, u"Allow AI access", u"允许 AI 读取"));
        co_await tell;
    } else if (value == a::watchtowerIgnore) {
        // The new state is the opposite of the item as the menu saw it. This toggle and the AI one
        // leave the selection alone, so the detail stays open.
        const bool ignore = !item.watchtowerIgnored();
        vault.setWatchtowerIgnored(id, ignore);
        QCoro::Task<void> tell = tellOutcome(
            container, window, before, id, VaultWriteOperation::setWatchtowerIgnored,
            ignore ? pick(window, u"Ignored in Security Check", u"已从安全监测忽略")
                   : pick(window, u"Included in Security Check again", u"已重新纳入安全监测"),
            ignore ? pick(window, u"Ignore in Security Check", u"从安全监测忽略")
                   : pick(window, u"Include in Security Check", u"纳入安全监测"));
        co_await tell;
    } else if (value == a::archive) {
        // One branch serves both directions: an archived item gives false here, which unarchives
        // it and picks the "Unarchived" text.
        const bool archive = !item.isArchived();
        vault.setArchived(id, archive);
        clearSelection(container);
        QCoro::Task<void> tell =
            tellOutcome(container, window, before, id, VaultWriteOperation::setArchived,
                        archive ? pick(window, u"Archived", u"已归档") : pick(window, u"Unarchived", u"已取消归档"),
                        archive ? pick(window, u"Archive", u"归档") : pick(window, u"Unarchive", u"取消归档"));
        co_await tell;
    } else if (value == a::restore) {
        vault.restore(id);
        // Cleared for a restore too, since the item leaves the Trash.
        clearSelection(container);
        QCoro::Task<void> tell = tellOutcome(container, window, before, id, VaultWriteOperation::restore,
                                             pick(window, u"Restored from Trash", u"已从回收站还原"),
                                             pick(window, u"Restore from Trash", u"从回收站还原"));
        co_await tell;
    } else if (value == a::trash) {
        // Despite its name, deleteItem is the move to the Trash here; the final deletion is the
        // separate permanentDelete branch.
        vault.deleteItem(id);
        clearSelection(container);
        QCoro::Task<void> tell = tellOutcome(container, window, before, id, VaultWriteOperation::deleteItem,
                                             pick(window, u"Moved to Trash", u"已移到回收站"),
                                             pick(window, u"Move to Trash", u"移到回收站"));
        co_await tell;
    }
}

void ItemActionsMenu::keepVaultListLoaded(rx::Container& container, QObject* owner)
{
    // The callback is empty because only the act of listening matters. The holder is not stored
    // anywhere: the owner deletes it as its child, so a null owner would leave it without one.
    new SubscriptionHolder(
        container.listen(vaultListProvider, [](const rx::AsyncValue<QList<VaultListEntry>>*,
                                               const rx::AsyncValue<QList<VaultListEntry>>&) {}),
        owner);
}

void showItemActionsMenu(rx::Container& container, const VaultItem& item, QWidget* anchor)
{
    // The item and anchor are copied into the coroutine's parameters, so the caller's reference
    // may end after this call. The logger is there for errors that end the task, such as a failing
    // biometric check.
    runDetached(ItemActionsMenu::open(container, item, anchor), container.read(loggerProvider),
                QStringLiteral("Item actions: "));
}

} // namespace pelmora::ui
