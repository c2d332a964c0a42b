/*
 * Runs one callback when the desktop signals a lock, from two independent sources: screen-saver
 * signals, subscribed at construction, and the login session's own signal, subscribed only once an
 * asynchronous lookup has given its path. A bus that is not connected is skipped, and one lock may
 * be reported more than once, so the callback must bear repeats.
 */
#include "host/session_lock_watcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

namespace pelmora::host {

SessionLockWatcher::SessionLockWatcher(QDBusConnection sessionBus, QDBusConnection systemBus, Report report,
                                       QObject* parent)
    : QObject(parent), systemBus_(std::move(systemBus)), report_(std::move(report))
{
    if (sessionBus.isConnected()) {
        for (const char* iface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
            // The empty service and path match any sender and object, so only the interface and
            // signal name decide.
            sessionBus.connect(QString(), QString(), QString::fromLatin1(iface), QStringLiteral("ActiveChanged"), this,
                               SLOT(onScreenSaverActiveChanged(bool)));
        }
    }
    if (systemBus_.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"));
        call << static_cast<uint>(::getpid());
        // Waits at most 2000 ms without blocking; on an error or timeout sessionPath_ stays empty
        // and only the screen-saver signals report.
        auto* watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(call, 2000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (!reply.isError())
                onLogindSessionFound(reply.value());
            w->deleteLater();
        });
    }
}

void SessionLockWatcher::onLogindSessionFound(const QDBusObjectPath& path)
{
    sessionPath_ = path.path();
    systemBus_.connect(QStringLiteral("org.freedesktop.login1"), sessionPath_,
                       QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), this,
                       SLOT(onSessionLock()));
}

void SessionLockWatcher::onScreenSaverActiveChanged(bool active)
{
    if (active)
        report_();
}

void SessionLockWatcher::onSessionLock() { report_(); }

} // namespace pelmora::host
