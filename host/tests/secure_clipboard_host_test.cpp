/*
 * Sends calls to the secure clipboard host through a method channel and reads the outcome back
 * from the clipboard. The fixture registers the host on a hub before each test and unregisters it
 * afterwards; host and tests share one QClipboard, so whatever a call writes is directly visible.
 * One test follows a concealed copy that succeeds, the other the calls that must fail and leave
 * the clipboard untouched.
 */
#include "host/secure_clipboard_host.h"

#include "platform/testing/wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

class SecureClipboardHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clipboard->clear(QClipboard::Clipboard);
        // A concealed copy that spilled into the primary selection would overwrite this text.
        clipboard->setText(u"primary stays"_s, QClipboard::Selection);
        host.registerOn(hub);
    }
    void TearDown() override
    {
        host.unregisterFrom(hub);
        clipboard->clear(QClipboard::Clipboard);
    }

    QClipboard* clipboard = QGuiApplication::clipboard();
    channels::ChannelHub hub;
    channels::Endpoint app{hub, u"main"_s};
    channels::MethodChannel channel{app, u"cn.lumotek.pelmora.secure_clipboard"_s};
    host::SecureClipboardHost host{clipboard};
};

} // namespace

TEST_F(SecureClipboardHostTest, ConcealedTextCarriesTheKdeMarkOnTheClipboardOnly)
{
    pelmora::testing::waitFor(channel.invokeMethod(u"setConcealed"_s,
                                 QVariantMap{{u"text"_s, u"hunter2 密码"_s}}));

    const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->text(), u"hunter2 密码"_s);
    EXPECT_EQ(mime->data(u"x-kde-passwordManagerHint"_s), QByteArrayLiteral("secret"));
    // Without a primary selection the text seeded in SetUp had nowhere to go, so there is nothing
    // to compare.
    if (clipboard->supportsSelection()) {
        EXPECT_EQ(clipboard->text(QClipboard::Selection), u"primary stays"_s);
    }
}

TEST_F(SecureClipboardHostTest, RejectsCallsItDoesNotServe)
{
    struct Case {
        const char* name;
        QString method;
        QVariant args;
        // Picks the expected exception: true for ChannelNotRegistered, false for PlatformError
        // with the code bad_args.
        bool notRegistered;
    };
    const Case cases[] = {
        {"no_text", u"setConcealed"_s, QVariantMap{}, false},
        {"text_not_a_string", u"setConcealed"_s, QVariantMap{{u"text"_s, 5}}, false},
        {"arguments_not_a_map", u"setConcealed"_s, u"secret"_s, false},
        {"unknown_method", u"getConcealed"_s, QVariant(), true},
    };
    clipboard->setText(u"untouched"_s, QClipboard::Clipboard);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            pelmora::testing::waitFor(channel.invokeMethod(c.method, c.args));
            // Reached only when the call returns normally; the failure is non-fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "the call should fail";
        } catch (const channels::ChannelNotRegistered&) {
            EXPECT_TRUE(c.notRegistered);
        } catch (const channels::PlatformError& e) {
            EXPECT_FALSE(c.notRegistered);
            EXPECT_EQ(e.code(), u"bad_args"_s);
        }
        EXPECT_EQ(clipboard->text(QClipboard::Clipboard), u"untouched"_s);
    }
}
