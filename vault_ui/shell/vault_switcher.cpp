/*
 * Shows the current vault and its sync state in a sidebar header, and runs the menu that switches,
 * creates, renames and deletes vaults. The header watches providers and refreshes its label and
 * badge when they change. Clicks and keys start showMenu, which loads the vault list, turns it
 * into rows and hands the chosen row to one action coroutine. Actions on a single vault call the
 * vault service first, then invalidate the providers, which brings the header up to date. A
 * coroutine can outlast the widget, so each holds a QPointer and checks it before touching the UI.
 */
#include "vault_ui/shell/vault_switcher.h"

#include "vault_ui/common/adaptive_menu.h"
#include "vault_ui/common/sidebar_selection.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"
#include "vault_ui/utils/biometric_confirm.h"
#include "vault_ui/utils/display_labels.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/sync_status_badge.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_tooltip.h"
#include "design_system/icons/zavix_brand_square.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/failure_of.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

constexpr int kSwitcherHeight = 44;
constexpr qreal kSwitcherRadius = kRadiusMd;
constexpr int kNameLineGap = 1; // the vault's name to the line under it
// Joins a row's label and the marker for the shown scope, as in "Home  ·  Current".
const QString kCurrentSeparator = QStringLiteral("  ·  ");

// A quoted name: straight double quotes in English, corner brackets in Chinese.
QString quoted(bool zh, const QString& name)
{
    // Callers build both language variants before pick chooses one, so they pass a literal false
    // or true here instead of the current language.
    return pick(zh, QLatin1Char('"') + name + QLatin1Char('"'), QStringLiteral("「") + name + QStringLiteral("」"));
}

// The listed entry of an id, or one whose name is the id.
VaultListEntry entryOf(const QList<VaultListEntry>& vaults, const QString& id)
{
    for (const VaultListEntry& v : vaults)
        if (v.id == id)
            return v;
    // Callers can use the result without a check: for an unlisted id "v7" the dialogs quote "v7",
    // and the rename field starts with it.
    return {id, id};
}

// Lets clicks and hover fall through a child to the header, so the whole area acts as one button
// and underMouse() covers it.
void makeTransparent(QWidget* w)
{
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

// Builds the rows in a fixed order: all vaults, one row per vault in list order, then the actions.
// For vaults "Home" and "Work" with "Work" current and scopeAll false, the labels are All Vaults,
// Home, Work  ·  Current, New vault…, Rename current… and Delete current vault….
QList<SwitcherMenuEntry> switcherMenuEntries(bool zh, const QList<VaultListEntry>& vaults, const QString& currentId,
                                            bool scopeAll)
{
    using K = SwitcherChoice::Kind;
    const QString current = pick(zh, u"Current", u"当前");
    QList<SwitcherMenuEntry> out;
    QString all = pick(zh, u"All Vaults", u"全部保险库");
    // Under the all scope the marker goes on this row and on no vault row; otherwise the loop
    // below puts it on the row whose id is currentId.
    if (scopeAll)
        all += kCurrentSeparator + current;
    out.append({{K::selectAll, {}, {}}, all});
    for (const VaultListEntry& v : vaults) {
        // The default vault may have no name: it reads as the header shows it.
        VaultInfo unnamed;
        // Only vaultIdShort() is wanted from this object, so nothing but the id is filled in.
        unnamed.vaultId = v.id;
        QString label = v.name.trimmed().isEmpty()
                            ? pick(zh, u"Personal vault · ", u"个人保险库 · ") + unnamed.vaultIdShort()
                            : v.name;
        if (!scopeAll && v.id == currentId)
            label += kCurrentSeparator + current;
        // The choice carries the stored name, which may be blank; the fallback text and the marker
        // exist in the label alone.
        out.append({{K::switchTo, v.id, v.name}, label});
    }
    out.append({{K::create, {}, {}}, pick(zh, u"New vault…", u"新建保险库…")});
    out.append({{K::rename, {}, {}}, pick(zh, u"Rename current…", u"重命名当前…")});
    // With a single vault the delete row is left out. deleteVault checks the count again, because
    // it loads the list itself and can also be called directly.
    if (vaults.size() > 1)
        out.append({{K::remove, {}, {}}, pick(zh, u"Delete current vault…", u"删除当前保险库…")});
    return out;
}

// Builds the fixed parts once; what depends on the vault is filled in by rebuild. The container is
// kept by reference and must outlive the header and any action still running.
VaultSwitcher::VaultSwitcher(rx::Container& container, QWidget* parent)
    : ThemedWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("vaultSwitcher"));
    // Keyboard focus is what lets Enter, Space and Down reach keyPressEvent, and paintEvent shows
    // it as an accent border.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(kSwitcherHeight);
    setAccessibleDescription(pick(this, u"Vaults", u"保险库"));
    // The sync failure's reason, in the themed tooltip.
    new ZavixTooltip(this, [this] { return toolTip(); });

    auto* row = new QHBoxLayout(this);
    // Tight: the sync label must fit beside the brand square in the sidebar.
    row->setContentsMargins(kSpace6, kSpace6, kSpace8, kSpace6);
    row->setSpacing(kSpace6);
    auto* glyph = new ZavixIcon(ZavixIcons::shield, 14, QColor(Qt::white));
    auto* square = new ZavixBrandSquare(30, glyph, this);
    makeTransparent(square);
    row->addWidget(square, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(kNoMargins);
    column->setSpacing(kNameLineGap);
    label_ = new ZavixLabel(QString(), ZavixTextStyle{ZavixTextSize::body, 600}, ZavixColorRole::text, this);
    // The header has a fixed height, so a long vault name must not wrap onto a second line.
    label_->setMaxLines(1);
    label_->setObjectName(QStringLiteral("vaultSwitcherLabel"));
    makeTransparent(label_);
    column->addWidget(label_);
    // A permanent holder for the badge: rebuild can delete and recreate the badge inside it
    // without disturbing the column's order.
    badgeSlot_ = new QWidget(this);
    makeTransparent(badgeSlot_);
    auto* badgeRow = new QHBoxLayout(badgeSlot_);
    badgeRow->setContentsMargins(kNoMargins);
    column->addWidget(badgeSlot_);
    row->addLayout(column, 1);

    auto* chevron = new ZavixIcon(ZavixIcons::chevronDown, 14, std::nullopt, this);
    chevron->setObjectName(QStringLiteral("vaultSwitcherChevron"));
    makeTransparent(chevron);
    row->addWidget(chevron, 0, Qt::AlignVCenter);

    // Created last because rebuild writes to label_ and badgeSlot_. The first pass is a separate
    // call since rebuild reads through scope_, which must already be assigned by then.
    scope_ = std::make_unique<rx::WatchScope>(container_, [this] { rebuild(); });
    scope_->rebuildNow();
}

VaultSwitcher::~VaultSwitcher() = default;

QString VaultSwitcher::headerLabel() const
{
    return label_->text();
}

QSize VaultSwitcher::sizeHint() const
{
    // The width is only a preference for the layout; the height repeats the one fixed in the
    // constructor.
    return {168, kSwitcherHeight};
}

// Runs once from the constructor and again through the watch scope. The watches sit outside the
// branches, so each pass depends on the same providers whichever label is chosen.
void VaultSwitcher::rebuild()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool all = scope_->watch(vaultScopeAllProvider);
    const rx::AsyncValue<VaultInfo>& info = scope_->watch(vaultInfoProvider);
    const bool synced = watchVaultSyncOn(*scope_);
    // A reload keeps showing the previous value; an error without one reads as not loaded.
    QString label;
    // The all scope wins over any vault info. Otherwise a value is shown if it has no error, or if
    // it is being reloaded; a value with an error and no reload under way falls through to the
    // plain "Vault".
    if (all)
        label = pick(l10n, QStringLiteral("All Vaults"), QStringLiteral("全部保险库"));
    else if (info.hasValue() && !info.hasError())
        label = vaultDisplayLabel(l10n, info.value());
    else if (info.hasValue() && info.isLoading())
        label = vaultDisplayLabel(l10n, info.value());
    else
        label = pick(l10n, QStringLiteral("Vault"), QStringLiteral("保险库"));
    label_->setText(label);
    setAccessibleName(label);

    // A run that failed shows until one succeeds, whatever the status says.
    const std::optional<std::exception_ptr> failure = watchVaultSyncFailure(*scope_);
    // Sync being off outranks a recorded failure, so a header with sync off reads as local only
    // even if the last run failed.
    const SyncState state = !synced ? SyncState::localOnly : failure ? SyncState::failed : SyncState::synced;
    std::optional<QString> detail;
    if (state == SyncState::synced)
        detail = pick(l10n, QStringLiteral("just now"), QStringLiteral("刚刚"));
    // The failure is dereferenced only in the failed state, which line of choice above sets only
    // when a failure is present.
    const QString reason = state == SyncState::failed ? syncFailureText(*failure, this) : QString();
    // Holds everything the badge displays. A change of vault name alone leaves the key equal, so
    // the existing badge stays in place.
    const QString key = QString::number(int(state)) + detail.value_or(QString()) + reason;
    if (!badge_ || key != badgeKey_) {
        // On the first pass this is null and the delete does nothing. Later, deleting the widget
        // also takes it out of the slot's layout, so old badges don't pile up beside the new one.
        delete badge_;
        badge_ = new SyncStatusBadge(state, syncBadgeLabel(l10n, state), detail, badgeSlot_);
        badge_->setObjectName(QStringLiteral("syncBadge"));
        badge_->setAccessibleDescription(reason);
        badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The badge takes no pointer: the reason shows over the whole header.
        setToolTip(reason);
        // Under the title's left edge, not centred below it.
        static_cast<QBoxLayout*>(badgeSlot_->layout())->addWidget(badge_, 0, Qt::AlignLeft | Qt::AlignVCenter);
        // Stored only after the new badge is in place, so the next pass compares against what is
        // really shown.
        badgeKey_ = key;
    }
}

void VaultSwitcher::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZavixColorScheme& s = scheme();
    // Hover changes the fill and focus changes the border, so both can show at once.
    paintOutlinedRoundedRect(p, QRectF(rect()), kSwitcherRadius, underMouse() ? s.hover : s.surface,
                             hasFocus() ? s.accent : s.border);
}

void VaultSwitcher::mouseReleaseEvent(QMouseEvent* event)
{
    // Acts on release rather than press: dragging off the header before letting go cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openMenuDetached();
}

void VaultSwitcher::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Down:
        // Returns without calling the base class, so an opening key is used up here; other keys
        // take the default branch.
        openMenuDetached();
        return;
    default:
        ThemedWidget::keyPressEvent(event);
    }
}

void VaultSwitcher::enterEvent(QEnterEvent*)
{
    // paintEvent reads underMouse() and hasFocus() afresh, so this handler and the three after it
    // need only ask for a repaint.
    update();
}
void VaultSwitcher::leaveEvent(QEvent*)
{
    update();
}
void VaultSwitcher::focusInEvent(QFocusEvent*)
{
    update();
}
void VaultSwitcher::focusOutEvent(QFocusEvent*)
{
    update();
}

void VaultSwitcher::openMenuDetached()
{
    // An event handler cannot co_await, so the menu coroutine is handed to runDetached together
    // with the logger and a prefix.
    runDetached(showMenu(), container_.read(loggerProvider), QStringLiteral("Vault switcher: "));
}

// Loads the list and the current id, shows the menu, then awaits the action for the chosen row.
// The list and id are those from before the menu opened, and rename and deleteVault get that same
// id.
QCoro::Task<void> VaultSwitcher::showMenu()
{
    // Both are taken before the first suspension: after it the widget may be gone, and reading
    // container_ through this would then be invalid.
    QPointer<VaultSwitcher> self(this);
    rx::Container* c = &container_;
    QList<VaultListEntry> vaults;
    QString currentId;
    try {
        QCoro::Task<QList<VaultListEntry>> list = c->future(vaultListProvider);
        vaults = co_await list;
        QCoro::Task<QString> current = c->future(currentVaultIdProvider);
        currentId = co_await current;
    } catch (...) {
        co_return; // no menu, nothing shown
    }
    if (!self)
        co_return;
    // Read after the loads, so the marker follows the scope as it is when the menu opens.
    const bool scopeAll = c->read(vaultScopeAllProvider);
    const bool zh = AppLocalizations::of(self).isZh();
    QList<AdaptiveMenuItem<SwitcherChoice>> items;
    for (const SwitcherMenuEntry& e : switcherMenuEntries(zh, vaults, currentId, scopeAll)) {
        ZavixIcons icon = ZavixIcons::shield;
        switch (e.choice.kind) {
        case SwitcherChoice::Kind::selectAll: icon = ZavixIcons::all; break;
        case SwitcherChoice::Kind::switchTo: icon = ZavixIcons::shield; break;
        case SwitcherChoice::Kind::create: icon = ZavixIcons::plus; break;
        case SwitcherChoice::Kind::rename: icon = ZavixIcons::edit; break;
        case SwitcherChoice::Kind::remove: icon = ZavixIcons::trash; break;
        }
        items.append({e.choice, e.label, icon, false});
    }
    AdaptiveMenuOptions options;
    options.anchor = self.data();
    options.minWidth = 240;
    options.sheetTitle = pick(zh, u"Vaults", u"保险库");
    QCoro::Task<std::optional<SwitcherChoice>> menu = showAdaptiveMenu<SwitcherChoice>(self, items, options);
    const std::optional<SwitcherChoice> chosen = co_await menu;
    // No choice means the menu was dismissed. The header is checked again because it may have been
    // destroyed while the menu was open.
    if (!chosen || !self)
        co_return;
    switch (chosen->kind) {
    case SwitcherChoice::Kind::selectAll: {
        QCoro::Task<void> run = self->selectAll();
        co_await run;
        break;
    }
    case SwitcherChoice::Kind::switchTo: {
        // Picking the marked vault does nothing. Under the all scope the same pick does go on,
        // since it is how the user returns from all vaults to that one.
        if (!scopeAll && chosen->id == currentId)
            co_return;
        QCoro::Task<void> run = self->switchTo(chosen->id);
        co_await run;
        break;
    }
    case SwitcherChoice::Kind::create: {
        QCoro::Task<void> run = self->create();
        co_await run;
        break;
    }
    case SwitcherChoice::Kind::rename: {
        QCoro::Task<void> run = self->rename(currentId);
        co_await run;
        break;
    }
    case SwitcherChoice::Kind::remove: {
        QCoro::Task<void> run = self->deleteVault(currentId);
        co_await run;
        break;
    }
    }
}

// Widens the scope to all vaults without changing which vault is active, so rename and delete
// still act on the current one.
QCoro::Task<void> VaultSwitcher::selectAll()
{
    QPointer<VaultSwitcher> self(this);
    rx::Container* c = &container_;
    // The lambda borrows locals of this coroutine, which stay alive because it waits here until
    // the lambda ends. An exception inside comes back as a pointer, so the toast can be shown
    // outside the failed work.
    const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
        c->set(vaultScopeAllProvider, true);
        QCoro::Task<> scope = c->notifier(vaultServiceProvider).setListScope(true);
        co_await scope;
        // Reached only when the list scope call succeeded; a failure leaves the sidebar selection
        // as it was.
        c->set(sidebarSelectionProvider, SidebarSelection(SidebarSection::all));
    });
    if (failure && self)
        showFailureToast(self, friendlyError(failure, ErrorContext::vaultSwitch, self));
}

// Takes the id by value: the coroutine keeps its own copy across suspensions, whatever happens to
// the caller's string.
QCoro::Task<void> VaultSwitcher::switchTo(QString id)
{
    QPointer<VaultSwitcher> self(this);
    rx::Container* c = &container_;
    const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
        std::shared_ptr<VaultInfoService> info = c->read(vaultInfoServiceProvider);
        // The service switches before anything is saved. If it throws, the stored id, the scope
        // and the sidebar selection all keep their old values.
        QCoro::Task<void> select = info->setActiveVault(id);
        co_await select;
        std::shared_ptr<PreferencesService> prefs = c->read(preferencesServiceProvider);
        QCoro::Task<void> save = prefs->setActiveVaultId(id);
        co_await save;
        c->set(vaultScopeAllProvider, false);
        QCoro::Task<> scope = c->notifier(vaultServiceProvider).setListScope(false);
        co_await scope;
        c->set(sidebarSelectionProvider, SidebarSelection(SidebarSection::all));
        // Invalidated last, when the new vault is active and saved; a reload started earlier could
        // still pick up the old one.
        c->invalidate(vaultListProvider);
        c->invalidate(currentVaultIdProvider);
        c->invalidate(vaultInfoProvider);
        invalidateVaultSyncStatus(*c);
    });
    if (failure && self)
        showFailureToast(self, friendlyError(failure, ErrorContext::vaultSwitch, self));
}

// Asks for a name, creates the vault under a fresh id, saves that id as the active one and leaves
// the all scope. Nothing is created if the dialog is cancelled.
QCoro::Task<void> VaultSwitcher::create()
{
    QPointer<VaultSwitcher> self(this);
    rx::Container* c = &container_;
    QCoro::Task<std::optional<QString>> ask = askVaultName(this, VaultNameDialogKind::create, QString());
    const std::optional<QString> name = co_await ask;
    if (!name || !self)
        co_return;
    const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
        std::shared_ptr<VaultInfoService> info = c->read(vaultInfoServiceProvider);
        QCoro::Task<QString> newId = info->newVaultId();
        // The id is obtained before the vault exists because two later steps need the same one:
        // the creation and the saved preference.
        const QString id = co_await newId;
        QCoro::Task<VaultListEntry> made = info->createNamedVault(*name, id, QString());
        co_await made;
        std::shared_ptr<PreferencesService> prefs = c->read(preferencesServiceProvider);
        QCoro::Task<void> save = prefs->setActiveVaultId(id);
        co_await save;
        c->set(vaultScopeAllProvider, false);
        QCoro::Task<> scope = c->notifier(vaultServiceProvider).setListScope(false);
        co_await scope;
        c->invalidate(vaultListProvider);
        c->invalidate(currentVaultIdProvider);
        c->invalidate(vaultInfoProvider);
        // Only the toast depends on the header; the vault is created and the providers refreshed
        // without it. Being the last step, it cannot announce success after an earlier one threw.
        if (self) {
            const bool zh = AppLocalizations::of(self).isZh();
            showSuccessToast(self, pick(zh, QStringLiteral("Created ") + quoted(false, *name),
                                        QStringLiteral("已创建") + quoted(true, *name)));
        }
    });
    if (failure && self)
        showFailureToast(self, friendlyError(failure, ErrorContext::vaultCreate, self));
}

// Loads the list again to prefill the dialog with the stored name, then renames by id. A failed
// load ends quietly, before any dialog appears.
QCoro::Task<void> VaultSwitcher::rename(QString currentId)
{
    QPointer<VaultSwitcher> self(this);
    rx::Container* c = &container_;
    QList<VaultListEntry> vaults;
    try {
        QCoro::Task<QList<VaultListEntry>> list = c->future(vaultListProvider);
        vaults = co_await list;
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    const VaultListEntry current = entryOf(vaults, currentId);
    QCoro::Task<std::optional<QString>> ask = askVaultName(self, VaultNameDialogKind::rename, current.name);
    const std::optional<QString> answer = co_await ask;
    // A blank answer changes nothing, so a vault cannot lose its name this way.
    if (!answer || answer->trimmed().isEmpty() || !self)
        co_return;
    const QString name = answer->trimmed();
    const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
        std::shared_ptr<VaultInfoService> info = c->read(vaultInfoServiceProvider);
        QCoro::Task<void> call = info->renameVault(currentId, name);
        co_await call;
        // The vault keeps its id, so the current id provider needs no refresh, only the two that
        // carry names.
        c->invalidate(vaultListProvider);
        c->invalidate(vaultInfoProvider);
        if (self) {
            const bool zh = AppLocalizations::of(self).isZh();
            showSuccessToast(self, pick(zh, QStringLiteral("Renamed to ") + quoted(false, name),
                                        QStringLiteral("已重命名为") + quoted(true, name)));
        }
    });
    if (failure && self)
        showFailureToast(self, friendlyError(failure, ErrorContext::vaultRename, self));
}

// Collects everything it needs first: the list, the vault to fall back to, the item count, the
// user's answer and the identity check. Nothing is changed until all of these have passed, so
// leaving early at any point before that keeps the vault intact.
QCoro::Task<void> VaultSwitcher::deleteVault(QString currentId)
{
    QPointer<VaultSwitcher> self(this);
    rx::Container* c = &container_;
    std::shared_ptr<VaultInfoService> info = c->read(vaultInfoServiceProvider);
    QList<VaultListEntry> vaults;
    try {
        QCoro::Task<QList<VaultListEntry>> list = c->future(vaultListProvider);
        vaults = co_await list;
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    const bool zh = AppLocalizations::of(self).isZh();
    const VaultListEntry current = entryOf(vaults, currentId);
    if (vaults.size() <= 1) {
        showWarningToast(self, pick(zh, u"Cannot delete the only vault", u"不能删除唯一的保险库"));
        co_return;
    }
    // The first other vault in list order takes over as the active one and receives moved items.
    // With A, B, C listed, deleting A picks B, while deleting B or C picks A.
    VaultListEntry target;
    for (const VaultListEntry& v : vaults) {
        if (v.id != currentId) {
            target = v;
            break;
        }
    }
    int count = 0;
    try {
        QCoro::Task<int> counting = info->vaultItemCount(currentId);
        // The count decides which dialog appears, so if it cannot be read the deletion stops here
        // instead of asking without naming the items at stake.
        count = co_await counting;
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    const QString title = pick(zh, QStringLiteral("Delete vault ") + quoted(false, current.name) + QStringLiteral("?"),
                               QStringLiteral("删除保险库") + quoted(true, current.name) + QStringLiteral("?"));
    ConfirmDialog::Options options;
    options.cancelLabel = pick(zh, u"Cancel", u"取消");
    options.tone = HintToneSeed::danger;
    options.icon = ZavixIcons::trash;
    // Stays false unless the user picks Move & Delete; the empty vault's dialog never sets it.
    bool move = false;
    if (count != 0) {
        const QString message = pick(
            zh,
            QStringLiteral("It still contains %1 items. Move them to %2 before deleting, or delete everything — "
                           "deleted items cannot be recovered in the app.")
                .arg(count)
                .arg(quoted(false, target.name)),
            QStringLiteral("里面还有 %1 个项目。可以先把项目移入%2再删除;或连同项目一起删除 — 删除后无法在应用内恢复。")
                .arg(count)
                .arg(quoted(true, target.name)));
        options.secondaryLabel = pick(zh, u"Delete All", u"全部删除");
        options.secondaryDanger = true;
        QCoro::Task<ConfirmAnswer> ask =
            ConfirmDialog::show(self, pick(zh, u"Move & Delete", u"移入后删除"), message, title, options);
        const ConfirmAnswer answer = co_await ask;
        // The dialog has three outcomes: dismissed stops, confirmed moves the items first, and the
        // secondary button goes on with move still false, deleting the items with the vault.
        if (answer == ConfirmAnswer::dismissed || !self)
            co_return;
        move = answer == ConfirmAnswer::confirmed;
    } else {
        const QString message =
            pick(zh, QStringLiteral("You'll be switched to %1 after deletion.").arg(quoted(false, target.name)),
                 QStringLiteral("删除后将切换到%1。").arg(quoted(true, target.name)));
        // With nothing to move, the main button is itself the destructive one; in the dialog above
        // that is the secondary button.
        options.dangerConfirm = true;
        QCoro::Task<ConfirmAnswer> ask = ConfirmDialog::show(self, pick(zh, u"Delete", u"删除"), message, title, options);
        const ConfirmAnswer answer = co_await ask;
        if (answer != ConfirmAnswer::confirmed || !self)
            co_return;
    }
    bool verified = false;
    try {
        // Comes after the dialog, so a user who backs out is not asked to authenticate. The prompt
        // reuses the dialog's title, which names the vault.
        QCoro::Task<bool> confirm = requireBiometricConfirm(self, *c, title);
        verified = co_await confirm;
    } catch (...) {
        co_return;
    }
    // A refusal is reported, while an exception from the check ends without a message. Either way
    // nothing has been changed.
    if (!verified) {
        if (self)
            showWarningToast(
                self, pick(zh, u"Authentication cancelled — action not performed", u"已取消身份验证 — 操作未执行"));
        co_return;
    }
    // From here the work runs to its end even if the header is gone; self guards only the toasts.
    // The steps run in order and a throw skips the rest, so a failed move never reaches the
    // deletion.
    const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
        int moved = 0;
        if (move) {
            QCoro::Task<int> moving = info->moveAllItems(currentId, target.id);
            moved = co_await moving;
        }
        // The other vault becomes active, and is saved as such, before the old one is removed, so
        // neither the service nor the preference is left pointing at a deleted vault.
        QCoro::Task<void> select = info->setActiveVault(target.id);
        co_await select;
        std::shared_ptr<PreferencesService> prefs = c->read(preferencesServiceProvider);
        QCoro::Task<void> save = prefs->setActiveVaultId(target.id);
        co_await save;
        QCoro::Task<void> removing = info->deleteVault(currentId);
        co_await removing;
        // Applies the scope already in force instead of forcing a single vault as switchTo does: a
        // user viewing all vaults stays there after the deletion.
        QCoro::Task<> scope = c->notifier(vaultServiceProvider).setListScope(c->read(vaultScopeAllProvider));
        co_await scope;
        c->invalidate(vaultListProvider);
        c->invalidate(currentVaultIdProvider);
        c->invalidate(vaultInfoProvider);
        // Moving 3 items from "Work" to "Home" gives: Moved 3 items to "Home" and deleted "Work".
        // Both names go into one arg call, which fills %2 and %3 in a single pass, so a name
        // containing "%3" is not expanded again.
        if (self) {
            QString text;
            if (move)
                text = pick(zh,
                            QStringLiteral("Moved %1 items to %2 and deleted %3")
                                .arg(moved)
                                .arg(quoted(false, target.name), quoted(false, current.name)),
                            QStringLiteral("已把 %1 个项目移入%2并删除%3")
                                .arg(moved)
                                .arg(quoted(true, target.name), quoted(true, current.name)));
            else
                text = pick(zh, QStringLiteral("Deleted ") + quoted(false, current.name),
                            QStringLiteral("已删除") + quoted(true, current.name));
            showSuccessToast(self, text);
        }
    });
    if (failure && self)
        showFailureToast(self, friendlyError(failure, ErrorContext::vaultDelete, self));
}

} // namespace pelmora::ui
