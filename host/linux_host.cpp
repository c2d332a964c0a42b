/*
 * Builds the host services and keeps those that serve channels registered on the hub while they
 * live. The constructor sets up the ones that need no window; watchMainWindow and hostPanel add
 * those tied to a window. Either can be called again: the earlier channel host then leaves the hub
 * before its replacement takes over. The destructor still uses the hub, so the hub must outlive
 * this object.
 */
#include "host/linux_host.h"

#include "host/deeplink_host.h"

#include "host/foreground_app_host.h"
#include "host/global_shortcut.h"
#include "host/portal_global_shortcuts.h"
#include "host/qa_panel_host.h"
#include "host/session_lock_watcher.h"
#include "host/window_lifecycle_watcher.h"
#include "host/window_mode_host.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>

namespace pelmora::host {

// The application object must exist first, since the clipboard and the executable's path both come
// from it. That path is what the autostart entry will start.
LinuxHost::LinuxHost(channels::ChannelHub& hub)
    : hub_(&hub), clipboard_(QGuiApplication::clipboard()), idle_(SystemIdleHost::defaultSources()),
      launchAtLogin_(LaunchAtLoginHost::defaultEntryPath(), QCoreApplication::applicationFilePath())
{
    clipboard_.registerOn(hub);
    idle_.registerOn(hub);
    launchAtLogin_.registerOn(hub);
    deeplinks_ = std::make_unique<DeeplinkHost>(hub);
}

LinuxHost::~LinuxHost()
{
    clipboard_.unregisterFrom(*hub_);
    idle_.unregisterFrom(*hub_);
    launchAtLogin_.unregisterFrom(*hub_);
    // The window-bound hosts stay null until watchMainWindow or hostPanel has run.
    if (windowMode_)
        windowMode_->unregisterFrom(*hub_);
    if (panelHost_)
        panelHost_->unregisterFrom(*hub_);
    if (shortcut_)
        shortcut_->unregisterFrom(*hub_);
    if (foreground_)
        foreground_->unregisterFrom(*hub_);
}

void LinuxHost::watchMainWindow(QWidget* window, AppLifecycle& lifecycle)
{
    // The watchers can outlive the lifecycle object; the guarded pointer then turns their reports
    // into no-ops.
    QPointer<AppLifecycle> target(&lifecycle);
    windowWatcher_ = std::make_unique<WindowLifecycleWatcher>(window, [target](AppLifecycleState state) {
        if (target)
            target->setState(state);
    });
    windowWatcher_->watchApplicationQuit();
    if (windowMode_)
        windowMode_->unregisterFrom(*hub_);
    windowMode_ = std::make_unique<WindowModeHost>(window);
    windowMode_->registerOn(*hub_);
    sessionWatcher_ = std::make_unique<SessionLockWatcher>(QDBusConnection::sessionBus(), QDBusConnection::systemBus(),
                                                           [target] {
                                                               if (target)
                                                                   target->reportSessionLocked();
                                                           });
}

void LinuxHost::hostPanel(QWidget* panel, QWidget* mainWindow)
{
    if (panelHost_)
        panelHost_->unregisterFrom(*hub_);
    panelHost_ = std::make_unique<QaPanelHost>(*hub_, panel, mainWindow);
    panelHost_->registerOn(*hub_);

    if (shortcut_)
        shortcut_->unregisterFrom(*hub_);
    // Two callbacks below keep this raw pointer. It holds because shortcut_ and foreground_ are
    // declared after panelHost_, so they are destroyed before it, and because each call of this
    // method replaces all three.
    QaPanelHost* panelHost = panelHost_.get();
    // The application in front is read before the panel takes its place.
    const KeyGrabber::Pressed pressed = [panelHost] { panelHost->shortcutPressed(captureX11FrontmostApp()); };
    // On Wayland a root-window grab sees X clients only: the desktop's portal
    // is asked first, the grab stays the fallback.
    std::unique_ptr<PortalGlobalShortcuts> portal;
    // Portal and grabber get the same callback, so a press is handled alike whichever of them
    // reports it.
    if (isWaylandSession(QProcessEnvironment::systemEnvironment()))
        portal = std::make_unique<PortalGlobalShortcuts>(QDBusConnection::sessionBus(), pressed);
    shortcut_ = std::make_unique<GlobalShortcutHost>(makeX11KeyGrabber(), pressed, std::move(portal));
    shortcut_->registerOn(*hub_);

    if (foreground_)
        foreground_->unregisterFrom(*hub_);
    foreground_ = std::make_unique<ForegroundAppHost>(&captureX11FrontmostApp,
                                                      [panelHost] { return panelHost->shownOver(); });
    foreground_->registerOn(*hub_);
}

} // namespace pelmora::host
