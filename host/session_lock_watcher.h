#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>

#include <functional>

namespace pelmora::host {

// Tells when the desktop session locks: the screen savers' ActiveChanged(true)
// on the session bus, and logind's Lock signal for this process's session.
class SessionLockWatcher : public QObject {
    Q_OBJECT
public:
    using Report = std::function<void()>;

    SessionLockWatcher(QDBusConnection sessionBus, QDBusConnection systemBus, Report report,
                       QObject* parent = nullptr);

    // The logind session path this watcher follows, once it is known.
    QString logindSessionPath() const { return sessionPath_; }

private Q_SLOTS:
    void onScreenSaverActiveChanged(bool active);
    void onSessionLock();
    void onLogindSessionFound(const QDBusObjectPath& path);

private:
    QDBusConnection systemBus_;
    Report report_;
    QString sessionPath_;
};

} // namespace pelmora::host
