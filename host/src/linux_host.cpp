/*
 * Keeps the clipboard and idle handlers on the hub for this object's lifetime and passes window
 * and session events to one lifecycle object. The hub must outlive this object.
 */
#include "host/linux_host.h"

#include "host/session_lock_watcher.h"
#include "host/window_lifecycle_watcher.h"

#include <QGuiApplication>
#include <QPointer>

namespace pelmora::host {

LinuxHost::LinuxHost(channels::ChannelHub& hub)
    : hub_(&hub), clipboard_(QGuiApplication::clipboard()), idle_(SystemIdleHost::defaultSources())
{
    clipboard_.registerOn(hub);
    idle_.registerOn(hub);
}

LinuxHost::~LinuxHost()
{
    // The clipboard handler captured a bare pointer to this member, so it leaves the hub before
    // the member is destroyed.
    clipboard_.unregisterFrom(*hub_);
    idle_.unregisterFrom(*hub_);
}

void LinuxHost::watchMainWindow(QWidget* window, AppLifecycle& lifecycle)
{
    // Becomes null when the lifecycle object is destroyed, so a later report from either watcher
    // is dropped.
    QPointer<AppLifecycle> target(&lifecycle);
    windowWatcher_ = std::make_unique<WindowLifecycleWatcher>(window, [target](AppLifecycleState state) {
        if (target)
            target->setState(state);
    });
    windowWatcher_->watchApplicationQuit();
    sessionWatcher_ = std::make_unique<SessionLockWatcher>(QDBusConnection::sessionBus(), QDBusConnection::systemBus(),
                                                           [target] {
                                                               if (target)
                                                                   target->reportSessionLocked();
                                                           });
}

} // namespace pelmora::host
