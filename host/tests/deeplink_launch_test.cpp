// The real executable twice: the second launch hands its link to the first.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A first launch in its own data and runtime folders, up once its link
// socket is there; the second launch runs with the same environment.
class DeeplinkLaunchTest : public ::testing::Test {
protected:
    // An ASSERT in a helper leaves only the helper, so each test has to look at HasFatalFailure()
    // after calling this.
    void startFirst()
    {
        // Every folder points into a temporary one, so the run touches neither the user's vault
        // data nor their desktop entries.
        env.insert(u"PELMORA_DATA_DIR"_s, data.path());
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        env.insert(u"XDG_DATA_HOME"_s, dataHome.path());
        env.insert(u"XDG_CONFIG_HOME"_s, configHome.path());
        // The offscreen platform lets the executable open its window without a display server.
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.start(QStringLiteral(PELMORA_EXECUTABLE), {});
        ASSERT_TRUE(first.waitForStarted(10000));
        // Sockets are not regular files; QDir lists them only with the System filter.
        const QDir folder(runtime.path() + u"/pelmora"_s);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !folder.entryList({u"deeplink-*.sock"_s}, QDir::System).isEmpty(); }, 60000))
            << "the first launch never opened its link socket";
    }
    // Runs after a failed assertion too, so the first launch does not outlive its test.
    void TearDown() override
    {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(10000);
        }
    }

    // Declared before the process, so the folders are removed only after the process object is
    // gone.
    QTemporaryDir data, runtime, dataHome, configHome;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess first;
};

} // namespace

TEST_F(DeeplinkLaunchTest, ASecondLaunchHandsItsLinkOverOnceAndTheQueryStaysOutOfTheLog)
{
    startFirst();
    if (HasFatalFailure())
        return;

    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(PELMORA_EXECUTABLE), {u"pelmora://oauth/dropbox?code=SECRETCODE"_s});
    ASSERT_TRUE(second.waitForFinished(60000));
    // Success is part of the contract: handing the link over is a normal end, not a start-up
    // error.
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();

    QByteArray log;
    const bool received = QTest::qWaitFor(
        [&] {
            // readAll() empties the buffer, so the pieces are collected; the searched words may be
            // split over two reads.
            log += first.readAll();
            return log.contains("deeplink received");
        },
        60000);
    // Half a second more lets a second, unwanted delivery reach the log before the lines are
    // counted.
    QTest::qWait(500);
    log += first.readAll();
    first.kill();
    first.waitForFinished(10000);
    ASSERT_TRUE(received) << log.toStdString();
    // The logged link stops before the question mark, so the code in the query stays out of the
    // log.
    EXPECT_EQ(log.count("deeplink received: pelmora://oauth/dropbox"), 1) << log.toStdString();
    EXPECT_FALSE(log.contains("SECRETCODE")) << log.toStdString();
    // The first launch registered itself for the links.
    EXPECT_TRUE(QFile::exists(dataHome.path() + u"/applications/pelmora.desktop"_s));
}

TEST_F(DeeplinkLaunchTest, ASecondLaunchWithoutLinksBringsTheRunningWindowForwardAndEndsQuietly)
{
    startFirst();
    if (HasFatalFailure())
        return;

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(PELMORA_EXECUTABLE), {});
    ASSERT_TRUE(second.waitForFinished(60000)) << "the second launch never ended";
    // Both streams are read, since the message could appear on either.
    const QByteArray said = second.readAllStandardError() + second.readAllStandardOutput();
    EXPECT_EQ(second.exitCode(), 0) << said.toStdString();
    // Not from a terminal: nothing to say.
    EXPECT_FALSE(said.contains("already running")) << said.toStdString();

    QByteArray log;
    const bool raised = QTest::qWaitFor(
        [&] {
            log += first.readAll();
            return log.contains("a second launch asks for the window");
        },
        60000);
    // The log is complete once the wait ends, so the instance is stopped before the result is
    // judged.
    first.kill();
    first.waitForFinished(10000);
    EXPECT_TRUE(raised) << log.toStdString();
}
