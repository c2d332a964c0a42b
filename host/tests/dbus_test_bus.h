// A private D-Bus daemon for one test, so the host's D-Bus pieces are tested
// without touching the session's or the system's bus.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace pelmora::host::testing {

class PrivateBus {
public:
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        if (daemon.isEmpty()) {
            error_ = u"dbus-daemon is not installed"_s;
            return;
        }
        process_.start(daemon, {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s,
                                u"--print-address=1"_s});
        if (!process_.waitForStarted(5000) || !process_.waitForReadyRead(5000)) {
            error_ = u"dbus-daemon did not start"_s;
            return;
        }
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }

    ~PrivateBus()
    {
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000))
                process_.kill();
            process_.waitForFinished(3000);
        }
    }

    bool ok() const { return !address_.isEmpty(); }
    const QString& error() const { return error_; }

    // A new connection of its own to this bus.
    QDBusConnection connect()
    {
        const QString name = u"pelmora-test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        names_.append(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess process_;
    QString address_;
    QString error_;
    QStringList names_;
};

} // namespace pelmora::host::testing
