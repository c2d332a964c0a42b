/*
 * Runs the list pane around one function: a watch scope calls rebuild() when the vault list, the
 * chosen slice or the selected id changes, and rebuild() recomputes the rows if the list or slice
 * differs or dirty_ is set. Search, sort and order changes store their value, set dirty_ and force
 * a rebuild. The selection lives in the container, not in the view, so clicks, keys and
 * autoSelect() write it there and the next rebuild paints it. Work that ends later, such as the
 * search pause, the deep search and the emptying of the trash, checks a QPointer before it touches
 * the panel.
 */
#include "vault_ui/vault/list/item_list_panel.h"

#include "design_system/components/motion.h"
#include "vault_ui/common/site_icons.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"
#include "vault_ui/utils/delete_confirm.h"
#include "vault_ui/utils/toasts.h"
#include "vault_ui/vault/list/ai_readable_hint.h"
#include "vault_ui/vault/list/damaged_items_note.h"
#include "vault_ui/vault/list/item_create_button.h"
#include "vault_ui/vault/list/item_list_delegate.h"
#include "vault_ui/vault/list/item_list_empty.h"
#include "vault_ui/vault/list/item_list_model.h"
#include "vault_ui/vault/list/item_quick_actions.h"
#include "vault_ui/vault/list/row_entrance.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/usage_stats_service.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/empty_state.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_menu.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/components/zavix_skeleton.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QApplication>

#include <algorithm>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace pelmora::ui {

ItemListPanel::ItemListPanel(rx::Container& container, std::function<void(const VaultItem&)> onSelect,
                             std::function<void()> onCreate, QWidget* parent)
    : ThemedWidget(parent), container_(container), onSelect_(std::move(onSelect)), onCreate_(std::move(onCreate))
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kSpace10, kSpace12, kSpace10, kSpace0);
    column->setSpacing(kSpace8);

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(kSpace6);
    controller_ = new ZavixTextController(QString(), this);
    search_ = new ZavixSearchBar(pick(l10n, QStringLiteral("Search passwords, sites, usernames…"),
                                      QStringLiteral("搜索密码、网站、用户名…")),
                                 controller_, [this](const QString& text) { onSearchChanged(text); }, this);
    searchRow->addWidget(search_, 1);
    create_ = new ItemCreateButton([this] {
        if (onCreate_)
            onCreate_();
    }, pick(l10n, QStringLiteral("New item"), QStringLiteral("创建新条目")), this);
    create_->setKeyboardReachable(true);
    searchRow->addWidget(create_);
    column->addLayout(searchRow);

    count_ = new ZavixLabel(QString(), ZavixTextStyles::caption(), ZavixColorRole::textTertiary, this);
    count_->setCursor(Qt::PointingHandCursor);
    // The label works as a button: eventFilter() opens the sort menu when the mouse is released on
    // it.
    count_->installEventFilter(this);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(count_, 1);
    ZavixButtonOptions emptyOptions;
    emptyOptions.variant = ZavixButtonVariant::ghost;
    emptyOptions.size = ZavixButtonSize::sm;
    emptyOptions.danger = true;
    emptyTrash_ = new ZavixButton(pick(l10n, QStringLiteral("Empty"), QStringLiteral("清空")), [this] { emptyTrash(); },
                                  emptyOptions, this);
    emptyTrash_->hide();
    countRow->addWidget(emptyTrash_);
    column->addLayout(countRow);

    aiHint_ = new AiReadableHint(this);
    aiHint_->hide();
    column->addWidget(aiHint_);

    damaged_ = new DamagedItemsNote(container_, this);
    column->addWidget(damaged_);

    stack_ = new QStackedWidget(this);
    model_ = new ItemListModel(this);
    view_ = new QListView(stack_);
    view_->setObjectName(QStringLiteral("itemList"));
    // Assistive tools announce the list by this name when it takes the focus.
    view_->setAccessibleName(pick(l10n, QStringLiteral("Items"), QStringLiteral("条目")));
    view_->setFrameShape(QFrame::NoFrame);
    followThemeScrollBars(view_);
    view_->setModel(model_);
    delegate_ = new ItemListDelegate(model_, this, view_);
    view_->setItemDelegate(delegate_);
    siteIcons_ = new ItemListSiteIcons(container_, this);
    delegate_->setSiteIcons(siteIcons_);
    entrance_ = new RowEntrance(view_->viewport(), this);
    delegate_->setEntrance(entrance_);
    centring_ = new QVariantAnimation(this);
    centring_->setDuration(kCentreScrollMs);
    centring_->setEasingCurve(QEasingCurve::OutCubic);
    connect(centring_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Setting the start and end values can make the animation report a value before it starts.
        // Such a value must not move the list, so anything reported outside a run is dropped.
        if (centring_->state() != QAbstractAnimation::Running)
            return;
        // If motion gets switched off during the scroll, the list jumps to the end position
        // instead of staying halfway.
        if (!motion::canPlay(view_)) {
            centring_->stop();
            view_->verticalScrollBar()->setValue(qRound(centring_->endValue().toReal()));
            return;
        }
        view_->verticalScrollBar()->setValue(qRound(v.toReal()));
    });
    // An icon that arrives changes how a row is painted, not which rows there are, so a repaint is
    // enough.
    connect(siteIcons_, &ItemListSiteIcons::arrived, this, [this] { view_->viewport()->update(); });
    // Qt's own selection stays off. The chosen row is the one whose id rebuild() hands to the
    // delegate, so there is no second selection to keep in step.
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setMouseTracking(true);
    view_->setUniformItemSizes(false);
    view_->setAutoFillBackground(false);
    view_->viewport()->setAutoFillBackground(false);
    view_->installEventFilter(this);
    // Both filters are needed: key presses come to the view, while mouse and wheel events come to
    // its viewport.
    view_->viewport()->installEventFilter(this);
    stack_->addWidget(view_);
    column->addWidget(stack_, 1);
    // A child of the viewport, so that visualRect(), which answers in viewport coordinates, can be
    // used as its geometry unchanged. It ignores the mouse so that clicks still reach the rows
    // beneath.
    rowAnchor_ = new QWidget(view_->viewport());
    rowAnchor_->setAttribute(Qt::WA_TransparentForMouseEvents);
    rowAnchor_->hide();

    // The page's Ctrl shortcuts also work while the field has the focus (the
    // field would otherwise take Ctrl+E and others as editing keys).
    if (search_->lineEdit())
        search_->lineEdit()->installEventFilter(this);

    const std::shared_ptr<SearchFocusNode>& node = container_.read(searchFocusNodeProvider);
    connect(node.get(), &SearchFocusNode::focusRequested, this, [this] { search_->focusEditor(); });
    // Held weakly, so that the search field's connection does not keep the focus node alive after
    // its owners have let it go.
    std::weak_ptr<SearchFocusNode> weakNode = node;
    connect(search_, &ZavixInput::focusChanged, this, [weakNode](bool focused) {
        if (auto n = weakNode.lock())
            n->setHasFocus(focused);
    });

    // Comes last, because the first rebuild already uses the model, the delegate, the stack and
    // the labels made above.
    scope_ = std::make_unique<rx::WatchScope>(container_, [this] { rebuild(); });
    scope_->rebuildNow();
}

ItemListPanel::~ItemListPanel()
{
    debounce_.cancel();
}

ZavixEmptyState* ItemListPanel::emptyState() const
{
    // The widget is kept after the list comes back, so a non-null empty_ does not mean it is on
    // screen; the stack's current page decides. loadingView() works the same way.
    return empty_ && stack_->currentWidget() == empty_ ? empty_.data() : nullptr;
}

QWidget* ItemListPanel::loadingView() const
{
    return loading_ && stack_->currentWidget() == loading_ ? loading_.data() : nullptr;
}

QString ItemListPanel::countLine() const
{
    return count_->text();
}

UsageScore ItemListPanel::usageScore() const
{
    std::shared_ptr<UsageStatsService> stats;
    try {
        stats = container_.read(usageStatsServiceProvider);
    } catch (...) {
        return {};  // no usage store in this instance: every score is 0
    }
    if (!stats)
        return {};
    // One "now" for the whole ranking.
    const qint64 now = container_.scheduler().nowMs();
    // Scores are worked out once, into a table that copies of the returned function share. A sort
    // then sees fixed numbers for its whole run, and an id without a record scores 0.0.
    auto scores = std::make_shared<QHash<QString, double>>();
    for (const auto& [id, record] : stats->records())
        scores->insert(id, UsageStatsService::decayedScore(record, now));
    return [scores](const QString& id) { return scores->value(id, 0.0); };
}

void ItemListPanel::recompute(const SidebarSelection& selection)
{
    const VaultService& service = container_.notifier(vaultServiceProvider);
    ListQuery q{selection, query_, deepHits_, chosenSort_, reversed_};
    const bool loaded = service.hasLoaded();
    // Before the whole list is in, the service may hold its first rows alone:
    // only those that are its top in this order show.
    VaultItemRows visible = loaded ? listQueryRows(service, q, usageScore())
                                   : firstRowsShown(service, q, listQueryRows(service, q, usageScore()));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(container_.scheduler().nowMs());
    // Counted before the rows are built, as both branches below move visible away.
    const qint64 count = qint64(visible.size());
    // Relevance order has no date or title groups to head, so ranked results go in as plain rows.
    // Other results are grouped by the sort mode in effect, with now as the reference for dates.
    if (isRelevanceRanked(query_, chosenSort_))
        model_->setRows(plainRows(std::move(visible)));
    else
        model_->setRows(groupedRows(l10n, std::move(visible), effectiveSortMode(chosenSort_, selection), now));
    delegate_->setQuery(query_);

    const QString label = sortLabel(l10n, effectiveSortMode(chosenSort_, selection));
    const QString sortText =
        pick(l10n, QStringLiteral(" · ") + label, QStringLiteral(",") + label + QStringLiteral("排序"));
    // The count waits for the whole list.
    count_->setText((loaded ? itemCountLabel(l10n, count) + sortText : label) + QStringLiteral(" ▾"));
}

const VaultItemRows& ItemListPanel::visibleItems() const
{
    return model_->items();
}

void ItemListPanel::rebuild()
{
    // Each watch() ties this function to a value, so a change in the list, the slice or the
    // selected id runs it again. hasLoaded() and damagedItems() are merely read, and so are looked
    // at afresh whenever a rebuild happens.
    const VaultItemList& list = scope_->watch(vaultServiceProvider);
    const bool loaded = container_.notifier(vaultServiceProvider).hasLoaded();
    damaged_->setItems(container_.notifier(vaultServiceProvider).damagedItems());
    const SidebarSelection selection = scope_->watch(sidebarSelectionProvider);
    selectedId_ = scope_->watch(selectedItemIdProvider);

    // A change of the selected id alone skips the recompute, which keeps moving through the list
    // cheap. Anything else that shapes the rows, such as the query, the sort mode, the order or
    // the deep hits, is not compared here and has to set dirty_.
    if (dirty_ || !list.isSameList(computedList_) || !computedSelection_ || !computedSelection_->sameAs(selection)) {
        recompute(selection);
        computedList_ = list;
        computedSelection_ = selection;
        dirty_ = false;
    }

    // Refers to the model's own rows, so it must be taken after recompute() and holds until the
    // next setRows().
    const VaultItemRows& visible = visibleItems();
    const QString key = selection.sectionKey();
    const bool selectedListed = selectedId_ && model_->rowOfId(*selectedId_) >= 0;
    // A new selection is due when the slice changed or the selected item is no longer listed.
    // Example: with A, B and C listed and B selected, a search that leaves A and C leads to
    // autoSelect(), which takes A, as B cannot be found even if it is remembered. When a search
    // leaves nothing, the selection stays as it is.
    if (key != lastSectionKey_ || (!visible.empty() && !selectedListed)) {
        const bool sliceChanged = key != lastSectionKey_;
        lastSectionKey_ = key;
        // Whoever chose the slice and the item together (a watchtower finding)
        // keeps that item, whatever the list remembered for the slice.
        if (sliceChanged && selectedListed && selectedId_ != shownSelectedId_)
            selectionMemory_.insert(key, *selectedId_);
        else
            autoSelect(selection);
    }
    // Stored after the check above, which needs the value from the rebuild before this one.
    shownSelectedId_ = selectedId_;

    delegate_->setSelectedId(selectedId_.value_or(QString()));
    view_->viewport()->update();
    emptyTrash_->setVisible(selection.section() == SidebarSection::trash && !visible.empty());
    aiHint_->setVisible(selection.section() == SidebarSection::aiReadable && !visible.empty());
    if (visible.empty() && !loaded) {
        // Nothing is known yet: an empty list is not an empty vault.
        showLoading();
    } else if (visible.empty()) {
        showEmptyState(selection, list);
    } else {
        if (stack_->currentWidget() != view_)
            stack_->setCurrentWidget(view_);
        // The list takes the focus only if no widget in this window has it. A rebuild during
        // typing thus leaves the caret in the search field.
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus->window() != window())
            if (isVisible())
                view_->setFocus(Qt::OtherFocusReason);
    }
}

void ItemListPanel::autoSelect(const SidebarSelection& selection)
{
    // The item last chosen in this slice comes first, if it is still listed, and otherwise the top
    // item. With nothing listed the target stays unset, which clears the selection.
    const QString remembered = selectionMemory_.value(selection.sectionKey());
    std::optional<QString> target;
    if (!remembered.isEmpty() && model_->rowOfId(remembered) >= 0)
        target = remembered;
    else if (!visibleItems().empty())
        target = visibleItems().front().id();
    // After the current frame, as the selection must not change during a rebuild.
    const QPointer<ItemListPanel> alive(this);
    rx::Container* container = &container_;
    container_.scheduler().post([this, alive, container, target] {
        if (!alive)
            return;
        // Recorded before the provider changes, so that a rebuild caused by the next line already
        // knows this choice as the list's own.
        shownSelectedId_ = target;
        container->set(selectedItemIdProvider, target);
    });
}

void ItemListPanel::showLoading()
{
    // Removes the sort label that recompute() writes while the list is still loading.
    count_->setText(QString());
    // Built on first need and then reused. The stretch below the tiles keeps them at the top at
    // their own height.
    if (!loading_) {
        loading_ = new QWidget(stack_);
        auto* rows = new QVBoxLayout(loading_);
        rows->setContentsMargins(kNoMargins);
        rows->setSpacing(kSpace0);
        for (int i = 0; i < kLoadingRows; ++i)
            rows->addWidget(new ZavixSkeletonListTile(loading_));
        rows->addStretch(1);
        stack_->addWidget(loading_);
    }
    stack_->setCurrentWidget(loading_);
}

void ItemListPanel::showEmptyState(const SidebarSelection& selection, const VaultItemList& all)
{
    // Whether a search is on is judged by the text in the field, not by query_, which lags behind
    // it until the debounce timer fires.
    const ListEmptyState state =
        listEmptyState(AppLocalizations::of(this), selection, !controller_->text().isEmpty(), all.isEmpty());
    // Title and subtitle together identify a state. Two states that differ only in icon or button
    // count as the same here, so a new state needs a text of its own to be shown.
    const QString key = state.title + QLatin1Char('\n') + state.subtitle.value_or(QString());
    if (empty_ && key == emptyKey_) {
        stack_->setCurrentWidget(empty_);
        return;  // the same state: no second entrance
    }
    emptyKey_ = key;
    if (empty_) {
        // removeWidget() takes the page out of the stack but does not delete it. Deletion waits
        // for the event loop, because the rebuild may have been set off from a click on this
        // page's own button.
        stack_->removeWidget(empty_);
        empty_->deleteLater();
    }
    ZavixButton* action = nullptr;
    if (state.offersFirstItem) {
        ZavixButtonOptions options;
        options.leadingIcon = ZavixIcons::plus;
        action = new ZavixButton(pick(this, QStringLiteral("Add your first item"), QStringLiteral("添加第一个项目")),
                                 [this] {
                                     if (onCreate_)
                                         onCreate_();
                                 },
                                 options);
    }
    empty_ = new ZavixEmptyState(state.icon, state.title, state.subtitle, action, stack_);
    stack_->addWidget(empty_);
    stack_->setCurrentWidget(empty_);
}

void ItemListPanel::chooseItem(const VaultItem& item)
{
    // Set ahead of the provider, as in autoSelect(), so that the choice counts as the list's own.
    shownSelectedId_ = item.id();
    container_.set(selectedItemIdProvider, std::optional<QString>(item.id()));
    // Remembered per slice, so that autoSelect() can find the item again when the user comes back
    // to this slice.
    selectionMemory_.insert(container_.read(sidebarSelectionProvider).sectionKey(), item.id());
    if (onSelect_)
        onSelect_(item);
}

// Steps through the items rather than the model's rows, so group headers are passed over without a
// special case.
void ItemListPanel::moveSelection(int delta)
{
    const VaultItemRows& visible = visibleItems();
    if (visible.empty())
        return;
    // The provider, not the last rebuild: a change may still wait for its rebuild.
    const std::optional<QString> selectedId = container_.read(selectedItemIdProvider);
    int target;
    auto it = selectedId ? std::find_if(visible.begin(), visible.end(),
                                        [&](const VaultItem& i) { return i.id() == *selectedId; })
                         : visible.end();
    // With five items and none of them selected, Down takes index 0 and Up takes index 4. From
    // index 4, Down gives 5, which is clamped back to 4, and the check for an unchanged id then
    // ends the call.
    if (it == visible.end())
        target = delta < 0 ? int(visible.size()) - 1 : 0;
    else
        target = std::clamp(int(it - visible.begin()) + delta, 0, int(visible.size()) - 1);
    // A copy, because setting the provider can lead to a rebuild that replaces the rows visible
    // refers to.
    const QString id = visible[size_t(target)].id();
    if (selectedId == id)
        return;
    // The selection callback is not called: an open editor stays open.
    shownSelectedId_ = id;
    container_.set(selectedItemIdProvider, std::optional<QString>(id));
    selectionMemory_.insert(container_.read(sidebarSelectionProvider).sectionKey(), id);
    ensureVisible(id);
}

void ItemListPanel::activateSelection()
{
    const std::optional<QString> selectedId = container_.read(selectedItemIdProvider);
    if (!selectedId)
        return;
    // The selected id may belong to an item the current search hides; then nothing matches and the
    // key does nothing.
    for (const VaultItem& item : visibleItems())
        if (item.id() == *selectedId) {
            if (onSelect_)
                onSelect_(item);
            // Leaving right after the callback also ends the walk over a list that the callback
            // may have changed.
            return;
        }
}

void ItemListPanel::ensureVisible(const QString& id)
{
    const int row = model_->rowOfId(id);
    if (row < 0)
        return;
    // Where the row stands centred, reached by a short eased scroll.
    QScrollBar* bar = view_->verticalScrollBar();
    const int from = bar->value();
    // A centring still under way is stopped first, or its next step would move the bar away from
    // the position measured below. The new scroll starts from where the old one had got to.
    centring_->stop();
    // The view itself works out the centred position: it jumps there, the bar's value is read, and
    // the bar is put back. For example, a jump from 300 to 520 is undone and then played as an
    // animation from 300 to 520. Near the ends of the list the bar's own limits are already
    // included in that value.
    view_->scrollTo(model_->index(row), QAbstractItemView::PositionAtCenter);
    const int to = bar->value();
    // Without motion the jump just made is left as the result.
    if (to == from || !motion::canPlay(view_))
        return;
    bar->setValue(from);
    centring_->setStartValue(qreal(from));
    centring_->setEndValue(qreal(to));
    centring_->start();
}

bool ItemListPanel::isCentring() const
{
    return centring_->state() == QAbstractAnimation::Running;
}

void ItemListPanel::emptyTrash()
{
    // What is listed now: a search in the trash narrows what goes.
    QStringList ids;
    // The ids are fixed before the question is asked, so the number in the dialog matches what
    // goes, and an item that reaches the trash meanwhile is left alone.
    for (const VaultItem& item : visibleItems())
        ids << item.id();
    if (ids.isEmpty())
        return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString n = QString::number(ids.size());
    QPointer<ItemListPanel> self(this);
    rx::Container* container = &container_;
    confirmDeleteForGood(
        this, pick(l10n, QStringLiteral("Empty"), QStringLiteral("清空")),
        pick(l10n, QStringLiteral("Empty trash?"), QStringLiteral("清空回收站?")),
        pick(l10n, QStringLiteral("This permanently deletes %1 item(s) in the trash. This cannot be undone.").arg(n),
             QStringLiteral("将永久删除回收站里的 %1 个项目,无法恢复。").arg(n)),
        [self, container, ids] {
            // The deletion depends on the container, not on the panel, so it still runs to its end
            // if the panel is closed. The container has to outlive it.
            runDetached(finishEmptyTrash(self, *container, ids), container->read(loggerProvider),
                        QStringLiteral("empty trash failed: "));
        });
}

// Static, with self and ids passed by value: the coroutine keeps its own copies across the wait,
// when the panel and the dialog's callback may be gone.
QCoro::Task<void> ItemListPanel::finishEmptyTrash(QPointer<ItemListPanel> self, rx::Container& container,
                                                  QStringList ids)
{
    VaultService& service = container.notifier(vaultServiceProvider);
    for (const QString& id : ids)
        service.permanentlyDelete(id);
    // Told only once the core has answered: a refused deletion is back in
    // the list after the service's reload.
    QCoro::Task<> idle = service.whenIdle();
    co_await idle;
    // Checked again after the wait. If the panel is gone or the vault has been locked meanwhile,
    // nothing is reported.
    if (!self || !container.read(isUnlockedProvider))
        co_return;
    int kept = 0;
    for (const QString& id : ids) {
        // An id the service still finds counts as not deleted. With five ids and two still found,
        // the message says 3 of 5 deleted and 2 not.
        if (container.notifier(vaultServiceProvider).get(id))
            ++kept;
    }
    const qsizetype n = ids.size();
    if (kept > 0) {
        showFailureToast(self, pick(self, QStringLiteral("Deleted %1 of %2 item(s); %3 could not be deleted"),
                                    QStringLiteral("已删除 %1/%2 个项目,%3 个未能删除"))
                                   .arg(n - kept)
                                   .arg(n)
                                   .arg(kept));
        co_return;
    }
    ToastOptions toast = toastOptionsFor(ToastKind::failure);  // the danger tone
    toast.icon = ZavixIcons::trash;
    ToastManager::show(self, pick(self, QStringLiteral("Permanently deleted %1 item(s)").arg(n),
                                  QStringLiteral("已永久删除 %1 个项目").arg(n)),
                       toast);
}

void ItemListPanel::setSortMode(SortMode mode)
{
    chosenSort_ = mode;
    // Needed because rebuild() compares just the list and the slice; without the flag a new sort
    // mode would not reach the rows. The same holds for setReversed().
    dirty_ = true;
    scope_->rebuildNow();
}

void ItemListPanel::setReversed(bool reversed)
{
    reversed_ = reversed;
    dirty_ = true;
    scope_->rebuildNow();
}

void ItemListPanel::search(const QString& text)
{
    controller_->setText(text);
    // Called directly, so the search does not depend on whether setText() reports a change. A
    // second report of the same text is harmless, as it just starts the pause afresh.
    onSearchChanged(text);
}

void ItemListPanel::onSearchChanged(const QString& text)
{
    // Each change restarts the pause. Four letters typed 100 ms apart lead to one search, 220 ms
    // after the last of them.
    debounce_.cancel();
    if (text.isEmpty()) {
        // Clearing restores the list at once.
        query_.clear();
        deepHits_.clear();
        dirty_ = true;
        scope_->rebuildNow();
        return;
    }
    // Deep hits belong to the text they were found for, so they go as soon as the text changes.
    // query_ keeps the older text until the timer fires.
    if (!deepHits_.isEmpty()) {
        deepHits_.clear();
        dirty_ = true;
        scope_->rebuildNow();
    }
    const QPointer<ItemListPanel> alive(this);
    debounce_ = container_.scheduler().singleShot(kDebounceMs, [this, alive] {
        if (!alive)
            return;
        // Results from query_ are shown first; the deep search starts after that and adds its hits
        // when they arrive.
        query_ = controller_->text();
        dirty_ = true;
        scope_->rebuildNow();
        runDeepSearch(controller_->text());
    });
}

void ItemListPanel::runDeepSearch(const QString& text)
{
    // A text of spaces alone starts no deep search. The trimmed form is also what the result is
    // checked against later.
    const QString q = text.trimmed();
    if (q.isEmpty())
        return;
    QPointer<ItemListPanel> self(this);
    QCoro::Task<QSet<QString>> search = container_.notifier(vaultServiceProvider).searchDeepIds(q);
    // The lambda captures nothing on purpose. Parameters are copied into the coroutine's frame,
    // while captures would stay in the lambda object, which is destroyed at the end of this
    // statement, before the search has answered.
    runDetached(
        [](QPointer<ItemListPanel> guard, QString asked, QCoro::Task<QSet<QString>> pending) -> QCoro::Task<void> {
            QSet<QString> hits = co_await std::move(pending);
            // A result for an older text is dropped.
            if (!guard || guard->controller_->text().trimmed() != asked)
                co_return;
            // Hits for "git" are still taken when the field holds "git " with a space, as both
            // sides are trimmed, but not when it holds "gith".
            guard->deepHits_ = std::move(hits);
            guard->dirty_ = true;
            guard->scope_->rebuildNow();
        }(self, q, std::move(search)),
        container_.read(loggerProvider), QStringLiteral("Item list: deep search failed: "));
}

void ItemListPanel::openSortMenu()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // If no mode was chosen by hand, the check mark goes to the one in effect for this slice.
    const SortMode effective = effectiveSortMode(chosenSort_, container_.read(sidebarSelectionProvider));
    QList<ZavixMenuItem> items;
    // The mode's name serves as the menu value and is turned back by sortModeFromName() below, so
    // a new mode needs to be known to both functions. "fwd" and "rev" are tested first and must
    // not be names of modes.
    for (SortMode m : {SortMode::title, SortMode::lastUsed, SortMode::updatedAt, SortMode::createdAt})
        items.append(ZavixMenuItem{sortModeName(m), sortLabel(l10n, m), std::nullopt, false});
    items.append(ZavixMenuItem{QStringLiteral("fwd"), pick(l10n, QStringLiteral("Normal order"), QStringLiteral("正序")),
                               std::nullopt, true});
    items.append(
        ZavixMenuItem{QStringLiteral("rev"), pick(l10n, QStringLiteral("Reversed"), QStringLiteral("倒序")), std::nullopt, false});
    ZavixMenuOptions options;
    options.minWidth = 150;
    options.checkedValues =
        QVariantList{sortModeName(effective), reversed_ ? QStringLiteral("rev") : QStringLiteral("fwd")};
    QPointer<ItemListPanel> self(this);
    // Given in window coordinates, so that the menu opens at the count label.
    const QRect anchor(count_->mapTo(window(), QPoint(0, 0)), count_->size());
    openZavixMenu(anchor, this, items, options, [self](ZavixMenuResult result) {
        if (!self || !result)
            return;
        const QString value = result->toString();
        if (value == QLatin1String("fwd"))
            self->setReversed(false);
        else if (value == QLatin1String("rev"))
            self->setReversed(true);
        else if (const std::optional<SortMode> mode = sortModeFromName(value))
            self->setSortMode(*mode);
    });
}

namespace {

// Modifiers must match exactly once the keypad flag is removed. Ctrl+Shift+C therefore counts,
// while plain Ctrl+C does not and stays the field's own copy key.
bool isPageShortcut(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier)
        return key->key() == Qt::Key_F || key->key() == Qt::Key_N || key->key() == Qt::Key_E ||
               key->key() == Qt::Key_L;
    return mods == (Qt::ControlModifier | Qt::ShiftModifier) && key->key() == Qt::Key_C;
}

} // namespace

bool ItemListPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (search_ && watched == search_->lineEdit() && event->type() == QEvent::ShortcutOverride &&
        isPageShortcut(static_cast<QKeyEvent*>(event))) {
        // Qt asks the focused widget with ShortcutOverride before it fires a shortcut, and
        // acceptance would turn the press into ordinary typing. Ignoring the event and returning
        // true keeps the field from being asked, so the page's shortcut runs.
        event->ignore();
        return true;
    }
    if (watched == count_ && event->type() == QEvent::MouseButtonRelease) {
        openSortMenu();
        return true;
    }
    if (view_ && watched == view_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is let through because the keypad's Enter carries it. With other
        // modifiers the key goes on to the view.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            switch (key->key()) {
            case Qt::Key_Down: moveSelection(+1); return true;
            case Qt::Key_Up: moveSelection(-1); return true;
            case Qt::Key_Return:
            case Qt::Key_Enter: activateSelection(); return true;
            default: break;
            }
        }
    }
    if (view_ && watched == view_->viewport()) {
        // A scroll by hand takes over from the centring.
        if (event->type() == QEvent::Wheel)
            centring_->stop();
        switch (event->type()) {
        case QEvent::MouseMove: {
            const QModelIndex index = view_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            // Headers and the space below the rows have no id and give an empty string, which
            // brings back the arrow cursor and clears the hover.
            const QString id = index.data(ItemListModel::ItemIdRole).toString();
            view_->viewport()->setCursor(id.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
            // Mouse moves come in quick succession, so the list is repainted only when the pointer
            // reaches a different item.
            if (id != delegate_->hoveredId()) {
                delegate_->setHoveredId(id);
                view_->viewport()->update();
            }
            break;
        }
        case QEvent::Leave:
            if (!delegate_->hoveredId().isEmpty()) {
                delegate_->setHoveredId(QString());
                view_->viewport()->update();
            }
            break;
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A tap chooses the row without moving the keyboard focus.
            if (mouse->button() == Qt::LeftButton) {
                // Outside the rows indexAt() gives an invalid index, whose row is -1.
                const int row = view_->indexAt(mouse->position().toPoint()).row();
                if (row >= 0 && !model_->isHeader(row))
                    chooseItem(model_->entry(row).item);
                // Consumed on headers and empty space too, so the view's own handling of a press
                // does not run.
                return true;
            }
            if (mouse->button() == Qt::RightButton) {
                const QModelIndex index = view_->indexAt(mouse->position().toPoint());
                if (index.isValid() && !model_->isHeader(index.row()))
                    openQuickActions(model_->entry(index.row()).item);
                return true;
            }
            break;
        }
        default: break;
        }
    }
    return ThemedWidget::eventFilter(watched, event);
}

void ItemListPanel::openQuickActions(const VaultItem& item)
{
    rx::Container* c = &container_;
    const QString id = item.id();
    // The edit action takes copies of the callback and the id and a pointer to the container, so
    // it needs neither the panel nor the item reference when it runs later.
    const std::function<void(const QString&)> onEdit = onEdit_;
    auto edit = [c, id, onEdit] {
        if (onEdit) {
            onEdit(id);
            return;
        }
        // The item is selected before it is marked as being edited, so the editor does not open
        // while another item is still selected.
        c->set(selectedItemIdProvider, std::optional<QString>(id));
        c->set(editingItemIdProvider, std::optional<QString>(id));
    };
    const int row = model_->rowOfId(id);
    // Moves the anchor onto the row for the menu to open at. If the item is no longer listed, the
    // anchor keeps its last place.
    if (row >= 0)
        rowAnchor_->setGeometry(view_->visualRect(model_->index(row)));
    runDetached(showItemQuickActions(this, container_, item, edit, QPointer<QWidget>(rowAnchor_)),
                container_.read(loggerProvider), QStringLiteral("List quick actions: "));
}

void ItemListPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), scheme().background);
    // A hairline along the right edge. At a width of 320 it covers 319.5 to 320, which needs
    // QRectF, as whole numbers cannot hold the half.
    p.fillRect(QRectF(width() - 0.5, 0, 0.5, height()), scheme().divider);
}

} // namespace pelmora::ui
