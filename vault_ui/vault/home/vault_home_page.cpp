/*
 * Shows the item list beside a pane for reading and editing, or a separate phone home in a narrow
 * window, and carries out the page's keyboard shortcuts. The two sides meet in shared providers:
 * the page sets which item is being edited or which kind is being created, and the right pane
 * watches those values and swaps its view to match. Actions that would replace an open editor go
 * through afterEditorLeft(), which asks that editor first. The widgets are built only once the
 * page is visible, so their pointers are null until then. Work that waits runs in detached
 * coroutines that check the page still exists before using it.
 */
#include "vault_ui/vault/home/vault_home_page.h"

#include "app_core/services/common/app_routes.h"
#include "design_system/components/motion.h"
#include "vault_ui/common/layout_mode.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/shell/adaptive_scaffold.h"
#include "vault_ui/utils/sensitive_copy.h"
#include "vault_ui/utils/toasts.h"
#include "vault_ui/vault/detail/item_detail_panel.h"
#include "vault_ui/vault/edit/item_edit_page.h"
#include "vault_ui/vault/edit/smart_paste_picker.h"
#include "vault_ui/vault/home/new_item_menu.h"
#include "vault_ui/vault/home/no_selection_pane.h"
#include "vault_ui/vault/list/item_list_panel.h"
#include "vault_ui/vault/phone_layouts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/lock/lock_app.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/overlay_host.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pelmora::ui {

// ---- HomeRightPane

namespace {
constexpr int kPaneFadeMs = 160;
} // namespace

HomeRightPane::HomeRightPane(rx::Container& container, QWidget* parent) : ThemedWidget(parent), container_(container)
{
    // The scope has to exist before the first run, since rebuild() watches the providers through
    // scope_; hence the separate call that follows.
    scope_ = std::make_unique<rx::WatchScope>(container_, [this] { rebuild(); });
    scope_->rebuildNow();
}

HomeRightPane::~HomeRightPane() = default;

// Boils the three providers down to a key (the sort of view) and a target (whom it is for), and
// makes a new view only when that pair changes. With item A selected the pair is "detail" and A's
// id. Editing A turns it into "editor" and "edit:" plus the id, and clearing the edit brings the
// detail back, as the selection was never touched.
void HomeRightPane::rebuild()
{
    const std::optional<ItemKind> creating = scope_->watch(creatingNewItemKindProvider);
    const std::optional<QString> editing = scope_->watch(editingItemIdProvider);
    const std::optional<VaultItem> selected = scope_->watch(selectedItemProvider);

    QString key;
    QString target;
    // Creating wins over editing, and both win over the selection, so an edit id or a selection
    // that is still set does not show while a new item is being made.
    if (creating) {
        key = QStringLiteral("editor");
        target = QStringLiteral("new:") + itemKindName(*creating);
    } else if (editing) {
        key = QStringLiteral("editor");
        target = QStringLiteral("edit:") + *editing;
    } else if (!selected) {
        key = QStringLiteral("empty");
    } else {
        key = QStringLiteral("detail");
        // The detail pane follows its item's changes itself; another item
        // gets a fresh pane, so codes, unlocked passkeys and conflicts restart.
        target = selected->id();
    }
    // A provider can change while the pair stays the same, for instance when the selected item
    // gets new data. Returning here keeps the view, and with it whatever has been typed into an
    // open editor. On the first run current_ is null and a view must be made.
    if (key == key_ && target == target_ && current_)
        return;
    // Only a change between editor, detail and empty fades; another item or target swaps at once.
    const QPixmap before = key != key_ && current_ ? snapshotOf(current_) : QPixmap();
    key_ = key;
    target_ = target;

    // The editor and the detail are made anew for every target.
    QWidget* view = nullptr;
    // A new item passes its kind and no id. An edit passes the id, and login then only fills the
    // place of the kind.
    if (key == QLatin1String("editor"))
        view = new ItemEditPage(container_, creating ? std::nullopt : editing, creating.value_or(ItemKind::login), true,
                                this);
    else if (key == QLatin1String("empty"))
        view = new NoSelectionPane(container_, this);
    else
        view = new ItemDetailPane(container_, this);
    view->setObjectName(key);
    // The snapshot had to be taken before this call, because present() hides the old view.
    present(view);
    if (!before.isNull())
        crossFade(view, before, kPaneFadeMs, QEasingCurve::OutCubic, QEasingCurve::InCubic);
}

// Swaps the shown view. The old one is deleted later rather than at once, because the change that
// led here may have started in one of its own handlers.
void HomeRightPane::present(QWidget* view)
{
    if (current_) {
        current_->hide();
        current_->deleteLater();
    }
    current_ = view;
    // No layout manages the view, so it gets the pane's rectangle here and again in resizeEvent().
    view->setGeometry(rect());
    view->show();
}

void HomeRightPane::resizeEvent(QResizeEvent*)
{
    if (current_)
        current_->setGeometry(rect());
}

void HomeRightPane::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), scheme().background);
}

// ---- VaultHomePage

VaultHomePage::VaultHomePage(rx::Container& container, QWidget* parent) : ThemedWidget(parent), container_(container)
{
    // The router may not be registered; router_ then stays empty and navigate() does nothing.
    if (container_.exists(appRouterProvider))
        router_ = container_.read(appRouterProvider);

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kNoMargins);
    // Qt maps CTRL to the Command key on macOS, so these serve both conventions.
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), &VaultHomePage::focusSearch);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), &VaultHomePage::newItem);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), &VaultHomePage::editSelected);
    addShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), &VaultHomePage::copySelectedPassword);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), &VaultHomePage::lockNow);
}

// Runs once, from applyMode(). The list and the right pane come first because the scaffold is
// handed both of them.
void VaultHomePage::build()
{
    stack_ = new QStackedWidget(this);
    column_->addWidget(stack_);
    // Made inside the window, so their texts follow its language.
    list_ = new ItemListPanel(
        container_, [this](const VaultItem& item) { onItemChosen(item); }, [this] { openNewItem(); }, stack_);
    // A row's "Edit" replaces an open editor only once that one agreed.
    list_->setOnEdit([this](const QString& id) {
        // The item is selected as well as edited, so that its detail is what the right pane falls
        // back to when the edit ends.
        afterEditorLeft([this, id] {
            container_.set(selectedItemIdProvider, std::optional<QString>(id));
            container_.set(editingItemIdProvider, std::optional<QString>(id));
        });
    });
    right_ = new HomeRightPane(container_, stack_);
    scaffold_ = new AdaptiveScaffold(list_, right_, stack_);
    stack_->addWidget(scaffold_);
}

VaultHomePage::~VaultHomePage() = default;

void VaultHomePage::addShortcut(const QKeySequence& keys, void (VaultHomePage::*action)())
{
    // Window-wide while the page is shown: they work whatever holds the
    // focus, even nothing (right after onboarding).
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(true);
    // Until build() has run stack_ is null, and the keys do nothing.
    connect(shortcut, &QShortcut::activated, this, [this, action] {
        // The phone home has no shortcuts; an open dialog keeps its keys.
        if (stack_ && !showsPhoneHome() && !OverlayHost::of(this)->hasModalLayer())
            (this->*action)();
    });
}

// Needs both a phone-sized window and a registered phone home. Without the latter a narrow window
// keeps the scaffold, and the shortcuts stay active.
bool VaultHomePage::showsPhoneHome() const
{
    return layoutModeOf(this) == LayoutMode::mobile && phoneLayouts().home;
}

// Brings the stack in line with the window's width. It is called on each resize and show, so it
// must do no harm when nothing has changed: an existing phone home is kept while the window stays
// narrow.
void VaultHomePage::applyMode()
{
    // Built once the page stands in its window, whose language the texts follow.
    if (!stack_) {
        // A resize can arrive before the page is shown; the build then waits for the Show event.
        if (!isVisible())
            return;
        build();
    }
    // The phone home is made anew each time the window narrows into the phone
    // layout and goes when it widens; the list's selection is left alone.
    if (showsPhoneHome()) {
        if (!phoneHome_) {
            phoneHome_ = phoneLayouts().home(
                container_, [this] { startSmartPaste(false); }, stack_);
            stack_->addWidget(phoneHome_);
        }
        stack_->setCurrentWidget(phoneHome_);
        return;
    }
    // The scaffold becomes current before the phone home is taken out, so the stack does not have
    // to pick another page by itself.
    stack_->setCurrentWidget(scaffold_);
    if (phoneHome_) {
        // removeWidget() only takes the page out of the stack and does not delete it, hence the
        // explicit deletion.
        stack_->removeWidget(phoneHome_);
        phoneHome_->hide();
        phoneHome_->deleteLater();
        phoneHome_ = nullptr;
    }
}

void VaultHomePage::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    applyMode();
}

bool VaultHomePage::event(QEvent* event)
{
    if (event->type() == QEvent::Show) {
        applyMode();
        // A person arriving here starts by typing into the search field,
        // unless something in the page already holds the focus.
        QWidget* focused = window()->focusWidget();
        if (!focused || !isAncestorOf(focused))
            QMetaObject::invokeMethod(
                this,
                [self = QPointer<VaultHomePage>(this)] {
                    // The call is queued until the show has finished, and by then the page may be
                    // hidden, narrowed or covered by a dialog, so the conditions are tested at
                    // this point and not when queuing.
                    if (self && self->isVisible() && self->stack_ && !self->showsPhoneHome() &&
                        !OverlayHost::of(self)->hasModalLayer())
                        self->focusSearch();
                },
                Qt::QueuedConnection);
    }
    return ThemedWidget::event(event);
}

void VaultHomePage::navigate(const QString& location, bool push)
{
    if (const std::shared_ptr<AppRouter> router = router_.lock())
        push ? router->push(location) : router->go(location);
}

// Deals with what a choice in the list means for an open editor and for a narrow window; it does
// not set the selection itself. While A is being edited, choosing B asks the editor to close, and
// choosing A again leaves it open. An editor for a new item is asked whichever item is chosen.
void VaultHomePage::onItemChosen(const VaultItem& item)
{
    const std::optional<QString> editing = container_.read(editingItemIdProvider);
    const std::optional<ItemKind> creating = container_.read(creatingNewItemKindProvider);
    if ((editing && *editing != item.id()) || creating) {
        afterEditorLeft([this] {
            container_.set(editingItemIdProvider, std::nullopt);
            container_.set(creatingNewItemKindProvider, std::nullopt);
        });
    }
    // A window too narrow for the detail pane opens the item's own page.
    if (!showsPhoneHome() && scaffold_ && !scaffold_->showsDetail())
        navigate(AppRoutes::itemPath(item.id()), true);
}

// The menu is kept in newItemMenu_ so that newItem() can ignore its key while the menu is open.
// The pointer is cleared first thing in the callback, before the choice is looked at.
void VaultHomePage::openNewItem()
{
    // The layout is taken when the menu opens, as the choice will apply to it.
    const bool desktop = layoutModeOf(this) == LayoutMode::desktop;
    QPointer<VaultHomePage> self(this);
    newItemMenu_ = openNewItemMenu(this, [self, desktop](NewItemChoice choice) {
        if (!self)
            return;
        self->newItemMenu_ = nullptr;
        if (choice.smartPaste) {
            self->startSmartPaste(desktop);
            return;
        }
        // A choice with neither smart paste nor a kind changes nothing.
        if (!choice.kind)
            return;
        if (desktop) {
            // An open editor is asked first.
            const std::optional<ItemKind> kind = choice.kind;
            self->afterEditorLeft([self, kind] {
                if (self)
                    self->container_.set(creatingNewItemKindProvider, kind);
            });
        } else {
            // Every layout but desktop, tablets included, opens the new item on a page of its own.
            self->navigate(QStringLiteral("/item/new/") + itemKindName(*choice.kind), true);
        }
    });
}

void VaultHomePage::startSmartPaste(bool desktop)
{
    QPointer<VaultHomePage> self(this);
    // The lambda captures nothing and takes its values as parameters, because the closure is gone
    // once this statement ends while the coroutine may still be waiting. Parameters are moved into
    // the coroutine's frame and last as long as it does.
    runDetached(
        [](QPointer<VaultHomePage> page, std::shared_ptr<ClipboardAdapter> clipboard, bool onDesktop) -> QCoro::Task<void> {
            QCoro::Task<std::optional<QString>> reading = clipboard->getText();
            std::optional<QString> text = co_await reading;
            QList<SmartPastePrefill> groups = parseSmartPasteGroups(text.value_or(QString()));
            // Done before the check on the page, so the text is wiped even if the page has gone in
            // the meantime.
            if (text)
                wipeSmartPasteText(*text);
            if (!page)
                co_return;
            if (groups.isEmpty()) {
                showSuccessToast(page, pick(page, QStringLiteral("No recognizable account info in the clipboard"),
                                            QStringLiteral("剪贴板里没有可识别的账号信息")));
                co_return;
            }
            QCoro::Task<std::optional<SmartPastePrefill>> picking = pickSmartPasteGroup(page, groups);
            std::optional<SmartPastePrefill> picked = co_await picking;
            // The groups are wiped whatever the answer was, before the early return for a
            // cancelled choice or a vanished page.
            for (SmartPastePrefill& group : groups)
                group.wipe();
            if (!picked || !page)
                co_return;
            // The editor of the new login takes the group and clears it.
            const SmartPastePrefill prefill = *picked;
            picked->wipe();
            if (onDesktop) {
                page->afterEditorLeft([page, prefill] {
                    if (!page)
                        return;
                    // A fresh editor, also when a new login is already open.
                    page->container_.set(creatingNewItemKindProvider, std::nullopt);
                    // The prefill is set before the kind, because setting the kind is what makes
                    // the right pane build the editor that takes it.
                    page->container_.set(pendingSmartPastePrefillProvider, std::optional(prefill));
                    page->container_.set(creatingNewItemKindProvider, std::optional(ItemKind::login));
                });
            } else {
                // Here too the prefill comes first, as the page opened next is to find it.
                page->container_.set(pendingSmartPastePrefillProvider, std::optional(prefill));
                page->navigate(QStringLiteral("/item/new/") + itemKindName(ItemKind::login), true);
            }
        }(self, container_.read(clipboardAdapterProvider), desktop),
        container_.read(loggerProvider), QStringLiteral("Vault home: smart paste failed: "));
}

void VaultHomePage::focusSearch()
{
    container_.read(searchFocusNodeProvider)->requestFocus();
}

void VaultHomePage::newItem()
{
    // The key goes straight to a new login; the button's menu offers the other kinds.
    if (newItemMenu_)
        return;
    if (layoutModeOf(this) != LayoutMode::desktop) {
        navigate(QStringLiteral("/item/new/") + itemKindName(ItemKind::login), true);
        return;
    }
    QPointer<VaultHomePage> self(this);
    afterEditorLeft([self] {
        if (!self)
            return;
        // A fresh editor, also when a new login is already open.
        self->container_.set(creatingNewItemKindProvider, std::nullopt);
        // The target of a new login is the same each time, and HomeRightPane::rebuild() leaves a
        // matching view alone; hence the reset to nullopt just before.
        self->container_.set(creatingNewItemKindProvider, std::optional(ItemKind::login));
    });
}

// Without an editor `then` runs before this returns; with one it runs later, or not at all if the
// person stays. It is called only while the page exists, so a callback may capture a plain `this`,
// but it should copy any other values it needs.
void VaultHomePage::afterEditorLeft(std::function<void()> then)
{
    // An open editor is asked first; it may have changes to save or keep.
    auto* editor = right_ ? qobject_cast<ItemEditPage*>(right_->current()) : nullptr;
    // Also the way taken before build(), when right_ is still null.
    if (!editor) {
        then();
        return;
    }
    QPointer<VaultHomePage> self(this);
    runDetached(
        [](QPointer<VaultHomePage> page, QPointer<ItemEditPage> open, std::function<void()> next) -> QCoro::Task<void> {
            // QCoro tasks start running at once, so the editor found above is still there when it
            // is asked.
            QCoro::Task<bool> asking = open->confirmExit();
            const bool leave = co_await asking;
            if (leave && page)
                next();
        }(self, QPointer<ItemEditPage>(editor), std::move(then)),
        container_.read(loggerProvider), QStringLiteral("home: "));
}

void VaultHomePage::editSelected()
{
    const std::optional<VaultItem>& selected = container_.read(selectedItemProvider);
    if (!selected || selected->isTrashed())
        return;
    // The id is copied because the selection may have moved on by the time the editor has
    // answered.
    const QString id = selected->id();
    afterEditorLeft([this, id] { container_.set(editingItemIdProvider, std::optional<QString>(id)); });
}

// The password comes from the item's freshly fetched detail, not from the selected item held by
// the provider. A failed fetch goes to the log.
void VaultHomePage::copySelectedPassword()
{
    const std::optional<VaultItem> selected = container_.read(selectedItemProvider);
    if (!selected)
        return;
    QPointer<VaultHomePage> self(this);
    rx::Container* container = &container_;
    runDetached(
        [](QPointer<VaultHomePage> guard, rx::Container* c, QString id) -> QCoro::Task<void> {
            QCoro::Task<std::optional<VaultItem>> fetch = c->notifier(vaultServiceProvider).fetchDetail(id);
            const std::optional<VaultItem> full = co_await fetch;
            if (!guard)
                co_return;
            // An item that was not found, one without a password and one whose password is empty
            // all end in the same message.
            const QString password = full ? full->password().value_or(QString()) : QString();
            if (password.isEmpty()) {
                showSuccessToast(guard, pick(guard, QStringLiteral("This item has no password to copy"),
                                             QStringLiteral("当前条目没有可复制的密码")));
                co_return;
            }
            QCoro::Task<void> copy = copySensitiveWithToast(
                guard, *c, pick(guard, QStringLiteral("Password"), QStringLiteral("密码")), password, id);
            co_await copy;
        }(self, container, selected->id()),
        container_.read(loggerProvider), QStringLiteral("Vault home: copy failed: "));
}

// The lock runs to its end even if the page goes away meanwhile; only the move to the unlock
// screen needs the page. If locking throws, that move is skipped and the failure is logged.
void VaultHomePage::lockNow()
{
    QPointer<VaultHomePage> self(this);
    const LockApp lockApp = container_.read(lockAppProvider);
    runDetached(
        [](QPointer<VaultHomePage> guard, LockApp lockPath) -> QCoro::Task<void> {
            QCoro::Task<void> call = lockPath();
            co_await call;
            if (guard)
                guard->navigate(QStringLiteral("/unlock"), false);
        }(self, lockApp),
        container_.read(loggerProvider), QStringLiteral("Vault home: lock failed: "));
}

} // namespace pelmora::ui
