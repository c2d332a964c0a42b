#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>

#include <memory>
#include <optional>

namespace pelmora::host {

// One way of learning how long the user has left the whole session alone.
class IdleSource {
public:
    virtual ~IdleSource() = default;
    // Seconds since the last input anywhere in the session; none when this
    // source cannot tell right now.
    virtual QCoro::Task<std::optional<double>> idleSeconds() = 0;
};

// The X screen-saver extension of the display Qt runs on. Null when Qt does
// not run on X11 or the server lacks the extension.
std::unique_ptr<IdleSource> makeXScreenSaverIdleSource();

// The session's idle monitor on D-Bus (org.gnome.Mutter.IdleMonitor).
std::unique_ptr<IdleSource> makeDBusIdleSource(QDBusConnection bus, int timeoutMs = 500);

} // namespace pelmora::host
