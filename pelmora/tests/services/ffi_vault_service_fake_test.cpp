// FfiVaultService against a scripted fake core: what it sends, in which order,
// and what it does with late or failed replies.
#include "pelmora/services/ffi_vault_derived.h"
#include "pelmora/services/ffi_vault_service.h"

#include "pelmora/tests/fake_core.h"
#include "pelmora/tests/services/freed_memory_probe.h"

#include "bridge_wire/reply.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QElapsedTimer>

#include <functional>
#include <mutex>
#include <utility>

using namespace Qt::StringLiterals;

using namespace pelmora;
namespace pt = pelmora::testing;
namespace ops = pelmora::wire::ops;
using Body = wire::ItemBodyDto;

namespace {

// A row with fixed times and a title made from the id, so "a" gets "Title a". Vault "v1" is the
// default; passing std::nullopt makes an item that belongs to no vault.
wire::ItemSummary ffiVaultServiceFakeRow(std::string id, std::uint32_t version = 1, wire::OptString vault = "v1",
                      std::string kind = "login")
{
    wire::ItemSummary r;
    // Copied, not moved, since the title two lines on still reads the id.
    r.id = id;
    r.kind = std::move(kind);
    r.title = "Title " + id;
    r.createdAt = 1000;
    r.updatedAt = 2000;
    r.version = version;
    r.vaultId = std::move(vault);
    return r;
}

// What the fake core holds and what it was asked; handlers run on worker threads.
struct Store {
    // Guards the other fields. A test that changes them after start() must hold it, because
    // handlers may be reading them on a worker thread.
    std::mutex mutex;
    std::vector<wire::ItemSummary> rows;
    std::map<std::string, Body> bodies;
    std::vector<std::string> calls;
    // The version the core holds for an item, kept apart from the one in its row. A test can raise
    // it alone and so make the next write conflict while the list still shows the old number.
    std::map<std::string, std::uint32_t> versions;
    // While this is set, listing all vaults throws it on each call. The list of the narrower scope
    // does not look at it.
    std::optional<wire::FfiError> listFailure;
    std::vector<wire::DamagedItemDto> damaged;

    // Takes the lock itself. A handler that already holds the mutex must push to calls directly,
    // since std::mutex cannot be locked twice by one thread.
    void record(std::string call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> callsSnapshot()
    {
        // Returns a copy made under the lock, so a test can walk through it while workers go on
        // recording.
        std::lock_guard lock(mutex);
        return calls;
    }
    // A versioned write: checks the expected version like the core does.
    wire::ItemSummary bump(const std::string& id, std::uint32_t expected)
    {
        std::lock_guard lock(mutex);
        // An id with no entry gets one at 0, so a write to an unknown item that expects any other
        // version ends in a conflict.
        std::uint32_t& stored = versions[id];
        // With 5 stored and 5 expected the write passes and returns version 6. With 9 stored and 4
        // expected it throws (9, 4) and changes nothing, neither the map nor the rows.
        if (stored != expected)
            throw wire::FfiError::versionConflict(stored, expected);
        ++stored;
        // The answer is a fresh default row: vault "v1", the standard title, and no favorite mark
        // or tags, whatever was written. A test that looks for the written value in the reply
        // needs a handler of its own.
        wire::ItemSummary r = ffiVaultServiceFakeRow(id, stored);
        // Keeps the listed row in step, so a load after the write brings the new version and the
        // next write built on it does not conflict.
        for (auto& listed : rows) {
            if (listed.id == id)
                listed.version = stored;
        }
        return r;
    }
};

std::string vaultText(const wire::OptString& v)
{
    // "-" stands for no vault at all. A vault with an empty name would print as nothing, so the
    // two stay apart in the recorded calls.
    return v ? *v : std::string("-");
}

// The common course of a test is seed(), start(), calls on the service, settle(), then a look at
// the recorded calls. Tests that answer by hand empty core.answers, find the open request with
// requestsOf() and reply to its port.
class FfiVaultServiceFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bridge has to be up before a service is built on it, since the service's first load
        // starts in its construction.
        pt::waitFor(bridge.init(core.library()));
        script();
    }

    // The scripted core: every operation the service sends is answered.
    void script()
    {
        // Starts from an empty table, so handlers that a test put in its place are gone and
        // script() can be run again between rounds. An operation without a handler is left open
        // until the test replies to its port.
        core.answers = wire::DispatchTable();
        core.answers.on<ops::ListItemsAll>([this](wire::ItemFilter) {
            std::lock_guard lock(store.mutex);
            // Recorded before the failure is thrown, so failed loads count as well. The push is
            // direct because the lock is already held.
            store.calls.push_back("listItemsAll");
            if (store.listFailure)
                throw *store.listFailure;
            return store.rows;
        });
        // The list asked for once the scope has been switched with setListScope(false). It is
        // recorded under a name of its own, so tests can tell which scope was loaded.
        core.answers.on<ops::ListItems>([this](wire::ItemFilter) {
            std::lock_guard lock(store.mutex);
            store.calls.push_back("listItems");
            return store.rows;
        });
        // Leaves no entry in calls, so tests that count calls beginning with "list" do not see it.
        core.answers.on<ops::ListDamagedItems>([this](bool) {
            std::lock_guard lock(store.mutex);
            return store.damaged;
        });
        core.answers.on<ops::GetItem>([this](std::string id, wire::OptString vault) {
            std::lock_guard lock(store.mutex);
            store.calls.push_back("getItem " + id + " " + vaultText(vault));
            for (const auto& r : store.rows) {
                if (r.id == id) {
                    wire::ItemDetail d;
                    d.summary = r;
                    // An item with no scripted body is still found; its detail keeps the body it
                    // was constructed with.
                    if (auto it = store.bodies.find(id); it != store.bodies.end())
                        d.body = it->second;
                    return d;
                }
            }
            // Reached when no row has the id. This is the answer for an item that went away after
            // it was listed.
            throw wire::FfiError::notFound();
        });
        // The health data as the core derives it, from the bodies scripted.
        core.answers.on<ops::ListItemHealth>([this] {
            std::lock_guard lock(store.mutex);
            store.calls.push_back("listItemHealth");
            std::vector<wire::ItemHealthDto> out;
            for (const auto& r : store.rows) {
                // Items in the trash get no entry, so their passwords take no part in the checks.
                if (r.deletedAt)
                    continue;
                wire::ItemDetail d;
                d.summary = r;
                if (auto it = store.bodies.find(r.id); it != store.bodies.end())
                    d.body = it->second;
                // Runs the app's own derivation over the scripted body, so a test states a
                // password or a date and need not work out lengths and hashes by hand.
                const ItemDerived derived = deriveFromDetail(d);
                // Carries the row's version, which ties the data to one state of the item. An item
                // without a vault is sent with an empty vault id here.
                out.push_back({r.id, r.vaultId.value_or(""), r.version, std::uint32_t(derived.passwordLength),
                               derived.hasTotp, derived.passwordHash.toStdString(), derived.expiresAtMs});
            }
            return out;
        });
        // Makes the handler for a yes or no write. Its record reads name, id, 1 or 0, expected
        // version, vault, as in "setArchived a 1 7 v1". The name is kept as a bare pointer, so it
        // has to be a string literal that outlives the handler.
        auto versioned = [this](const char* name) {
            return [this, name](std::string id, bool value, std::uint32_t expected, wire::OptString vault) {
                // Recorded before the version check, so a write that ends in a conflict shows up
                // among the calls too.
                store.record(std::string(name) + " " + id + " " + (value ? "1" : "0") + " " + std::to_string(expected)
                             + " " + vaultText(vault));
                return store.bump(id, expected);
            };
        };
        core.answers.on<ops::SetFavorite>(versioned("setFavorite"));
        core.answers.on<ops::SetArchived>(versioned("setArchived"));
        core.answers.on<ops::SetWatchtowerIgnored>(versioned("setWatchtowerIgnored"));
        core.answers.on<ops::SetTags>(
            [this](std::string id, std::vector<std::string> tags, std::uint32_t expected, wire::OptString vault) {
                std::string joined;
                // Tags are joined with commas inside brackets: "x" and "y" give [x,y], and an
                // empty list gives [], which still shows that a write was sent.
                for (const auto& t : tags)
                    joined += (joined.empty() ? "" : ",") + t;
                store.record("setTags " + id + " [" + joined + "] " + std::to_string(expected) + " "
                             + vaultText(vault));
                return store.bump(id, expected);
            });
        core.answers.on<ops::UpdateItem>(
            [this](std::string id, std::uint32_t expected, wire::ItemInput input, wire::OptString vault) {
                store.record("updateItem " + id + " " + std::to_string(expected) + " " + input.title + " "
                             + vaultText(vault));
                return store.bump(id, expected);
            });
        // Records the call and leaves the rows alone. A deleted item is therefore listed again by
        // the next load unless the test takes it out of the store itself.
        auto plain = [this](const char* name) {
            return [this, name](std::string id, wire::OptString vault) {
                store.record(std::string(name) + " " + id + " " + vaultText(vault));
            };
        };
        core.answers.on<ops::DeleteItem>(plain("deleteItem"));
        core.answers.on<ops::RestoreItem>(plain("restoreItem"));
        core.answers.on<ops::PermanentlyDeleteItem>(plain("permanentlyDeleteItem"));
        // The vault is left out of the record, so tests of this call check the id and version
        // alone.
        core.answers.on<ops::DiscardItemConflict>([this](std::string id, std::uint32_t version, wire::OptString) {
            store.record("discardItemConflict " + id + " " + std::to_string(version));
        });
    }

    // Must come before start() for the first load to see the rows. It also sets the stored version
    // of each seeded id back to the row's, which undoes a conflict staged in an earlier round;
    // entries for other ids stay.
    void seed(std::vector<wire::ItemSummary> rows)
    {
        std::lock_guard lock(store.mutex);
        store.rows = std::move(rows);
        for (const auto& r : store.rows)
            store.versions[r.id] = r.version;
    }

    // Builds the service (its first load starts at once) and waits for it to settle.
    void start()
    {
        container = std::make_unique<rx::Container>(
            scheduler, std::vector<rx::Override>{rx::overrideWith(vaultServiceProvider, [this](rx::Ref& ref) {
                // Counts each run of the factory. After an invalidate, a test reads from it how
                // many times the service was built anew.
                ++builds;
                // The first callback is counted for writes the core accepted, the second for the
                // app being told to lock. Log lines are caught in logLines, where tests compare
                // them word for word.
                return std::make_unique<FfiVaultService>(
                    ref, bridge, [this] { ++mutations; }, [this] { ++lockCalls; },
                    log::Logger(QString::fromLatin1(log::kMainPrefix), [this](const QString& line) { logLines << line; }));
            })});
        // Asking for the notifier is what builds the service. The container owns it, so this
        // pointer has to be fetched again after each rebuild and is dead once the container is
        // reset.
        service = &static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
        settle();
    }
    // Waits for the loads, queued writes and health data pass in flight. It would not return while
    // a request is left unanswered, so tests that reply by hand build the service without start().
    void settle() { pt::waitFor(service->whenIdle()); }

    std::vector<std::string> callsStartingWith(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const auto& c : store.callsSnapshot()) {
            // Matches at position 0 alone. Short prefixes gather whole groups: "set" takes in
            // setFavorite, setArchived, setWatchtowerIgnored and setTags, and "list" takes in both
            // lists and the health data.
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        }
        return out;
    }
    std::vector<pt::FakeCore::Request> requestsOf(std::int32_t funcId)
    {
        std::vector<pt::FakeCore::Request> out;
        // Covers the core's whole life, across services and rounds, and includes requests a
        // handler has answered. Tests compare with a count taken earlier, or use back() for the
        // newest.
        for (const auto& r : core.requests()) {
            if (r.funcId == funcId)
                out.push_back(r);
        }
        return out;
    }

    // Before the core: its worker threads, joined when it goes, may still be
    // answering a request of a service that ended mid-test.
    Store store;
    // Declared before the bridge, and so destroyed after it: the library the bridge was given
    // outlasts it.
    pt::FakeCore core;
    bridge::ZavixBridge bridge;
    // Time stands at a fixed start, so a stamp the service takes from it can be compared exactly;
    // tests move it with setNow().
    platform::VirtualScheduler scheduler{1'700'000'000'000};
    // Declared after the core, the bridge and the scheduler, so it goes before them and the
    // service ends while all three still stand.
    std::unique_ptr<rx::Container> container;
    // Not owned; see start(). Tests that end the service during a notification set it anew before
    // they use it.
    FfiVaultService* service = nullptr;
    int builds = 0;
    int mutations = 0;
    int lockCalls = 0;
    QStringList logLines;
};

TEST_F(FfiVaultServiceFake, VersionedWritesNameTheCachedVersionAndVault)
{
    // The two rows differ in version and vault so that the numbers sent can come from nowhere but
    // the cached row of the same item: 7 and v1 for a, 2 and no vault for b.
    seed({ffiVaultServiceFakeRow("a", 7, "v1"), ffiVaultServiceFakeRow("b", 2, std::nullopt)});
    start();
    service->setArchived(u"a"_s, true);
    EXPECT_TRUE(service->get(u"a"_s)->archivedAt());  // at once
    settle();
    EXPECT_EQ(callsStartingWith("setArchived"), std::vector<std::string>{"setArchived a 1 7 v1"});
    EXPECT_EQ(mutations, 1);

    service->toggleFavorite(u"b"_s);
    settle();
    EXPECT_EQ(callsStartingWith("setFavorite"), std::vector<std::string>{"setFavorite b 1 2 -"});
}

// The four writes are issued without waiting in between. They pass because each one is held until
// the one before has answered and then names the returned version: 5, 6, 7, 8. Sent together they
// would all name 5, and the last three would conflict.
TEST_F(FfiVaultServiceFake, WritesToOneItemGoOneAfterAnotherWithTheReturnedVersion)
{
    seed({ffiVaultServiceFakeRow("a", 5)});
    start();
    service->toggleFavorite(u"a"_s);
    service->toggleFavorite(u"a"_s);
    service->addTag(u"a"_s, u"ai-readable"_s);
    // Built on the cached item, which already shows the earlier writes. The version sent is
    // nonetheless 8, the one the tag write returned.
    service->update(service->get(u"a"_s)->copyWith({.title = u"T2"_s}));
    settle();
    EXPECT_EQ(callsStartingWith("set"),
              (std::vector<std::string>{"setFavorite a 1 5 v1", "setFavorite a 0 6 v1", "setTags a [ai-readable] 7 v1"}));
    EXPECT_EQ(callsStartingWith("updateItem"), std::vector<std::string>{"updateItem a 8 T2 v1"});
    // No failure notice was raised, which means that none of the four writes met a conflict.
    EXPECT_FALSE(container->read(vaultMutationFailureProvider));
    EXPECT_EQ(mutations, 4);
}

// Splits the writes in two groups. Those that change one property need the cached item and are
// dropped without it; update, delete, restore and permanent delete are sent anyway, with no vault
// named.
TEST_F(FfiVaultServiceFake, UncachedIdsSendNothingOrNoVault)
{
    seed({ffiVaultServiceFakeRow("a", 3, "v1")});
    start();
    const std::string missing = "zz";
    const QString id = QString::fromStdString(missing);
    service->toggleFavorite(id);
    service->setArchived(id, true);
    service->setWatchtowerIgnored(id, true);
    service->addTag(id, u"ai-readable"_s);
    service->removeTag(id, u"ai-readable"_s);
    settle();
    EXPECT_TRUE(callsStartingWith("set").empty());

    const VaultItem stranger(VaultItemFields{.id = id, .title = u"S"_s, .version = 4});
    const VaultItem local = service->update(stranger);
    // The caller gets the item as it will be after the write, 4 + 1 = 5, while the core is sent 4,
    // the version the write expects to find.
    EXPECT_EQ(local.version(), 5);
    service->deleteItem(id);
    service->restore(id);
    service->permanentlyDelete(id);
    settle();
    // The fake has no version for this id, so it answers this write with a conflict. What counts
    // here is what was sent, and that the three calls after it still go out.
    EXPECT_EQ(callsStartingWith("updateItem"), std::vector<std::string>{"updateItem zz 4 S -"});
    EXPECT_EQ(callsStartingWith("deleteItem"), std::vector<std::string>{"deleteItem zz -"});
    EXPECT_EQ(callsStartingWith("restoreItem"), std::vector<std::string>{"restoreItem zz -"});
    EXPECT_EQ(callsStartingWith("permanentlyDeleteItem"), std::vector<std::string>{"permanentlyDeleteItem zz -"});
}

TEST_F(FfiVaultServiceFake, TagWrites)
{
    wire::ItemSummary tagged = ffiVaultServiceFakeRow("a", 1);
    tagged.tags = {"ai-readable"};
    seed({tagged, ffiVaultServiceFakeRow("b", 1)});
    start();
    service->addTag(u"a"_s, u"ai-readable"_s);  // has it: nothing
    service->addTag(u"b"_s, u"  "_s);           // blank: nothing
    service->removeTag(u"b"_s, u"ai-readable"_s);  // lacks it: unchanged list sent
    settle();
    // One call for three requests. The empty brackets are b's tag list, which had nothing to
    // remove.
    EXPECT_EQ(callsStartingWith("setTags"), std::vector<std::string>{"setTags b [] 1 v1"});
}

// The row leaves the cache at once while the request goes out later, so the vault has to be read
// before the row is dropped; read afterwards it would be "-" as for an uncached id. The vault is
// not the default "v1", so a default could not pass for it.
TEST_F(FfiVaultServiceFake, PermanentDeleteNamesTheVaultTheItemHadBeforeItWentAway)
{
    seed({ffiVaultServiceFakeRow("a", 1, "other-vault")});
    start();
    service->permanentlyDelete(u"a"_s);
    // Gone before the core has been waited for.
    EXPECT_FALSE(service->get(u"a"_s));
    settle();
    EXPECT_EQ(callsStartingWith("permanentlyDeleteItem"), std::vector<std::string>{"permanentlyDeleteItem a other-vault"});
}

// Items the core could not read come beside each load, apart from the list;
// deleting one names its vault, reloads, and a failed ask keeps what was known.
TEST_F(FfiVaultServiceFake, DamagedItemsComeWithEachLoadAndGoWhenPurged)
{
    seed({ffiVaultServiceFakeRow("a", 1)});
    {
        std::lock_guard lock(store.mutex);
        store.damaged = {{"bad", "other-vault", "item bad is damaged"}};
    }
    start();
    // Asked beside the load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service->damagedItems().empty(); }, 5000));
    ASSERT_EQ(service->damagedItems(),
              (std::vector<DamagedVaultItem>{{u"bad"_s, u"other-vault"_s, u"item bad is damaged"_s}}));
    // The damaged item is counted in neither the list nor get(), so the rest of the app does not
    // meet it as a normal item.
    EXPECT_EQ(service->items().size(), 1);
    EXPECT_FALSE(service->get(u"bad"_s));

    // Taken before the purge, so that the comparison below counts the purge's own reload and not
    // the first load.
    const size_t loadsBefore = callsStartingWith("listItemsAll").size();
    {
        std::lock_guard lock(store.mutex);
        // Done by hand because the fake's permanent delete removes nothing; otherwise the reload
        // would bring the damaged item back.
        store.damaged.clear();
    }
    pt::waitFor(service->purgeDamagedItem(service->damagedItems().front()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->damagedItems().empty(); }, 5000));
    EXPECT_EQ(callsStartingWith("permanentlyDeleteItem"), std::vector<std::string>{"permanentlyDeleteItem bad other-vault"});
    EXPECT_EQ(callsStartingWith("listItemsAll").size(), loadsBefore + 1);

    // The core cannot say: the list still loads, and the failure is logged.
    core.answers.on<ops::ListDamagedItems>([](bool) -> std::vector<wire::DamagedItemDto> {
        // Replaces the scripted answer for this one operation; the list itself goes on being
        // answered.
        throw wire::FfiError::io("disk");
    });
    pt::waitFor(service->refresh());
    settle();
    EXPECT_EQ(service->items().size(), 1);
    // Polled, since the damaged items are asked for beside the load and their failure may be
    // logged after the list has settled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logLines.isEmpty() && logLines.last().contains(u"damaged items not read"_s); }, 5000))
        << logLines.join(u'\n').toStdString();
}

TEST_F(FfiVaultServiceFake, AVersionConflictIsReportedOnceAndTheListReloaded)
{
    seed({ffiVaultServiceFakeRow("a", 4)});
    start();
    {
        std::lock_guard lock(store.mutex);
        // Moved in the version map and not in the row. The list goes on saying 4, so the reload
        // does not cure the conflict and the second toggle below fails in the same way.
        store.versions["a"] = 9;  // moved on elsewhere
    }
    const size_t loadsBefore = callsStartingWith("listItemsAll").size();
    // Names version 4 against the stored 9. The favorite mark shows at once, the core refuses, and
    // the reload brings back the row as the core lists it.
    service->toggleFavorite(u"a"_s);
    settle();
    const auto& failure = container->read(vaultMutationFailureProvider);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->operation, VaultWriteOperation::toggleFavorite);
    EXPECT_EQ(failure->itemTitle, u"Title a"_s);
    EXPECT_EQ(failure->errorText, u"FfiError.versionConflict(stored: 9, expected: 4)"_s);
    // A refused write is not announced as a change.
    EXPECT_EQ(mutations, 0);
    EXPECT_EQ(callsStartingWith("listItemsAll").size(), loadsBefore + 1);
    EXPECT_FALSE(service->get(u"a"_s)->favorite());  // the reload undid it
    // The whole log since the start is this one line, so the failure was logged once and the
    // reload added nothing.
    EXPECT_EQ(logLines, QStringList{u"[Pelmora] vault mutation failed: FfiError.versionConflict(stored: 9, expected: 4)"_s});

    // Copied out before the next failure, because failure refers to the value held in the
    // container and the second notice takes its place.
    const quint64 first = failure->sequence;
    service->toggleFavorite(u"a"_s);
    settle();
    EXPECT_GT(container->read(vaultMutationFailureProvider)->sequence, first);  // each failure is news
}

// Loads may be answered in another order than they were asked. The newest request decides what is
// shown, and the health data is asked for after a load that was accepted, not after one that was
// dropped.
TEST_F(FfiVaultServiceFake, OlderLoadRepliesAreDroppedAndPassesFollowTheList)
{
    // Emptied before the service is built, so its very first load is already left open. start() is
    // not used because its wait for idle could not end.
    core.answers = wire::DispatchTable();  // nothing answered: the test replies by hand
    core.answers.on<ops::ListDamagedItems>([](bool) { return std::vector<wire::DamagedItemDto>{}; });
    container = std::make_unique<rx::Container>(
        scheduler, std::vector<rx::Override>{rx::overrideWith(vaultServiceProvider, [this](rx::Ref& ref) {
            return std::make_unique<FfiVaultService>(ref, bridge, [] {}, [] {}, log::Logger());
        })});
    service = &static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
    // A second load while the first is still open. Index 0 below is the service's own load and
    // index 1 is this one.
    auto second = service->refresh();
    pt::drainEvents();
    const auto loads = requestsOf(ops::ListItemsAll::id);
    // Has to stop the test when it fails, since both entries are indexed below.
    ASSERT_EQ(loads.size(), 2u);

    // The newer load answers first; the older answer comes late and is dropped.
    core.reply(loads[1].port, wire::successReply(std::vector<wire::ItemSummary>{ffiVaultServiceFakeRow("new")}));
    pt::waitFor(std::move(second));
    ASSERT_EQ(service->items().size(), 1);
    EXPECT_EQ(service->items()[0].id(), u"new"_s);
    core.reply(loads[0].port, wire::successReply(std::vector<wire::ItemSummary>{ffiVaultServiceFakeRow("old")}));
    pt::drainEvents();
    EXPECT_EQ(service->items()[0].id(), u"new"_s);

    // The derived pass asks for every item's health data at once; until it
    // ends the predicates answer from the previous pass.
    const auto reads = requestsOf(ops::ListItemHealth::id);
    // One request although two lists were answered: the dropped one started no pass.
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_FALSE(service->isWeak(service->items()[0]));
    // The entry fits the shown row by id and by version, "new" at 1. Its length of 5 is what makes
    // the password count as weak.
    wire::ItemHealthDto health;
    health.itemId = "new";
    health.version = 1;
    health.passwordLength = 5;
    health.passwordDigest = "d1";
    core.reply(reads[0].port, wire::successReply(std::vector<wire::ItemHealthDto>{health}));
    // Idle includes the health data pass, so after this the predicates answer from the new data.
    pt::waitFor(service->whenIdle());
    EXPECT_TRUE(service->isWeak(service->items()[0]));
}

// Each load asks the core once for every item's health data (which it keeps
// per item version) and reads no item in full.
TEST_F(FfiVaultServiceFake, ReloadsAskForHealthDataOnceAndReadNoItemInFull)
{
    seed({ffiVaultServiceFakeRow("a"), ffiVaultServiceFakeRow("b"), ffiVaultServiceFakeRow("c")});
    {
        std::lock_guard lock(store.mutex);
        // Two different passwords to begin with, so nothing is reused; c has the one that is weak
        // through its length of five.
        store.bodies["a"] = Body::Password{"shared password", std::nullopt};
        store.bodies["b"] = Body::Password{"another password", std::nullopt};
        store.bodies["c"] = Body::Login{"u", "short", {}, std::nullopt, std::nullopt};
    }
    start();
    EXPECT_EQ(callsStartingWith("listItemHealth").size(), 1u);
    EXPECT_TRUE(callsStartingWith("getItem").empty());
    // Reads the item from the cache on each use, so it has the state of the latest load. The id
    // must be listed, since the result is dereferenced unchecked.
    const auto at = [this](const char* id) { return *service->get(QString::fromLatin1(id)); };
    EXPECT_TRUE(service->isWeak(at("c")));
    EXPECT_EQ(service->reusedCount(), 0);

    // b moved on elsewhere and now shares a's password: the reuse, which
    // spans items, counts a as well.
    {
        std::lock_guard lock(store.mutex);
        // The version goes up with the body, in the row and in the map alike, as the core's own
        // data would after an edit made elsewhere.
        store.rows[1].version = store.versions["b"] = 2;
        store.bodies["b"] = Body::Password{"shared password", std::nullopt};
    }
    pt::waitFor(service->refresh());
    // The refresh ends with the list; the health data pass runs on after it, so the checks below
    // need this further wait.
    settle();
    // Item a did not change, yet its answer does: reuse is worked out over all entries of the pass
    // and not for the changed item alone.
    EXPECT_TRUE(service->isReused(at("a")));
    EXPECT_TRUE(service->isReused(at("b")));
    EXPECT_EQ(callsStartingWith("listItemHealth").size(), 2u);

    // After a lock the data is gone until the next pass.
    service->clearOnLock();
    EXPECT_EQ(service->reusedCount(), 0);
    pt::waitFor(service->refresh());
    settle();
    // Both a and b count, not the number of shared passwords, which would be 1.
    EXPECT_EQ(service->reusedCount(), 2);
    EXPECT_TRUE(callsStartingWith("getItem").empty());
}

TEST_F(FfiVaultServiceFake, ALateFullReadAfterALockAnswersNothing)
{
    seed({ffiVaultServiceFakeRow("a")});
    start();
    // Takes the answers away once the first load is through, so the full read stays open and the
    // lock can come in between.
    core.answers = wire::DispatchTable();
    auto read = service->fetchDetail(u"a"_s);
    // Lets the request go out before the lock; the case is a reply that was already on its way.
    pt::drainEvents();
    const auto reads = requestsOf(ops::GetItem::id);
    service->clearOnLock();
    wire::ItemDetail detail;
    detail.summary = ffiVaultServiceFakeRow("a");
    detail.body = Body::Password{"secret", std::nullopt};
    core.reply(reads.back().port, wire::successReply(detail));
    // The reply is complete and valid, but it belongs to the time before the lock, so the caller
    // gets nothing.
    EXPECT_FALSE(pt::waitFor(std::move(read)));
}

// Three kinds of failure are told apart: an error of the disk is logged and keeps what was shown,
// a missing item is an empty answer without a log line, and "not unlocked" empties the list and
// locks the app.
TEST_F(FfiVaultServiceFake, FailuresOfReads)
{
    seed({ffiVaultServiceFakeRow("a")});
    start();
    logLines.clear();
    {
        std::lock_guard lock(store.mutex);
        store.listFailure = wire::FfiError::io("disk");
    }
    pt::waitFor(service->refresh());
    EXPECT_EQ(service->items().size(), 1);  // the previous list stays
    EXPECT_EQ(logLines, QStringList{u"[Pelmora] FfiVaultService load failed: FfiError.io(field0: disk)"_s});

    // An item gone since it was listed is a miss the caller answers: no
    // error in the log. A read that failed is one.
    logLines.clear();
    EXPECT_FALSE(pt::waitFor(service->fetchDetail(u"gone"_s)));
    EXPECT_TRUE(logLines.isEmpty()) << logLines.join(u'\n').toStdString();
    core.answers.on<ops::GetItem>([](std::string, wire::OptString) -> wire::ItemDetail {
        throw wire::FfiError::io("disk");
    });
    EXPECT_FALSE(pt::waitFor(service->fetchDetail(u"a"_s)));
    EXPECT_EQ(logLines, QStringList{u"[Pelmora] FfiVaultService fetchDetail failed: FfiError.io(field0: disk)"_s});
    // Neither the disk errors nor the missing item told the app to lock.
    EXPECT_EQ(lockCalls, 0);

    {
        std::lock_guard lock(store.mutex);
        store.listFailure = wire::FfiError::notUnlocked();
    }
    logLines.clear();
    pt::waitFor(service->refresh());
    EXPECT_TRUE(service->items().isEmpty());
    // A core that is not unlocked is a state and not an error: the lock callback runs once and the
    // log stays empty.
    EXPECT_EQ(lockCalls, 1);
    EXPECT_TRUE(logLines.isEmpty());
}

TEST_F(FfiVaultServiceFake, UseRecordsSearchesAndConflictsSendWhatTheyShould)
{
    seed({ffiVaultServiceFakeRow("a")});
    start();
    // Fails on purpose: recording a use is a side matter, so its failure must neither reach the
    // caller nor undo the time shown on the item.
    core.answers.on<ops::RecordItemUse>([](std::string, wire::OptString) { throw wire::FfiError::io("busy"); });
    core.answers.on<ops::SearchItemsDeep>([this](std::string q) {
        store.record("searchItemsDeep " + q);
        return std::vector<wire::ItemSummary>{ffiVaultServiceFakeRow("a"), ffiVaultServiceFakeRow("b")};
    });
    core.answers.on<ops::SearchItemsDeepAll>([this](std::string q) {
        store.record("searchItemsDeepAll " + q);
        throw wire::FfiError::internal("index");
        // Never reached; it gives the lambda its return type, which would otherwise be deduced as
        // void.
        return std::vector<wire::ItemSummary>{};
    });
    logLines.clear();
    const size_t loadsBefore = callsStartingWith("listItemsAll").size();

    pt::waitFor(service->recordUse(u"a"_s));
    // Exactly the scheduler's time, set on the cached item even though the core refused the
    // record.
    EXPECT_EQ(service->get(u"a"_s)->lastUsedAt()->toMSecsSinceEpoch(), scheduler.nowMs());
    pt::waitFor(service->recordUse(u"not-cached"_s));
    // Still one request after two calls: an item that is not cached is not recorded.
    EXPECT_EQ(requestsOf(ops::RecordItemUse::id).size(), 1u);

    // Blank once trimmed, so the answer is empty without asking the core; the list of searches
    // below has no entry for it.
    EXPECT_TRUE(pt::waitFor(service->searchDeepIds(u" \t "_s)).isEmpty());
    EXPECT_TRUE(pt::waitFor(service->searchDeepIds(u" pin "_s)).isEmpty());  // all vaults: failed
    pt::waitFor(service->setListScope(false));
    // Item b is in the result though the list holds a alone: the ids are passed on as the core
    // gave them. The query was sent trimmed, as "pin".
    EXPECT_EQ(pt::waitFor(service->searchDeepIds(u" pin "_s)),
              (QSet<QString>{u"a"_s, u"b"_s}));
    EXPECT_EQ(callsStartingWith("search"), (std::vector<std::string>{"searchItemsDeepAll pin", "searchItemsDeep pin"}));

    settle();  // the switch's health data call is answered on a worker
    // Counts both lists and the health data, so the comparison after discardConflict shows that
    // neither a load nor a new pass followed.
    const size_t loadsAfterScope = callsStartingWith("list").size();
    pt::waitFor(service->discardConflict(u"a"_s, 3));
    settle();
    EXPECT_EQ(callsStartingWith("discardItemConflict"), std::vector<std::string>{"discardItemConflict a 3"});
    EXPECT_EQ(callsStartingWith("list").size(), loadsAfterScope);  // no reload
    // The scope switch did load, but through listItems, so this count stays where it was.
    EXPECT_EQ(callsStartingWith("listItemsAll").size(), loadsBefore);  // the use record reloaded nothing
    // Covers the refused use record and the failed search: both are passed over without a log
    // line.
    EXPECT_TRUE(logLines.isEmpty()) << logLines.join(u'\n').toStdString();
}

TEST_F(FfiVaultServiceFake, ExpiryAndTwoFactorFromTheDerivedData)
{
    wire::ItemSummary email = ffiVaultServiceFakeRow("email", 1, "v1", "email_account");
    email.twoFactorAvailable = true;
    wire::ItemSummary login = ffiVaultServiceFakeRow("login", 1, "v1", "login");
    login.twoFactorAvailable = true;
    seed({ffiVaultServiceFakeRow("passport", 1, "v1", "passport"), ffiVaultServiceFakeRow("card", 1, "v1", "credit_card"), email, login});
    {
        std::lock_guard lock(store.mutex);
        store.bodies["passport"] = Body::Passport{std::nullopt, std::nullopt, "P1", std::nullopt, std::nullopt,
                                                  "2030-01-10"};
        store.bodies["card"] = Body::CreditCard{std::nullopt, "4111", 1, 2020};
        store.bodies["email"] = Body::EmailAccount{"me@x", "pw"};
        store.bodies["login"] = Body::Login{"u", "p", {}, "JBSWY3DP", std::nullopt};
    }
    start();
    // The date is read with the app's own parser, so the limits below are exact to the
    // millisecond.
    const qint64 expires = *parseIsoDateMs(u"2030-01-10");
    const VaultItem passport = *service->get(u"passport"_s);
    // 2,592,000,000 ms is 30 days of 86,400,000 ms. Exactly 30 days ahead counts as expiring and
    // one millisecond earlier does not. No load runs between the two checks, so the predicate
    // compares with the clock at the time of the call.
    scheduler.setNow(expires - 2'592'000'000);
    EXPECT_TRUE(service->isExpiring(passport));
    scheduler.setNow(expires - 2'592'000'001);
    EXPECT_FALSE(service->isExpiring(passport));
    EXPECT_TRUE(service->isExpiring(*service->get(u"card"_s)));  // long expired
    // Both items could have two-factor sign-in. The login's body holds a one-time code secret and
    // the email account's does not, so the email account alone is flagged.
    EXPECT_TRUE(service->hasNoTwoFactor(*service->get(u"email"_s)));
    EXPECT_FALSE(service->hasNoTwoFactor(*service->get(u"login"_s)));
    EXPECT_EQ(service->noTwoFactorCount(), 1);
}

// ---- Lifetime: a watcher told of a change may end the service, and late
// replies find it gone.

// Ends the service from inside a notification: the provider is rebuilt at once.
void endService(rx::Container& container)
{
    container.invalidate(vaultServiceProvider);
    // Builds the new service here, within the notification, instead of at the next read. A service
    // pointer fetched earlier must be fetched again after this.
    container.notifier(vaultServiceProvider);
}

// Runs the event loop until the condition holds (the fake core answers from
// its own threads); the bound is generous for a loaded machine.
bool waitUntil(const std::function<bool()>& condition)
{
    // Real time and not the virtual scheduler's, which would stand still here and leave the loop
    // without a bound.
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < 30'000)
        pt::drainEvents(1);
    // Asked once more, so a condition that came true in the last turn of the loop still counts.
    return condition();
}

TEST_F(FfiVaultServiceFake, AWatcherMayEndTheServiceWhenTheListChanges)
{
    // Each case changes the list in another way. The lambdas capture the fixture and read service
    // when they run, so they act on the service of their own round.
    const struct {
        const char* why;
        std::function<void()> change;
    } cases[] = {
        {"a load", [this] { (void)service->refresh(); }},
        {"a lock", [this] { service->clearOnLock(); }},
        {"the core's not unlocked",
         [this] {
             {
                 std::lock_guard lock(store.mutex);
                 store.listFailure = wire::FfiError::notUnlocked();
             }
             (void)service->refresh();
         }},
        {"an optimistic write", [this] { service->toggleFavorite(u"a"_s); }},
        {"a create",
         [this] { service->create(VaultItem(VaultItemFields{.id = u"n"_s, .title = u"N"_s})); }},
    };
    for (const auto& c : cases) {
        seed({ffiVaultServiceFakeRow("a")});
        {
            std::lock_guard lock(store.mutex);
            // The "not unlocked" case leaves its failure set; without this, the services of the
            // later rounds would start as locked.
            store.listFailure.reset();
        }
        start();
        const int built = builds;
        int ended = 0;
        // Ends the service on the first change alone. The new service changes the list as well
        // when it loads, and ending it each time would rebuild without end.
        auto sub = container->listen(vaultServiceProvider, [&](const VaultItemList*, const VaultItemList&) {
            if (ended++ == 0)
                endService(*container);
        });
        // The notification may arrive while a method of the old service is still running. After
        // it, that method must not touch its own object any more.
        c.change();
        EXPECT_TRUE(waitUntil([&] { return ended > 0; })) << c.why;
        service = &static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
        // One rebuild exactly: the old service, though ended in the middle of its work, set off no
        // further one.
        EXPECT_EQ(builds, built + 1) << c.why;
        // Ends the subscription while ended, which the callback writes to, still exists and before
        // the container goes.
        sub = {};
        settle();
        container.reset();
    }
}

// Two ways lead to the notice, a write refused for its version and a create the core failed. In
// both the service may be gone by the time its watchers have been told.
TEST_F(FfiVaultServiceFake, AWatcherOfTheFailureNoticeMayEndTheService)
{
    seed({ffiVaultServiceFakeRow("a", 4)});
    start();
    {
        std::lock_guard lock(store.mutex);
        store.versions["a"] = 9;
    }
    // The standard script has no answer for creating an item, so this test brings its own.
    core.answers.on<ops::CreateItem>([](wire::ItemInput, wire::OptString) -> wire::ItemSummary {
        throw wire::FfiError::io("full");
    });
    int notices = 0;
    auto sub = container->listen(vaultMutationFailureProvider,
                                 [&](const std::optional<VaultMutationFailure>*, const std::optional<VaultMutationFailure>&) {
                                     // Needs no guard against repeats: a rebuilt service raises no
                                     // notice by itself, which the checks for exactly 1 and then 2
                                     // rely on.
                                     ++notices;
                                     endService(*container);
                                 });
    service->toggleFavorite(u"a"_s);
    EXPECT_TRUE(waitUntil([&] { return notices == 1; }));
    // The first service ended within the notice, so the create below has to go to the new one.
    service = &static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
    settle();
    service->create(VaultItem(VaultItemFields{.id = u"n"_s, .title = u"N"_s}));
    EXPECT_TRUE(waitUntil([&] { return notices == 2; }));
    service = &static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
    settle();
}

TEST_F(FfiVaultServiceFake, TheCoreSayingNotUnlockedLocksTheAppEvenIfTheServiceEnds)
{
    seed({ffiVaultServiceFakeRow("a")});
    start();
    bool ended = false;
    auto sub = container->listen(vaultServiceProvider, [&](const VaultItemList*, const VaultItemList& next) {
        // Acts on the first empty list alone. A list with rows returns before the exchange and so
        // does not use up the one chance; later empty lists find the flag set.
        if (!next.isEmpty() || std::exchange(ended, true))
            return;
        {
            std::lock_guard lock(store.mutex);
            // Lifted before the rebuild, so the new service loads normally and does not ask for a
            // lock too. The count of 1 at the end is then the old service's.
            store.listFailure.reset();
        }
        endService(*container);
    });
    {
        std::lock_guard lock(store.mutex);
        store.listFailure = wire::FfiError::notUnlocked();
    }
    (void)service->refresh();
    // The list is emptied and its watchers told before the app is asked to lock. The request to
    // lock must go through even though the service ended in between.
    EXPECT_TRUE(waitUntil([&] { return lockCalls > 0; }));
    service = &static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
    settle();
    EXPECT_EQ(lockCalls, 1);
}

TEST_F(FfiVaultServiceFake, WhoeverAwaitsIdleResumesWhenTheServiceEnds)
{
    seed({ffiVaultServiceFakeRow("a")});
    // Emptied before the service is built. start() cannot be used, as it would wait for this very
    // load.
    core.answers = wire::DispatchTable();  // the first load never answers
    container = std::make_unique<rx::Container>(
        scheduler, std::vector<rx::Override>{rx::overrideWith(vaultServiceProvider, [this](rx::Ref& ref) {
            return std::make_unique<FfiVaultService>(ref, bridge, [] {}, [] {}, log::Logger());
        })});
    service = &static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
    bool resumed = false;
    // The service and the flag are passed as parameters, which are copied into the coroutine's
    // frame. Captures would live in the lambda object, a temporary that is gone while the
    // coroutine is still suspended.
    auto waiting = [](FfiVaultService* s, bool* flag) -> QCoro::Task<> {
        QCoro::Task<> idle = s->whenIdle();
        co_await std::move(idle);
        *flag = true;
    }(service, &resumed);
    pt::drainEvents();
    // Shows that the wait is real: the load is open, so idle has not come.
    ASSERT_FALSE(resumed);
    // Ending the service has to resume those who wait for idle, or they would hang for good.
    container.reset();
    pt::drainEvents();
    EXPECT_TRUE(resumed);
}

// Operations awaiting the core when the service ends touch nothing of it
// when the reply comes.
TEST_F(FfiVaultServiceFake, RepliesAfterTheServiceEndedTouchNothingOfIt)
{
    seed({ffiVaultServiceFakeRow("a")});
    wire::ItemSummary reverted = ffiVaultServiceFakeRow("a", 3);
    wire::ItemDetail detail;
    detail.summary = ffiVaultServiceFakeRow("a");
    detail.body = Body::Password{"pw", std::nullopt};
    // Each case pairs an operation with the reply it gets after the service has ended. Results
    // that need nothing of the service still reach the caller; those that depend on its state come
    // back empty.
    const struct {
        const char* why;
        std::int32_t funcId;
        wire::Bytes reply;
        std::function<QCoro::Task<>(FfiVaultService&)> call;
    } cases[] = {
        {"restoreVersion", ops::RestoreItemVersion::id, wire::successReply(reverted),
         [](FfiVaultService& s) -> QCoro::Task<> {
             QCoro::Task<VaultItem> call = s.restoreVersion(u"a"_s, 2);
             const VaultItem item = co_await std::move(call);
             // The value comes from the reply alone, so the caller gets it although the service is
             // gone.
             EXPECT_EQ(item.version(), 3);
         }},
        {"adoptConflict", ops::AdoptItemConflict::id, wire::successReply(reverted),
         [](FfiVaultService& s) -> QCoro::Task<> {
             QCoro::Task<VaultItem> call = s.adoptConflict(u"a"_s, 2);
             co_await std::move(call);
         }},
        {"addAttachment", ops::AddAttachment::id, wire::successReply(wire::AttachmentDto{"x", "f", "m", 1, 1}),
         [](FfiVaultService& s) -> QCoro::Task<> {
             QCoro::Task<AttachmentMeta> call =
                 s.addAttachment(u"a"_s, QByteArray("1"), u"f"_s, u"m"_s);
             const AttachmentMeta meta = co_await std::move(call);
             EXPECT_EQ(meta.id, u"x"_s);
         }},
        {"removeAttachment", ops::RemoveAttachment::id, wire::successReply(),
         [](FfiVaultService& s) -> QCoro::Task<> {
             QCoro::Task<> call = s.removeAttachment(u"a"_s, u"x"_s);
             co_await std::move(call);
         }},
        {"importEncryptedBundle", ops::ImportEncryptedBundle::id, wire::successReply(std::uint32_t(2)),
         [](FfiVaultService& s) -> QCoro::Task<> {
             QCoro::Task<int> call = s.importEncryptedBundle("b", u"p"_s);
             EXPECT_EQ(co_await std::move(call), 2);
         }},
        {"listHistory", ops::ListItemHistory::id, wire::errorReply(wire::FfiError::io("disk")),
         [](FfiVaultService& s) -> QCoro::Task<> {
             QCoro::Task<std::vector<ItemHistoryEntry>> call = s.listHistory(u"a"_s);
             EXPECT_TRUE((co_await std::move(call)).empty());
         }},
        {"listConflicts", ops::ListItemConflicts::id, wire::errorReply(wire::FfiError::io("disk")),
         [](FfiVaultService& s) -> QCoro::Task<> {
             QCoro::Task<std::vector<qint64>> call = s.listConflicts(u"a"_s);
             EXPECT_TRUE((co_await std::move(call)).empty());
         }},
        {"fetchDetail", ops::GetItem::id, wire::successReply(detail),
         [](FfiVaultService& s) -> QCoro::Task<> {
             QCoro::Task<std::optional<VaultItem>> call = s.fetchDetail(u"a"_s);
             // Empty although the reply is a success: a full read is not handed out once the
             // service it was asked of has ended.
             EXPECT_FALSE(co_await std::move(call));
         }},
        {"recordUse", ops::RecordItemUse::id, wire::errorReply(wire::FfiError::notUnlocked()),
         [](FfiVaultService& s) -> QCoro::Task<> {
             QCoro::Task<> call = s.recordUse(u"a"_s);
             co_await std::move(call);
         }},
    };
    for (const auto& c : cases) {
        // The round before left the table empty, and start() needs answers to settle.
        script();
        start();
        core.answers = wire::DispatchTable();
        // Requests pile up over the rounds, and start() may have sent some of this kind, so the
        // check below is for one more than this.
        const size_t before = requestsOf(c.funcId).size();
        QCoro::Task<> running = c.call(*service);
        // Brings the operation to the point where it awaits the core; ended earlier, it would not
        // have sent its request.
        pt::drainEvents();
        const auto requests = requestsOf(c.funcId);
        ASSERT_EQ(requests.size(), before + 1) << c.why;
        container.reset();
        core.reply(requests.back().port, c.reply);
        // The operation must run to its end with the service gone: it may neither hang nor reach
        // back into it.
        pt::waitFor(std::move(running));
    }
}

// A full read that arrives after a lock is dropped and wiped.
TEST_F(FfiVaultServiceFake, ALateFullReadIsWipedWhenDropped)
{
    seed({ffiVaultServiceFakeRow("a")});
    start();
    core.answers = wire::DispatchTable();
    auto read = service->fetchDetail(u"a"_s);
    pt::drainEvents();
    service->clearOnLock();
    wire::ItemDetail detail;
    detail.summary = ffiVaultServiceFakeRow("a");
    detail.body = Body::Password{pt::FreedMemoryProbe::kSecret, std::nullopt};
    // Encoded before the probe starts, so the buffers used for building the reply fall outside its
    // lifetime. The detail and the reply themselves outlive the probe, being declared before it.
    const wire::Bytes reply = wire::successReply(detail);
    const pt::FreedMemoryProbe probe(pt::FreedMemoryProbe::kSecret);
    core.reply(requestsOf(ops::GetItem::id).back().port, reply);
    EXPECT_FALSE(pt::waitFor(std::move(read)));
    // The dropped detail left no readable copy of the secret in memory that was given back.
    EXPECT_EQ(probe.hits(), 0);
}

// So is the health data the derived pass asked for before the lock: it
// counts in no check.
TEST_F(FfiVaultServiceFake, LateHealthDataAfterALockCountsInNoCheck)
{
    // The row goes from version 1 to 2 with the reload answered by hand, so a new pass has asked
    // for its data when the lock comes.
    seed({ffiVaultServiceFakeRow("a")});
    start();
    core.answers = wire::DispatchTable();
    core.answers.on<ops::ListDamagedItems>([](bool) { return std::vector<wire::DamagedItemDto>{}; });
    auto reload = service->refresh();
    pt::drainEvents();
    core.reply(requestsOf(ops::ListItemsAll::id).back().port,
               wire::successReply(std::vector<wire::ItemSummary>{ffiVaultServiceFakeRow("a", 2)}));
    pt::waitFor(std::move(reload));
    pt::drainEvents();
    const auto reads = requestsOf(ops::ListItemHealth::id);
    ASSERT_FALSE(reads.empty());
    service->clearOnLock();
    wire::ItemHealthDto health;
    health.itemId = "a";
    health.version = 2;
    health.passwordLength = 3;
    // The list also holds the request from start(), which was answered long ago; the newest is the
    // one still open. Its entry matches the row's id and version and has a short password, so the
    // lock is what keeps it from counting.
    core.reply(reads.back().port, wire::successReply(std::vector<wire::ItemHealthDto>{health}));
    pt::drainEvents();
    EXPECT_EQ(service->weakCount(), 0);
}

// The first rows shown after an unlock while the whole list comes: the list
// requests are answered by hand, in the order each case gives.
class FfiVaultServiceFirstRows : public FfiVaultServiceFake {
protected:
    void SetUp() override
    {
        FfiVaultServiceFake::SetUp();
        begin();
    }
    // The refresh task is a member of this class and would be destroyed before the container in
    // the base. Resetting the container here ends the service first.
    void TearDown() override { container.reset(); }

    // A service whose list is empty, as after an unlock, refreshing.
    void begin()
    {
        // Ends the service of the round before, since tests call begin() again for each case.
        container.reset();
        // The whole list and the newest rows get no handler below, so these two wait for answer().
        // Everything else the service asks for is answered at once.
        core.answers = wire::DispatchTable();
        core.answers.on<ops::ListDamagedItems>([](bool) { return std::vector<wire::DamagedItemDto>{}; });
        core.answers.on<ops::ListItemHealth>([] { return std::vector<wire::ItemHealthDto>{}; });
        // An id found nowhere else, so a test can tell from the rows shown that the narrower scope
        // was loaded.
        core.answers.on<ops::ListItems>([](wire::ItemFilter) {
            return std::vector<wire::ItemSummary>{ffiVaultServiceFakeRow("x")};
        });
        // Nothing kept by title: the newest rows alone come first.
        core.answers.on<ops::ListRememberedFirstRows>([](bool) { return std::vector<wire::ItemSummary>{}; });
        core.answers.on<ops::RememberFirstRows>(
            [](bool, std::string, std::vector<std::string>, std::vector<std::string>) {});
        core.answers.on<ops::SetFavorite>([this](std::string id, bool, std::uint32_t expected, wire::OptString) {
            // bump() takes the lock itself, so it is not held here. Its row carries no favorite
            // mark, which is added below whatever value was asked for.
            wire::ItemSummary r = store.bump(id, expected);
            r.favorite = true;
            return r;
        });
        // Also puts the stored versions back to 1, so a write in one round does not make the same
        // write conflict in the next.
        seed({ffiVaultServiceFakeRow("a"), ffiVaultServiceFakeRow("b")});
        container = std::make_unique<rx::Container>(
            scheduler, std::vector<rx::Override>{rx::overrideWith(vaultServiceProvider, [this](rx::Ref& ref) {
                return std::make_unique<FfiVaultService>(ref, bridge, [] {}, [] {}, log::Logger());
            })});
        service = &static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
        pt::drainEvents();
        // The service's own first load answers as at a locked start.
        const auto started = requestsOf(ops::ListItemsAll::id);
        ASSERT_FALSE(started.empty());
        // Leaves the service with an empty list that has not been loaded, which is the state in
        // which first rows are asked for.
        core.reply(started.back().port, wire::errorReply(wire::FfiError::notUnlocked()));
        pt::waitFor(service->whenIdle());
        // The core counts over all rounds. From these two marks on, requests belong to the refresh
        // under test and to what follows it.
        startLoads = requestsOf(ops::ListItemsAll::id).size();
        startPages = requestsOf(ops::ListNewestItems::id).size();
        refresh.emplace(service->refreshShowingFirstRows());
        pt::drainEvents();
    }

    std::int64_t firstRowsPort()
    {
        // A failed expectation here does not end the test, as ASSERT cannot be used in a function
        // that returns a value; the caller then gets -1 for a port.
        const auto pages = requestsOf(ops::ListNewestItems::id);
        EXPECT_EQ(pages.size(), startPages + 1);
        return pages.size() > startPages ? pages[startPages].port : -1;
    }
    // The refresh's whole list (n = 0) and the loads after it.
    std::optional<std::int64_t> wholeListPort(size_t n = 0)
    {
        const auto loads = requestsOf(ops::ListItemsAll::id);
        // Empty while the load has not been asked for, so tests can poll it. With startLoads at 1,
        // n = 0 is the second request the core ever got and n = 1 the third.
        if (loads.size() <= startLoads + n)
            return std::nullopt;
        return loads[startLoads + n].port;
    }
    void answer(std::optional<std::int64_t> port, const std::vector<wire::ItemSummary>& rows)
    {
        // A failure leaves this helper and not the test that called it; it also keeps the
        // dereference below from meeting an empty port.
        ASSERT_TRUE(port);
        core.reply(*port, wire::successReply(rows));
    }
    QStringList shownIds() const
    {
        QStringList ids;
        for (const VaultItem& item : service->items())
            ids << item.id();
        return ids;
    }

    size_t startLoads = 0;
    size_t startPages = 0;
    std::optional<QCoro::Task<>> refresh;
};

TEST_F(FfiVaultServiceFirstRows, AreAskedBeforeTheWholeListAndShownUntilItComes)
{
    // Also checks that one request for the newest rows went out.
    const std::int64_t page = firstRowsPort();
    EXPECT_EQ(requestsOf(ops::ListRememberedFirstRows::id).size(), 1u) << "both first rows are asked together";
    EXPECT_FALSE(wholeListPort()) << "the whole list waits for the first rows: the core reads it holding the vault";

    answer(page, {ffiVaultServiceFakeRow("a")});
    pt::drainEvents();
    EXPECT_EQ(shownIds(), QStringList{u"a"_s});
    EXPECT_FALSE(service->hasLoaded()) << "the first rows are not the list";
    EXPECT_TRUE(requestsOf(ops::ListItemHealth::id).empty()) << "no pass over a part of the list";

    // Answering the first rows is what releases the request for the whole list, and it may take
    // some turns of the event loop to arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wholeListPort().has_value(); }));
    answer(wholeListPort(), {ffiVaultServiceFakeRow("a"), ffiVaultServiceFakeRow("b")});
    pt::waitFor(std::move(*refresh));
    EXPECT_EQ(shownIds(), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_TRUE(service->hasLoaded());

    // Loaded: a later refresh asks for no first rows.
    QCoro::Task<> again = service->refreshShowingFirstRows();
    pt::drainEvents();
    // Still the single request made by begin().
    EXPECT_EQ(requestsOf(ops::ListNewestItems::id).size(), startPages + 1);
    // Index 1, as 0 was the whole list of the first refresh.
    answer(wholeListPort(1), {ffiVaultServiceFakeRow("a")});
    pt::waitFor(std::move(again));
}

// Whatever came first, a lock, a switch of scope or another load's whole
// list, first rows asked before it never show after it; after a lock the
// unlock's refresh asks for no whole list.
TEST_F(FfiVaultServiceFirstRows, AreDroppedOnceALockAScopeSwitchOrAWholeListCameFirst)
{
    enum class First { lockAfterShown, lockBeforeAnswer, scopeSwitch, wholeList };
    struct Case {
        const char* name;
        First first;
        // The ids that must be left at the end: none after a lock, x from the narrower scope, or b
        // from the other load. None of them is a, the row that comes late.
        QStringList shown;
    };
    const Case cases[] = {
        {"a lock after they showed", First::lockAfterShown, {}},
        {"a lock before they answered", First::lockBeforeAnswer, {}},
        {"a switch of scope", First::scopeSwitch, {u"x"_s}},
        {"another load's whole list", First::wholeList, {u"b"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        begin();
        const std::int64_t page = firstRowsPort();
        std::optional<QCoro::Task<>> other;
        switch (c.first) {
        case First::lockAfterShown:
            // Here the first rows answer in time and show; the lock then has to take them away
            // again.
            answer(page, {ffiVaultServiceFakeRow("a")});
            pt::drainEvents();
            ASSERT_EQ(shownIds(), QStringList{u"a"_s});
            service->clearOnLock();
            break;
        case First::lockBeforeAnswer: service->clearOnLock(); break;
        case First::scopeSwitch: pt::waitFor(service->setListScope(false)); break;
        case First::wholeList:
            other.emplace(service->refresh());
            pt::drainEvents();
            // The refresh still waits for its first rows and has asked for no list, so index 0 is
            // the load made here. The refresh's own becomes index 1 below.
            answer(wholeListPort(), {ffiVaultServiceFakeRow("b")});
            pt::waitFor(std::move(*other));
            break;
        }
        // The late answer. In the first case the port has been answered before, and this second
        // reply must change nothing either.
        answer(page, {ffiVaultServiceFakeRow("a")});
        if (c.first == First::wholeList) {
            // The refresh's own whole list, asked once the first rows answered.
            ASSERT_TRUE(QTest::qWaitFor([&] { return wholeListPort(1).has_value(); }));
            answer(wholeListPort(1), {ffiVaultServiceFakeRow("b")});
        }
        // Whether the refresh got as far as asking for the whole list before the lock depends on
        // timing, so it is answered only if it was asked.
        if (c.first == First::lockAfterShown && wholeListPort()) {
            // Asked before the lock, once the first rows had answered: dropped.
            answer(wholeListPort(), {ffiVaultServiceFakeRow("a"), ffiVaultServiceFakeRow("stale")});
        }
        pt::waitFor(std::move(*refresh));
        pt::waitFor(service->whenIdle());
        // Lets anything still queued arrive, so rows that wrongly came back would be seen by the
        // check below.
        pt::drainEvents();
        if (c.first == First::lockBeforeAnswer) {
            EXPECT_FALSE(wholeListPort()) << "no whole list asked after the lock";
        }
        EXPECT_EQ(shownIds(), c.shown);
    }
}

// A write to an item of the first rows is not lost to the whole list asked
// before it, whichever of the two lists answers first.
TEST_F(FfiVaultServiceFirstRows, AWriteBetweenThemAndTheWholeListIsNotLost)
{
    // The list asked before the write does not know of it, and the reload after the write does.
    // The result has to be the same whichever answers first.
    for (const bool olderFirst : {true, false}) {
        SCOPED_TRACE(olderFirst ? "the older whole list answers first" : "the write's reload answers first");
        begin();
        answer(firstRowsPort(), {ffiVaultServiceFakeRow("a")});
        pt::drainEvents();
        ASSERT_EQ(shownIds(), QStringList{u"a"_s});
        // The whole list is asked once the first rows have answered.
        ASSERT_TRUE(QTest::qWaitFor([&] { return wholeListPort().has_value(); }));

        // Sent while the whole list is already on its way, so that list will say version 1 and no
        // favorite mark.
        service->toggleFavorite(u"a"_s);
        EXPECT_TRUE(service->get(u"a"_s)->favorite()) << "shown at once";
        // The write ends in a reload of its own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return wholeListPort(1).has_value(); }));
        // What the core holds after the write: version 1 raised to 2 by bump().
        wire::ItemSummary written = ffiVaultServiceFakeRow("a", 2);
        written.favorite = true;
        const std::vector<wire::ItemSummary> before{ffiVaultServiceFakeRow("a"), ffiVaultServiceFakeRow("b")};
        const std::vector<wire::ItemSummary> after{written, ffiVaultServiceFakeRow("b")};
        // Index 0 is the list asked before the write and index 1 the reload after it; each is
        // paired with the rows it would have read.
        answer(wholeListPort(olderFirst ? 0 : 1), olderFirst ? before : after);
        pt::drainEvents();
        answer(wholeListPort(olderFirst ? 1 : 0), olderFirst ? after : before);
        pt::waitFor(std::move(*refresh));
        // Both lists are built aside: the newer one may still be on its way.
        pt::waitFor(service->whenIdle());
        pt::drainEvents();
        EXPECT_EQ(shownIds(), (QStringList{u"a"_s, u"b"_s}));
        ASSERT_TRUE(service->get(u"a"_s));
        // Holds in both orders: an older list that comes first is replaced by the reload, and one
        // that comes last is dropped.
        EXPECT_TRUE(service->get(u"a"_s)->favorite());
        EXPECT_EQ(service->get(u"a"_s)->version(), 2);
    }
}

} // namespace
