#include "host/secure_clipboard_host.h"

#include "app_core/services/implementations/clipboard_security_service.h"
#include "pelmora/services/system_clipboard_adapter.h"
#include "platform/clock/virtual_scheduler.h"
#include "x11_process.h"

#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelmora;
using host::testing::runTool;

namespace {

class X11ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString why = host::testing::x11Unavailable({QStringLiteral("xclip")});
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        host.registerOn(hub);
    }

    QByteArray xclip(const QStringList& args)
    {
        const auto r = runTool(QStringLiteral("xclip"), args);
        EXPECT_TRUE(r.finished) << "xclip did not finish";
        return r.exitCode == 0 ? r.out : QByteArray();
    }

    channels::ChannelHub hub;
    channels::Endpoint app{hub, QStringLiteral("main")};
    channels::MethodChannel channel{app, QStringLiteral("cn.lumotek.pelmora.secure_clipboard")};
    host::SecureClipboardHost host{QGuiApplication::clipboard()};
};

} // namespace

TEST_F(X11ClipboardTest, ConcealedCopyListsTheKdeMarkAndStaysOutOfPrimary)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("selected words"), QClipboard::Selection);
    pelmora::testing::waitFor(channel.invokeMethod(QStringLiteral("setConcealed"),
                                 QVariantMap{{QStringLiteral("text"), QStringLiteral("s3cr3t-Ω")}}));

    const QList<QByteArray> targets =
        xclip({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), QStringLiteral("TARGETS"),
               QStringLiteral("-o")})
            .split('\n');
    EXPECT_TRUE(targets.contains(QByteArrayLiteral("x-kde-passwordManagerHint"))) << targets.join(' ').toStdString();
    EXPECT_EQ(xclip({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                     QStringLiteral("x-kde-passwordManagerHint"), QStringLiteral("-o")}),
              QByteArrayLiteral("secret"));
    EXPECT_EQ(QString::fromUtf8(xclip({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                       QStringLiteral("UTF8_STRING"), QStringLiteral("-o")})),
              QStringLiteral("s3cr3t-Ω"));
    EXPECT_EQ(xclip({QStringLiteral("-selection"), QStringLiteral("primary"), QStringLiteral("-o")}),
              QByteArrayLiteral("selected words"));
}

namespace {

// The whole concealed copy as a UI instance makes it: the clipboard service
// over the system adapter, through the host, on virtual time.
class X11ConcealedCopyTest : public X11ClipboardTest {
protected:
    void TearDown() override
    {
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished(2000);
        }
    }

    QByteArray targets()
    {
        return xclip({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                      QStringLiteral("TARGETS"), QStringLiteral("-o")});
    }
    QByteArray text()
    {
        return xclip({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    }

    platform::VirtualScheduler scheduler;
    ClipboardSecurityService service{std::make_shared<SystemClipboardAdapter>(app, QGuiApplication::clipboard()),
                                     scheduler};
    QProcess other;
};

} // namespace

TEST_F(X11ConcealedCopyTest, MarkedWhileOwnedAndGoneAtExpiry)
{
    pelmora::testing::waitFor(service.copySensitive(QStringLiteral("correct horse"), 30));
    EXPECT_TRUE(targets().split('\n').contains(QByteArrayLiteral("x-kde-passwordManagerHint")));
    EXPECT_EQ(text(), QByteArrayLiteral("correct horse"));

    scheduler.advance(30'000);
    pelmora::testing::drainEvents();
    EXPECT_FALSE(text().contains("correct horse"));
    EXPECT_FALSE(targets().contains("x-kde-passwordManagerHint"));
}

TEST_F(X11ConcealedCopyTest, LeavesAnotherProgramsCopyAlone)
{
    pelmora::testing::waitFor(service.copySensitive(QStringLiteral("correct horse"), 30));

    // Another program takes the clipboard and keeps serving it.
    other.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet")});
    ASSERT_TRUE(other.waitForStarted(3000));
    other.write("a recipe");
    other.closeWriteChannel();
    // Whether it came in time, the assertion below tells with what it saw.
    (void)QTest::qWaitFor([this] { return text() == QByteArrayLiteral("a recipe"); }, 3000);
    ASSERT_EQ(text(), QByteArrayLiteral("a recipe"));

    scheduler.advance(30'000);
    pelmora::testing::drainEvents();
    EXPECT_FALSE(service.ownsText());
    EXPECT_EQ(text(), QByteArrayLiteral("a recipe"));
    EXPECT_EQ(other.state(), QProcess::Running) << "the other program still owns the clipboard";
}
