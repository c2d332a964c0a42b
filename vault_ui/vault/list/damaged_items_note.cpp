/*
 * Shows a warning with one row per damaged item and runs the deletion behind each row's button.
 * setItems() stores a new list and showItems() rebuilds the rows from it; a language change goes
 * through the same rebuild. A click passes through confirmDelete() to purge(), which calls the
 * vault service and reports a failure as a toast. Purging does not touch the stored list, so a row
 * goes only when setItems() brings a list without it.
 */
#include "vault_ui/vault/list/damaged_items_note.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/delete_confirm.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmora::ui {

DamagedItemsNote::DamagedItemsNote(rx::Container& container, QWidget* parent)
    : ListNote(ZavixIcons::alert, ZavixColorRole::danger, ZavixColorRole::dangerSoft, parent), container_(container)
{
    setObjectName(QStringLiteral("damagedItemsNote"));
    column()->setSpacing(kSpace4);
    headline_ = new ZavixLabel(QString(), ZavixTextStyles::small(), ZavixColorRole::textSecondary, this);
    headline_->setObjectName(QStringLiteral("damagedItemsText"));
    column()->addWidget(headline_);
    rows_ = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(kNoMargins);
    rowsLayout_->setSpacing(kSpace2);
    column()->addWidget(rows_);
    // Starts hidden to match the empty list: setItems() with no items would find nothing changed
    // and return before setting the visibility.
    hide();
}

void DamagedItemsNote::setItems(std::vector<DamagedVaultItem> items)
{
    // An equal list leaves the rows alone, so repeated updates don't replace a button the user is
    // about to press.
    if (items == items_)
        return;
    items_ = std::move(items);
    showItems();
}

void DamagedItemsNote::showItems()
{
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately.
    while (QLayoutItem* child = rowsLayout_->takeAt(0)) {
        if (QWidget* row = child->widget()) {
            // Hidden first because deleteLater() waits for the event loop; until then the old row
            // would still be drawn among the new ones.
            row->hide();
            row->deleteLater();
        }
        delete child;
    }
    // These pointers belong to the rows just scheduled for deletion and would soon dangle.
    buttons_.clear();
    setVisible(!items_.empty());
    if (items_.empty())
        return;
    // Remembered for changeEvent(), which rebuilds only when the language differs from this one.
    shownZh_ = AppLocalizations::of(this).isZh();
    const QString n = QString::number(items_.size());
    headline_->setText(
        pick(this,
             QStringLiteral("%1 item(s) cannot be read: the vault file is damaged there. Delete them to clear this note.")
                 .arg(n),
             QStringLiteral("有 %1 个项目已损坏,无法读取。删除后此提示消失。").arg(n)));
    // The headline counts all items but the rows stop at the limit: with 5 damaged items it says 5
    // and shows 3 rows.
    const int shown = std::min<int>(kMaxRows, int(items_.size()));
    for (int i = 0; i < shown; ++i) {
        // A copy, as the button's callback keeps it and items_ may be replaced before the click.
        const DamagedVaultItem item = items_[std::size_t(i)];
        auto* line = new QWidget(rows_);
        line->setObjectName(QStringLiteral("damagedItemRow"));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(kNoMargins);
        h->setSpacing(kSpace6);
        // The id is all that is left to tell one damaged item from another.
        auto* name = new ZavixLabel(pick(this, QStringLiteral("Item %1"), QStringLiteral("项目 %1"))
                                        .arg(item.id.left(8)),
                                    ZavixTextStyles::small().withWeight(600), ZavixColorRole::text, line);
        name->setObjectName(QStringLiteral("damagedItemName"));
        // The label shows just the first 8 characters of the id; the tooltip has it whole.
        name->setToolTip(item.id);
        h->addWidget(name, 1, Qt::AlignVCenter);
        ZavixButtonOptions options;
        // A quiet button in the danger colouring: the click only asks, and the deletion waits for
        // the confirmation.
        options.variant = ZavixButtonVariant::ghost;
        options.size = ZavixButtonSize::sm;
        options.danger = true;
        QPointer<DamagedItemsNote> self(this);
        auto* remove = new ZavixButton(pick(this, QStringLiteral("Delete"), QStringLiteral("删除")), [self, item] {
            if (self)
                self->confirmDelete(item);
        }, options, line);
        remove->setObjectName(QStringLiteral("damagedItemDelete"));
        buttons_.append(remove);
        h->addWidget(remove);
        rowsLayout_->addWidget(line);
    }
    updateGeometry();
}

void DamagedItemsNote::changeEvent(QEvent* event)
{
    ListNote::changeEvent(event);
    // The window's locale follows a language switch: the texts follow it here.
    if (event->type() == QEvent::LocaleChange && !items_.empty() && AppLocalizations::of(this).isZh() != shownZh_)
        showItems();
}

void DamagedItemsNote::confirmDelete(const DamagedVaultItem& item)
{
    // The dialog's callback takes this guarded pointer, the container and a copy of the item, so
    // it does not depend on the note or its rows still existing when the user confirms. The
    // container has to outlive the callback.
    QPointer<DamagedItemsNote> self(this);
    rx::Container* container = &container_;
    confirmDeleteForGood(
        this, pick(this, QStringLiteral("Delete"), QStringLiteral("删除")),
        pick(this, QStringLiteral("Delete damaged item?"), QStringLiteral("删除损坏的项目?")),
        pick(this,
             QStringLiteral("This damaged item cannot be read. Deleting it removes it from this vault for good; "
                            "restore a backup instead if you need what it held."),
             QStringLiteral("这个损坏的项目无法读取。删除后将从此保险库永久移除;如需其中的内容,请改为从备份恢复。")),
        [self, container, item] {
            runDetached(purge(self, *container, item), container->read(loggerProvider),
                        QStringLiteral("damaged item not deleted: "));
        });
}

// Static, with the note and item passed by value, so the coroutine's frame holds what it needs and
// a note destroyed during the wait leaves no stale `this`. The container is a plain reference and
// must last until the call ends.
QCoro::Task<void> DamagedItemsNote::purge(QPointer<DamagedItemsNote> self, rx::Container& container,
                                          DamagedVaultItem item)
{
    std::exception_ptr failure;
    try {
        QCoro::Task<> call = container.notifier(vaultServiceProvider).purgeDamagedItem(item);
        co_await std::move(call);
    } catch (...) {
        // Keeps the exception past the handler, so the toast can be built after it.
        failure = std::current_exception();
    }
    // The note may have been destroyed during the await, so it is tested again before it serves as
    // the toast's context; without it the deletion still ran, but a failure shows no toast.
    if (!self || !failure)
        co_return;
    showFailureToast(self, friendlyError(failure, pick(self, QStringLiteral("Delete"), QStringLiteral("删除")), self));
}

} // namespace pelmora::ui
