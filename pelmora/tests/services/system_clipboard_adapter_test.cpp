/*
 * Checks SystemClipboardAdapter against a host that conceals, one that fails and no host at all. A
 * sensitive write is offered to the host channel first and must still reach the system clipboard
 * when the host cannot take it. The fixture's fake host logs each call and marks what it writes,
 * so a test can tell a concealed write from a plain one. A second test runs the clipboard service
 * over the adapter and a virtual clock to check the timed clear.
 */
#include "pelmora/services/system_clipboard_adapter.h"

#include "app_core/services/clipboard/clipboard_security_service.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

template<typename T>
T runTask(QCoro::Task<T> task)
{
    return pelmora::testing::waitFor(std::move(task));
}

enum class HostMode { concealing, failing, absent };

// A host that records concealed writes and puts them on the clipboard with a mark.
class SystemClipboardAdapterTest : public ::testing::TestWithParam<HostMode> {
protected:
    void SetUp() override
    {
        // The clipboard is shared by the whole process, so text or a mark left by an earlier test
        // would otherwise show up in this one.
        clipboard->clear(QClipboard::Clipboard);
        // With no handler registered, the adapter's call finds nobody on the channel.
        if (GetParam() == HostMode::absent)
            return;
        hub.setHostHandler(QString::fromLatin1(kSecureClipboardChannel),
                           [this](channels::MethodCall call) -> QCoro::Task<QVariant> {
                               // Logged before the failing host throws, so a refused call is
                               // recorded too.
                               hostCalls.append(call.method + QLatin1Char(':') +
                                                call.arguments.toMap().value(u"text"_s).toString());
                               if (GetParam() == HostMode::failing)
                                   throw channels::PlatformError(u"denied"_s);
                               auto* mime = new QMimeData;
                               mime->setText(call.arguments.toMap().value(u"text"_s).toString());
                               mime->setData(u"x-kde-passwordManagerHint"_s, "secret");
                               // The clipboard takes ownership of mime, so it must not be deleted
                               // here.
                               clipboard->setMimeData(mime, QClipboard::Clipboard);
                               co_return QVariant();
                           });
    }
    void TearDown() override { clipboard->clear(QClipboard::Clipboard); }

    bool marked() const
    {
        const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
        return mime && mime->hasFormat(u"x-kde-passwordManagerHint"_s);
    }

    // Order matters from here on: app is built from hub, and adapter from app and clipboard.
    QClipboard* clipboard = QGuiApplication::clipboard();
    channels::ChannelHub hub;
    channels::Endpoint app{hub, u"main"_s};
    SystemClipboardAdapter adapter{app, clipboard};
    QStringList hostCalls;
};

} // namespace

TEST_P(SystemClipboardAdapterTest, ConcealedWritesFallBackToPlain)
{
    runTask(adapter.setText(u"hunter2"_s, true));
    EXPECT_EQ(runTask(adapter.getText()), u"hunter2"_s) << "the secret reaches the clipboard either way";
    EXPECT_EQ(marked(), GetParam() == HostMode::concealing);
    if (GetParam() != HostMode::absent) {
        EXPECT_EQ(hostCalls, QStringList{u"setConcealed:hunter2"_s});
    }

    // Plain and empty writes never go to the host.
    hostCalls.clear();
    runTask(adapter.setText(u"plain"_s, false));
    // Sensitive but empty: there is nothing to conceal, so this takes the plain path as well.
    runTask(adapter.setText(QString(), true));
    EXPECT_TRUE(hostCalls.isEmpty());
    EXPECT_FALSE(marked());
    // The fallback text tells a missing value from an empty one: no value would read as "none" and
    // fail.
    EXPECT_EQ(runTask(adapter.getText()).value_or(u"none"_s), QString());
}

TEST_P(SystemClipboardAdapterTest, TheServiceClearsWhatItCopied)
{
    platform::VirtualScheduler scheduler;
    ClipboardSecurityService service(std::make_shared<SystemClipboardAdapter>(app, clipboard), scheduler);
    runTask(service.copySensitive(u"s3cret"_s, 30));
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard), u"s3cret"_s);
    // 30'000 ms is exactly the 30 seconds asked for above; virtual time passes without a real
    // wait.
    scheduler.advance(30'000);
    pelmora::testing::drainEvents();
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard), QString());
}

INSTANTIATE_TEST_SUITE_P(Hosts, SystemClipboardAdapterTest,
                         ::testing::Values(HostMode::concealing, HostMode::failing, HostMode::absent),
                         [](const auto& p) {
                             switch (p.param) {
                             case HostMode::concealing:
                                 return std::string("concealing_host");
                             case HostMode::failing:
                                 return std::string("failing_host");
                             case HostMode::absent:
                                 // Leaves the switch for the return below, which also gives the
                                 // function a result on every path.
                                 break;
                             }
                             return std::string("no_host");
                         });
