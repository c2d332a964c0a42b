// The parts the core-backed vault service is composed of, each on its own:
// the list loader, the write queue and the derived data.
#include "pelmora/services/ffi_vault_derived_pass.h"
#include "pelmora/services/ffi_vault_loader.h"
#include "pelmora/services/ffi_vault_write_queue.h"

#include "pelmora/tests/services/freed_memory_probe.h"

#include "bridge_wire/ffi_error.h"
#include "bridge_wire/reply.h"
#include "bridge_wire/utf8.h"
#include "pelmora/bridge_generated/core_call_error.h"
#include "platform/async/completer.h"
#include "platform/testing/wait.h"

#include <deque>
#include <gtest/gtest.h>

#include <malloc.h>

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

using namespace Qt::StringLiterals;

using namespace pelmora;
namespace pt = pelmora::testing;
using Body = wire::ItemBodyDto;

// ---- The freed-memory probe: every allocation of this program goes through
// malloc and free, so a block can be looked at just before it is freed.

namespace {
std::atomic<const char*> probeText{nullptr};
std::atomic<int> probeHits{0};

// Reads the block as it is, the parts the address sanitizer keeps poisoned
// included (the count ahead of an array's elements): the probe only looks.
// Any thread may free a block while a probe is on.
__attribute__((no_sanitize("address"))) bool blockStartsWith(const void* block, const char* text,
                                                             size_t length) noexcept
{
    const auto* bytes = static_cast<const volatile unsigned char*>(block);
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] != static_cast<unsigned char>(text[i]))
            return false;
    }
    return true;
}

void inspectFreed(void* block) noexcept
{
    const char* text = probeText.load(std::memory_order_acquire);
    if (!text || !block)
        return;
    const size_t length = std::strlen(text);
    if (malloc_usable_size(block) >= length && blockStartsWith(block, text, length))
        probeHits.fetch_add(1);
}

void* allocate(std::size_t size) noexcept
{
    return std::malloc(size ? size : 1);
}
} // namespace

pelmora::testing::FreedMemoryProbe::FreedMemoryProbe(const char* text)
{
    probeHits.store(0);
    probeText.store(text, std::memory_order_release);
}

pelmora::testing::FreedMemoryProbe::~FreedMemoryProbe()
{
    probeText.store(nullptr, std::memory_order_release);
}

int pelmora::testing::FreedMemoryProbe::hits() const
{
    return probeHits.load();
}

void* operator new(std::size_t size)
{
    if (void* block = allocate(size))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void operator delete(void* block) noexcept
{
    inspectFreed(block);
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    inspectFreed(block);
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    inspectFreed(block);
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    inspectFreed(block);
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    inspectFreed(block);
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    inspectFreed(block);
    std::free(block);
}

namespace {

// An array whose elements have a destructor: its block starts with a count
// the address sanitizer keeps poisoned.
struct Counted {
    std::string text;
};

} // namespace

// The probe counts a text freed as it was and not one wiped first, and looks
// at any freed block without tripping over the sanitizer's poisoned parts.
TEST(FreedMemoryProbeTest, CountsATextFreedUnwipedAndNotOneWiped)
{
    const char* const text = pt::FreedMemoryProbe::kSecret;
    const std::size_t length = std::strlen(text);
    const struct {
        const char* name;
        bool wipe;
        int hits;
    } cases[] = {
        {"freed as it was", false, 1},
        {"wiped first", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pt::FreedMemoryProbe probe(text);
        auto* block = new char[length + 8];
        std::memcpy(block, text, length);
        if (c.wipe)
            std::memset(block, 0, length);
        delete[] block;
        delete[] new Counted[3];
        EXPECT_EQ(probe.hits(), c.hits);
    }
}

namespace {

wire::ItemSummary ffiVaultPartsRow(std::string id, std::uint32_t version = 1)
{
    wire::ItemSummary r;
    r.id = std::move(id);
    r.kind = "login";
    r.title = "Title " + r.id;
    r.version = version;
    return r;
}

VaultItem item(const char* id, qint64 version = 1)
{
    return VaultItem(VaultItemFields{.id = QString::fromLatin1(id), .version = version});
}

template<class T>
QCoro::Task<T> answerOf(async::Completer<T> answer)
{
    co_return co_await answer;
}

// ---- The list loader

// Each fetch waits for the test to answer it with the rows, or with a failure.
struct ScriptedFetch {
    std::vector<async::Completer<wire::Bytes>> answers;
    std::vector<bool> scopes;

    VaultListLoader::Fetch fetch()
    {
        return [this](bool all) {
            answers.emplace_back();
            scopes.push_back(all);
            return answerOf(answers.back());
        };
    }
    void answer(size_t i, const std::vector<wire::ItemSummary>& rows) { answers[i].complete(wire::successReply(rows)); }
    void fail(size_t i, const wire::FfiError& error) { answers[i].complete(wire::errorReply(error)); }
};

// One build thread held until release(): a list whose reply came is built
// only then, so a test can act while the build is pending.
class HeldBuilds {
public:
    HeldBuilds()
    {
        pool.setMaxThreadCount(1);
        pool.start([this] {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return open_; });
        });
    }
    ~HeldBuilds() { release(); pool.waitForDone(); }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        released_.notify_all();
    }

    QThreadPool pool;

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
};

// What a list row shows of an item, in one text.
QString rowText(const VaultItem& i)
{
    return QStringList{i.id(), QString::number(int(i.kind())), i.title(), i.subtitle().value_or(u"-"_s),
                       i.tags().join(u'|'), i.vaultId().value_or(u"-"_s), QString::number(i.version()),
                       i.updatedAt().toString(Qt::ISODateWithMs),
                       i.deletedAt() ? i.deletedAt()->toString(Qt::ISODateWithMs) : u"-"_s, i.host().value_or(u"-"_s),
                       QString::number(i.favorite())}
        .join(u'/');
}

QStringList idsOf(const std::optional<VaultListLoader::Built>& list)
{
    QStringList out;
    if (list) {
        for (const VaultItem& item : list->items)
            out << item.id();
    }
    return out;
}

TEST(VaultListLoader, LoadsTheScopeAndDropsRepliesOlderThanOneShown)
{
    ScriptedFetch core;
    VaultListLoader loader(core.fetch());
    auto older = loader.load(true);
    auto newer = loader.load(false);
    EXPECT_EQ(core.scopes, (std::vector<bool>{true, false}));
    EXPECT_EQ(loader.started(), 2u);

    core.answer(1, {ffiVaultPartsRow("new")});
    EXPECT_EQ(idsOf(pt::waitFor(std::move(newer)).list), QStringList{"new"});
    EXPECT_EQ(loader.applied(), 2u);
    core.answer(0, {ffiVaultPartsRow("old")});
    const VaultListLoader::Outcome late = pt::waitFor(std::move(older));
    EXPECT_FALSE(late.list);
    EXPECT_FALSE(late.error);
    EXPECT_EQ(loader.applied(), 2u);
}

TEST(VaultListLoader, ALockDropsRepliesAndErrorsOfEarlierLoads)
{
    ScriptedFetch core;
    VaultListLoader loader(core.fetch());
    auto rows = loader.load(true);
    auto failing = loader.load(true);
    loader.advanceGeneration();
    core.answer(0, {ffiVaultPartsRow("secret")});
    core.fail(1, wire::FfiError::io("disk"));
    EXPECT_FALSE(pt::waitFor(std::move(rows)).list);
    EXPECT_FALSE(pt::waitFor(std::move(failing)).error);

    // A load of the new generation tells its error.
    auto after = loader.load(true);
    core.fail(2, wire::FfiError::io("disk"));
    const VaultListLoader::Outcome outcome = pt::waitFor(std::move(after));
    EXPECT_FALSE(outcome.list);
    EXPECT_TRUE(outcome.error);
}

// A load started while locked may fail "not unlocked" after the unlock and
// the reload it starts: that error is the reload's to tell, in the reply or
// while the failed reply is read on a worker.
TEST(VaultListLoader, AnErrorOfALoadALaterOneOvertookIsDropped)
{
    for (const bool whileBuilt : {false, true}) {
        SCOPED_TRACE(whileBuilt ? "read on the worker" : "in the reply");
        ScriptedFetch core;
        HeldBuilds builds;
        VaultListLoader loader(core.fetch(), &builds.pool);
        auto beforeUnlock = loader.load(true);
        if (whileBuilt) {
            core.fail(0, wire::FfiError::notUnlocked());
            pt::drainEvents();
        }
        auto afterUnlock = loader.load(true);
        if (!whileBuilt)
            core.fail(0, wire::FfiError::notUnlocked());
        builds.release();
        const VaultListLoader::Outcome stale = pt::waitFor(std::move(beforeUnlock));
        EXPECT_FALSE(stale.error);
        EXPECT_FALSE(stale.list);
        core.answer(1, {ffiVaultPartsRow("a")});
        EXPECT_EQ(idsOf(pt::waitFor(std::move(afterUnlock)).list), QStringList{"a"});
    }
}

// The list is built on a worker after its reply came: a lock or a change of
// scope (a vault switch) in the meantime drops it, as it would have dropped
// the reply; a plain reload does not, or reloads in a row would never show.
TEST(VaultListLoader, AListOvertakenWhileItIsBuiltIsDroppedByALockOrANewScope)
{
    const struct {
        const char* why;
        std::function<std::optional<QCoro::Task<VaultListLoader::Outcome>>(VaultListLoader&)> meanwhile;
        bool firstShown;
    } cases[] = {
        {"a lock", [](VaultListLoader& l) { l.advanceGeneration(); return std::nullopt; }, false},
        {"a new scope", [](VaultListLoader& l) { return std::optional(l.loadReplacing(false)); }, false},
        {"a reload", [](VaultListLoader& l) { return std::optional(l.load(true)); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ScriptedFetch core;
        HeldBuilds builds;
        VaultListLoader loader(core.fetch(), &builds.pool);
        auto first = loader.load(true);
        core.answer(0, {ffiVaultPartsRow("old")});
        pt::drainEvents();
        std::optional<QCoro::Task<VaultListLoader::Outcome>> second = c.meanwhile(loader);
        if (second)
            core.answer(1, {ffiVaultPartsRow("new")});
        builds.release();
        const VaultListLoader::Outcome outcome = pt::waitFor(std::move(first));
        EXPECT_EQ(idsOf(outcome.list), c.firstShown ? QStringList{"old"} : QStringList{});
        EXPECT_FALSE(outcome.error);
        if (second) {
            EXPECT_EQ(idsOf(pt::waitFor(std::move(*second)).list), QStringList{"new"});
            EXPECT_EQ(loader.applied(), 2u);
        } else {
            EXPECT_EQ(loader.applied(), 0u);
        }
    }
}

TEST(VaultListLoader, ALoaderGoneBeforeTheReplyAnswersNothing)
{
    ScriptedFetch core;
    auto loader = std::make_unique<VaultListLoader>(core.fetch());
    auto load = loader->load(true);
    loader.reset();
    core.answer(0, {ffiVaultPartsRow("a")});
    EXPECT_FALSE(pt::waitFor(std::move(load)).list);
}

// A reply is read a row at a time into the items toItems makes of its rows,
// keeping the previous list's search texts where an item did not change.
TEST(VaultListLoader, ItemsOfAReplyAreThoseOfItsRows)
{
    const auto row = [](std::string id, std::string title, std::optional<std::string> vault,
                        std::vector<std::string> tags) {
        wire::ItemSummary r = ffiVaultPartsRow(std::move(id), 2);
        r.title = std::move(title);
        r.vaultId = std::move(vault);
        r.tags = std::move(tags);
        r.updatedAt = 1'700'000'000'000;
        r.deletedAt = 1'700'000'100'000;
        r.host = "example.com";
        return r;
    };
    const std::vector<wire::ItemSummary> rows = {
        row("a", "Bank", "default", {"work"}), row("b", "招商银行", "team", {"home", "work"}),
        row("c", "", std::nullopt, {}), row("a", "Bank twice", "default", {}),
    };
    // The previous list: "a" unchanged with its texts worked out, "b" renamed since.
    const std::vector<VaultItem> before = VaultListLoader::toItems({rows[0], row("b", "Old", "team", {})}, {});
    const VaultItemList previous(before);
    for (const VaultItem& item : previous)
        item.setSearchTexts(std::make_shared<const ItemSearchTexts>());

    const struct {
        const char* why;
        std::vector<wire::ItemSummary> rows;
    } cases[] = {{"no rows", {}}, {"rows", rows}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<VaultItem> want = VaultListLoader::toItems(c.rows, previous);
        const std::vector<VaultItem> got = VaultListLoader::itemsOfReply(wire::successReply(c.rows), previous);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(rowText(got[i]), rowText(want[i]));
            EXPECT_EQ(got[i].searchTexts(), want[i].searchTexts()) << i;
        }
    }
    const std::vector<VaultItem> got = VaultListLoader::itemsOfReply(wire::successReply(rows), previous);
    EXPECT_EQ(got[0].searchTexts(), previous[0].searchTexts()) << "unchanged: texts kept";
    EXPECT_FALSE(got[1].searchTexts()) << "renamed: worked out again";
    EXPECT_EQ(got[0].vaultId()->constData(), got[3].vaultId()->constData()) << "one text per repeated vault id";
}

// What comes back over the boundary may be anything: a failure the core
// sent, a reply cut short, a count of rows it does not hold.
TEST(VaultListLoader, AFailedOrUnreadableReplyIsAFailureNotAList)
{
    const wire::Bytes good = wire::successReply(std::vector<wire::ItemSummary>{ffiVaultPartsRow("a"), ffiVaultPartsRow("b")});
    wire::Bytes cut(good.begin(), good.end() - 3);
    wire::Bytes tooMany = good;
    tooMany[1] = tooMany[2] = tooMany[3] = 0xff;
    tooMany[4] = 0x7f;  // 2^31 - 1 rows, two present
    const struct {
        const char* why;
        wire::Bytes reply;
        bool coreError;
    } cases[] = {
        {"nothing", {}, false},
        {"the core's error", wire::errorReply(wire::FfiError::io("disk")), true},
        {"a panic", wire::panicReply("boom"), false},
        {"cut short", cut, false},
        {"more rows than bytes", tooMany, false},
        {"a bare success byte", {0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        try {
            VaultListLoader::itemsOfReply(c.reply, {});
            ADD_FAILURE() << "read as a list";
        } catch (const bridge::CoreCallError& e) {
            EXPECT_TRUE(c.coreError);
            EXPECT_EQ(e.kind(), wire::FfiError::Kind::io);
        } catch (const std::exception&) {
            EXPECT_FALSE(c.coreError);
        }
    }

    // Through a load it is the load's failure, and no list is shown.
    ScriptedFetch core;
    VaultListLoader loader(core.fetch());
    auto load = loader.load(true);
    core.answers[0].complete(cut);
    const VaultListLoader::Outcome outcome = pt::waitFor(std::move(load));
    EXPECT_FALSE(outcome.list);
    EXPECT_TRUE(outcome.error);
    EXPECT_EQ(loader.applied(), 0u);
}

TEST(VaultListLoader, RowsBecomeItemsInTheirOrder)
{
    const VaultItemList previous(std::vector<VaultItem>{item("b"), item("a")});
    const std::vector<VaultItem> items = VaultListLoader::toItems({ffiVaultPartsRow("a", 3), ffiVaultPartsRow("c")}, previous);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id(), u"a"_s);
    EXPECT_EQ(items[0].version(), 3);
    EXPECT_EQ(items[1].id(), u"c"_s);
}

// A large vault's rows mostly repeat one vault id and a few folder tags: the
// items of a load share one text for each rather than a copy apiece, and a
// row without a vault id stays without one.
TEST(VaultListLoader, ItemsOfALoadShareTheVaultIdsAndTagsTheyRepeat)
{
    const auto row = [](std::string id, std::optional<std::string> vault, std::vector<std::string> tags) {
        wire::ItemSummary r = ffiVaultPartsRow(std::move(id));
        r.vaultId = std::move(vault);
        r.tags = std::move(tags);
        return r;
    };
    const std::vector<VaultItem> items = VaultListLoader::toItems(
        {row("a", "default", {"work"}), row("b", "default", {"home", "work"}), row("c", "team", {"work"}),
         row("d", std::nullopt, {})},
        VaultItemList());
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].vaultId(), u"default"_s);
    EXPECT_EQ(items[1].vaultId(), u"default"_s);
    EXPECT_EQ(items[2].vaultId(), u"team"_s);
    EXPECT_FALSE(items[3].vaultId());
    EXPECT_EQ(items[1].tags(), (QStringList{u"home"_s, u"work"_s}));
    EXPECT_EQ(items[0].vaultId()->constData(), items[1].vaultId()->constData());
    EXPECT_EQ(items[0].tags()[0].constData(), items[1].tags()[1].constData());
    EXPECT_EQ(items[0].tags()[0].constData(), items[2].tags()[0].constData());
}

// ---- The write queue

// Writes whose replies the test gives; each records the version it expected.
// A write's title is its label in the test.
class WriteQueueTest : public ::testing::Test {
protected:
    struct Sent {
        QString operation;
        qint64 expected;
        async::Completer<std::optional<qint64>> reply;
    };

    VaultWriteQueue::Write write(const char* label, const char* id, qint64 seen,
                                 std::optional<qint64> optimistic = std::nullopt,
                                 VaultWriteOperation operation = VaultWriteOperation::update)
    {
        VaultWriteQueue::Write w{.operation = operation,
                                 .itemId = QString::fromLatin1(id),
                                 .itemTitle = QString::fromLatin1(label),
                                 .seenVersion = seen,
                                 .optimisticVersion = optimistic};
        w.send = [this, op = w.itemTitle](qint64 expected) {
            sent.push_back({op, expected, {}});
            return answerOf(sent.back().reply);
        };
        w.wipe = [this] { ++wipes; };
        return w;
    }
    QStringList ended() const { return endings; }

    std::deque<Sent> sent;
    int wipes = 0;
    QStringList endings;
    quint64 loadsStarted = 0;
    std::unique_ptr<VaultWriteQueue> queue = std::make_unique<VaultWriteQueue>(
        [this](const VaultWriteQueue::Write& w, std::exception_ptr failure) {
            endings << w.itemTitle + (failure ? u" failed"_s : u" ok"_s);
        },
        [this] { return loadsStarted; });
};

TEST_F(WriteQueueTest, WritesToOneItemGoOneAfterAnotherWithTheVersionTheLastReturned)
{
    queue->enqueue(write("fav", "a", 5));
    queue->enqueue(write("unfav", "a", 5));        // the caller still saw 5
    queue->enqueue(write("edit", "a", 5, 6));      // the list showed 6 meanwhile
    queue->enqueue(write("other", "b", 1));
    ASSERT_EQ(sent.size(), 2u);  // a's second waits; b goes at once
    EXPECT_EQ(sent[0].operation, u"fav"_s);
    EXPECT_EQ(sent[1].operation, u"other"_s);

    sent[0].reply.complete(6);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].operation, u"unfav"_s);
    EXPECT_EQ(sent[2].expected, 6);
    sent[2].reply.complete(7);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].expected, 7);  // follows 5 -> 6 -> 7, and 6 -> 7
    EXPECT_FALSE(queue->isIdle());
    sent[3].reply.complete(8);
    sent[1].reply.complete(2);
    EXPECT_TRUE(queue->isIdle());
    EXPECT_EQ(ended(), (QStringList{"fav ok", "unfav ok", "edit ok", "other ok"}));
    EXPECT_EQ(wipes, 4);
    EXPECT_EQ(queue->expectedVersion(u"a"_s, 5), 8);
    EXPECT_EQ(queue->expectedVersion(u"a"_s, 6), 8);  // the optimistic version too
}

TEST_F(WriteQueueTest, AFailureIsToldAndTheNextWriteExpectsWhatWasLastReturned)
{
    queue->enqueue(write("fav", "a", 5));
    queue->enqueue(write("tags", "a", 5));
    queue->enqueue(write("archive", "a", 5));
    sent[0].reply.complete(6);
    sent[1].reply.failWith(wire::FfiError::versionConflict(9, 6));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].expected, 6);
    sent[2].reply.complete(std::nullopt);  // a write without a version moves nothing
    EXPECT_EQ(ended(), (QStringList{"fav ok", "tags failed", "archive ok"}));
    EXPECT_EQ(wipes, 3);

    const VaultMutationFailure first =
        queue->failureNotice(write("tags", "a", 5, std::nullopt, VaultWriteOperation::addTag), u"e"_s, {});
    const VaultMutationFailure second = queue->failureNotice(write("tags", "a", 5), u"e"_s, {});
    EXPECT_EQ(first.operation, VaultWriteOperation::addTag);
    EXPECT_EQ(first.itemId, u"a"_s);
    EXPECT_EQ(first.itemTitle, u"tags"_s);
    EXPECT_GT(second.sequence, first.sequence);  // each failure is news
    // Also after a notice an earlier queue numbered, still shown.
    EXPECT_EQ(queue->failureNotice(write("tags", "a", 5), u"e"_s, {}, 40).sequence, 41u);
}

TEST_F(WriteQueueTest, ReturnedVersionsLastUntilALoadStartedAfterTheItemsLastWriteIsShown)
{
    loadsStarted = 3;
    queue->enqueue(write("fav", "a", 5));
    sent[0].reply.complete(6);
    queue->loadApplied(2);  // started before the write ended: still needed
    EXPECT_EQ(queue->expectedVersion(u"a"_s, 5), 6);
    queue->loadApplied(3);
    EXPECT_EQ(queue->expectedVersion(u"a"_s, 5), 5);

    queue->enqueue(write("fav", "b", 1));
    sent[1].reply.complete(2);
    queue->forgetVersions();  // a lock
    EXPECT_EQ(queue->expectedVersion(u"b"_s, 1), 1);
}

TEST_F(WriteQueueTest, AnOwnerThatEndsWhenToldSendsNothingMore)
{
    int ends = 0;
    queue = std::make_unique<VaultWriteQueue>(
        [this, &ends](const VaultWriteQueue::Write&, std::exception_ptr) {
            ++ends;
            queue.reset();
        },
        [] { return quint64(0); });
    queue->enqueue(write("fav", "a", 1));
    queue->enqueue(write("unfav", "a", 1));
    sent[0].reply.complete(2);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(wipes, 1);
}

// ---- The derived data

class DerivedDataTest : public ::testing::Test {
protected:
    static wire::ItemHealthDto healthOf(const char* id, std::string digest, std::uint32_t length = 8)
    {
        wire::ItemHealthDto h;
        h.itemId = id;
        h.version = 1;
        h.passwordLength = length;
        h.passwordDigest = std::move(digest);
        return h;
    }

    // Each read waits for the test's answer: the verdicts, or the core's error.
    using Answer = async::Completer<wire::Bytes>;
    static void answer(const Answer& read, const std::vector<wire::ItemHealthDto>& health)
    {
        read.complete(wire::successReply(health));
    }

    int reads = 0;
    std::deque<Answer> pending;
    VaultDerivedData derived{[this] {
        ++reads;
        pending.emplace_back();
        return answerOf(pending.back());
    }};
};

// One call answers every item: the live items of the list take their data
// from it, reuse is found from the keyed digests, and an item the core could
// not judge, one in the trash or one the list does not hold counts in no check.
TEST_F(DerivedDataTest, OneCallDerivesEveryLiveItemOfTheList)
{
    std::vector<VaultItem> items{item("a"), item("b"), item("c"), item("unread")};
    items.push_back(VaultItem(VaultItemFields{.id = u"t"_s, .deletedAt = QDateTime::currentDateTimeUtc()}));
    auto pass = derived.run(VaultItemList(items));
    ASSERT_EQ(reads, 1);
    EXPECT_FALSE(derived.of(u"a"_s)); // shown only when the pass ends
    auto expiring = healthOf("c", "", 0);
    expiring.expiresAtMs = 1234;
    answer(pending[0], {healthOf("a", "d1", 4), healthOf("b", "d1"), expiring, healthOf("t", "d1")});
    EXPECT_TRUE(pt::waitFor(std::move(pass)));
    ASSERT_TRUE(derived.of(u"a"_s));
    EXPECT_EQ(derived.of(u"a"_s)->passwordLength, 4);
    EXPECT_EQ(derived.of(u"c"_s)->expiresAtMs, 1234);
    EXPECT_FALSE(derived.of(u"unread"_s));
    EXPECT_FALSE(derived.of(u"t"_s));
    EXPECT_EQ(derived.reusedIds(), (QSet<QString>{"a", "b"}));

    // Every answer listed and live, or one item more that is not listed.
    auto usual = derived.run(VaultItemList(items));
    answer(pending.back(), {healthOf("a", "d1", 4), healthOf("b", "d2")});
    EXPECT_TRUE(pt::waitFor(std::move(usual)));
    EXPECT_EQ(derived.of(u"b"_s)->passwordLength, 8);
    EXPECT_FALSE(derived.of(u"c"_s));
    EXPECT_TRUE(derived.reusedIds().isEmpty());
    auto unlisted = derived.run(VaultItemList(items));
    answer(pending.back(), {healthOf("a", "d1", 4), healthOf("b", "d2"), healthOf("gone", "d2")});
    EXPECT_TRUE(pt::waitFor(std::move(unlisted)));
    EXPECT_FALSE(derived.of(u"gone"_s));
    EXPECT_TRUE(derived.reusedIds().isEmpty());

    // A failed call, or the core's error in its reply, replaces nothing.
    const std::function<void(const Answer&)> failures[] = {
        [](const Answer& read) { read.failWith(wire::FfiError::notUnlocked()); },
        [](const Answer& read) { read.complete(wire::errorReply(wire::FfiError::notUnlocked())); },
    };
    for (const auto& fail : failures) {
        auto failed = derived.run(VaultItemList(items));
        fail(pending.back());
        EXPECT_FALSE(pt::waitFor(std::move(failed)));
        EXPECT_TRUE(derived.of(u"a"_s));
    }
}

// The core is asked at once by a read ahead; the pass it is handed to asks
// nothing more and takes that answer, whether it came before the pass
// started or after; a failed read ahead fails its pass and replaces nothing;
// a read ahead no pass takes ends on its own.
TEST_F(DerivedDataTest, APassTakesTheAnswerReadAheadForIt)
{
    const VaultItemList list({item("a"), item("b")});
    for (const bool answeredFirst : {true, false}) {
        SCOPED_TRACE(answeredFirst ? "answered before the pass" : "answered during the pass");
        pending.clear();
        reads = 0;
        const auto ahead = derived.readAhead();
        ASSERT_EQ(reads, 1) << "asked only when the pass starts";
        if (answeredFirst)
            answer(pending[0], {healthOf("a", "d1"), healthOf("b", "d1", 5)});
        auto pass = derived.run(list, ahead);
        EXPECT_EQ(reads, 1) << "the pass asked again";
        if (!answeredFirst)
            answer(pending[0], {healthOf("a", "d1"), healthOf("b", "d1", 5)});
        EXPECT_TRUE(pt::waitFor(std::move(pass)));
        ASSERT_TRUE(derived.of(u"b"_s));
        EXPECT_EQ(derived.of(u"b"_s)->passwordLength, 5);
        EXPECT_EQ(derived.reusedIds(), (QSet<QString>{"a", "b"}));
    }

    pending.clear();
    auto failedAhead = derived.readAhead();
    auto failed = derived.run(list, failedAhead);
    pending[0].failWith(wire::FfiError::notUnlocked());
    EXPECT_FALSE(pt::waitFor(std::move(failed)));
    EXPECT_TRUE(derived.of(u"a"_s)) << "a failed pass replaced the data";

    pending.clear();
    std::weak_ptr<VaultDerivedData::ReadAhead> untaken = derived.readAhead();
    answer(pending[0], {healthOf("a", "d1")});
    // Its data is read on the table's worker, then let go.
    for (int i = 0; i < 3000 && !untaken.expired(); ++i) {
        pt::drainEvents(1);
        QThread::msleep(1);
    }
    EXPECT_TRUE(untaken.expired()) << "a read ahead no pass took was kept";
}

// A newer pass or a lock supersedes a pass, before the core answers or while
// its table is built aside after the answer: it changes nothing.
TEST_F(DerivedDataTest, ASupersededPassChangesNothing)
{
    // The newer pass is kept and ended too: a dropped task leaks its frame.
    std::optional<QCoro::Task<bool>> newer;
    const struct {
        const char* why;
        std::function<void(VaultDerivedData&)> supersede;
    } cases[] = {
        {"a newer pass", [&newer](VaultDerivedData& d) { newer.emplace(d.run(VaultItemList())); }},
        {"a lock", [](VaultDerivedData& d) { d.clear(); }},
    };
    for (const auto& c : cases) {
        for (const bool answered : {false, true}) {
            SCOPED_TRACE(answered ? "after the answer" : "before the answer");
            pending.clear();
            auto seed = derived.run(VaultItemList({item("kept")}));
            answer(pending.back(), {healthOf("kept", "d1")});
            ASSERT_TRUE(pt::waitFor(std::move(seed)));

            auto pass = derived.run(VaultItemList({item("kept"), item("late")}));
            auto& read = pending.back();
            if (answered)
                answer(read, {healthOf("kept", "d2"), healthOf("late", "d2")});
            c.supersede(derived);
            if (!answered)
                answer(read, {healthOf("kept", "d2"), healthOf("late", "d2")});
            EXPECT_FALSE(pt::waitFor(std::move(pass))) << c.why;
            EXPECT_FALSE(derived.of(u"late"_s)) << c.why;
            if (newer) {
                answer(pending.back(), {});
                EXPECT_TRUE(pt::waitFor(std::move(*newer))) << c.why;
                newer.reset();
            }
        }
    }
}

// A repair that makes a secret longer (each broken byte becomes three) grows
// no buffer part way: a block outgrown would be freed holding the start.
TEST(RepairedText, AGrowingRepairLeavesNoCopyInFreedMemory)
{
    std::string text = std::string(pt::FreedMemoryProbe::kSecret) + std::string(64, '\xFF');
    const pt::FreedMemoryProbe probe(pt::FreedMemoryProbe::kSecret);
    EXPECT_TRUE(wire::repairUtf8(text));
    EXPECT_EQ(text.size(), std::strlen(pt::FreedMemoryProbe::kSecret) + 64 * 3);
    ::explicit_bzero(text.data(), text.size());
    text = {};
    EXPECT_EQ(probe.hits(), 0);
}

} // namespace
