#pragma once

#include "app_core/services/host/app_lifecycle.h"
#include "host/launch_at_login_host.h"
#include "host/secure_clipboard_host.h"
#include "host/system_idle_host.h"
#include "platform/channels/method_channel.h"

#include <QWidget>

#include <memory>

namespace pelmora::host {

class DeeplinkHost;
class ForegroundAppHost;
class GlobalShortcutHost;
class QaPanelHost;
class SessionLockWatcher;
class WindowLifecycleWatcher;
class WindowModeHost;

// The host application on Linux: serves the host channels on the process's
// hub and reports the main window's lifecycle to its UI instance.
class LinuxHost {
public:
    explicit LinuxHost(channels::ChannelHub& hub);
    ~LinuxHost();
    LinuxHost(const LinuxHost&) = delete;
    LinuxHost& operator=(const LinuxHost&) = delete;

    channels::ChannelHub& hub() const { return *hub_; }

    // Follows the main window's activation, visibility and minimising, the
    // application's quit and the session lock, and reports them to `lifecycle`;
    // serves the window mode for it.
    void watchMainWindow(QWidget* window, AppLifecycle& lifecycle);

    // Serves the quick-access panel window `panel`; "openMain" brings up
    // `mainWindow`. The global shortcut shows the panel.
    void hostPanel(QWidget* panel, QWidget* mainWindow);
    QaPanelHost* panelHost() const { return panelHost_.get(); }
    // The "pelmora:" links for the main window.
    DeeplinkHost& deeplinks() const { return *deeplinks_; }

private:
    channels::ChannelHub* hub_;
    SecureClipboardHost clipboard_;
    SystemIdleHost idle_;
    LaunchAtLoginHost launchAtLogin_;
    std::unique_ptr<WindowModeHost> windowMode_;
    std::unique_ptr<QaPanelHost> panelHost_;
    std::unique_ptr<GlobalShortcutHost> shortcut_;
    std::unique_ptr<ForegroundAppHost> foreground_;
    std::unique_ptr<WindowLifecycleWatcher> windowWatcher_;
    std::unique_ptr<SessionLockWatcher> sessionWatcher_;
    std::unique_ptr<DeeplinkHost> deeplinks_;
};

} // namespace pelmora::host
