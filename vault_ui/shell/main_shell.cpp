#include "vault_ui/shell/main_shell.h"

#include "vault_ui/shell/desktop_sidebar.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/router/route_table.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/host/app_lifecycle.h"
#include "app_core/services/lock/lock_app.h"
#include "app_core/services/sync/auto_sync.h"
#include "design_system/components/overlay_host.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/clock/scheduler.h"
#include "vault_ui/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QShortcut>

namespace pelmora::ui {

MainShell::MainShell(QWidget* child, rx::Container& container, QWidget* parent)
    : ThemedWidget(parent), container_(container), child_(child)
{
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(kNoMargins);
    row_->setSpacing(kSpace0);
    row_->addWidget(child, 1);
    if (AppLifecycle* lifecycle = container_.read(appLifecycleProvider)) {
        connect(lifecycle, &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
            if (state == AppLifecycleState::resumed && syncStarted_)
                kickSync();
        });
    }
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), &MainShell::lockNow);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), &MainShell::focusSearch);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), &MainShell::newItem);
    if (container_.exists(appRouterProvider))
        connect(container_.read(appRouterProvider).get(), &AppRouter::locationChanged, this,
                [this] { followLocation(); });
    followLocation();
}

void MainShell::addShortcut(const QKeySequence& keys, void (MainShell::*action)())
{
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, action] {
        // The phone screens have no shortcuts; an open dialog keeps its keys.
        if (layoutModeOf(this) == LayoutMode::mobile || OverlayHost::of(this)->hasModalLayer())
            return;
        (this->*action)();
    });
    shortcuts_.push_back(shortcut);
}

void MainShell::followLocation()
{
    // The vault home binds these keys while it is shown.
    bool onHome = false;
    if (container_.exists(appRouterProvider))
        onHome = locationPath(container_.read(appRouterProvider)->location()) == QLatin1String("/");
    for (QShortcut* shortcut : shortcuts_)
        shortcut->setEnabled(!onHome);
}

void MainShell::lockNow()
{
    const QPointer<MainShell> self(this);
    const LockApp lockApp = container_.read(lockAppProvider);
    runDetached(
        [](QPointer<MainShell> guard, LockApp lockPath) -> QCoro::Task<void> {
            QCoro::Task<void> call = lockPath();
            co_await call;
            if (guard && guard->container_.exists(appRouterProvider))
                guard->container_.read(appRouterProvider)->go(QStringLiteral("/unlock"));
        }(self, lockApp),
        container_.read(loggerProvider), QStringLiteral("Shell: lock failed: "));
}

// The vault home below the shell, found by its class name: the vault's pages
// sit above the shell, which may not include them.
QObject* MainShell::vaultHome() const
{
    if (!child_)
        return nullptr;
    for (QWidget* w : child_->findChildren<QWidget*>()) {
        if (w->inherits("pelmora::ui::VaultHomePage"))
            return w;
    }
    return nullptr;
}

// Search and a new item belong to the vault home: it comes back first.
void MainShell::focusSearch()
{
    if (!container_.exists(appRouterProvider))
        return;
    container_.read(appRouterProvider)->go(QStringLiteral("/"));
    if (QObject* home = vaultHome())
        QMetaObject::invokeMethod(home, "focusSearch");
}

void MainShell::newItem()
{
    if (!container_.exists(appRouterProvider))
        return;
    container_.read(appRouterProvider)->go(QStringLiteral("/"));
    if (QObject* home = vaultHome())
        QMetaObject::invokeMethod(home, "newItem");
}

void MainShell::startSync()
{
    if (syncStarted_)
        return;
    syncStarted_ = true;
    // After the first frame: the run never competes with the first paint.
    const QPointer<MainShell> alive(this);
    container_.scheduler().post([this, alive] {
        if (!alive)
            return;
        kickSync();
        statusWatch_ = container_.listen(
            syncStatusProvider,
            [this](const rx::AsyncValue<SyncStatus>*, const rx::AsyncValue<SyncStatus>& next) {
                // While reloading the last known status stands.
                attachWatch(next.hasValue() ? std::optional<SyncStatus>(next.value()) : std::nullopt);
            },
            true);
    });
}

void MainShell::kickSync()
{
    runDetached(container_.read(autoSyncProvider)->runNowThrottled(), container_.read(loggerProvider),
                QStringLiteral("background sync failed: "));
}

void MainShell::attachWatch(const std::optional<SyncStatus>& status)
{
    if (!status) {
        container_.read(autoSyncProvider)->attachRemoteWatch(std::nullopt, std::nullopt);
        return;
    }
    container_.read(autoSyncProvider)->attachRemoteWatch(status->folder,
                                                         status->enabled ? status->provider : std::nullopt);
}

void MainShell::applyMode()
{
    // Built once the shell stands in its window, whose language the texts follow.
    if (!sidebar_) {
        if (!isVisible())
            return;
        sidebar_ = new DesktopSidebar(container_, this);
        sidebarZh_ = AppLocalizations::of(this).isZh();
        row_->insertWidget(0, sidebar_);
    }
    // Only the phone layout hides the sidebar. The page is then shown alone:
    // the phone screens bring their own tab bar, and a second one under them
    // would double it.
    sidebar_->setVisible(layoutModeOf(this) != LayoutMode::mobile);
}

void MainShell::followLanguage()
{
    if (!sidebar_ || AppLocalizations::of(this).isZh() == sidebarZh_)
        return;
    // Its rows and counters come from providers, so nothing a person chose is lost.
    DesktopSidebar* old = sidebar_;
    sidebar_ = nullptr;
    row_->removeWidget(old);
    old->hide();
    old->deleteLater();
    applyMode();
}

void MainShell::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    applyMode();
}

bool MainShell::event(QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        applyMode();
    if (event->type() == QEvent::Show)
        startSync();
    if (event->type() == QEvent::LocaleChange)
        followLanguage();
    return ThemedWidget::event(event);
}

} // namespace pelmora::ui
