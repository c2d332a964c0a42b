#include "secure_clipboard_host.h"

#include "x11_process.h"

#include <QClipboard>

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
