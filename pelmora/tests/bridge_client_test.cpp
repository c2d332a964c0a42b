// ZavixBridge: start-up, the one call path and reply framing, against a fake
// core.
#include "pelmora/bridge_generated/api/app.h"
#include "pelmora/bridge_generated/api/native.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "bridge_wire/content_hash.h"
#include "pelmora/tests/fake_core.h"
#include "bridge_wire/tests/wire_bytes.h"

#include "platform/testing/wait.h"

#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::bridge;
using namespace pelmora::testing;
using ::testing::HasSubstr;
using wire::ops::Ping;

namespace {

// Fails the test unless `task` fails with E; returns the failure's text.
template<class E, class T>
std::string failureOf(QCoro::Task<T> task)
{
    // The order of the handlers matters: E comes first, or the general handler would take it. An E
    // also matches classes derived from it. Something thrown that is no std::exception passes
    // through and fails the test in gtest itself.
    try {
        pelmora::testing::waitFor(std::move(task));
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "failed with another error: " << e.what();
        return {};
    }
    ADD_FAILURE() << "did not fail";
    // The failure above does not stop the test, so the caller goes on with an empty text, and a
    // HasSubstr check on it fails as well.
    return {};
}

// The bridge starts uninitialised and each test calls init itself. The core is declared first, so
// it outlives the bridge that calls into it.
class BridgeStartup : public ::testing::Test {
protected:
    FakeCore core;
    ZavixBridge bridge;
};

} // namespace

TEST_F(BridgeStartup, OperationsFailBeforeInitWithoutTouchingTheCore)
{
    // Calling ping does not throw here; the error arrives through the task. api() below throws
    // directly instead.
    const std::string text = failureOf<StateError>(ping(bridge));
    EXPECT_THAT(text, HasSubstr("not been initialised"));
    EXPECT_THROW(bridge.api(), StateError);
    EXPECT_TRUE(core.requests().empty());
    // The check for initialisation comes before the request is written, so no vector was taken
    // from the core.
    EXPECT_EQ(core.liveVectors(), 0u);
}

TEST_F(BridgeStartup, InitHandsOverThePostFunctionOnceAndOperationsWork)
{
    pelmora::testing::waitFor(bridge.init(core.library()));
    EXPECT_TRUE(bridge.isInitialised());
    EXPECT_EQ(core.postFunctionStores(), 1);
    EXPECT_NE(core.postFunction(), nullptr);
    EXPECT_EQ(core.vmInitCalls(), 1);

    // The fake answers with the decoded argument appended. ping sends the text "startup", so the
    // value below proves both directions of the call.
    core.answers.on<Ping>([](std::string text) { return "pong " + text; });
    EXPECT_EQ(pelmora::testing::waitFor(ping(bridge)), "pong startup");
}

TEST_F(BridgeStartup, SecondInitFailsAndTheFirstStateKeepsWorking)
{
    pelmora::testing::waitFor(bridge.init(core.library()));
    FakeCore other;
    EXPECT_THAT(failureOf<StateError>(bridge.init(other.library())), HasSubstr("must not be initialised twice"));
    // The second init is refused before the other core is given a post function, so that core
    // could never post into this bridge.
    EXPECT_EQ(other.postFunctionStores(), 0);

    core.answers.on<Ping>([](std::string) { return std::string("still here"); });
    EXPECT_EQ(pelmora::testing::waitFor(ping(bridge)), "still here");
}

TEST_F(BridgeStartup, HashMismatchLeavesTheBridgeUninitialisedUntilARetrySucceeds)
{
    // XOR with a non-zero mask changes the value whatever the real hash is, so the two sides
    // differ in every build.
    core.contentHash = wire::contentHash() ^ 0x5A5A;
    const std::string text = failureOf<StateError>(bridge.init(core.library()));
    EXPECT_THAT(text, HasSubstr(std::to_string(wire::contentHash())));
    EXPECT_THAT(text, HasSubstr(std::to_string(core.contentHash)));
    EXPECT_THAT(text, HasSubstr("out of sync"));
    EXPECT_FALSE(bridge.isInitialised());
    // The hash is compared before the post function is handed over: a core that does not match
    // never gets a way to post.
    EXPECT_EQ(core.postFunctionStores(), 0);

    // A later operation fails as not initialised, not with the hash error.
    EXPECT_THAT(failureOf<StateError>(ping(bridge)), HasSubstr("not been initialised"));

    // The same bridge is used again. A failed init does not count as the first one, so the rule
    // against a second init does not apply.
    core.contentHash = wire::contentHash();
    pelmora::testing::waitFor(bridge.init(core.library()));
    EXPECT_TRUE(bridge.isInitialised());
}

TEST_F(BridgeStartup, MissingEntryPointsFailTheStepThatNeedsThem)
{
    // One row takes one entry point away. initFails tells whether init already needs it or only
    // the first operation does; namesLibrary tells whether the error also says where the symbol
    // was looked for.
    struct Case {
        const char* symbol;
        void (*drop)(CoreEntryPoints&);
        bool initFails;
        bool namesLibrary;
    };
    // init needs the hash, the post function store and the VM set-up. Dispatch and the byte vector
    // are first needed by a call, so init succeeds without them and ping fails.
    const Case cases[] = {
        {PELMORA_SYM_CONTENT_HASH, [](CoreEntryPoints& t) { t.contentHash = {}; }, true, true},
        {PELMORA_SYM_STORE_POST_FN, [](CoreEntryPoints& t) { t.storePostFn = {}; }, true, true},
        {PELMORA_SYM_INIT_VM_API, [](CoreEntryPoints& t) { t.initVmApi = {}; }, true, false},
        {PELMORA_SYM_DISPATCH, [](CoreEntryPoints& t) { t.dispatch = {}; }, false, false},
        {PELMORA_SYM_NEW_BYTE_VEC, [](CoreEntryPoints& t) { t.newByteVec = {}; }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        // A fresh core and bridge for each row, because a bridge whose init succeeded cannot be
        // initialised again.
        FakeCore fake;
        ZavixBridge subject;
        CoreEntryPoints table = fake.entryPoints();
        c.drop(table);
        auto library = CoreLibrary::fromTable(table, "by fake()");
        std::string text;
        if (c.initFails) {
            text = failureOf<ArgumentError>(subject.init(library));
            EXPECT_FALSE(subject.isInitialised());
        } else {
            pelmora::testing::waitFor(subject.init(library));
            text = failureOf<ArgumentError>(ping(subject));
            // The call failed before anything was dispatched, also where only the vector entry was
            // gone.
            EXPECT_TRUE(fake.requests().empty());
        }
        EXPECT_THAT(text, HasSubstr(c.symbol));
        // Compares presence with the flag, so a row marked false also fails if the library's
        // description does turn up in the text.
        EXPECT_EQ(text.find("by fake()") != std::string::npos, c.namesLibrary) << text;
    }
}

TEST_F(BridgeStartup, AMissingResizeEntryFailsOnlyTheCallThatOutgrowsItsVector)
{
    CoreEntryPoints table = core.entryPoints();
    table.resizeByteVec = {};
    // init succeeds without the resize entry, because nothing needs it until a vector has to grow.
    pelmora::testing::waitFor(bridge.init(CoreLibrary::fromTable(table)));

    // Texts in a record are not counted ahead: a long title outgrows the vector.
    wire::ItemInput input;
    // 300 bytes cannot fit the 64 bytes a request starts with, so writing the title has to ask for
    // a larger vector.
    input.title = std::string(300, 't');
    input.body = wire::ItemBodyDto::SecureNote{"n"};
    const std::string text = failureOf<ArgumentError>(createItem(bridge, input, std::nullopt));
    EXPECT_THAT(text, HasSubstr(PELMORA_SYM_RESIZE_BYTE_VEC));

    // A one-byte request never needs to grow. It shows that the failed call before it left the
    // bridge usable.
    auto small = pushLockState(bridge, true);
    EXPECT_EQ(hexOf(core.lastRequest().bytes), "01");
    // A lone 00 is success without a value.
    core.reply(core.lastRequest().port, hex("00"));
    pelmora::testing::waitFor(std::move(small));
}

namespace {

// Stateless entry points with C linkage, as the executable exports them.
extern "C" std::int32_t testContentHash() { return pelmora::wire::contentHash(); }
// Drops the function it is given, so no reply could be posted through it. The test below needs
// none, since its calls fail before dispatch.
extern "C" void testStorePostFn(PelmoraPostFn) {}
// The test's init succeeds with this 0.
extern "C" std::intptr_t testInitVmApi(void*) { return 0; }

} // namespace

TEST_F(BridgeStartup, FindsEntryPointsAmongTheSymbolsOfTheProcess)
{
    // This test binary exports no core: the real lookup finds nothing.
    const std::string text = failureOf<ArgumentError>(bridge.init(CoreLibrary::process()));
    EXPECT_THAT(text, HasSubstr(PELMORA_SYM_CONTENT_HASH));
    EXPECT_THAT(text, HasSubstr("by process()"));

    std::vector<std::string> lookedUp;
    // Records each name before deciding, so failed lookups are counted too. It holds lookedUp by
    // reference, which therefore has to live as long as the library may call it.
    auto resolver = [&](const char* symbol) -> void* {
        lookedUp.emplace_back(symbol);
        // As a std::string the name is compared by content; comparing the raw pointers would
        // depend on where the literals are stored.
        const std::string name = symbol;
        if (name == PELMORA_SYM_CONTENT_HASH)
            return reinterpret_cast<void*>(&testContentHash);
        if (name == PELMORA_SYM_STORE_POST_FN)
            return reinterpret_cast<void*>(&testStorePostFn);
        if (name == PELMORA_SYM_INIT_VM_API)
            return reinterpret_cast<void*>(&testInitVmApi);
        // Null means not found. Dispatch ends here, which init does not notice and ping does.
        return nullptr;
    };
    pelmora::testing::waitFor(bridge.init(CoreLibrary::process(resolver)));
    EXPECT_THAT(failureOf<ArgumentError>(ping(bridge)), HasSubstr(PELMORA_SYM_DISPATCH));
    // Each entry point is looked up once and the lookup kept.
    EXPECT_THAT(failureOf<ArgumentError>(ping(bridge)), HasSubstr(PELMORA_SYM_DISPATCH));
    // Two pings failed on the symbol but only one asked for it, so a lookup that found nothing is
    // kept as well.
    EXPECT_EQ(std::count(lookedUp.begin(), lookedUp.end(), PELMORA_SYM_DISPATCH), 1);
}

namespace {

// The bridge is initialised against the fake core before each test. Unless a test registers an
// answer, a call stays pending until the test replies to its port.
class BridgeCalls : public ::testing::Test {
protected:
    void SetUp() override { pelmora::testing::waitFor(bridge.init(core.library())); }

    FakeCore core;
    ZavixBridge bridge;
};

// How a call ends: with a value, or with one particular exception type. The switch in the test
// maps each to the type it expects.
enum class Outcome { value, ffiError, undecodable, streamClosed, panic, unsupported, range, format };

struct ReplyCase {
    const char* name;
    Bytes reply;
    Outcome outcome;
    std::string text; // the value, or a part of the failure's text
};

} // namespace

TEST_F(BridgeCalls, EveryActionByteEndsTheCallAsTheFramingSays)
{
    // The first byte of a reply is the action: 0 a value, 1 an error, 2 a closed stream, 3 a
    // panic; others are unsupported. Bytes after a complete value are ignored. Reading past the
    // end is a range error: "cut short" announces 9 bytes of text and brings one. Bad text is a
    // format error: C3 opens a two-byte UTF-8 sequence that 28 cannot continue, and FF never
    // occurs in UTF-8.
    const ReplyCase pingCases[] = {
        {"success", cat({b(0), str("pong")}), Outcome::value, "pong"},
        {"success with bytes left over", cat({b(0), str("pong"), hex("DE AD BE EF")}), Outcome::value, "pong"},
        {"error without an error decoder", hex("01 00 00 00 00"), Outcome::undecodable, "[1, 0, 0, 0, 0]"},
        {"stream closed", hex("02"), Outcome::streamClosed, "stream closed"},
        {"panic", cat({b(3), str("index out of bounds")}), Outcome::panic, "PanicException(index out of bounds)"},
        {"unknown action", hex("07"), Outcome::unsupported, "Unsupported message (action=7)"},
        {"action 255", hex("FF 00"), Outcome::unsupported, "Unsupported message (action=255)"},
        {"empty reply", {}, Outcome::range, ""},
        {"malformed UTF-8", cat({b(0), u32(2), hex("C3 28")}), Outcome::format, ""},
        {"cut short", cat({b(0), u32(9), hex("61")}), Outcome::range, ""},
        {"malformed panic text", cat({b(3), u32(1), hex("FF")}), Outcome::format, ""},
    };
    for (const auto& c : pingCases) {
        SCOPED_TRACE(c.name);
        auto call = ping(bridge);
        // The request has already gone out when ping returns, so its port can be read at once. The
        // reply must be accepted, or the wait below would have nothing to end it.
        ASSERT_TRUE(core.reply(core.lastRequest().port, c.reply));
        switch (c.outcome) {
        case Outcome::value:
            EXPECT_EQ(pelmora::testing::waitFor(std::move(call)), c.text);
            break;
        case Outcome::undecodable: {
            const std::string text = failureOf<wire::UndecodableErrorReply>(std::move(call));
            EXPECT_THAT(text, HasSubstr("no error decoder"));
            // The raw reply is listed in decimal, action byte included.
            EXPECT_THAT(text, HasSubstr(c.text));
            break;
        }
        case Outcome::streamClosed:
            EXPECT_EQ(failureOf<wire::StreamClosedError>(std::move(call)), c.text);
            break;
        case Outcome::panic:
            EXPECT_EQ(failureOf<wire::PanicException>(std::move(call)), c.text);
            break;
        case Outcome::unsupported:
            EXPECT_EQ(failureOf<wire::BridgeException>(std::move(call)), c.text);
            break;
        case Outcome::range:
            // Only the type matters for this outcome and the next; failureOf reports any other.
            failureOf<wire::RangeError>(std::move(call));
            break;
        case Outcome::format:
            failureOf<wire::FormatError>(std::move(call));
            break;
        case Outcome::ffiError:
            break;
        }
    }
}

TEST_F(BridgeCalls, AnErrorReplyRaisesTheDecodedFfiErrorItself)
{
    auto call = getItem(bridge, "i1", std::nullopt);
    // 01 marks an error. Then come three little-endian 32-bit numbers: tag 5 for the version
    // conflict, stored version 3 and expected version 4.
    core.reply(core.lastRequest().port, hex("01 05 00 00 00 03 00 00 00 04 00 00 00"));
    // Caught by hand because failureOf returns only the text, and here the error's own value is
    // compared too.
    try {
        pelmora::testing::waitFor(std::move(call));
        FAIL() << "did not fail";
    } catch (const wire::FfiError& error) {
        EXPECT_EQ(error, wire::FfiError::versionConflict(3, 4));
        EXPECT_STREQ(error.what(), "FfiError.versionConflict(stored: 3, expected: 4)");
    }

    // An error tag outside the union fails with the "unimplemented" error.
    auto unknown = getItem(bridge, "i1", std::nullopt);
    // Tag 0B is 11, which no variant of the error has.
    core.reply(core.lastRequest().port, hex("01 0B 00 00 00"));
    EXPECT_EQ(failureOf<wire::UnimplementedError>(std::move(unknown)), "");
}

TEST_F(BridgeCalls, RepliesInReverseOrderCompleteTheirOwnCalls)
{
    auto first = getItem(bridge, "first", std::nullopt);
    // Each port is read before the next call is made, since lastRequest() moves on with every
    // request.
    const auto firstPort = core.lastRequest().port;
    auto second = getItem(bridge, "second", std::nullopt);
    const auto secondPort = core.lastRequest().port;
    ASSERT_NE(firstPort, secondPort);

    auto detail = [](const char* id) {
        return wire::successReply(wire::ItemDetail{.summary = {.id = id, .title = std::string("title of ") + id}});
    };
    // Answered in reverse, so matching replies to calls by order of arrival would swap the titles.
    core.reply(secondPort, detail("second"));
    core.reply(firstPort, detail("first"));
    EXPECT_EQ(pelmora::testing::waitFor(std::move(second)).summary.title, "title of second");
    EXPECT_EQ(pelmora::testing::waitFor(std::move(first)).summary.title, "title of first");
}

// Calls made from the continuations of earlier replies, several answered in
// one turn: each completes once with its own value, and a second reply to an
// answered call is dropped (its port is gone, not reused).
TEST_F(BridgeCalls, CallsMadeFromEarlierRepliesEachCompleteOnceWithTheirOwnValue)
{
    constexpr int kChains = 3, kDepth = 6;
    std::vector<std::string> seen;
    // The coroutines reach their captures through this lambda object, so it needs a name and must
    // outlive them. A temporary lambda would be gone by the first resumption.
    auto chain = [&]() -> QCoro::Task<> {
        for (int i = 0; i < kDepth; ++i) {
            // The request goes out here, before the co_await.
            QCoro::Task<std::string> call = ping(bridge);
            seen.push_back(co_await std::move(call));
        }
    };
    std::vector<QCoro::Task<>> chains;
    for (int c = 0; c < kChains; ++c)
        chains.push_back(chain());
    std::vector<std::int64_t> answered;
    for (int round = 0; round < kDepth; ++round) {
        const auto requests = core.requests();
        // The core keeps every request, and each round adds one per chain: 3 in the first round, 6
        // in the second, 18 in the last. The newest three are the unanswered ones.
        ASSERT_EQ(requests.size(), std::size_t(kChains * (round + 1)));
        for (std::size_t r = requests.size() - kChains; r < requests.size(); ++r) {
            ASSERT_TRUE(core.reply(requests[r].port, cat({b(0), str("reply " + std::to_string(r))})));
            answered.push_back(requests[r].port);
        }
        // Resumes the chains, which make the next round's calls. Without it the next round would
        // find no new requests.
        drainEvents();
    }
    ASSERT_EQ(seen.size(), std::size_t(kChains * kDepth));
    // The text carries the index of its request, so this checks both that each value went to its
    // own call and that they resumed in the order of the replies.
    for (std::size_t r = 0; r < seen.size(); ++r)
        EXPECT_EQ(seen[r], "reply " + std::to_string(r));
    for (const std::int64_t port : answered)
        EXPECT_FALSE(core.reply(port, cat({b(0), str("again")})));
}

TEST_F(BridgeCalls, RepliesPostedFromCoreThreadsAreDecodedOnTheCallersThread)
{
    QThread* decodedOn = nullptr;
    core.answers.on<wire::ops::IsUnlocked>([] { return true; });
    auto check = [&]() -> QCoro::Task<bool> {
        const bool unlocked = co_await isUnlocked(bridge);
        // Runs in the continuation, so it records the thread on which the reply was delivered.
        decodedOn = QThread::currentThread();
        co_return unlocked;
    };
    EXPECT_TRUE(pelmora::testing::waitFor(check()));
    EXPECT_EQ(decodedOn, QCoreApplication::instance()->thread());

    auto pending = ping(bridge);
    // The first half of the test goes through a registered answer; this one posts explicitly from
    // another thread.
    ASSERT_TRUE(core.replyFromThread(core.lastRequest().port, cat({b(0), str("from a worker")})));
    EXPECT_EQ(pelmora::testing::waitFor(std::move(pending)), "from a worker");
}

TEST_F(BridgeCalls, EachUiInstanceReceivesOnlyTheRepliesToItsOwnCalls)
{
    ZavixBridge quickAccess; // the second UI instance, sharing the one core
    // One core accepts two bridges: init is limited to once per bridge, not once per core.
    pelmora::testing::waitFor(quickAccess.init(core.library()));

    bool mainDone = false;
    bool panelDone = false;
    std::string mainValue, panelValue;
    auto runMain = [&]() -> QCoro::Task<> {
        mainValue = co_await ping(bridge);
        mainDone = true;
    };
    auto runPanel = [&]() -> QCoro::Task<> {
        panelValue = co_await ping(quickAccess);
        panelDone = true;
    };
    auto mainCall = runMain();
    const auto mainPort = core.lastRequest().port;
    auto panelCall = runPanel();
    const auto panelPort = core.lastRequest().port;

    // The later call is answered first, so a reply going to the wrong bridge, or to the oldest
    // call, would finish the main one.
    core.replyFromThread(panelPort, cat({b(0), str("panel")}));
    drainEvents();
    EXPECT_TRUE(panelDone);
    EXPECT_FALSE(mainDone);
    EXPECT_EQ(panelValue, "panel");

    core.reply(mainPort, cat({b(0), str("main")}));
    drainEvents();
    EXPECT_TRUE(mainDone);
    EXPECT_EQ(mainValue, "main");
}

TEST_F(BridgeCalls, AReplyIsDeliveredOnALaterTurnNeverInsideThePost)
{
    auto call = ping(bridge);
    bool finished = false;
    auto watch = [&]() -> QCoro::Task<> {
        co_await std::move(call);
        finished = true;
    };
    auto watching = watch();
    // Posting only queues the reply. The caller's code resumes when events are processed, so the
    // core is never re-entered from inside its own post.
    core.reply(core.lastRequest().port, cat({b(0), str("x")}));
    EXPECT_FALSE(finished);
    drainEvents();
    EXPECT_TRUE(finished);
}

TEST_F(BridgeCalls, TheCodeAReplyResumesMayCloseItsBridge)
{
    // A start-up that fails tears its instance down from the reply's continuation.
    auto own = std::make_unique<ZavixBridge>();
    pelmora::testing::waitFor(own->init(core.library()));
    bool closed = false;
    auto closeOnReply = [&]() -> QCoro::Task<> {
        // The text is moved into a local before the bridge goes, so it stays valid afterwards.
        const std::string reply = co_await ping(*own);
        EXPECT_EQ(reply, "bye");
        // Destroys the bridge while the delivery that resumed this coroutine may still be on the
        // stack. Delivery must therefore not use the bridge after resuming a caller.
        own.reset();
        closed = true;
    };
    auto running = closeOnReply();
    core.reply(core.lastRequest().port, cat({b(0), str("bye")}));
    drainEvents();
    EXPECT_TRUE(closed);
}

TEST_F(BridgeCalls, ALargeRequestArrivesWholeInOneVectorOfItsSize)
{
    // 1,048,576 bytes.
    const wire::Bytes content(1 << 20, 0xA5);
    auto call = addAttachment(bridge, "i1", "f.bin", "application/octet-stream", content, std::nullopt);
    const auto request = core.lastRequest();
    // Room for the texts and bytes from the start: never grown, so a request
    // of a backup's size is not held twice over while it doubles.
    EXPECT_EQ(request.written, 1048624);
    EXPECT_GE(request.allocated, request.written);
    // The margin leaves space for the fixed reserve only. Growth by doubling would land far
    // outside it.
    EXPECT_LE(request.allocated, request.written + 128);
    EXPECT_EQ(request.bytes.size(), 1048624u);
    EXPECT_EQ(hexOf(Bytes(request.bytes.end() - 3, request.bytes.end())), "A5 A5 00");
    // Skips the 47 bytes ahead of the content and the final flag.
    EXPECT_EQ(Bytes(request.bytes.begin() + 47, request.bytes.end() - 1), content);
    // Already zero before the reply: the vector is given up with the request and is not held while
    // the call waits.
    EXPECT_EQ(core.liveVectors(), 0u);
    core.reply(request.port, wire::successReply(wire::AttachmentDto{.id = "a1", .size = 1 << 20}));
    EXPECT_EQ(pelmora::testing::waitFor(std::move(call)).id, "a1");
}
