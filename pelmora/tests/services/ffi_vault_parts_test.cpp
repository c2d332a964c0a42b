// The parts the core-backed vault service is composed of, each on its own:
// the list loader, the write queue and the derived data.
#include "pelmora/services/ffi_vault_derived_pass.h"
#include "pelmora/services/ffi_vault_loader.h"
#include "pelmora/services/ffi_vault_write_queue.h"

#include "pelmora/tests/services/freed_memory_probe.h"

#include "bridge_wire/ffi_error.h"
#include "platform/async/completer.h"
#include "platform/testing/wait.h"

#include <deque>
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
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

void inspectFreed(void* block) noexcept
{
    const char* text = probeText.load(std::memory_order_acquire);
    if (!text || !block)
        return;
    const size_t length = std::strlen(text);
    if (malloc_usable_size(block) >= length && std::memcmp(block, text, length) == 0)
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

// Each fetch waits for the test to answer it.
struct ScriptedFetch {
    std::vector<async::Completer<std::vector<wire::ItemSummary>>> answers;
    std::vector<bool> scopes;

    VaultListLoader::Fetch fetch()
    {
        return [this](bool all) {
            answers.emplace_back();
            scopes.push_back(all);
            return answerOf(answers.back());
        };
    }
};

QStringList idsOf(const std::optional<std::vector<wire::ItemSummary>>& rows)
{
    QStringList out;
    for (const auto& r : rows.value_or(std::vector<wire::ItemSummary>{}))
        out << QString::fromStdString(r.id);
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

    core.answers[1].complete({ffiVaultPartsRow("new")});
    EXPECT_EQ(idsOf(pt::waitFor(std::move(newer)).rows), QStringList{"new"});
    EXPECT_EQ(loader.applied(), 2u);
    core.answers[0].complete({ffiVaultPartsRow("old")});
    const VaultListLoader::Outcome late = pt::waitFor(std::move(older));
    EXPECT_FALSE(late.rows);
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
    core.answers[0].complete({ffiVaultPartsRow("secret")});
    core.answers[1].failWith(wire::FfiError::io("disk"));
    EXPECT_FALSE(pt::waitFor(std::move(rows)).rows);
    EXPECT_FALSE(pt::waitFor(std::move(failing)).error);

    // A load of the new generation tells its error.
    auto after = loader.load(true);
    core.answers[2].failWith(wire::FfiError::io("disk"));
    const VaultListLoader::Outcome outcome = pt::waitFor(std::move(after));
    EXPECT_FALSE(outcome.rows);
    EXPECT_TRUE(outcome.error);
}

TEST(VaultListLoader, ALoaderGoneBeforeTheReplyAnswersNothing)
{
    ScriptedFetch core;
    auto loader = std::make_unique<VaultListLoader>(core.fetch());
    auto load = loader->load(true);
    loader.reset();
    core.answers[0].complete({ffiVaultPartsRow("a")});
    EXPECT_FALSE(pt::waitFor(std::move(load)).rows);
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

    int reads = 0;
    std::deque<async::Completer<std::vector<wire::ItemHealthDto>>> pending;
    VaultDerivedData derived{[this] {
        ++reads;
        pending.emplace_back();
        return answerOf(pending.back());
    }};
};

// One call answers every item: the live items of the list take their data
// from it, reuse is found from the keyed digests, and an item the core could
// not judge, or one in the trash, counts in no check.
TEST_F(DerivedDataTest, OneCallDerivesEveryLiveItemOfTheList)
{
    std::vector<VaultItem> items{item("a"), item("b"), item("c"), item("unread")};
    items.push_back(VaultItem(VaultItemFields{.id = u"t"_s, .deletedAt = QDateTime::currentDateTimeUtc()}));
    auto pass = derived.run(VaultItemList(items));
    ASSERT_EQ(reads, 1);
    EXPECT_FALSE(derived.of(u"a"_s)); // shown only when the pass ends
    auto expiring = healthOf("c", "", 0);
    expiring.expiresAtMs = 1234;
    pending[0].complete({healthOf("a", "d1", 4), healthOf("b", "d1"), expiring, healthOf("t", "d1")});
    EXPECT_TRUE(pt::waitFor(std::move(pass)));
    ASSERT_TRUE(derived.of(u"a"_s));
    EXPECT_EQ(derived.of(u"a"_s)->passwordLength, 4);
    EXPECT_EQ(derived.of(u"c"_s)->expiresAtMs, 1234);
    EXPECT_FALSE(derived.of(u"unread"_s));
    EXPECT_FALSE(derived.of(u"t"_s));
    EXPECT_EQ(derived.reusedIds(), (QSet<QString>{"a", "b"}));

    // A failed call replaces nothing.
    auto failed = derived.run(VaultItemList(items));
    pending[1].failWith(wire::FfiError::notUnlocked());
    EXPECT_FALSE(pt::waitFor(std::move(failed)));
    EXPECT_TRUE(derived.of(u"a"_s));
}

// A newer pass or a lock supersedes a pass: it changes nothing.
TEST_F(DerivedDataTest, ASupersededPassChangesNothing)
{
    const struct {
        const char* why;
        std::function<void(VaultDerivedData&)> supersede;
    } cases[] = {
        {"a newer pass", [](VaultDerivedData& d) { (void)d.run(VaultItemList()); }},
        {"a lock", [](VaultDerivedData& d) { d.clear(); }},
    };
    for (const auto& c : cases) {
        pending.clear();
        auto seed = derived.run(VaultItemList({item("kept")}));
        pending.back().complete({healthOf("kept", "d1")});
        ASSERT_TRUE(pt::waitFor(std::move(seed)));

        auto pass = derived.run(VaultItemList({item("kept"), item("late")}));
        auto& answer = pending.back();
        c.supersede(derived);
        answer.complete({healthOf("kept", "d2"), healthOf("late", "d2")});
        EXPECT_FALSE(pt::waitFor(std::move(pass))) << c.why;
        EXPECT_FALSE(derived.of(u"late"_s)) << c.why;
    }
}

} // namespace
