/*
 * Reads the user's idle time from GNOME's Mutter over D-Bus. A missing connection, an error reply
 * or a timeout becomes nullopt, so a caller can tell "unknown" from an idle time of 0.
 */
#include "host/idle_source.h"

#include <QCoro/QCoroDBusPendingReply>
#include <QDBusMessage>
#include <QDBusPendingReply>

namespace pelmora::host {

namespace {

class DBusIdleSource final : public IdleSource {
public:
    DBusIdleSource(QDBusConnection bus, int timeoutMs) : bus_(std::move(bus)), timeoutMs_(timeoutMs) {}

    QCoro::Task<std::optional<double>> idleSeconds() override
    {
        if (!bus_.isConnected())
            co_return std::nullopt;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
            QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
        QDBusPendingReply<quint64> reply = bus_.asyncCall(call, timeoutMs_);
        // Suspends this coroutine until the reply or the timeout, without blocking the thread; the
        // object must outlive nothing past this point, as no member is read again.
        co_await reply;
        if (reply.isError())
            co_return std::nullopt;
        // Mutter answers in milliseconds: 1500 becomes 1.5 seconds.
        co_return static_cast<double>(reply.value()) / 1000.0;
    }

private:
    QDBusConnection bus_;
    int timeoutMs_;
};

} // namespace

std::unique_ptr<IdleSource> makeDBusIdleSource(QDBusConnection bus, int timeoutMs)
{
    return std::make_unique<DBusIdleSource>(std::move(bus), timeoutMs);
}

} // namespace pelmora::host
