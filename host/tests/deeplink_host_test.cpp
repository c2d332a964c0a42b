/*
 * Tests how links reach the main window, both handed to the host directly and sent over the local
 * socket by a second launch. The fixture plays the window: its endpoint records each "urlOpened"
 * call, and nothing is expected to arrive until it has said "ready". Socket senders run on their
 * own thread, because the host answers on the test thread's event loop, which has to keep turning
 * meanwhile. Two further groups check the socket's private folder and the desktop entry for the
 * link scheme.
 */
#include "host/deeplink_host.h"

#include "platform/testing/wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

using namespace pelmora;
using host::DeeplinkHost;

namespace {

// The main window's side of the channel: records each link it is handed.
struct DeeplinkFixture : ::testing::Test {
    DeeplinkFixture()
    {
        // The handler captures `this` and appends to `opened`; the constructor body runs after all
        // members are built, so the list exists before a call can come in.
        endpoint.setHandler(QString::fromLatin1(DeeplinkHost::kChannel),
                            [this](channels::MethodCall call) -> QCoro::Task<QVariant> {
                                if (call.method == QLatin1String("urlOpened"))
                                    opened << call.arguments.toMap().value(u"url"_s).toString();
                                co_return QVariant();
                            });
    }
    void sayReady()
    {
        pelmora::testing::waitFor(channels::MethodChannel(endpoint, QString::fromLatin1(DeeplinkHost::kChannel))
                                      .invokeMethod(u"ready"_s));
    }
    // Waits for at least `count` links, so a surplus one does not fail here; the tests compare the
    // whole list afterwards.
    bool waitForOpened(int count)
    {
        return QTest::qWaitFor([&] { return opened.size() >= count; }, 10000);
    }
    // A private folder for the socket, as privateSocketPath makes it.
    QString socketPath()
    {
        // Mode 0700 is set explicitly because mkpath() leaves the permissions to the umask.
        const QString folder = dir.path() + u"/run"_s;
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        return folder + u"/deeplink.sock"_s;
    }

    // Order matters: the endpoint and the host both take the hub, so it is built before them and
    // destroyed after them.
    QTemporaryDir dir;
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, u"main"_s};
    DeeplinkHost host{hub};
    QStringList opened;
};

bool forwardOffThread(const QString& path, const QStringList& urls)
{
    // -1 means the sender is still running, 0 that the hand-over failed and 1 that it succeeded.
    std::atomic<int> result{-1};
    std::thread sender([&] { result = DeeplinkHost::forwardToRunning(path, urls) ? 1 : 0; });
    // The instance answers on this thread's event loop.
    const bool done = QTest::qWaitFor([&] { return result.load() >= 0; }, 10000);
    // Joined only after the event loop has run: joining first would block the thread that has to
    // answer the sender.
    sender.join();
    return done && result.load() == 1;
}

} // namespace

TEST_F(DeeplinkFixture, LinksWaitUntilTheWindowIsReadyThenArriveInOrder)
{
    host.deliver(u"pelmora://unlock"_s);
    host.deliver(u"https://example.com"_s);                     // not ours
    host.deliver(u"pelmora://x?"_s + QString(9000, QLatin1Char('a'))); // too long
    host.deliver(u"PELMORA://oauth/dropbox?code=1"_s);
    QTest::qWait(20);
    EXPECT_TRUE(opened.isEmpty());
    // Four links went in; the https one and the one of 12 + 9000 characters were dropped, which
    // leaves 2.
    EXPECT_EQ(host.pending().size(), 2);

    sayReady();
    ASSERT_TRUE(waitForOpened(2));
    // The scheme matches in any letter case, but the link is passed on exactly as it was written.
    EXPECT_EQ(opened, (QStringList{u"pelmora://unlock"_s, u"PELMORA://oauth/dropbox?code=1"_s}));

    // After the first notice a link goes straight through, and the form without slashes is
    // accepted too.
    host.deliver(u"pelmora:unlock"_s);
    ASSERT_TRUE(waitForOpened(3));
    EXPECT_EQ(opened.last(), u"pelmora:unlock"_s);
    sayReady(); // a second notice replays nothing
    QTest::qWait(20);
    EXPECT_EQ(opened.size(), 3);
}

TEST_F(DeeplinkFixture, ASecondLaunchHandsItsLinksToTheRunningInstance)
{
    const QString path = socketPath();
    EXPECT_FALSE(DeeplinkHost::forwardToRunning(path, {u"pelmora://unlock"_s})) << "nobody listens yet";

    ASSERT_TRUE(host.listen(path));
    sayReady();
    ASSERT_TRUE(forwardOffThread(path, {u"pelmora://unlock"_s, u"pelmora://oauth/onedrive?code=2"_s}));
    ASSERT_TRUE(waitForOpened(2));
    EXPECT_EQ(opened, (QStringList{u"pelmora://unlock"_s, u"pelmora://oauth/onedrive?code=2"_s}));
    // Only this user may connect.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // 077 masks the group and other bits; one of them set would let another account reach the
    // socket.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(DeeplinkFixture, AnOversizedSendIsDroppedAndTheNextStillArrives)
{
    const QString path = socketPath();
    ASSERT_TRUE(host.listen(path));
    sayReady();
    // Over the cap: the instance cuts the connection; nothing arrives.
    forwardOffThread(path, {u"pelmora://x?"_s + QString(9000, QLatin1Char('a'))});
    // The result of the oversized send is ignored above; what counts is that the listener still
    // serves the next connection.
    ASSERT_TRUE(forwardOffThread(path, {u"pelmora://unlock"_s}));
    ASSERT_TRUE(waitForOpened(1));
    QTest::qWait(20);
    EXPECT_EQ(opened, QStringList{u"pelmora://unlock"_s});
}

TEST_F(DeeplinkFixture, ASecondLaunchWithoutLinksAsksOnlyForTheWindow)
{
    const QString path = socketPath();
    EXPECT_FALSE(DeeplinkHost::raiseRunning(path)) << "nobody listens yet";
    // privateSocketPath() returns an empty string for a folder it refuses, so an empty path has to
    // give a plain false.
    EXPECT_FALSE(DeeplinkHost::raiseRunning(QString()));

    ASSERT_TRUE(host.listen(path));
    sayReady();
    int raised = 0;
    // Counts the requests, so the checks below can tell one raise from two.
    QObject::connect(&host, &DeeplinkHost::raiseRequested, &host, [&raised] { ++raised; });
    std::atomic<int> result{-1};
    std::thread sender([&] { result = DeeplinkHost::raiseRunning(path) ? 1 : 0; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.load() >= 0; }, 10000)) << "the instance never took the request";
    sender.join();
    EXPECT_EQ(result.load(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return raised == 1; }, 10000)) << "the window was never asked for";

    // Links still arrive as links and ask for nothing else; a line that is
    // no link asks for nothing either.
    ASSERT_TRUE(forwardOffThread(path, {u"pelmora://unlock"_s, u" "_s,
                                        u"raise"_s}));
    ASSERT_TRUE(waitForOpened(1));
    // Leaves time for a wrongly accepted entry to show up before the link list and the raise count
    // are compared.
    QTest::qWait(20);
    EXPECT_EQ(opened, QStringList{u"pelmora://unlock"_s});
    EXPECT_EQ(raised, 1);
}

TEST(DeeplinkSocketPathTest, OnePrivateFolderAndOneSocketPerDataDirectory)
{
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // The first two paths differ only in the trailing slash and must share a socket, or two
    // launches on the same data would miss each other.
    const QString a = DeeplinkHost::privateSocketPath(u"/home/u/.local/share/pelmora"_s);
    const QString a2 = DeeplinkHost::privateSocketPath(u"/home/u/.local/share/pelmora/"_s);
    const QString b = DeeplinkHost::privateSocketPath(u"/tmp/other"_s);
    EXPECT_TRUE(a.startsWith(runtime.path() + u"/pelmora/deeplink-"_s)) << a.toStdString();
    EXPECT_EQ(a, a2);
    EXPECT_NE(a, b);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(runtime.path() + u"/pelmora"_s).constData(), &st), 0);
    // The full 0777 mask also checks the owner's bits: exactly 0700, not merely closed to others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder others may enter is not used.
    ::chmod(QFile::encodeName(runtime.path() + u"/pelmora"_s).constData(), 0755);
    // 0755 lets group and others enter, so the answer is an empty path even though the folder
    // worked a moment ago.
    EXPECT_TRUE(DeeplinkHost::privateSocketPath(u"/tmp/other"_s).isEmpty());
    qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(DeeplinkSchemeHandlerTest, TheEntryOpensLinksAndPassesTheValidator)
{
    QTemporaryDir dataHome;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    QString error;
    ASSERT_TRUE(DeeplinkHost::installSchemeHandler(u"/opt/my apps/pelmora"_s, &error)) << error.toStdString();
    qputenv("XDG_DATA_HOME", saved);
    const QString path = dataHome.path() + u"/applications/pelmora.desktop"_s;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("MimeType=x-scheme-handler/pelmora;\n"));
    // The space in the path forces the quotes; %u stands outside them, since it is the field code
    // the desktop replaces with the link.
    EXPECT_TRUE(text.contains("Exec=\"/opt/my apps/pelmora\" %u\n"));

    // The validator is optional: the checks above have already run when the test is skipped here.
    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    QProcess process;
    process.start(validator, {path});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("error")) << output.toStdString();
}
