/*
 * Uses the external xclip program to see a concealed copy the way other X11 programs see it. The
 * first fixture calls the host's channel directly; the second puts the clipboard service and the
 * system adapter on top and drives expiry with a virtual scheduler, so no test waits out the real
 * lifetime. The tests cover the KDE mark, the untouched primary selection, clearing at expiry and
 * leaving a foreign copy alone.
 */
#include "host/secure_clipboard_host.h"

#include "app_core/services/clipboard/clipboard_security_service.h"
#include "pelmora/services/system_clipboard_adapter.h"
#include "platform/clock/virtual_scheduler.h"
#include "host/tests/x11_process.h"

#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
using host::testing::runTool;

namespace {

class X11ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString why = host::testing::x11Unavailable({u"xclip"_s});
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        host.registerOn(hub);
    }

    QByteArray xclip(const QStringList& args)
    {
        const auto r = runTool(u"xclip"_s, args);
        EXPECT_TRUE(r.finished) << "xclip did not finish";
        // A failed run, for example when nobody offers the requested target, looks the same as
        // empty content.
        return r.exitCode == 0 ? r.out : QByteArray();
    }

    channels::ChannelHub hub;
    channels::Endpoint app{hub, u"main"_s};
    channels::MethodChannel channel{app, u"cn.lumotek.pelmora.secure_clipboard"_s};
    host::SecureClipboardHost host{QGuiApplication::clipboard()};
};

} // namespace

TEST_F(X11ClipboardTest, ConcealedCopyListsTheKdeMarkAndStaysOutOfPrimary)
{
    QGuiApplication::clipboard()->setText(u"selected words"_s, QClipboard::Selection);
    pelmora::testing::waitFor(channel.invokeMethod(u"setConcealed"_s,
                                 QVariantMap{{u"text"_s, u"s3cr3t-Ω"_s}}));

    // TARGETS lists one format name per line, so splitting allows a match on the whole name.
    const QList<QByteArray> targets =
        xclip({u"-selection"_s, u"clipboard"_s, u"-t"_s, u"TARGETS"_s,
               u"-o"_s})
            .split('\n');
    EXPECT_TRUE(targets.contains(QByteArrayLiteral("x-kde-passwordManagerHint"))) << targets.join(' ').toStdString();
    EXPECT_EQ(xclip({u"-selection"_s, u"clipboard"_s, u"-t"_s,
                     u"x-kde-passwordManagerHint"_s, u"-o"_s}),
              QByteArrayLiteral("secret"));
    // The text contains a character outside ASCII, so the UTF-8 target is requested by name.
    EXPECT_EQ(QString::fromUtf8(xclip({u"-selection"_s, u"clipboard"_s, u"-t"_s,
                                       u"UTF8_STRING"_s, u"-o"_s})),
              u"s3cr3t-Ω"_s);
    EXPECT_EQ(xclip({u"-selection"_s, u"primary"_s, u"-o"_s}),
              QByteArrayLiteral("selected words"));
}

namespace {

// The whole concealed copy as a UI instance makes it: the clipboard service
// over the system adapter, through the host, on virtual time.
class X11ConcealedCopyTest : public X11ClipboardTest {
protected:
    void TearDown() override
    {
        // An assertion that fails midway leaves xclip running and holding the clipboard for later
        // tests. After a skipped SetUp nothing was started and this does nothing.
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished(2000);
        }
    }

    QByteArray targets()
    {
        return xclip({u"-selection"_s, u"clipboard"_s, u"-t"_s,
                      u"TARGETS"_s, u"-o"_s});
    }
    QByteArray text()
    {
        return xclip({u"-selection"_s, u"clipboard"_s, u"-o"_s});
    }

    // Declared before the service that is given it, so it is destroyed after the service.
    platform::VirtualScheduler scheduler;
    ClipboardSecurityService service{std::make_shared<SystemClipboardAdapter>(app, QGuiApplication::clipboard()),
                                     scheduler};
    QProcess other;
};

} // namespace

TEST_F(X11ConcealedCopyTest, MarkedWhileOwnedAndGoneAtExpiry)
{
    pelmora::testing::waitFor(service.copySensitive(u"correct horse"_s, 30));
    EXPECT_TRUE(targets().split('\n').contains(QByteArrayLiteral("x-kde-passwordManagerHint")));
    EXPECT_EQ(text(), QByteArrayLiteral("correct horse"));

    // The lifetime of 30 above is in seconds while the scheduler counts milliseconds, so this step
    // lands exactly on the expiry.
    scheduler.advance(30'000);
    pelmora::testing::drainEvents();
    EXPECT_FALSE(text().contains("correct horse"));
    EXPECT_FALSE(targets().contains("x-kde-passwordManagerHint"));
}

TEST_F(X11ConcealedCopyTest, LeavesAnotherProgramsCopyAlone)
{
    pelmora::testing::waitFor(service.copySensitive(u"correct horse"_s, 30));

    // Another program takes the clipboard and keeps serving it.
    other.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-quiet"_s});
    ASSERT_TRUE(other.waitForStarted(3000));
    other.write("a recipe");
    // xclip reads its input to the end before it offers the text, so the channel has to be closed.
    other.closeWriteChannel();
    // Whether it came in time, the assertion below tells with what it saw.
    (void)QTest::qWaitFor([this] { return text() == QByteArrayLiteral("a recipe"); }, 3000);
    ASSERT_EQ(text(), QByteArrayLiteral("a recipe"));

    // The service's expiry comes due now, but the clipboard no longer holds its text, so nothing
    // may be cleared.
    scheduler.advance(30'000);
    pelmora::testing::drainEvents();
    EXPECT_FALSE(service.ownsText());
    EXPECT_EQ(text(), QByteArrayLiteral("a recipe"));
    // xclip exits once it loses the selection, so a running process shows that nobody took the
    // clipboard in between, not even with the same text.
    EXPECT_EQ(other.state(), QProcess::Running) << "the other program still owns the clipboard";
}
