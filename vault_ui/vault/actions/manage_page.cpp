/*
 * Lists the archived or trashed items of the vault as cards and runs the writes that bring them
 * back or delete them. The constructor builds the widgets once, then a watch scope runs update(),
 * which filters and sorts the service's list, reuses rows and switches between the empty state and
 * the scroll area. A tap starts a coroutine that goes through runAction(); it writes to the vault
 * service, waits until the service is idle and then picks its toast. The coroutines own copies of
 * their items and check a QPointer after a wait, because the page or the row may be gone by then.
 */
#include "vault_ui/vault/actions/manage_page.h"

#include "vault_ui/common/kept_rows.h"
#include "vault_ui/common/settings_rows.h"
#include "vault_ui/common/tab_chain.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/utils/delete_confirm.h"
#include "vault_ui/utils/display_labels.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/toasts.h"
#include "vault_ui/vault/actions/write_outcome.h"
#include "vault_ui/vault/list/item_list_logic.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/empty_state.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_tooltip.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/rx/rx.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmora::ui {

namespace {

// One action of a row: an 18 px glyph with 12 of room around it.
class GlyphAction : public ZavixInteractive {
public:
    GlyphAction(ZavixIcons icon, ZavixColorRole role, QString label, std::function<void()> onTap, QWidget* parent)
        : ZavixInteractive({.pointerCursor = true, .takesFocus = true, .keyActivation = true}, parent), icon_(icon),
          role_(role), onTap_(std::move(onTap))
    {
        // The button shows only a glyph, so the label has to reach the user as accessible name and
        // as tooltip.
        setAccessibleName(label);
        setToolTip(label);
        new ZavixTooltip(this, [this] { return toolTip(); });
        // 12 + 18 + 12 = 42 px each way; the icon rectangle in paintEvent() relies on this size.
        setFixedSize(42, 42);
        refreshInteractive();
    }

protected:
    void activate() override
    {
        // Calling an empty std::function would throw, so a button without an action ignores the
        // tap.
        if (onTap_)
            onTap_();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Keyboard focus gets the same patch as the pointer. Inset by 4 on each side, it covers 34
        // of the 42 px.
        if (isHovered() || hasFocusRing()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), kRadiusSm, kRadiusSm);
            p.fillPath(shape, scheme().hover);
        }
        paintIcon(p, QRectF(12, 12, 18, 18), icon_, 18, scheme().role(role_));
    }

private:
    ZavixIcons icon_;
    ZavixColorRole role_;
    std::function<void()> onTap_;
};

} // namespace

// One listed item in its card: its kind's tile, title over subtitle, then
// restore (or unarchive) and, in the Trash, delete. The actions act on the item the row
// shows now.
class ManageRow : public ThemedWidget {
public:
    ManageRow(MobileManagePage* page, const VaultItem& item, QWidget* parent) : ThemedWidget(parent), item_(item)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kSpace14, kSpace8, kSpace8, kSpace8);
        row->setSpacing(kSpace12);
        row->addWidget(new CategoryIcon(categoryKeyOf(item.kind()), 30, 8, this), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(kSpace2);
        title_ = new ZavixLabel(item.title(), ZavixTextStyle{ZavixTextSize::body, 600, -0.1}, ZavixColorRole::text, this);
        title_->setMaxLines(1);
        texts->addWidget(title_);
        sub_ = new ZavixLabel(item.subtitle().value_or(QString()), ZavixTextStyle{ZavixTextSize::caption, 400},
                              ZavixColorRole::textTertiary, this);
        sub_->setMaxLines(1);
        // A layout gives a hidden label no room, so an item without a subtitle has no blank line
        // under its title.
        sub_->setVisible(!sub_->text().isEmpty());
        texts->addWidget(sub_);
        row->addLayout(texts, 1);
        const bool trash = page->mode() == ManageMode::trash;
        QPointer<MobileManagePage> owner(page);
        // The lambda reads item_ at the tap, not when the row is made, so it sees what setItem()
        // stored last. restore() takes the item by value, which lets the coroutine go on if the
        // row is removed while it waits.
        restore_ = new GlyphAction(
            ZavixIcons::refresh, ZavixColorRole::accent,
            trash ? pick(page, u"Restore from Trash", u"从回收站还原") : pick(page, u"Unarchive", u"取消归档"),
            [this, owner] {
                if (owner)
                    owner->runAction(owner->restore(item_));
            },
            this);
        row->addWidget(restore_, 0, Qt::AlignVCenter);
        // Outside the Trash delete_ stays null, and deleteAction() passes that null on to its
        // callers.
        if (trash) {
            delete_ = new GlyphAction(ZavixIcons::trash, ZavixColorRole::danger, pick(page, u"Delete permanently", u"永久删除"),
                                      [this, owner] {
                                          if (owner)
                                              owner->runAction(owner->permanentDelete(item_));
                                      },
                                      this);
            row->addWidget(delete_, 0, Qt::AlignVCenter);
        }
    }
    const VaultItem& item() const { return item_; }
    // Brings an existing row to the state the constructor would give a new one. A further item
    // field shown in the constructor must be set here too, or kept rows would go on showing its
    // old value.
    void setItem(const VaultItem& item)
    {
        // The kind never changes: its tile stays.
        item_ = item;
        title_->setText(item_.title());
        sub_->setText(item_.subtitle().value_or(QString()));
        sub_->setVisible(!sub_->text().isEmpty());
    }
    QWidget* restoreAction() const { return restore_; }
    QWidget* deleteAction() const { return delete_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintOutlinedRoundedRect(p, QRectF(rect()), kRadiusLg, scheme().surface, scheme().border);
    }

private:
    // A copy of its own, since update() replaces the page's whole list while rows live on.
    VaultItem item_;
    ZavixLabel* title_ = nullptr;
    ZavixLabel* sub_ = nullptr;
    QWidget* restore_ = nullptr;
    QWidget* delete_ = nullptr;
};

std::vector<VaultItem> manageItems(const std::vector<VaultItem>& items, ManageMode mode)
{
    std::vector<VaultItem> out;
    for (const VaultItem& i : items) {
        if (mode == ManageMode::trash ? i.isTrashed() : (i.isArchived() && !i.isTrashed()))
            out.push_back(i);
    }
    // Items with equal times keep the order the service gave them, so they don't swap places
    // between updates: times 5, 9, 5 become 9, first 5, second 5. The comparison must stay strict,
    // as the sort requires.
    std::stable_sort(out.begin(), out.end(),
                     [](const VaultItem& a, const VaultItem& b) { return a.updatedAt() > b.updatedAt(); });
    return out;
}

MobileManagePage::MobileManagePage(rx::Container& container, ManageMode mode, QWidget* parent)
    : ThemedWidget(parent), container_(container), mode_(mode)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kNoMargins);
    column_->setSpacing(kSpace0);
    // The callback is copied into the bar and the back keys, so it captures a pointer by value
    // rather than a reference to a local. It doesn't use the page itself.
    rx::Container* c = &container_;
    auto back = [c] {
        // Going back does nothing unless the router provider exists, holds a router and has a page
        // to pop.
        if (c->exists(appRouterProvider))
            if (const std::shared_ptr<AppRouter> router = c->read(appRouterProvider); router && router->canPop())
                router->pop();
    };
    bar_ = new SettingsSubPageBar(
        mode_ == ManageMode::trash ? pick(this, u"Trash", u"回收站") : pick(this, u"Archived", u"已归档"), back);
    column_->addWidget(bar_);
    addBackKeys(this, back);
    // The order matters: update() fills widgets made by build() and reads the list through scope_,
    // so the first run waits until both are in place.
    build();
    scope_ = std::make_unique<rx::WatchScope>(container_, [this] { update(); });
    scope_->rebuildNow();
}

// Defined here because the header only declares WatchScope, and the unique_ptr needs the complete
// type to delete it.
MobileManagePage::~MobileManagePage() = default;

const QStringList& MobileManagePage::shownIds() const
{
    return shownIds_;
}

ZavixButton* MobileManagePage::emptyButton() const
{
    // isHidden() tells whether the button itself was hidden, while isVisible() would also be false
    // as long as the page isn't on screen. For the archived list empty_ is null.
    return empty_ && !empty_->isHidden() ? empty_ : nullptr;
}

ZavixEmptyState* MobileManagePage::emptyState() const
{
    return rows_.isEmpty() ? emptyState_ : nullptr;
}

QWidget* MobileManagePage::restoreAction(int row) const
{
    // An index outside the rows, a negative one included, gives null instead of reaching into the
    // list.
    return row >= 0 && row < rows_.size() ? rows_[row]->restoreAction() : nullptr;
}

QWidget* MobileManagePage::deleteAction(int row) const
{
    return row >= 0 && row < rows_.size() ? rows_[row]->deleteAction() : nullptr;
}

void MobileManagePage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), scheme().background);
}

void MobileManagePage::runAction(QCoro::Task<void> task)
{
    // QCoro tasks start at once, so the coroutine has already run to its first wait when it
    // arrives here. What is left is to keep it going without a caller and to log what it throws.
    runDetached(std::move(task), container_.read(loggerProvider), QStringLiteral("Manage: "));
}

void MobileManagePage::build()
{
    body_ = new QWidget(this);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(kSpace20, kSpace12, kSpace20, kSpace20);
    col->setSpacing(kSpace8);
    if (mode_ == ManageMode::trash) {
        ZavixButton::Options o;
        o.variant = ZavixButtonVariant::ghost;
        o.size = ZavixButtonSize::sm;
        o.danger = true;
        // listed_ is copied at the click, so the question, the deletions and the final count work
        // on one list even if update() changes the page meanwhile. The button stays hidden until
        // update() finds items.
        empty_ = new ZavixButton(pick(this, u"Empty", u"清空"), [this] { runAction(emptyTrash(listed_)); }, o, body_);
        empty_->hide();
        col->addWidget(empty_, 0, Qt::AlignRight);
    }
    // The empty state, between stretches that hold it a third of the way down.
    emptyBox_ = new QWidget(body_);
    auto* emptyCol = new QVBoxLayout(emptyBox_);
    emptyCol->setContentsMargins(kNoMargins);
    emptyCol->setSpacing(kSpace8);
    emptyState_ = new ZavixEmptyState(mode_ == ManageMode::trash ? ZavixIcons::trash : ZavixIcons::folder,
                                      pick(this, u"Nothing here yet", u"这里还没有项目"), std::nullopt, nullptr, emptyBox_);
    // Stretches of 1 and 2 split the spare height: of 300 px, 100 go above and 200 below.
    emptyCol->addStretch(1);
    emptyCol->addWidget(emptyState_);
    emptyCol->addStretch(2);
    emptyBox_->hide();
    col->addWidget(emptyBox_, 1);

    scroll_ = new QScrollArea(body_);
    scroll_->setFrameShape(QFrame::NoFrame);
    followThemeScrollBars(scroll_);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the background that paintEvent() fills show through behind the cards.
    scroll_->viewport()->setAutoFillBackground(false);
    // Made without a parent, as setWidget() below hands it to the scroll area, which then owns it.
    auto* rows = new QWidget;
    rows->setAutoFillBackground(false);
    rowsColumn_ = new QVBoxLayout(rows);
    rowsColumn_->setContentsMargins(kNoMargins);
    rowsColumn_->setSpacing(kSpace8);
    // Spare height goes to this stretch rather than being shared out among the cards.
    rowsColumn_->addStretch(1);
    scroll_->setWidget(rows);
    scroll_->hide();
    col->addWidget(scroll_, 1);
    column_->addWidget(body_, 1);
}

void MobileManagePage::update()
{
    // Watching, unlike a plain read, ties the scope to the service, so the next change of the list
    // runs update() again.
    const VaultItemList& list = scope_->watch(vaultServiceProvider);
    listed_ = manageItems(list.items(), mode_);
    // Rows are kept by item: one still listed takes its newer fields and its
    // place in the order, so the focus on it and the list's scroll stay.
    rows_ = keepRowsByItem(rowsColumn_, rows_, listed_,
                           [this](const VaultItem& item) { return new ManageRow(this, item, scroll_->widget()); });
    shownIds_.clear();
    for (const VaultItem& item : listed_)
        shownIds_ << item.id();
    // Tab walks the rows in the order they show, new ones among them.
    QList<QWidget*> chain{empty_ ? static_cast<QWidget*>(empty_) : lastTabStopIn(bar_)};
    // Two rows in the Trash give Empty, restore 1, delete 1, restore 2, delete 2. For archived
    // items the chain starts at the bar's last tab stop and the delete entries are null.
    for (ManageRow* row : std::as_const(rows_))
        chain << row->restoreAction() << row->deleteAction();
    chainTabOrder(chain);
    if (empty_)
        empty_->setVisible(!listed_.empty());
    // The empty box and the scroll area have the same stretch in one column, so exactly one of
    // them may be visible.
    emptyBox_->setVisible(listed_.empty());
    scroll_->setVisible(!listed_.empty());
}

QCoro::Task<void> MobileManagePage::restore(VaultItem item)
{
    const QPointer<QWidget> self(this);
    VaultService& vault = container_.notifier(vaultServiceProvider);
    // Must be read before the write. If notice 4 is showing now, it is ignored later, while a
    // notice 5 for this item and operation counts as this write's failure.
    const quint64 before = shownFailureSequence(container_);
    const bool trash = mode_ == ManageMode::trash;
    if (trash)
        vault.restore(item.id());
    else
        vault.setArchived(item.id(), false);
    // The local reference lives in the coroutine's frame, so using the container later doesn't go
    // through the page.
    rx::Container& container = container_;
    // The operation must match the write chosen above: settledWriteFailure() drops a notice with
    // another operation, and a refused write would then be announced as a success.
    QCoro::Task<std::optional<VaultMutationFailure>> settle = settledWriteFailure(
        container, before, item.id(), trash ? VaultWriteOperation::restore : VaultWriteOperation::setArchived);
    const std::optional<VaultMutationFailure> failure = co_await settle;
    // The page is tested first, then the lock: without a page there is nowhere to show a toast,
    // and none appears once the vault is locked.
    if (!self || !container.read(isUnlockedProvider))
        co_return;
    if (failure)
        showFailureToast(self, friendlyError(failure->error,
                                             trash ? pick(self, u"Restore from Trash", u"从回收站还原")
                                                   : pick(self, u"Unarchive", u"取消归档"),
                                             self));
    else
        showSuccessToast(self, trash ? pick(self, u"Restored from Trash", u"已从回收站还原")
                                     : pick(self, u"Unarchived", u"已取消归档"));
}

QCoro::Task<void> MobileManagePage::permanentDelete(VaultItem item)
{
    const QPointer<MobileManagePage> self(this);
    QCoro::Task<bool> ask = askDeleteForGood(
        this, pick(this, u"Delete permanently", u"永久删除"), pick(this, u"Delete permanently?", u"永久删除?"),
        pick(this, QStringLiteral("\"%1\" will be permanently deleted and cannot be recovered."),
             QStringLiteral("「%1」将被永久删除,无法恢复。"))
            .arg(item.title()));
    const bool confirmed = co_await ask;
    // The list can change while the question is open. An item that has left it, restored for
    // instance, isn't deleted on a late yes.
    if (!confirmed || !self || !self->shownIds_.contains(item.id()))
        co_return;
    rx::Container& container = container_;
    // Noted after the answer, so a failure published while the question was open isn't taken for
    // this deletion's.
    const quint64 before = shownFailureSequence(container);
    container.notifier(vaultServiceProvider).permanentlyDelete(item.id());
    QCoro::Task<std::optional<VaultMutationFailure>> settle =
        settledWriteFailure(container, before, item.id(), VaultWriteOperation::permanentlyDelete);
    const std::optional<VaultMutationFailure> failure = co_await settle;
    if (!self || !container.read(isUnlockedProvider))
        co_return;
    if (failure) {
        showFailureToast(self, friendlyError(failure->error, pick(self, u"Delete permanently", u"永久删除"), self));
        co_return;
    }
    // The deletion succeeded, yet its toast takes the failure kind's options and only swaps the
    // icon.
    ToastOptions options = toastOptionsFor(ToastKind::failure);
    options.icon = ZavixIcons::trash;
    ToastManager::show(self, pick(self, u"Permanently deleted", u"已永久删除"), options);
}

QCoro::Task<void> MobileManagePage::emptyTrash(std::vector<VaultItem> listed)
{
    const QPointer<MobileManagePage> self(this);
    const int n = int(listed.size());
    QCoro::Task<bool> ask = askDeleteForGood(
        this, pick(this, u"Empty", u"清空"), pick(this, u"Empty trash?", u"清空回收站?"),
        pick(this, QStringLiteral("This permanently deletes %1 item(s) in the trash. This cannot be undone."),
             QStringLiteral("将永久删除回收站里的 %1 个项目,无法恢复。"))
            .arg(n));
    const bool confirmed = co_await ask;
    if (!confirmed || !self)
        co_return;
    rx::Container& container = container_;
    VaultService& vault = container.notifier(vaultServiceProvider);
    // The deletions are all handed over first, and a single wait then covers them.
    for (const VaultItem& item : listed)
        vault.permanentlyDelete(item.id());
    // Settled, a deletion the core refused has come back with the reload.
    QCoro::Task<> idle = vault.whenIdle();
    co_await idle;
    if (!self || !container.read(isUnlockedProvider))
        co_return;
    int kept = 0;
    // The failure provider holds one notice at a time, which can't count several refusals. Each
    // item is looked up again instead, and one still found was kept.
    for (const VaultItem& item : listed) {
        if (container.notifier(vaultServiceProvider).get(item.id()))
            ++kept;
    }
    ToastOptions options = toastOptionsFor(ToastKind::failure);
    options.icon = ZavixIcons::trash;
    if (kept == 0) {
        ToastManager::show(self, pick(self, QStringLiteral("Permanently deleted %1 item(s)"),
                                      QStringLiteral("已永久删除 %1 个项目"))
                                     .arg(n),
                           options);
        co_return;
    }
    // arg() fills the lowest marker first, so the order of the calls matters: 5 items with 2 kept
    // read as deleted 3 of 5, 2 could not be deleted.
    showFailureToast(self, pick(self, QStringLiteral("Deleted %1 of %2 item(s); %3 could not be deleted"),
                                QStringLiteral("已删除 %1/%2 个项目,%3 个未能删除"))
                               .arg(n - kept)
                               .arg(n)
                               .arg(kept));
}

} // namespace pelmora::ui
