/*
 * Drives pairs of devices through real sync runs against one shared folder and checks what
 * arrives, what is counted and what is left alone. A change needs two runs to travel: the writer's
 * run puts it at the destination, then the other device's run takes it, so the order of the sync
 * calls is part of what is tested. Two tests build their own engine around a folder that runs a
 * hook before blob reads, to act in the middle of a run. Another hands a data directory to a child
 * process and kills it. The last tests use the local folder destination directly, with no vault.
 */
#include "vault_core/tests/sync/sync_pair.h"

#include "vault_core/core_error.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/sync/destination.h"
#include "vault_core/sync/sync_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <optional>
#include <set>
#include <utility>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace ops = wire::ops;
using wire::OptString;
using Body = wire::ItemBodyDto;

namespace {

// Left empty on purpose: calls given this in place of a vault id work on the active vault. Once a
// test creates a second vault, an item of the first one has to be asked for by vault id.
const OptString kSyncEngineActive;

// Only title and password vary; the user name and notes are the same for each item, so two
// versions made here with equal arguments have equal contents.
wire::ItemInput login(const std::string& title, const std::string& password)
{
    wire::ItemInput in;
    in.title = title;
    in.body = Body::Login{"user", password, {}, std::nullopt, "notes"};
    return in;
}

std::string create(Device& d, const std::string& title, const std::string& password = "pw")
{
    return d.call<ops::CreateItem>(login(title, password), kSyncEngineActive).id;
}

// Reads the item first because an update has to name the version it replaces. The body is built
// anew with the password "pw", so an item created with another password loses it here: tests that
// check a password do so before they edit.
void edit(Device& d, const std::string& id, const std::string& title)
{
    const auto current = d.call<ops::GetItem>(id, kSyncEngineActive);
    d.call<ops::UpdateItem>(id, current.summary.version, login(title, "pw"), kSyncEngineActive);
}

// Turns any wire error into "not there", a locked vault as much as an unknown id, so the vault
// must be unlocked for an empty result to mean absence. An item in the trash is still found, with
// deletedAt set; only one deleted for good is missing.
std::optional<wire::ItemDetail> find(Device& d, const std::string& id)
{
    try {
        return d.call<ops::GetItem>(id, kSyncEngineActive);
    } catch (const wire::FfiError&) {
        return std::nullopt;
    }
}

wire::SyncLogDto syncEngineSyncNow(Device& d) { return d.call<ops::SyncNow>(wire::Reserved{}); }

// Finds blobs by place: a ".blob" file whose direct parent folder is named after the item. The
// depth of that folder does not matter, so the caller can pass the shared root. The directory walk
// promises no order, so callers either expect exactly one result or compare it with an earlier
// list.
std::vector<std::filesystem::path> blobsOf(const std::filesystem::path& root, const std::string& itemId)
{
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().parent_path().filename() == itemId && e.path().extension() == ".blob")
            out.push_back(e.path());
    return out;
}

} // namespace

// Follows one item through creation, edit, trash and final deletion. At each stage the writer's
// run and the reader's run are checked through different counters, so a change that is counted on
// the wrong side or counted twice shows up.
TEST_F(SyncPair, ItemsCreatedEditedTrashedAndDeletedOnEitherSideReachTheOther)
{
    configureBoth("lww");
    const std::string id = create(*a, "from A", "secret-one");

    auto log = syncEngineSyncNow(*a);
    EXPECT_EQ(log.uploaded, 1u);
    EXPECT_FALSE(log.noChanges);
    log = syncEngineSyncNow(*b);
    EXPECT_EQ(log.downloaded, 1u);
    ASSERT_TRUE(find(*b, id));
    EXPECT_EQ(find(*b, id)->summary.title, "from A");
    EXPECT_EQ(std::get<Body::Login>(find(*b, id)->body.variant()).password, "secret-one");

    // An edit on B comes back to A.
    b->clock += 1000;
    edit(*b, id, "edited on B");
    EXPECT_EQ(syncEngineSyncNow(*b).uploaded, 1u);
    log = syncEngineSyncNow(*a);
    EXPECT_EQ(log.downloaded, 1u);
    // A has not touched the item since it last synced, so B's newer version simply replaces it. A
    // conflict needs changes on both sides; here nothing may be auto-resolved and no conflict copy
    // may appear.
    EXPECT_EQ(log.autoResolved, 0u);
    EXPECT_EQ(find(*a, id)->summary.title, "edited on B");
    EXPECT_TRUE(a->call<ops::ListItemConflicts>(id, kSyncEngineActive).empty());

    // A moves it to the trash: counted as trash moves on both sides.
    a->call<ops::DeleteItem>(id, kSyncEngineActive);
    log = syncEngineSyncNow(*a);
    // The counter names the side that was changed, seen from the device that runs: A's run changes
    // the destination, so the move is remoteTrashed there, while B's run changes its own vault and
    // reports localTrashed. It must not show up as an upload as well.
    EXPECT_EQ(log.remoteTrashed, 1u);
    EXPECT_EQ(log.uploaded, 0u);
    log = syncEngineSyncNow(*b);
    EXPECT_EQ(log.localTrashed, 1u);
    EXPECT_TRUE(find(*b, id)->summary.deletedAt.has_value());

    // Deleted for good on B: gone from A too.
    b->call<ops::PermanentlyDeleteItem>(id, kSyncEngineActive);
    // Deletion for good goes through the same two counters as a move to the trash; only the lookup
    // afterwards tells them apart, since a trashed item would still be found.
    EXPECT_EQ(syncEngineSyncNow(*b).remoteTrashed, 1u);
    EXPECT_EQ(syncEngineSyncNow(*a).localTrashed, 1u);
    EXPECT_FALSE(find(*a, id));

    // Items made on both sides at once both arrive.
    const std::string fromA = create(*a, "second from A");
    const std::string fromB = create(*b, "second from B");
    // Three runs are needed. The first sends A's item, the second takes it to B and sends B's, and
    // the third brings B's item to A, which could not have seen it in its first run.
    syncEngineSyncNow(*a);
    syncEngineSyncNow(*b);
    syncEngineSyncNow(*a);
    EXPECT_TRUE(find(*a, fromB));
    EXPECT_TRUE(find(*b, fromA));
}

// The three runs up front bring both devices level, as A has to come back for the item B sent
// after A's first run. From there a run on either side must leave the destination and A's local
// sync state untouched.
TEST_F(SyncPair, RunThatChangesNothingWritesNothing)
{
    configureBoth("lww");
    create(*a, "one");
    create(*b, "two");
    syncEngineSyncNow(*a);
    syncEngineSyncNow(*b);
    syncEngineSyncNow(*a);

    const auto before = snapshot();
    // The snapshot covers the shared destination; this time stamp covers the sync entry in A's own
    // data directory, which an idle run must not rewrite either.
    const auto stateStamp = std::filesystem::last_write_time(dirA.path() / "sync");
    for (Device* d : {a.get(), b.get()}) {
        const auto log = syncEngineSyncNow(*d);
        EXPECT_TRUE(log.noChanges);
        EXPECT_EQ(log.uploaded + log.downloaded + log.localTrashed + log.remoteTrashed, 0u);
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(std::filesystem::last_write_time(dirA.path() / "sync"), stateStamp);

    // Every object carries the writer's device id in its name: no two
    // devices ever write the same object.
    const std::string devA = a->call<ops::GetSyncStatus>(wire::Reserved{}).deviceId;
    const std::string devB = b->call<ops::GetSyncStatus>(wire::Reserved{}).deviceId;
    ASSERT_NE(devA, devB);
    for (const auto& [path, _] : before) {
        const bool ofA = path.find(devA) != std::string::npos;
        const bool ofB = path.find(devB) != std::string::npos;
        // Comparing two booleans with "not equal" demands that exactly one is true. A path with
        // A's id gives true and false and passes; a path with neither id, or with both, gives
        // equal values and fails.
        EXPECT_NE(ofA, ofB) << path;
    }
}

// One clash between two edits of the same item, with the outcome expected on A. titleOnA and
// copyOnA are the two edits in one order or the other: whichever loses must survive as the copy,
// so no row may expect the same title twice.
struct ConflictCase {
    // Also used as the suffix of the test's name, so it has to be unique in the list and made of
    // letters, digits or underscores.
    const char* name;
    const char* policy;
    std::int64_t aEditedAt; // relative; B edits at +200
    const char* decision;   // nullptr: none
    const char* titleOnA;
    const char* copyOnA;    // the version kept as a conflict copy on A
};

class SyncConflicts : public SyncPair, public ::testing::WithParamInterface<ConflictCase> {};

// Both devices edit the same synced base. B sends its edit first, so A's run is the one that meets
// the clash and has to settle it or, under "ask", leave it waiting.
TEST_P(SyncConflicts, VersionNotChosenIsKeptAsConflictCopy)
{
    const ConflictCase& c = GetParam();
    configureBoth(c.policy);
    const std::string id = create(*a, "base");
    syncEngineSyncNow(*a);
    syncEngineSyncNow(*b);

    // Both clocks are set from this single reading, not advanced from their own values, so the
    // distance between the two edits is exact. With aEditedAt 100, A's edit is at t0 + 100 and B's
    // at t0 + 200, which makes B's the newer by 100.
    const std::int64_t t0 = a->clock.load();
    a->clock = t0 + c.aEditedAt;
    edit(*a, id, "A's edit");
    b->clock = t0 + 200;
    edit(*b, id, "B's edit");
    syncEngineSyncNow(*b);

    auto log = syncEngineSyncNow(*a);
    if (std::string(c.policy) == "ask") {
        ASSERT_EQ(log.pendingCount, 1u);
        ASSERT_EQ(log.pending.size(), 1u);
        EXPECT_EQ(log.pending[0].itemId, id);
        EXPECT_EQ(log.pending[0].localUpdatedAt, t0 + c.aEditedAt);
        EXPECT_EQ(log.pending[0].remoteUpdatedAt, t0 + 200);
        EXPECT_EQ(log.autoResolved, 0u);
        // A run that leaves a conflict waiting changed no item, yet it must not report "no
        // changes", or the open question would be hidden from the person.
        EXPECT_FALSE(log.noChanges);
        // Nothing changed while the conflict waits.
        EXPECT_EQ(find(*a, id)->summary.title, "A's edit");
        // Running again without a decision neither settles the conflict nor forgets it: it is
        // reported afresh.
        EXPECT_EQ(syncEngineSyncNow(*a).pendingCount, 1u);
        // The same item is decided twice in one list, first with the opposite choice and then with
        // the wanted one, and the later entry has to win. For "remote" the list reads local,
        // remote, and the test then expects B's edit as the title.
        log = a->call<ops::SyncNowWithDecisions>(wire::Reserved{},
                                                 wire::SyncDecisions{{id, c.decision == std::string("local") ? "remote" : "local"},
                                                                     {id, c.decision}});
        EXPECT_EQ(log.pendingCount, 0u);
    } else {
        EXPECT_EQ(log.autoResolved, 1u);
        EXPECT_EQ(log.pendingCount, 0u);
    }
    EXPECT_EQ(find(*a, id)->summary.title, c.titleOnA);
    const auto copies = a->call<ops::ListItemConflicts>(id, kSyncEngineActive);
    // Exactly one copy: the extra run that only reported the waiting conflict must not have stored
    // one of its own.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(a->call<ops::GetItemConflict>(id, copies[0], kSyncEngineActive).summary.title, c.copyOnA);

    // B converges on A's outcome.
    syncEngineSyncNow(*b);
    // B takes the settled version as an ordinary change. The idle runs after it show that settling
    // does not start a new clash between the devices.
    EXPECT_EQ(find(*b, id)->summary.title, c.titleOnA);
    EXPECT_TRUE(syncEngineSyncNow(*a).noChanges);
    EXPECT_TRUE(syncEngineSyncNow(*b).noChanges);
}

// Under "lww" the edit times decide: 100 against B's 200 lets B's edit win, 300 lets A's win. Both
// "ask" rows keep A at 100, so "askChooseLocal" keeps the older edit, which shows that the
// decision counts there and not the time.
INSTANTIATE_TEST_SUITE_P(
    Policies, SyncConflicts,
    ::testing::Values(ConflictCase{"lwwRemoteNewer", "lww", 100, nullptr, "B's edit", "A's edit"},
                      ConflictCase{"lwwLocalNewer", "lww", 300, nullptr, "A's edit", "B's edit"},
                      ConflictCase{"askChooseRemote", "ask", 100, "remote", "B's edit", "A's edit"},
                      ConflictCase{"askChooseLocal", "ask", 100, "local", "A's edit", "B's edit"}),
    [](const auto& param) { return std::string(param.param.name); });

// B's run leaves two new items at the destination and A holds neither. One bad blob must stop A's
// run before it stores anything, so that the vault is not left with half of a run.
TEST_F(SyncPair, DamagedOrMisplacedBlobIsRefusedBeforeAnythingChanges)
{
    configureBoth("lww");
    const std::string first = create(*b, "first");
    const std::string second = create(*b, "second");
    syncEngineSyncNow(*b);
    const auto firstBlobs = blobsOf(folder.path(), first);
    const auto secondBlobs = blobsOf(folder.path(), second);
    ASSERT_EQ(firstBlobs.size(), 1u);
    ASSERT_EQ(secondBlobs.size(), 1u);

    const auto original = *files::readFile(firstBlobs[0]);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string flipped = original;
    // Changes a single bit in the middle and leaves the length as it was, so the size of the file
    // gives nothing away.
    flipped[flipped.size() / 2] ^= 0x01;
    // The second case uses a blob that is sound where it belongs. Refusing it takes a check that
    // ties the contents to the item they are stored under; a check for damage alone would let it
    // through.
    const std::vector<Case> cases{{"flipped byte", flipped}, {"another item's blob", *files::readFile(secondBlobs[0])}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files::writeFileAtomic(firstBlobs[0], c.bytes);
        const auto error = a->failure<ops::SyncNow>(wire::Reserved{});
        EXPECT_TRUE(error.is<wire::FfiError::Corrupted>()) << error.toString();
        EXPECT_FALSE(find(*a, first));
        EXPECT_FALSE(find(*a, second)); // nothing applied, not even the sound one
    }
    files::writeFileAtomic(firstBlobs[0], original);
    // The refused runs must not have marked either item as taken. With the original bytes back,
    // the same device fetches both, which gives the count of 2.
    EXPECT_EQ(syncEngineSyncNow(*a).downloaded, 2u);
}

// A manifest that does not open under the vault key (junk, or another's)
// costs only itself: the run goes on with every other device's, says what it
// skipped, and the entries it would have named delete nothing.
TEST_F(SyncPair, AManifestThatDoesNotOpenIsSkippedAndReported)
{
    configureBoth("lww");
    const std::string kept = create(*a, "kept");
    syncEngineSyncNow(*a);
    syncEngineSyncNow(*b);
    const auto manifests = folder.path() / "pelmora-sync" / syncFolderOf(*a) / "manifests";
    const std::string devB = b->call<ops::GetSyncStatus>(wire::Reserved{}).deviceId;
    const std::string ofB = *files::readFile(manifests / (devB + ".sync.manifest"));
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The third entry is a manifest that is valid under B's name, so what is wrong with it is only
    // the name it is stored under. The last one keeps the first half of the same bytes, as a
    // broken-off write would.
    const std::vector<Case> cases{
        {"junk", std::string(300, '\x5a')},
        {"empty", ""},
        {"another device's manifest under this name", ofB},
        {"cut short", ofB.substr(0, ofB.size() / 2)},
    };
    // The message is searched for this id, because the person must be able to tell which device's
    // manifest was passed over.
    const std::string stray = "d_straystraystraystray";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files::writeFileAtomic(manifests / (stray + ".sync.manifest"), c.bytes);
        // B's edit still arrives beside the stray manifest.
        edit(*b, kept, std::string("edited beside ") + c.name);
        syncEngineSyncNow(*b);
        const auto log = syncEngineSyncNow(*a);
        EXPECT_EQ(log.downloaded, 1u);
        // The stray file is overwritten in place for each case, so there is one bad manifest per
        // run. A count of 1 in the later rounds also shows that messages of earlier runs are not
        // carried along.
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_NE(log.messages[0].find(stray), std::string::npos) << log.messages[0];
        EXPECT_NE(log.messages[0].find("skipped"), std::string::npos) << log.messages[0];
        const auto item = find(*a, kept);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->summary.title, std::string("edited beside ") + c.name);
        // The stray manifest contributes no entries. That absence must not be read as a deletion
        // of the item.
        EXPECT_FALSE(item->summary.deletedAt);
    }
}

// The blob of a device's newest edit went missing at the destination: the
// other device fails for want of it until the writer's next run finds it gone
// (a version no other device has taken is looked up on every run) and sends
// it again, under the revision its manifest names. A blob every device took
// already is not looked up on every run: the periodic listing of the
// writer's own blobs finds it.
TEST_F(SyncPair, AMissingBlobIsSentAgainByItsWriter)
{
    configureBoth("lww");
    const std::string id = create(*a, "first");
    const std::string taken = create(*a, "taken by B");
    syncEngineSyncNow(*a);
    syncEngineSyncNow(*b);
    // Taken before the edit so that the new blob can be told apart afterwards: it is the one path
    // for this item that is not in this list. That works whether or not the older blob is still in
    // place.
    const auto earlier = blobsOf(folder.path(), id);
    const auto takenBlobs = blobsOf(folder.path(), taken);
    ASSERT_EQ(takenBlobs.size(), 1u);
    edit(*a, id, "newest");
    syncEngineSyncNow(*a);
    std::filesystem::path lost;
    for (const auto& blob : blobsOf(folder.path(), id))
        if (std::find(earlier.begin(), earlier.end(), blob) == earlier.end())
            lost = blob;
    ASSERT_FALSE(lost.empty());
    std::filesystem::remove(lost);

    const auto refused = b->failure<ops::SyncNow>(wire::Reserved{});
    // B knows from A's manifest that a newer version exists, so it has to fail and say so; quietly
    // keeping "first" would hide the gap.
    EXPECT_NE(refused.toString().find("missing a version"), std::string::npos) << refused.toString();
    const auto repaired = syncEngineSyncNow(*a);
    EXPECT_EQ(repaired.uploaded, 1u);
    // Compares the full path, not just the number of blobs: the blob sent again must have the name
    // it had before, since the manifest B reads already points to it.
    EXPECT_TRUE(std::filesystem::exists(lost));
    EXPECT_EQ(syncEngineSyncNow(*b).downloaded, 1u);
    EXPECT_EQ(find(*b, id)->summary.title, "newest");

    // Once B took everything, a run looks nothing up.
    syncEngineSyncNow(*a);
    // The run just before lets A learn that B has taken both items, which ends the lookup on each
    // run. The blob removed here therefore goes unnoticed by the next run, which reports no
    // changes and leaves the gap.
    std::filesystem::remove(takenBlobs[0]);
    EXPECT_TRUE(syncEngineSyncNow(*a).noChanges);
    EXPECT_FALSE(std::filesystem::exists(takenBlobs[0]));
    // Six hours in milliseconds, 21600000, which makes the periodic listing due. Only A's clock
    // moves, because A wrote the blob and is the one to look for it.
    a->clock += 6 * 3600 * 1000;
    EXPECT_EQ(syncEngineSyncNow(*a).uploaded, 1u);
    EXPECT_TRUE(std::filesystem::exists(takenBlobs[0]));

    // The next periodic check finds everything in place and changes nothing.
    a->clock += 6 * 3600 * 1000;
    const auto before = snapshot();
    EXPECT_TRUE(syncEngineSyncNow(*a).noChanges);
    EXPECT_EQ(snapshot(), before);
}

// The title and password carry markers that can be searched for in the raw bytes of each file.
// Even the shortest, "QX7", would match random bytes at a given position only once in 256 * 256 *
// 256, or about 16.8 million, tries, so a hit means readable text.
TEST_F(SyncPair, NothingSecretInClearAtTheDestination)
{
    configureBoth("lww");
    create(*a, "Marker Title QX7", "marker-password-ZZ9");
    syncEngineSyncNow(*a);
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder.path())) {
        if (!e.is_regular_file())
            continue;
        const std::string bytes = *files::readFile(e.path());
        EXPECT_EQ(bytes.find("QX7"), std::string::npos) << e.path();
        EXPECT_EQ(bytes.find("marker-password"), std::string::npos) << e.path();
    }
}

namespace {

// A folder destination that runs a hook before every read of an item blob.
class HookedFolder : public sync::Destination {
public:
    // Takes over the inner destination but only refers to the counter, so the test's variable has
    // to outlive this object. The engine owns the object through a unique_ptr, and the counter is
    // how the test can still see what was written.
    HookedFolder(std::unique_ptr<sync::Destination> inner, std::function<void()> hook, int& puts)
        : inner_(std::move(inner)), hook_(std::move(hook)), puts_(puts) {}
    std::vector<sync::ObjectInfo> list(const std::string& p) override { return inner_->list(p); }
    std::optional<sync::Object> get(const std::string& p) override
    {
        // Only blob reads trigger the hook. A run learns from the manifests which blobs to fetch,
        // so at this point it is well under way and has already seen the other device's state.
        if (p.ends_with(".blob"))
            hook_();
        return inner_->get(p);
    }
    std::string put(const std::string& p, std::string_view b) override
    {
        // Counted before the call is passed on, so an attempt to write is seen even if the inner
        // destination throws.
        ++puts_;
        return inner_->put(p, b);
    }
    void remove(const std::string& p) override { inner_->remove(p); }
    void probe() override { inner_->probe(); }
private:
    std::unique_ptr<sync::Destination> inner_;
    std::function<void()> hook_;
    int& puts_;
};

} // namespace

// Locks the vault at the moment the run asks for B's blob. The run has to give up with
// NotUnlocked, store nothing on A and write nothing to the destination, not even a manifest.
TEST_F(SyncPair, LockDuringRunStopsItAndWritesNothing)
{
    configureBoth("lww");
    const std::string id = create(*b, "from B");
    syncEngineSyncNow(*b);
    const auto before = snapshot();

    int puts = 0;
    int made = 0;
    // The lambda captures the engine while the engine is still being constructed. That works
    // because the hook does not touch it until a blob is read, which happens inside run(), after
    // construction has finished.
    sync::SyncEngine engine(*a->core, [&](const sync::Config& c, const std::optional<SecretBytes>&) {
        auto d = std::make_unique<HookedFolder>(sync::makeLocalFolder(*c.folder), [&] {
            a->core->lockVault();
            engine.wipeKeys();
        }, puts);
        ++made;
        return d;
    });
    // The run is given the lock epoch as it stood when the call was made, so a lock that comes
    // later can be noticed by comparison.
    EXPECT_CORE_ERROR(engine.run({}, a->core->session().lockEpoch()), NotUnlocked);
    // Shows that the run got as far as opening the destination. Without it, a run refused at the
    // very start would pass the other checks just as well.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(puts, 0);
    EXPECT_EQ(snapshot(), before);

    // A lock that arrived after the call did stops it before it starts.
    a->call<ops::Unlock>(std::string(kPassword), wire::Reserved{});
    // The epoch is read, then the vault is locked and unlocked again. The vault is open when run()
    // starts, so asking only "is it unlocked?" would let the call through; the stale epoch is what
    // gives it away.
    const std::uint64_t arrived = a->core->session().lockEpoch();
    a->core->lockVault();
    a->call<ops::Unlock>(std::string(kPassword), wire::Reserved{});
    EXPECT_CORE_ERROR(engine.run({}, arrived), NotUnlocked);

    EXPECT_FALSE(find(*a, id));
    // Neither stopped run may have recorded B's item as taken, or this ordinary run would find
    // nothing to download.
    EXPECT_EQ(syncEngineSyncNow(*a).downloaded, 1u);
}

// B edits Y and deletes X for good; while A's run waits for Y's blob the
// person edits both on A. Neither edit may be lost: the run leaves them, the
// next one sends X again and settles Y as a conflict with a copy of B's.
TEST_F(SyncPair, EditsMadeWhileARunWaitsOnTheDestinationAreKept)
{
    configureBoth("lww");
    const std::string x = create(*a, "X");
    const std::string y = create(*a, "Y");
    syncEngineSyncNow(*a);
    syncEngineSyncNow(*b);
    b->clock += 1000;
    edit(*b, y, "Y from B");
    b->call<ops::PermanentlyDeleteItem>(x, kSyncEngineActive);
    syncEngineSyncNow(*b);

    int puts = 0;
    bool edited = false;
    // Works on A's real core but opens the shared folder through the hook, so the edits below land
    // between the run's look at the manifests and its read of Y's blob.
    sync::SyncEngine engine(*a->core, [&](const sync::Config& c, const std::optional<SecretBytes>&) {
        return std::make_unique<HookedFolder>(sync::makeLocalFolder(*c.folder), [&] {
            // The hook runs before each blob read, but the edits must be made once. The exchange
            // returns the old value: false the first time, so the edits go ahead, and true from
            // then on, so later reads pass straight through.
            if (std::exchange(edited, true))
                return;
            // Moves A's clock further than the 1000 B's was moved, so A's edit of Y is the later
            // one and "lww" keeps it when the next run settles the clash.
            a->clock += 5000;
            edit(*a, x, "X edited on A");
            edit(*a, y, "Y edited on A");
        }, puts);
    });
    engine.run({}, a->core->session().lockEpoch());
    // If no blob had been read, the hook would not have run and the checks below would prove
    // nothing about edits made during a run.
    ASSERT_TRUE(edited);
    ASSERT_TRUE(find(*a, x));
    EXPECT_EQ(find(*a, x)->summary.title, "X edited on A");
    EXPECT_EQ(find(*a, y)->summary.title, "Y edited on A");

    // The next run sends both edits; B's version of Y stays as a copy.
    syncEngineSyncNow(*a);
    EXPECT_EQ(find(*a, y)->summary.title, "Y edited on A");
    const auto copies = a->call<ops::ListItemConflicts>(y, kSyncEngineActive);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(a->call<ops::GetItemConflict>(y, copies[0], kSyncEngineActive).summary.title, "Y from B");
    syncEngineSyncNow(*b);
    // B had deleted X for good, yet A's edit came after that deletion, so X must return on B
    // instead of being removed from A.
    ASSERT_TRUE(find(*b, x));
    EXPECT_EQ(find(*b, x)->summary.title, "X edited on A");
    EXPECT_EQ(find(*b, y)->summary.title, "Y edited on A");
    EXPECT_TRUE(syncEngineSyncNow(*a).noChanges);
}

TEST_F(SyncPair, StatusConfigurationAndTheirErrors)
{
    auto status = a->call<ops::GetSyncStatus>(wire::Reserved{});
    EXPECT_FALSE(status.enabled);
    EXPECT_FALSE(status.provider);
    EXPECT_FALSE(status.conflictPolicy);
    EXPECT_FALSE(status.deviceId.empty());
    // Asking twice gives the same id even before sync is set up. It has to be stable, as the names
    // of a device's objects at the destination are built with it.
    EXPECT_EQ(a->call<ops::GetSyncStatus>(wire::Reserved{}).deviceId, status.deviceId);

    // One call that must fail, and a piece of the message it must fail with. The call is kept as a
    // function so that it runs inside the loop, under its own trace name.
    struct Failing {
        const char* name;
        std::function<wire::FfiError()> run;
        const char* text;
    };
    const std::string missing = (folder.path() / "nope").string();
    const std::vector<Failing> failing{
        {"run before configuring", [&] { return a->failure<ops::SyncNow>(wire::Reserved{}); }, "sync not configured"},
        {"export before configuring", [&] { return a->failure<ops::ExportBootstrapPayload>(wire::Reserved{}); },
         "sync not configured"},
        {"unknown policy",
         [&] {
             return a->failure<ops::ConfigureLocalSync>(folder.path().string(), OptString("newest"), wire::Reserved{});
         },
         "conflictPolicy"},
        {"empty folder", [&] { return a->failure<ops::ConfigureLocalSync>(std::string(), OptString(), wire::Reserved{}); },
         "folder"},
        {"missing folder", [&] { return a->failure<ops::ConfigureLocalSync>(missing, OptString(), wire::Reserved{}); },
         "sync folder not found"},
        {"icloud", [&] { return a->failure<ops::ConfigureIcloudSync>(std::string("/x"), OptString(), wire::Reserved{}); },
         "not available on this platform"},
        {"bad decision",
         [&] {
             return a->failure<ops::SyncNowWithDecisions>(wire::Reserved{},
                                                          wire::SyncDecisions{{"item", "mine"}});
         },
         "decision"},
        {"bad decision id",
         [&] {
             // Sync is not configured yet when this row and the one before it run. That they
             // complain about the decision, not about missing configuration, shows that decisions
             // are checked first. This id would step out of its folder if used as part of a path.
             return a->failure<ops::SyncNowWithDecisions>(wire::Reserved{},
                                                          wire::SyncDecisions{{"../x", "local"}});
         },
         "itemId"},
    };
    for (const auto& f : failing) {
        SCOPED_TRACE(f.name);
        // The call after the stream operator is made only when the check fails, to print the
        // message. The failing operation then runs a second time, so the rows must be repeatable.
        EXPECT_NE(f.run().toString().find(f.text), std::string::npos) << f.run().toString();
    }
    EXPECT_FALSE(a->call<ops::GetSyncStatus>(wire::Reserved{}).enabled); // failed configures stored nothing

    a->call<ops::ConfigureLocalSync>(folder.path().string(), OptString("ask"), wire::Reserved{});
    status = a->call<ops::GetSyncStatus>(wire::Reserved{});
    EXPECT_TRUE(status.enabled);
    EXPECT_EQ(status.provider, OptString("local_folder"));
    EXPECT_EQ(status.folder, OptString(folder.path().string()));
    EXPECT_EQ(status.conflictPolicy, OptString("ask"));
    EXPECT_FALSE(status.webdavUrl);

    const auto payload = a->call<ops::ExportBootstrapPayload>(wire::Reserved{});
    EXPECT_EQ(payload.kind, "local_folder");
    EXPECT_EQ(payload.folder, OptString(folder.path().string()));
    // A folder destination has no password to hand on, so the field stays empty instead of holding
    // an empty text.
    EXPECT_FALSE(payload.webdavPassword);
    EXPECT_TRUE(payload.vaultId.has_value());

    a->call<ops::DisableSync>(wire::Reserved{});
    status = a->call<ops::GetSyncStatus>(wire::Reserved{});
    EXPECT_FALSE(status.enabled);
    EXPECT_FALSE(status.provider);

    // Locked: no run.
    a->call<ops::ConfigureLocalSync>(folder.path().string(), OptString(), wire::Reserved{});
    // Sync was configured again just before the lock, so the failure below can only come from the
    // lock. Without that step "sync not configured" could be the answer instead.
    a->call<ops::LockVault>();
    EXPECT_TRUE(a->failure<ops::SyncNow>(wire::Reserved{}).is<wire::FfiError::NotUnlocked>());
}

TEST_F(SyncPair, SetUpFromTheDestinationOnANewDevice)
{
    configureBoth("lww");
    const std::string id = create(*a, "joined item", "joined-secret");
    const std::string firstVault = a->call<ops::CurrentVaultId>();
    // The item was created before this, so it belongs to the first vault. The new vault becomes
    // A's active one, and the run that follows sends both, which gives the joining device two to
    // choose from.
    a->call<ops::CreateNamedVault>(std::string("second"), std::string("Second"), std::string());
    syncEngineSyncNow(*a);

    TempDir dirC;
    Device c(dirC.path());
    // Expects the set-up to fail and returns the error. The last argument names the vault to join;
    // left empty, the device has to find out by itself which one is meant.
    const auto join = [&](const std::string& password, const OptString& target) {
        return c.failure<ops::BootstrapVaultFromSync>(
            std::string("local_folder"), OptString(folder.path().string()), OptString(), OptString(), OptString(),
            wire::OptU16(), OptString(), OptString(), wire::SyncSecrets{}, password, wire::Reserved{}, target);
    };

    // Two vaults and no choice: both ids offered.
    const std::string text = join(kPassword, std::nullopt).toString();
    const auto at = text.find("MULTIPLE_VAULTS:");
    ASSERT_NE(at, std::string::npos) << text;
    // "MULTIPLE_VAULTS:" is 16 characters long, so the list starts at + 16. Its length is the
    // first id plus 7 for ",second"; the other order, "second," and then the id, is just as long,
    // so one cut serves both.
    const std::string listed = text.substr(at + 16, firstVault.size() + 7);
    EXPECT_TRUE(listed == firstVault + ",second" || listed.starts_with("second," + firstVault)) << text;

    // A wrong password opens nothing and leaves no account behind.
    EXPECT_TRUE(join("wrong password", OptString(firstVault)).is<wire::FfiError::InvalidCredentials>());
    // Matters for the steps below as well: a device that has an account is refused, so an account
    // left by a failed attempt would block the real set-up.
    EXPECT_FALSE(c.call<ops::AccountExists>());
    EXPECT_TRUE(join(kPassword, OptString("missing")).is<wire::FfiError::NotFound>());
    EXPECT_FALSE(c.call<ops::AccountExists>());

    c.call<ops::BootstrapVaultFromSync>(std::string("local_folder"), OptString(folder.path().string()), OptString(),
                                        OptString(), OptString(), wire::OptU16(), OptString(), OptString(),
                                        wire::SyncSecrets{}, std::string(kPassword), wire::Reserved{},
                                        OptString(firstVault));
    EXPECT_TRUE(c.call<ops::IsUnlocked>());
    EXPECT_EQ(c.call<ops::CurrentVaultId>(), firstVault);
    const auto item = c.call<ops::GetItem>(id, kSyncEngineActive);
    EXPECT_EQ(item.summary.title, "joined item");
    EXPECT_EQ(std::get<Body::Login>(item.body.variant()).password, "joined-secret");
    const auto status = c.call<ops::GetSyncStatus>(wire::Reserved{});
    EXPECT_TRUE(status.enabled);
    EXPECT_EQ(status.provider, OptString("local_folder"));
    // The joined device must not take over A's id. Object names carry the writer's id, and a
    // shared one would let two devices write the same object.
    EXPECT_NE(status.deviceId, a->call<ops::GetSyncStatus>(wire::Reserved{}).deviceId);

    // The new device takes part like any other, and opens with the password after a lock.
    edit(c, id, "edited on the new device");
    EXPECT_EQ(syncEngineSyncNow(c).uploaded, 1u);
    EXPECT_EQ(syncEngineSyncNow(*a).downloaded, 1u);
    // (A's active vault is the second one now.)
    EXPECT_EQ(a->call<ops::GetItem>(id, OptString(firstVault)).summary.title, "edited on the new device");
    c.call<ops::LockVault>();
    c.call<ops::Unlock>(std::string(kPassword), wire::Reserved{});
    EXPECT_EQ(c.call<ops::GetItem>(id, kSyncEngineActive).summary.title, "edited on the new device");

    // A device that already has an account is not set up again.
    EXPECT_TRUE(join(kPassword, OptString(firstVault)).is<wire::FfiError::AlreadyExists>());
}

// Keyrings anywhere under the sync folder that do not decode or name another
// vault than their place are skipped, whatever order the folders list in;
// set-up fails only when none opens, and then says how many it skipped.
TEST_F(SyncPair, SetUpPassesOverKeyringsThatDoNotDecode)
{
    configureBoth("lww");
    const std::string id = create(*a, "joined");
    syncEngineSyncNow(*a);
    const std::string vault = a->call<ops::CurrentVaultId>();
    const auto root = folder.path() / "pelmora-sync";
    const auto ownKeyrings = root / syncFolderOf(*a) / "keyrings";
    // Ends up holding the bytes of a sound keyring of this vault. The copy placed in another
    // vault's folder below is made from them, so its only defect is its place.
    std::string ownKeyring;
    for (const auto& e : std::filesystem::directory_iterator(ownKeyrings))
        ownKeyring = *files::readFile(e.path());
    ASSERT_FALSE(ownKeyring.empty());
    // Account folders that list before and after this account's, and the
    // earlier layout's folder of the same vault.
    const std::vector<std::filesystem::path> strays{
        root / ("a_" + std::string(32, '0')) / vault / "keyrings" / "d_junkjunkjunkjunkjunk.keyring",
        root / ("a_" + std::string(32, 'f')) / vault / "keyrings" / "d_junkjunkjunkjunkjunk.keyring",
        root / vault / "keyrings" / "d_junkjunkjunkjunkjunk.keyring",
        ownKeyrings / "d_otherotherotherother.keyring",
    };
    // Handed out in turn by i % 3: the first stray gets 64 bytes, the second nothing, the third a
    // single byte, and the fourth the 64 bytes again.
    const std::vector<std::string> contents{std::string(64, '\x07'), "", std::string(1, '\x01')};
    for (std::size_t i = 0; i < strays.size(); ++i) {
        std::filesystem::create_directories(strays[i].parent_path());
        files::writeFileAtomic(strays[i], contents[i % contents.size()]);
    }
    // A keyring of this vault copied into another vault's folder.
    const auto misplaced = root / syncFolderOf(*a).substr(0, syncFolderOf(*a).find('/')) / "other-vault" / "keyrings" /
                           "d_copycopycopycopycopy.keyring";
    std::filesystem::create_directories(misplaced.parent_path());
    files::writeFileAtomic(misplaced, ownKeyring);

    const auto join = [&](Device& d, const std::string& password) {
        return d.failure<ops::BootstrapVaultFromSync>(
            std::string("local_folder"), OptString(folder.path().string()), OptString(), OptString(), OptString(),
            wire::OptU16(), OptString(), OptString(), wire::SyncSecrets{}, password, wire::Reserved{},
            OptString(vault));
    };
    TempDir dirC;
    Device c(dirC.path());
    // The sound keyring is found among the strays and the password is tried on it, so the error is
    // about the password and not about the damaged files.
    EXPECT_TRUE(join(c, "wrong password").is<wire::FfiError::InvalidCredentials>());
    // The caller learns how many were passed over; without a target the
    // misplaced copy counts too, and a folder holding nothing readable is
    // no second vault to choose from.
    struct Case {
        const char* name;
        OptString target;
        const char* skipped;
    };
    // Four strays lie under folders of this vault or of its earlier layout, which gives "4" when
    // the vault is named. Without a name the search also reaches the misplaced copy in
    // "other-vault", which gives "5". Each case gets a fresh directory, because a device can be
    // set up only once.
    for (const Case& k : {Case{"this vault named", OptString(vault), "4"}, Case{"no vault named", OptString(), "5"}}) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        Device joiner(dir.path());
        const auto result = joiner.call<ops::BootstrapVaultFromSync>(
            std::string("local_folder"), OptString(folder.path().string()), OptString(), OptString(), OptString(),
            wire::OptU16(), OptString(), OptString(), wire::SyncSecrets{}, std::string(kPassword), wire::Reserved{},
            k.target);
        EXPECT_EQ(result.auxText1, k.skipped);
        EXPECT_EQ(joiner.call<ops::GetItem>(id, kSyncEngineActive).summary.title, "joined");
    }

    // Nothing but junk: fails, and says how many it passed over.
    for (const auto& e : std::filesystem::directory_iterator(ownKeyrings))
        if (e.path().filename().string().find("other") == std::string::npos)
            files::writeFileAtomic(e.path(), "not a keyring");
    TempDir dirD;
    Device d(dirD.path());
    // The stray with "other" in its name was junk already, and the rest have just been
    // overwritten. No keyring is left to try the password on, so this is Corrupted, not
    // InvalidCredentials.
    const auto none = join(d, kPassword);
    EXPECT_TRUE(none.is<wire::FfiError::Corrupted>()) << none.toString();
    EXPECT_NE(none.toString().find("skipped"), std::string::npos) << none.toString();
    EXPECT_FALSE(d.call<ops::AccountExists>());
}

// A killed process runs no clean-up, so this shows what a half-done push leaves behind: some blobs
// and no manifest. The same data directory is then opened again and must finish the work.
TEST_F(SyncPair, WriterKilledInTheMiddleOfAPushLeavesADestinationTheNextRunCompletes)
{
    configureBoth("lww");
    // Enough items to leave time between the 25th blob, where the kill is aimed, and the end of
    // the push.
    constexpr int kItems = 250;
    std::vector<std::string> ids;
    for (int i = 0; i < kItems; ++i)
        ids.push_back(create(*a, "bulk " + std::to_string(i)));
    // Has to be asked for while the device still exists, that is, before the reset. The child
    // process only unlocks and syncs, so it relies on the sync settings that configureBoth stored
    // in the data directory.
    const std::string vault = syncFolderOf(*a);
    a.reset(); // the writer takes over the data directory

    const std::filesystem::path items = folder.path() / "pelmora-sync" / vault / "items";
    const std::filesystem::path manifests = folder.path() / "pelmora-sync" / vault / "manifests";
    // Counts while another process is writing, so errors go to an error code instead of being
    // thrown. Before the items folder exists the iterator fails to open, the loop is skipped and
    // the count is 0.
    const auto blobCount = [&] {
        std::error_code ec;
        int n = 0;
        for (auto it = std::filesystem::recursive_directory_iterator(items, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            n += it->path().extension() == ".blob";
        return n;
    };
    // The child does nothing but replace itself with the writer program. If that fails it leaves
    // through _exit, so that no test code or destructor of the parent runs a second time in the
    // child.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(SYNC_CRASH_WRITER, SYNC_CRASH_WRITER, dirA.path().c_str(), kPassword, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Looks every 2 ms until 25 blobs are there. The limit of 60 seconds keeps a writer that never
    // starts from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (blobCount() < 25 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that ended by itself, say with 127 because the program could not be started, is
    // reported as exited and not as signalled, so this stops the test before it draws conclusions
    // from a push that was not cut short.
    ASSERT_TRUE(WIFSIGNALED(status));
    if (std::filesystem::exists(manifests))
        GTEST_SKIP() << "the writer finished its push before it could be stopped";
    ASSERT_GT(blobCount(), 0);
    ASSERT_LT(blobCount(), kItems);

    // The next run completes the push; nothing is lost on either side.
    a = std::make_unique<Device>(dirA.path());
    // The device is built anew on the same directory, so it starts locked, and a run needs the
    // vault open.
    a->call<ops::Unlock>(std::string(kPassword), wire::Reserved{});
    // Still 250 although some blobs are already there: without a manifest the stopped run counts
    // for nothing, and each item is sent again. If the leftovers stayed, the final count would be
    // above 250, for instance 275 with 25 of them.
    EXPECT_EQ(syncEngineSyncNow(*a).uploaded, static_cast<std::uint32_t>(kItems));
    EXPECT_EQ(syncEngineSyncNow(*b).downloaded, static_cast<std::uint32_t>(kItems));
    for (const auto& id : ids)
        ASSERT_TRUE(find(*b, id)) << id;
    EXPECT_TRUE(syncEngineSyncNow(*a).noChanges);
    // The blobs of the stopped push, named by no manifest, are gone.
    EXPECT_EQ(blobCount(), kItems);
}

// Listed paths must come out the same for each way of writing the root, as the sync code compares
// and reopens objects by these relative paths.
TEST(LocalFolderDestination, ListsPathsRelativeToTheRootHoweverTheRootIsWritten)
{
    const TempDir dir;
    const std::filesystem::path root = dir.path() / "dest";
    std::filesystem::create_directory(root);
    std::filesystem::create_directory_symlink(root, dir.path() / "link");
    const std::set<std::string> written{"pelmora-sync/v1/items/i1/d_a_1.blob",
                                        "pelmora-sync/v1/manifests/d_a.sync.manifest"};
    for (const auto& path : written)
        sync::makeLocalFolder(root.string())->put(path, "bytes");

    struct Case {
        const char* name;
        std::string root;
    };
    // Cutting the length of the root off each found path would go wrong here: a trailing slash
    // makes the root one character longer, a doubled one two, and a link has a different text from
    // the folder it leads to.
    const std::vector<Case> cases{
        {"plain", root.string()},
        {"trailing slash", root.string() + "/"},
        {"doubled slash", root.string() + "//"},
        {"dot segment", root.string() + "/."},
        {"through a link", (dir.path() / "link").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = sync::makeLocalFolder(c.root);
        // The empty prefix and "pelmora-sync/" must both give the two objects, the items prefix
        // only the blob.
        for (const std::string prefix : {"", "pelmora-sync/", "pelmora-sync/v1/items/"}) {
            std::set<std::string> expected;
            for (const auto& path : written)
                if (path.starts_with(prefix))
                    expected.insert(path);
            std::set<std::string> listed;
            for (const auto& info : folder->list(prefix)) {
                listed.insert(info.path);
                // A listed path must also work as an argument to get(), so that a listing can be
                // fed straight back.
                EXPECT_TRUE(folder->get(info.path)) << info.path;
            }
            EXPECT_EQ(listed, expected) << "prefix '" << prefix << "'";
        }
    }
}

namespace {

// One place for a link in the destination tree. With toFolder set, the link leads to the whole
// outside folder and objects are reached through it; otherwise the link itself stands where an
// object should be.
struct LinkCase {
    const char* name;
    std::string linkAt; // below the root; points outside it
    bool toFolder;      // the link names a folder (else a file)
};

class LocalFolderLinks : public ::testing::TestWithParam<LinkCase> {};

// A file that cannot be opened gives an empty text, so a victim that was removed fails the
// comparison with "precious" just as a changed one does.
std::string fileText(const std::filesystem::path& p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// A link anywhere below the root would send the run's writes and removals
// outside the folder: every step refuses it, and nothing outside changes.
TEST_P(LocalFolderLinks, NoStepFollowsALinkBelowTheRoot)
{
    const LinkCase& c = GetParam();
    const TempDir dir;
    const auto root = dir.path() / "dest";
    const auto outside = dir.path() / "outside";
    // The outside folder gets files at the paths the test will ask for through the link, so a step
    // that did follow it would find a real file and not fail merely because nothing is there.
    std::filesystem::create_directories(outside / "manifests");
    std::ofstream(outside / "victim.blob") << "precious";
    std::ofstream(outside / "manifests" / "d_a.sync.manifest") << "precious";
    const auto link = root / c.linkAt;
    // The folders above the link are real ones, so the link is the only thing on the path that can
    // cause a refusal.
    std::filesystem::create_directories(link.parent_path());
    if (c.toFolder)
        std::filesystem::create_directory_symlink(outside, link);
    else
        std::filesystem::create_symlink(outside / "victim.blob", link);
    const auto folder = sync::makeLocalFolder(root.string());

    // Paths that run through the link (or are it).
    const std::string through = c.toFolder ? c.linkAt + "/victim.blob" : c.linkAt;
    const std::string manifest = c.toFolder ? c.linkAt + "/manifests/d_a.sync.manifest" : c.linkAt;
    EXPECT_CORE_ERROR(folder->get(through), Io);
    EXPECT_CORE_ERROR(folder->get(manifest), Io);
    if (c.toFolder) {
        EXPECT_CORE_ERROR(folder->put(through, "overwritten"), Io);
        // Writing a new object needs a new folder as well. The refusal has to come before that
        // folder is made, which the last check confirms by looking for "new" outside.
        EXPECT_CORE_ERROR(folder->put(c.linkAt + "/new/x.blob", "new"), Io);
        EXPECT_CORE_ERROR(folder->remove(through), Io);
        EXPECT_CORE_ERROR(folder->list(c.linkAt + "/"), Io);
    } else {
        // A link in the place of an object is replaced or removed itself.
        folder->put(through, "replaced");
        // Finishes the write before the test looks at the file system. The link must by now be an
        // ordinary file, and the check of the victim below shows that the bytes did not go through
        // the link.
        folder->flush();
        EXPECT_FALSE(std::filesystem::is_symlink(link));
        folder->remove(through);
        // symlink_status looks at the entry itself. Following the link would answer for its target
        // instead, and a link left behind without a target would pass for a removed one.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    }
    // A listing from the root passes over the link.
    for (const auto& info : folder->list(""))
        EXPECT_FALSE(info.path.starts_with(c.linkAt)) << info.path;
    EXPECT_EQ(fileText(outside / "victim.blob"), "precious");
    EXPECT_EQ(fileText(outside / "manifests" / "d_a.sync.manifest"), "precious");
    EXPECT_FALSE(std::filesystem::exists(outside / "new"));
}

// Puts the link at different depths, from the first folder below the root down to the object's own
// place, so checking just the first or last part of a path is not enough.
INSTANTIATE_TEST_SUITE_P(
    Places, LocalFolderLinks,
    ::testing::Values(LinkCase{"topFolder", "pelmora-sync", true},
                      LinkCase{"vaultFolder", "pelmora-sync/v1", true},
                      LinkCase{"itemFolder", "pelmora-sync/v1/items/i1", true},
                      LinkCase{"object", "pelmora-sync/v1/items/i1/d_a_1.blob", false}),
    [](const auto& param) { return std::string(param.param.name); });

// Something other than a file the core wrote, where an object should be: a
// FIFO (a read would wait forever) or a file far larger than any object.
TEST(LocalFolderDestination, RefusesAFifoOrAnOversizedObjectPromptlyWithoutReadingIt)
{
    const TempDir dir;
    const auto root = dir.path();
    const std::string fifo = "pelmora-sync/v1/manifests/d_a.sync.manifest";
    const std::string huge = "pelmora-sync/v1/items/i1/d_a_1.blob";
    std::filesystem::create_directories(root / "pelmora-sync/v1/manifests");
    std::filesystem::create_directories(root / "pelmora-sync/v1/items/i1");
    ASSERT_EQ(::mkfifo((root / fifo).c_str(), 0600), 0);
    {
        std::ofstream(root / huge) << "x";
    }
    // 3 shifted by 30 is 3221225472 bytes, too much for a 32-bit int, hence the wider type.
    // Growing the file this way stores no data, so it takes hardly any disk space.
    std::filesystem::resize_file(root / huge, std::uintmax_t{3} << 30); // sparse: 3 GiB
    const auto folder = sync::makeLocalFolder(root.string());

    // Should the read block after all, a writer that comes and goes ends it.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // Waits up to 20 seconds for the reads to be over. If they are not, opening and closing the
    // FIFO for writing gives a blocked reader its end of file, and the test fails instead of
    // hanging. O_NONBLOCK makes the open return at once when there is no reader, so this thread
    // cannot get stuck itself.
    std::thread unblock([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
            const int fd = ::open((root / fifo).c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    });
    // Returns true only for a refusal of kind Io. A read that comes back normally, even with no
    // object, counts as not refused.
    const auto refusedWithIo = [&](const std::string& path) {
        try {
            folder->get(path);
        } catch (const CoreError& e) {
            return e.kind() == CoreError::Kind::Io;
        }
        return false;
    };
    EXPECT_TRUE(refusedWithIo(fifo)) << "a FIFO was read as an object";
    EXPECT_TRUE(refusedWithIo(huge)) << "a 3 GiB file was read as an object";
    {
        // The flag is set under the mutex so that the change cannot slip in between the waiting
        // thread's test of it and its going to sleep, which would cost the full 20 seconds.
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    // The thread uses the mutex, the flag and the paths of this function, so it has to end before
    // they go out of scope.
    unblock.join();
    // Nor is a FIFO listed as an object.
    for (const auto& info : folder->list("")) {
        EXPECT_NE(info.path, fifo);
    }
}
