/*
 * Checks that the lock watcher calls back for screen saver activation on the session bus and for
 * logind's Lock signal on the system bus. Both are private buses, and the test itself sends the
 * signals. SetUp publishes a fake logind manager, builds the watcher and waits until it knows its
 * session path; the tests then send signals and compare a callback counter.
 */
#include "host/session_lock_watcher.h"

#include "host/tests/dbus_test_bus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// Stands in for logind's manager on the system bus.
class FakeLogindManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QString sessionPath = u"/org/freedesktop/login1/session/_37"_s;
public Q_SLOTS:
    // The process id is ignored, so the answer does not depend on which process runs the test.
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(sessionPath); }
};

void emitSignal(QDBusConnection& bus, const QString& path, const QString& iface, const QString& name,
                const QVariantList& args = {})
{
    QDBusMessage signal = QDBusMessage::createSignal(path, iface, name);
    signal.setArguments(args);
    // Success means the message was queued, not that the watcher has seen it, so callers must let
    // the event loop run before they look at the counter.
    ASSERT_TRUE(bus.send(signal));
}

class SessionLockWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!sessionBus.ok() || !systemBus.ok())
            GTEST_SKIP() << sessionBus.error().toStdString() << systemBus.error().toStdString();
        systemService = systemBus.connect();
        // The fake has to be on the bus before the watcher is built, or the session lookup would
        // find no one to answer it.
        ASSERT_TRUE(systemService.registerService(u"org.freedesktop.login1"_s));
        ASSERT_TRUE(systemService.registerObject(u"/org/freedesktop/login1"_s, &logind,
                                                 QDBusConnection::ExportAllSlots));
        sessionSender = sessionBus.connect();
        watcher = std::make_unique<host::SessionLockWatcher>(sessionBus.connect(), systemBus.connect(),
                                                             [this] { ++locks; });
        // The path arrives through the event loop after construction. A Lock signal sent earlier
        // could not yet be matched to a session.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !watcher->logindSessionPath().isEmpty(); }));
    }

    host::testing::PrivateBus sessionBus;
    host::testing::PrivateBus systemBus;
    FakeLogindManager logind;
    // QDBusConnection has no default constructor; these two are placeholders until SetUp assigns
    // real connections.
    QDBusConnection systemService{QString()};
    QDBusConnection sessionSender{QString()};
    std::unique_ptr<host::SessionLockWatcher> watcher;
    int locks = 0;
};

} // namespace

TEST_F(SessionLockWatcherTest, ScreenSaverActivationReportsALock)
{
    emitSignal(sessionSender, u"/org/freedesktop/ScreenSaver"_s, u"org.freedesktop.ScreenSaver"_s,
               u"ActiveChanged"_s, {false});
    // Nothing can be awaited for a signal that must have no effect, so a fixed pause gives a wrong
    // callback time to show up.
    QTest::qWait(150);
    EXPECT_EQ(locks, 0) << "the screen saver ending is not a lock";

    emitSignal(sessionSender, u"/org/freedesktop/ScreenSaver"_s, u"org.freedesktop.ScreenSaver"_s,
               u"ActiveChanged"_s, {true});
    EXPECT_TRUE(QTest::qWaitFor([this] { return locks == 1; }));

    emitSignal(sessionSender, u"/org/gnome/ScreenSaver"_s, u"org.gnome.ScreenSaver"_s,
               u"ActiveChanged"_s, {true});
    EXPECT_TRUE(QTest::qWaitFor([this] { return locks == 2; }));
}

TEST_F(SessionLockWatcherTest, FollowsOnlyThisProcessSessionInLogind)
{
    EXPECT_EQ(watcher->logindSessionPath(), logind.sessionPath);

    emitSignal(systemService, u"/org/freedesktop/login1/session/_99"_s,
               u"org.freedesktop.login1.Session"_s, u"Lock"_s);
    QTest::qWait(150);
    EXPECT_EQ(locks, 0) << "another session's lock is not ours";

    // Same sender, interface and signal name as above; only the object path differs, so the path
    // decides.
    emitSignal(systemService, logind.sessionPath, u"org.freedesktop.login1.Session"_s,
               u"Lock"_s);
    EXPECT_TRUE(QTest::qWaitFor([this] { return locks == 1; }));
}

#include "session_lock_watcher_test.moc"
