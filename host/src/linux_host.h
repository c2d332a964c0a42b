#pragma once

#include "platform/channels/method_channel.h"
#include "host/secure_clipboard_host.h"
#include "app_core/services/app_lifecycle.h"
#include "host/system_idle_host.h"

#include <QWidget>

#include <memory>

namespace pelmora::host {

class SessionLockWatcher;
class WindowLifecycleWatcher;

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
    // application's quit and the session lock, and reports them to `lifecycle`.
    void watchMainWindow(QWidget* window, AppLifecycle& lifecycle);

private:
    channels::ChannelHub* hub_;
    SecureClipboardHost clipboard_;
    SystemIdleHost idle_;
    std::unique_ptr<WindowLifecycleWatcher> windowWatcher_;
    std::unique_ptr<SessionLockWatcher> sessionWatcher_;
};

} // namespace pelmora::host
