#include "host/secure_clipboard_host.h"

#include "platform/testing/wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

class SecureClipboardHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clipboard->clear(QClipboard::Clipboard);
        clipboard->setText(QStringLiteral("primary stays"), QClipboard::Selection);
        host.registerOn(hub);
    }
    void TearDown() override
    {
        host.unregisterFrom(hub);
        clipboard->clear(QClipboard::Clipboard);
    }

    QClipboard* clipboard = QGuiApplication::clipboard();
    channels::ChannelHub hub;
    channels::Endpoint app{hub, QStringLiteral("main")};
    channels::MethodChannel channel{app, QStringLiteral("cn.lumotek.pelmora.secure_clipboard")};
    host::SecureClipboardHost host{clipboard};
};

} // namespace

TEST_F(SecureClipboardHostTest, ConcealedTextCarriesTheKdeMarkOnTheClipboardOnly)
{
    pelmora::testing::waitFor(channel.invokeMethod(QStringLiteral("setConcealed"),
                                 QVariantMap{{QStringLiteral("text"), QStringLiteral("hunter2 密码")}}));

    const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->text(), QStringLiteral("hunter2 密码"));
    EXPECT_EQ(mime->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArrayLiteral("secret"));
    if (clipboard->supportsSelection()) {
        EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("primary stays"));
    }
}

TEST_F(SecureClipboardHostTest, RejectsCallsItDoesNotServe)
{
    struct Case {
        const char* name;
        QString method;
        QVariant args;
        bool notRegistered;
    };
    const Case cases[] = {
        {"no_text", QStringLiteral("setConcealed"), QVariantMap{}, false},
        {"text_not_a_string", QStringLiteral("setConcealed"), QVariantMap{{QStringLiteral("text"), 5}}, false},
        {"arguments_not_a_map", QStringLiteral("setConcealed"), QStringLiteral("secret"), false},
        {"unknown_method", QStringLiteral("getConcealed"), QVariant(), true},
    };
    clipboard->setText(QStringLiteral("untouched"), QClipboard::Clipboard);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            pelmora::testing::waitFor(channel.invokeMethod(c.method, c.args));
            ADD_FAILURE() << "the call should fail";
        } catch (const channels::ChannelNotRegistered&) {
            EXPECT_TRUE(c.notRegistered);
        } catch (const channels::PlatformError& e) {
            EXPECT_FALSE(c.notRegistered);
            EXPECT_EQ(e.code(), QStringLiteral("bad_args"));
        }
        EXPECT_EQ(clipboard->text(QClipboard::Clipboard), QStringLiteral("untouched"));
    }
}
