/*
 * Checks that a copied secret leaves the clipboard again without harming what others put there.
 * copySensitive writes the text concealed, remembers it as owned and arms a timer. At expiry, on
 * an explicit clear or when the application quits, the service reads the clipboard and empties it
 * if the owned text is still there. The tests play the other programs by changing the memory
 * clipboard behind the service's back.
 */
#include "app_core/services/clipboard/clipboard_security_service.h"

#include "platform/async/completer.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// A memory clipboard that counts reads, can fail and can hold a write back.
class CountingClipboard final : public ClipboardAdapter {
public:
    QCoro::Task<void> setText(QString text, bool concealed) override
    {
        // Fails before anything is written, so the memory clipboard keeps its former content.
        if (failWrites)
            throw std::runtime_error("clipboard busy");
        if (writeGate) {
            // A copy sharing the state of the gate, so the suspended write does not depend on the
            // field.
            async::Completer<void> wait = *writeGate;
            co_await wait;
        }
        co_await memory.setText(std::move(text), concealed);
    }
    QCoro::Task<std::optional<QString>> getText() override
    {
        ++reads;
        co_return co_await memory.getText();
    }

    MemoryClipboardAdapter memory;
    int reads = 0;
    bool failWrites = false;
    std::optional<async::Completer<void>> writeGate;
};

class ClipboardSecurityTest : public ::testing::Test {
protected:
    void copy(const QString& text, int seconds = 30)
    {
        pelmora::testing::waitFor(service.copySensitive(text, seconds));
    }
    // True if the clipboard was emptied, false if there was nothing of ours to clear.
    bool clear() { return pelmora::testing::waitFor(service.clearIfStillOwned()); }

    platform::VirtualScheduler scheduler;
    std::shared_ptr<CountingClipboard> clipboard = std::make_shared<CountingClipboard>();
    ClipboardSecurityService service{clipboard, scheduler};
    // Connected before the first copy, so it sees each change of ownership from the start.
    QSignalSpy ownership{&service, &ClipboardSecurityService::ownershipChanged};
};

} // namespace

TEST_F(ClipboardSecurityTest, CopiesConcealedAndClearsAtExpiry)
{
    copy(u"pa55word"_s);
    EXPECT_EQ(clipboard->memory.text(), u"pa55word"_s);
    EXPECT_TRUE(clipboard->memory.concealed());
    EXPECT_TRUE(service.ownsText());

    scheduler.advance(29'999);
    EXPECT_EQ(clipboard->memory.text(), u"pa55word"_s);
    scheduler.advance(1);
    // Clearing writes an empty text, which is not the same as a clipboard without content
    // (std::nullopt).
    EXPECT_EQ(clipboard->memory.text(), QString());
    EXPECT_FALSE(clipboard->memory.concealed()) << "the clear is a plain write";
    EXPECT_FALSE(service.ownsText());
}

TEST_F(ClipboardSecurityTest, ASecondCopyRestartsTheFullDelayAndClearsOnce)
{
    copy(u"first"_s);
    scheduler.advance(20'000);
    copy(u"second"_s);
    // 40 s after the first copy but 20 s after the second. The first timer would have fired at 30
    // s.
    scheduler.advance(20'000);
    EXPECT_EQ(clipboard->memory.text(), u"second"_s) << "the first timer must not fire";
    scheduler.advance(10'000);
    EXPECT_EQ(clipboard->memory.text(), QString());
    // The clipboard is read to compare it before clearing, so one read stands for one clear.
    EXPECT_EQ(clipboard->reads, 1);
    EXPECT_EQ(scheduler.pendingTimers(), 0);
    // Owning changed twice: on the first copy and on the clear.
    ASSERT_EQ(ownership.size(), 2);
    EXPECT_TRUE(ownership[0][0].toBool());
    EXPECT_FALSE(ownership[1][0].toBool());
}

TEST_F(ClipboardSecurityTest, LeavesAnotherProgramsContentAlone)
{
    copy(u"secret"_s);
    clipboard->memory.replaceExternally(u"a recipe"_s);
    scheduler.advance(30'000);
    EXPECT_EQ(clipboard->memory.text(), u"a recipe"_s);
    EXPECT_FALSE(service.ownsText()) << "the owned text is given up anyway";

    copy(u"secret"_s);
    // A clipboard emptied by someone else no longer holds our text, so the clear writes nothing to
    // it.
    clipboard->memory.replaceExternally(std::nullopt);
    EXPECT_FALSE(clear());
    EXPECT_EQ(clipboard->memory.text(), std::nullopt);
}

TEST_F(ClipboardSecurityTest, ClearingOnLockEmptiesAtOnceAndStopsTheTimer)
{
    copy(u"secret"_s, 60);
    EXPECT_TRUE(clear());
    EXPECT_EQ(clipboard->memory.text(), QString());
    EXPECT_FALSE(service.clearPending());

    clipboard->memory.replaceExternally(u"later copy"_s);
    // Passes the original 60 s expiry: a timer left running could touch what was copied after the
    // lock.
    scheduler.advance(60'000);
    EXPECT_EQ(clipboard->memory.text(), u"later copy"_s);
}

TEST_F(ClipboardSecurityTest, NothingOwnedReadsNothing)
{
    clipboard->memory.replaceExternally(u"x"_s);
    EXPECT_FALSE(clear());
    // With nothing owned there is nothing to compare, so the content of other programs is not even
    // looked at.
    EXPECT_EQ(clipboard->reads, 0);
    EXPECT_EQ(ownership.size(), 0);
}

TEST_F(ClipboardSecurityTest, AFailedWriteOwnsNothing)
{
    clipboard->failWrites = true;
    EXPECT_THROW(copy(u"secret"_s), std::runtime_error);
    EXPECT_FALSE(service.ownsText());
    // Ownership and timer follow a completed write, so a failed one leaves nothing to undo.
    EXPECT_EQ(scheduler.pendingTimers(), 0);
}

TEST_F(ClipboardSecurityTest, QuittingClearsASecretStillOurs)
{
    copy(u"secret"_s);
    // The signal is private to its class and is therefore raised by name. The direct connection
    // runs the handlers before the call returns, so the clear has to be complete by then.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_EQ(clipboard->memory.text(), QString());
    EXPECT_FALSE(service.ownsText());
}

// The service may go while the clipboard is still being written; the write
// finishing later must not take ownership or arm a clear through it.
TEST(ClipboardSecurityLifetime, AWriteFinishingAfterTheServiceIsGoneTouchesNothing)
{
    platform::VirtualScheduler scheduler;
    auto clipboard = std::make_shared<CountingClipboard>();
    async::Completer<void> gate;
    clipboard->writeGate = gate;
    auto service = std::make_unique<ClipboardSecurityService>(clipboard, scheduler);
    // The coroutine starts at once and stops at the gate inside setText, so the service is
    // destroyed in the middle of the copy.
    QCoro::Task<void> copying = service->copySensitive(u"pa55word"_s, 30);

    service.reset();
    gate.complete();
    pelmora::testing::waitFor(std::move(copying));
    // The write itself still takes place. What falls away is the ownership and the timer that
    // would follow it.
    EXPECT_EQ(clipboard->memory.text(), u"pa55word"_s);
    EXPECT_EQ(scheduler.pendingTimers(), 0);
}
