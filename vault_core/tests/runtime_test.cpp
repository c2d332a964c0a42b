/*
 * Exercises the core's runtime from the caller's side: a request is copied into a byte vector,
 * handed to dispatch with a function id and a port, and its framed reply comes back through a
 * registered post function into an Inbox, where await picks it up by port. Some tests use handlers
 * registered by the fixture; the racing tests send real vault operations and check the first byte
 * of each reply. The two inboxes are static and are not cleared between tests, so each test needs
 * ports of its own. Otherwise await would return at once with a reply left by an earlier test.
 */
#include "bridge_wire/core_abi.h"
#include "vault_core/core_error.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/runtime/reply_frame.h"
#include "vault_core/tests/test_support.h"

#include "bridge_wire/dispatch.h"
#include "bridge_wire/reply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <span>

using namespace pelmora::core;
using namespace pelmora::core::testing;

namespace {

// Replies by port, as a UI instance's post function would deliver them. The
// post function is a plain C function: the test's state is reached per port
// range, as two UI instances own disjoint ports.
struct Inbox {
    // Guards replies, which post functions fill while a test thread waits in await.
    std::mutex mutex;
    std::condition_variable cv;
    std::map<std::int64_t, std::string> replies;
};

// A post function is a plain function pointer and can carry no state, so the inbox is reached
// through a function-local static. It lives until the process ends and keeps its replies across
// tests.
Inbox& inboxA()
{
    static Inbox inbox;
    return inbox;
}
Inbox& inboxB()
{
    static Inbox inbox;
    return inbox;
}

// Copies the message bytes under the lock, so await does not depend on the message after this
// returns. A second reply to the same port replaces the first.
bool deliver(Inbox& inbox, std::int64_t port, const PelmoraMessage* m)
{
    {
        std::lock_guard lock(inbox.mutex);
        inbox.replies[port].assign(reinterpret_cast<const char*>(m->data), m->len);
    }
    // The lock is released first, so a woken waiter can take the mutex straight away.
    inbox.cv.notify_all();
    return true;
}

// Returns false for a port outside its range, without touching the inbox. Port 50 is taken here
// and refused by postB; port 1050 is the other way round.
bool postA(int64_t port, const PelmoraMessage* m) { return port < 1000 && deliver(inboxA(), port, m); }
bool postB(int64_t port, const PelmoraMessage* m) { return port >= 1000 && deliver(inboxB(), port, m); }

// Waits up to ten seconds for a reply to the port. The predicate is checked before sleeping, so a
// reply that came earlier is found too. On a timeout operator[] inserts an empty string and
// returns it, so an empty result means no reply; a framed reply has at least its first byte.
std::string await(Inbox& inbox, std::int64_t port)
{
    std::unique_lock lock(inbox.mutex);
    inbox.cv.wait_for(lock, std::chrono::seconds(10), [&] { return inbox.replies.count(port) != 0; });
    return inbox.replies[port];
}

// Builds a request as a caller would: start with 8 bytes, grow only when the content is longer.
// The caller gets the allocated size back through the reference, because dispatch takes it
// separately from the content length: "payload" gives 8 and 7, while a 39-byte text gives 39 and
// 39. The tests do not use or free the vector after dispatch.
std::uint8_t* request(std::string_view bytes, std::int32_t& allocated)
{
    allocated = 8;
    std::uint8_t* p = newByteVector(allocated);
    if (static_cast<std::int32_t>(bytes.size()) > allocated) {
        p = resizeByteVector(p, allocated, static_cast<std::int32_t>(bytes.size()));
        allocated = static_cast<std::int32_t>(bytes.size());
    }
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

// Registers four handlers that cover the outcomes: a plain result, a CoreError, another exception,
// and a CoreError from a function added with false as its third argument.
class RuntimeTest : public ::testing::Test {
protected:
    RuntimeTest()
        : core(CoreConfig{fastConfig(dir.path()), 3})
    {
        core.registry().add(9001, "echo", true, [](std::string_view r) { return std::string(r); });
        core.registry().add(9002, "fails", true, [](std::string_view) -> std::string {
            throw CoreError::versionConflict(3, 4);
        });
        core.registry().add(9003, "throwsOther", true,
                            [](std::string_view) -> std::string { throw std::runtime_error("boom"); });
        core.registry().add(9004, "noDecoder", false,
                            [](std::string_view) -> std::string { throw CoreError::notFound<R::itemNotFound>(); });
        core.addPostFunction(&postA);
        core.addPostFunction(&postB);
        core.addPostFunction(&postA); // handed over twice: kept once
    }

    // Declared before core, because members are built in this order and core's configuration uses
    // dir.path(). It is also destroyed after core.
    TempDir dir;
    VaultCore core;
};

} // namespace

// Pins the exact bytes of each frame. Success is a 0 byte and the payload. An error is a 1 byte, a
// four-byte code with its low byte first, then its fields: versionConflict(3, 4) gives 1, 5, 3, 4
// in 1+4+4+4 = 13 bytes, and "boom" is preceded by its length 4. The lengths are passed to
// std::string because a literal alone would end at its first zero byte.
TEST_F(RuntimeTest, RepliesAreFramedByOutcome)
{
    struct Case {
        std::int32_t id;
        std::string expected;
    };
    const Case cases[] = {
        {9001, std::string("\0payload", 8)},
        {9002, std::string("\1\5\0\0\0\3\0\0\0\4\0\0\0", 13)},
        {9003, std::string("\1\x0a\0\0\0\4\0\0\0boom", 13)},
        {9004, framePanic("noDecoder failed: item not found")},
        {12345, framePanic("unknown function id 12345")},
    };
    std::int64_t port = 1;
    for (const auto& c : cases) {
        std::int32_t allocated = 0;
        std::uint8_t* p = request("payload", allocated);
        core.dispatch(c.id, port, p, allocated, 7);
        EXPECT_EQ(await(inboxA(), port), c.expected) << c.id;
        ++port;
    }
}

// Registers nothing new: both post functions are already in place, and the port alone decides
// which inbox gets the reply. The second request is longer than 8 bytes, so it also takes the
// resize path in request.
TEST_F(RuntimeTest, EachReplyReachesTheInstanceOwningItsPort)
{
    std::int32_t a = 0, b = 0;
    std::uint8_t* pa = request("to A", a);
    std::uint8_t* pb = request("to B, a request longer than eight bytes", b);
    core.dispatch(9001, 50, pa, a, 4);
    core.dispatch(9001, 1050, pb, b, b);
    EXPECT_EQ(await(inboxA(), 50), std::string("\0to A", 5));
    EXPECT_EQ(await(inboxB(), 1050), std::string(1, '\0') + "to B, a request longer than eight bytes");
}

// The vector holds 8 bytes but the call claims 108. The reply must be a frame whose first byte is
// 3, not an echo of 108 bytes.
TEST_F(RuntimeTest, InconsistentLengthsPanicInsteadOfReadingPastTheVector)
{
    std::int32_t allocated = 0;
    std::uint8_t* p = request("x", allocated);
    core.dispatch(9001, 77, p, allocated, allocated + 100);
    EXPECT_EQ(static_cast<unsigned char>(await(inboxA(), 77)[0]), 3u);
}

// The size given to resize and to free must be the current one: 8 when growing, 16 when freeing.
TEST(ByteVectorTest, ResizeKeepsBytesAndGrows)
{
    std::uint8_t* p = newByteVector(8);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(i + 1);
    p = resizeByteVector(p, 8, 16);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(p[i], i + 1);
    freeByteVector(p, 16);
}

// Looks the names up at run time, as a caller that loads the core by symbol name does. dlsym
// returns null for a symbol that is not exported, even when it is linked in.
TEST(AbiTest, EntryPointsAreFoundAmongTheProcessSymbols)
{
    for (const char* name : {PELMORA_SYM_CONTENT_HASH, PELMORA_SYM_STORE_POST_FN, PELMORA_SYM_INIT_VM_API,
                             PELMORA_SYM_DISPATCH, PELMORA_SYM_NEW_BYTE_VEC, PELMORA_SYM_RESIZE_BYTE_VEC})
        EXPECT_NE(::dlsym(RTLD_DEFAULT, name), nullptr) << name;
}

namespace {

// Encodes an operation and dispatches it without waiting; the reply arrives later under the given
// port. Op must be named explicitly, as it appears in no parameter.
template<class Op, class... A>
void send(CoreRuntime& core, std::int64_t port, const A&... args)
{
    const pelmora::wire::Bytes bytes = pelmora::wire::encodeRequest<Op>(args...);
    std::int32_t allocated = 0;
    std::uint8_t* p = request(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), allocated);
    core.dispatch(Op::id, port, p, allocated, static_cast<std::int32_t>(bytes.size()));
}

} // namespace

TEST_F(RuntimeTest, LockingWhileCallsRunAnswersEveryCallCleanly)
{
    namespace ops = pelmora::wire::ops;
    // Uses call, which hands the reply back directly, so the vault and its 20 items exist before
    // the race starts.
    core.call(ops::CreateVault::id, [] {
        const auto b = pelmora::wire::encodeRequest<ops::CreateVault>(std::string("pw"), pelmora::wire::Reserved{});
        return std::string(b.begin(), b.end());
    }());
    pelmora::wire::ItemInput in;
    in.title = "t";
    for (int i = 0; i < 20; ++i)
        core.call(ops::CreateItem::id, [&] {
            const auto b = pelmora::wire::encodeRequest<ops::CreateItem>(in, pelmora::wire::OptString());
            return std::string(b.begin(), b.end());
        }());
    // Lists race with locks and unlocks on the worker threads.
    std::int64_t port = 200;
    // Rounds go in threes: a lock between the two lists, an unlock after them, then lists alone.
    // That makes 60 lists, 10 locks and 10 unlocks on ports 200 to 279.
    for (int round = 0; round < 30; ++round) {
        send<ops::ListItemsAll>(core, port++, pelmora::wire::ItemFilter{});
        if (round % 3 == 0)
            send<ops::LockVault>(core, port++);
        send<ops::ListItemsAll>(core, port++, pelmora::wire::ItemFilter{});
        if (round % 3 == 1)
            send<ops::Unlock>(core, port++, std::string("pw"), pelmora::wire::Reserved{});
    }
    core.drain();
    for (std::int64_t p = 200; p < port; ++p) {
        // Lock and unlock replies are checked too, since the ports are consecutive. A call left
        // unanswered shows up as an empty string.
        const std::string reply = await(inboxA(), p);
        ASSERT_FALSE(reply.empty()) << p;
        const auto action = static_cast<unsigned char>(reply[0]);
        if (action == 1) // only ever "not unlocked"
            EXPECT_EQ(reply.substr(1), std::string(4, '\0')) << p;
        else
            EXPECT_EQ(action, 0u) << p;
    }
}

// Many item reads in flight on every worker, with a lock arriving among them:
// every call is answered, each read that succeeds carries its own item, and
// the others fail as not unlocked.
TEST_F(RuntimeTest, ItemReadsInFlightRacingALockAnswerTheirOwnItemOrNotUnlocked)
{
    namespace ops = pelmora::wire::ops;
    namespace wire = pelmora::wire;
    // Runs one operation through call and decodes its reply. The first argument is an empty tag
    // object, there only so that Op can be deduced.
    const auto callOp = [&]<class Op>(Op, const auto&... args) {
        const wire::Bytes b = wire::encodeRequest<Op>(args...);
        const std::string reply = core.call(Op::id, std::string(b.begin(), b.end()));
        return wire::decodeReply<Op>(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
    };
    callOp(ops::CreateVault{}, std::string("pw"), wire::Reserved{});
    std::map<std::string, std::string> titleOf;
    for (int i = 0; i < 40; ++i) {
        wire::ItemInput in;
        in.title = "item " + std::to_string(i);
        in.body = wire::ItemBodyDto::Password{"secret " + std::to_string(i), std::nullopt};
        titleOf[callOp(ops::CreateItem{}, in, wire::OptString()).id] = in.title;
    }
    // Round 0 has no lock; in the others it comes after `round` of the four passes.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::map<std::int64_t, std::string> idOfPort;
        // A round uses at most 4 * 40 reads and one lock, 161 ports, so steps of 170 keep rounds
        // apart. The last starts at 810 and ends at 970.
        std::int64_t port = 300 + round * 170; // below 1000: instance A's ports, after the other tests'
        for (int pass = 0; pass < 4; ++pass) {
            if (round > 0 && pass == round)
                send<ops::LockVault>(core, port++);
            for (const auto& [id, title] : titleOf) {
                // Remembers which item was asked for on this port, so a reply mixed up between
                // workers is noticed. Lock ports are not entered and so are not checked.
                idOfPort[port] = id;
                send<ops::GetItem>(core, port++, id, wire::OptString());
            }
        }
        core.drain();
        int refused = 0;
        for (const auto& [p, id] : idOfPort) {
            const std::string reply = await(inboxA(), p);
            ASSERT_FALSE(reply.empty()) << "no reply to " << p;
            if (reply[0] == '\1') {
                EXPECT_EQ(reply.substr(1), std::string(4, '\0')) << p;
                ++refused;
                continue;
            }
            ASSERT_EQ(reply[0], '\0') << p;
            const wire::ItemDetail d = wire::decodeReply<ops::GetItem>(
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
            EXPECT_EQ(d.summary.id, id);
            EXPECT_EQ(d.summary.title, titleOf[id]);
        }
        if (round == 0) {
            // Without a lock no read may fail; from round 1 on, the 40 reads of each later pass
            // must. In round 1 that is at least 40 * 3 = 120 refusals.
            EXPECT_EQ(refused, 0);
        } else {
            // Reads sent before the lock may be overtaken by it; those after never run.
            EXPECT_GE(refused, 40 * (4 - round));
            // Unlocks for the next round, whose reads before its own lock need an open vault.
            callOp(ops::Unlock{}, std::string("pw"), wire::Reserved{});
        }
    }
}
