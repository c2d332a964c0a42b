// What travels with an item besides its current version (attachments, saved
// versions), the removal of blobs nobody names any more, and credentials that
// outlive a change of the master password.
#include "vault_core/tests/sync/sync_pair.h"

#include "vault_core/core_error.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/storage/files.h"
#include "vault_core/sync/destination.h"
#include "vault_core/sync/sync_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelmora::core::testing {
namespace {

namespace ops = wire::ops;
using wire::OptString;

// Holds no value. The item operations below that accept it get it as their last argument, so no
// test here names a vault for them.
const OptString kContentActive;

// Every item gets the same login body, so the title is what tells one version from another in the
// checks below.
std::string contentCreate(Device& d, const std::string& title)
{
    wire::ItemInput in;
    in.title = title;
    in.body = wire::ItemBodyDto::Login{"user", "pw", {}, std::nullopt, "notes"};
    return d.call<ops::CreateItem>(in, kContentActive).id;
}

// Reads the item first because UpdateItem wants the version the edit is based on. The edit
// therefore builds on what this device holds at that moment, and a device that has not synced the
// item yet throws here instead of creating it.
void contentEdit(Device& d, const std::string& id, const std::string& title)
{
    const auto current = d.call<ops::GetItem>(id, kContentActive);
    wire::ItemInput in;
    in.title = title;
    in.body = wire::ItemBodyDto::Login{"user", "pw", {}, std::nullopt, "notes"};
    d.call<ops::UpdateItem>(id, current.summary.version, in, kContentActive);
}

wire::SyncLogDto contentSync(Device& d) { return d.call<ops::SyncNow>(wire::Reserved{}); }

wire::Bytes bytesOf(const std::string& s) { return wire::Bytes(s.begin(), s.end()); }

std::string attach(Device& d, const std::string& id, const std::string& name, const std::string& data)
{
    return d.call<ops::AddAttachment>(id, name, std::string("text/plain"), bytesOf(data), kContentActive).id;
}

// File name -> bytes of every attachment of the item.
std::map<std::string, std::string> attachmentsOf(Device& d, const std::string& id)
{
    std::map<std::string, std::string> out;
    for (const auto& a : d.call<ops::GetItem>(id, kContentActive).attachments) {
        // Reads the bytes as well as the name, so a check on the result shows that the content
        // arrived and can be opened on this device.
        const auto data = d.call<ops::ReadAttachment>(id, a.id, kContentActive);
        // Keyed by file name: two attachments of the same name would end up as one entry, so a
        // test that counts entries needs distinct names.
        out[a.fileName] = std::string(data.begin(), data.end());
    }
    return out;
}

// Objects under one folder of the vault at the destination (vault: its
// folder below pelmora-sync), relative to it.
std::set<std::string> objectsUnder(const std::filesystem::path& root, const std::string& vault, const std::string& sub)
{
    std::set<std::string> out;
    const auto dir = root / "pelmora-sync" / vault / sub;
    // The error code keeps a missing folder from throwing: the iterator then equals the end and
    // the result is empty. Checks for "no blob left" rely on this, since the folder itself may be
    // gone. An error midway ends the walk with what was found so far.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            out.insert(std::filesystem::relative(it->path(), dir).string());
    return out;
}

// Blob names start with the id of the device that wrote them, so the tests below use this id to
// tell whose a blob is.
std::string deviceOf(Device& d) { return d.call<ops::GetSyncStatus>(wire::Reserved{}).deviceId; }

} // namespace

TEST_F(SyncPair, AttachmentsTravelOnceAndTheirRemovalFollows)
{
    configureBoth("lww");
    const std::string vault = syncFolderOf(*a);
    const std::string id = contentCreate(*a, "with files");
    attach(*a, id, "first.txt", "first bytes MARKER-ATT-77");
    contentSync(*a);
    EXPECT_EQ(contentSync(*b).downloaded, 1u);
    EXPECT_EQ(attachmentsOf(*b, id), (std::map<std::string, std::string>{{"first.txt", "first bytes MARKER-ATT-77"}}));
    // Keeps the names, not just the count: comparing the set after later edits also catches a blob
    // that was replaced by one under another name.
    const auto sent = objectsUnder(folder.path(), vault, "attachments");
    ASSERT_EQ(sent.size(), 1u);

    // Edits of the item on either side name the bytes again, never send them again.
    contentEdit(*b, id, "edited on B");
    // The one upload is the item's new version; the attachment set compared below must stay as it
    // was.
    EXPECT_EQ(contentSync(*b).uploaded, 1u);
    EXPECT_EQ(contentSync(*a).downloaded, 1u);
    EXPECT_EQ(objectsUnder(folder.path(), vault, "attachments"), sent);
    EXPECT_EQ(attachmentsOf(*a, id).size(), 1u);

    // Attachments added on both sides at once both arrive, without a conflict.
    attach(*a, id, "from-a.txt", "added on A");
    attach(*b, id, "from-b.txt", "added on B");
    // A goes first, so B's run meets A's addition while its own is still unsent and has to join
    // the two. A's second run then fetches the joined list, which is why both sides can be
    // compared with the same map.
    contentSync(*a);
    EXPECT_EQ(contentSync(*b).autoResolved, 0u);
    contentSync(*a);
    const std::map<std::string, std::string> all{
        {"first.txt", "first bytes MARKER-ATT-77"}, {"from-a.txt", "added on A"}, {"from-b.txt", "added on B"}};
    EXPECT_EQ(attachmentsOf(*a, id), all);
    EXPECT_EQ(attachmentsOf(*b, id), all);
    EXPECT_TRUE(a->call<ops::ListItemConflicts>(id, kContentActive).empty());
    EXPECT_TRUE(b->call<ops::ListItemConflicts>(id, kContentActive).empty());
    EXPECT_EQ(objectsUnder(folder.path(), vault, "attachments").size(), 3u);

    // Settled: a run writes nothing, on either side.
    const auto before = snapshot();
    // Both devices have to report no changes, and the destination must look the same as before, so
    // a run that rewrites something while reporting nothing is caught too.
    for (Device* d : {a.get(), b.get()})
        EXPECT_TRUE(contentSync(*d).noChanges);
    EXPECT_EQ(snapshot(), before);

    // Removed on A: removed on B, and its bytes leave the destination.
    std::string firstId;
    // The id is looked up by file name because removal goes by attachment id, and the one returned
    // when the file was attached was not kept.
    for (const auto& att : a->call<ops::GetItem>(id, kContentActive).attachments)
        if (att.fileName == "first.txt")
            firstId = att.id;
    a->call<ops::RemoveAttachment>(id, firstId, kContentActive);
    EXPECT_FALSE(contentSync(*a).noChanges);
    contentSync(*b);
    EXPECT_EQ(attachmentsOf(*b, id).count("first.txt"), 0u);
    EXPECT_EQ(attachmentsOf(*b, id).size(), 2u);
    // A runs again after B has taken over the removal. The bytes are counted at this point because
    // a blob that another device's manifest still names has to stay at the destination.
    contentSync(*a);
    EXPECT_EQ(objectsUnder(folder.path(), vault, "attachments").size(), 2u);

    for (const auto& e : std::filesystem::recursive_directory_iterator(folder.path())) {
        if (e.is_regular_file()) {
            EXPECT_EQ(files::readFile(e.path())->find("MARKER-ATT"), std::string::npos) << e.path();
        }
    }
}

TEST_F(SyncPair, AttachmentAddedOnTheLosingSideOfAConflictIsKept)
{
    configureBoth("lww");
    const std::string id = contentCreate(*a, "base");
    contentSync(*a);
    contentSync(*b);
    // The clocks are set by hand so that the outcome does not depend on the speed of the test: A
    // edits at t0 + 100 and B at t0 + 200, so under "lww" B's title is the later one and wins.
    const std::int64_t t0 = a->clock.load();
    a->clock = t0 + 100;
    contentEdit(*a, id, "A's edit");
    attach(*a, id, "from-a.txt", "bytes from A");
    b->clock = t0 + 200;
    contentEdit(*b, id, "B's edit");
    // B uploads first, which leaves A, with its own unsent edit, as the side that finds and
    // settles the conflict in the run below.
    contentSync(*b);

    const auto log = contentSync(*a);
    EXPECT_EQ(log.autoResolved, 1u);
    EXPECT_EQ(a->call<ops::GetItem>(id, kContentActive).summary.title, "B's edit");
    // Last writer wins decides the title, not the list of attachments: A's edit loses, yet the
    // file added along with it stays on A and reaches B with the next run.
    EXPECT_EQ(attachmentsOf(*a, id), (std::map<std::string, std::string>{{"from-a.txt", "bytes from A"}}));
    contentSync(*b);
    EXPECT_EQ(b->call<ops::GetItem>(id, kContentActive).summary.title, "B's edit");
    EXPECT_EQ(attachmentsOf(*b, id), (std::map<std::string, std::string>{{"from-a.txt", "bytes from A"}}));
    // Both sides must be at rest now. If the merged item were treated as a fresh change by each
    // device in turn, the two would go on uploading it to each other.
    EXPECT_TRUE(contentSync(*a).noChanges);
    EXPECT_TRUE(contentSync(*b).noChanges);
}

TEST_F(SyncPair, DamagedAttachmentIsRefusedBeforeTheItemChanges)
{
    configureBoth("lww");
    const std::string vault = syncFolderOf(*a);
    const std::string id = contentCreate(*a, "with a file");
    attach(*a, id, "f.txt", "some bytes to protect");
    contentSync(*a);
    const auto sent = objectsUnder(folder.path(), vault, "attachments");
    ASSERT_EQ(sent.size(), 1u);
    const auto path = folder.path() / "pelmora-sync" / vault / "attachments" / *sent.begin();
    const std::string original = *files::readFile(path);
    std::string flipped = original;
    // Flips the lowest bit of the middle byte. The object keeps its name and length, so the damage
    // can be noticed only from its content.
    flipped[flipped.size() / 2] ^= 0x01;
    files::writeFileAtomic(path, flipped);

    EXPECT_TRUE(b->failure<ops::SyncNow>(wire::Reserved{}).is<wire::FfiError::Corrupted>());
    // B had never received the item, so the lookup has to fail: the refused run must not leave
    // behind an item whose attachment cannot be read.
    EXPECT_THROW(b->call<ops::GetItem>(id, kContentActive), wire::FfiError);
    // With the original bytes back, the next run has to fetch the item as new. This fails if the
    // refused run had already noted the item as received.
    files::writeFileAtomic(path, original);
    EXPECT_EQ(contentSync(*b).downloaded, 1u);
    EXPECT_EQ(attachmentsOf(*b, id).at("f.txt"), "some bytes to protect");
}

TEST_F(SyncPair, SavedVersionsArriveWithTheItem)
{
    configureBoth("lww");
    const std::string id = contentCreate(*a, "v1");
    contentEdit(*a, id, "v2");
    contentEdit(*a, id, "v3");
    contentSync(*a);
    contentSync(*b);

    // Maps each saved version number to its title. The current version is not part of the history:
    // after v1, v2 and v3 the map holds 1 and 2, while the item itself is at version 3.
    const auto titlesOfHistory = [&](Device& d) {
        std::map<std::uint32_t, std::string> out;
        for (const auto& h : d.call<ops::ListItemHistory>(id, kContentActive))
            out[h.version] = d.call<ops::GetItemHistory>(id, h.version, kContentActive).summary.title;
        return out;
    };
    EXPECT_EQ(titlesOfHistory(*b), titlesOfHistory(*a));
    EXPECT_EQ(titlesOfHistory(*b), (std::map<std::uint32_t, std::string>{{1, "v1"}, {2, "v2"}}));
    EXPECT_EQ(b->call<ops::GetItem>(id, kContentActive).summary.version, 3u);

    // An edit on B: A keeps what it had and gains B's saved version of v3.
    contentEdit(*b, id, "v4 on B");
    contentSync(*b);
    // B's edit moved v3 into its history, so A's expected map grows from {1, 2} to {1, 2, 3} while
    // the current title becomes "v4 on B".
    contentSync(*a);
    EXPECT_EQ(a->call<ops::GetItem>(id, kContentActive).summary.title, "v4 on B");
    EXPECT_EQ(titlesOfHistory(*a), (std::map<std::uint32_t, std::string>{{1, "v1"}, {2, "v2"}, {3, "v3"}}));
}

namespace {

// A folder destination that fails at a chosen step, as a writer stopped there
// would; the hook sees every list, put and removal.
class StoppingFolder : public sync::Destination {
public:
    // Takes ownership of the wrapped destination. The hook is asked before the wrapped call is
    // made: true throws an Io error and leaves that step undone, while everything written earlier
    // stays in place. A hook that returns false throughout merely observes. It must not be empty,
    // since calling an empty std::function throws.
    StoppingFolder(std::unique_ptr<sync::Destination> inner, std::function<bool(const char* step, const std::string&)> stop)
        : inner_(std::move(inner)), stop_(std::move(stop)) {}
    std::vector<sync::ObjectInfo> list(const std::string& p) override
    {
        if (stop_("list", p))
            throw CoreError::io<R::peerUnreachable>("the test folder", "stopped before listing " + p);
        return inner_->list(p);
    }
    // Reads pass straight through without asking the hook, so a test cannot stop or record them
    // with this class.
    std::optional<sync::Object> get(const std::string& p) override { return inner_->get(p); }
    std::string put(const std::string& p, std::string_view b) override
    {
        // Throwing before the write means the object does not appear at all; the case tested is a
        // missing object, not a half-written one.
        if (stop_("put", p))
            throw CoreError::io<R::peerUnreachable>("the test folder", "stopped before " + p);
        return inner_->put(p, b);
    }
    void remove(const std::string& p) override
    {
        if (stop_("remove", p))
            throw CoreError::io<R::peerUnreachable>("the test folder", "stopped before removing " + p);
        inner_->remove(p);
    }
    void probe() override { inner_->probe(); }
    void flush() override { inner_->flush(); }

private:
    std::unique_ptr<sync::Destination> inner_;
    std::function<bool(const char*, const std::string&)> stop_;
};

} // namespace

TEST_F(SyncPair, SupersededBlobsAreRemovedByTheirWriterOnly)
{
    configureBoth("lww");
    const std::string vault = syncFolderOf(*a);
    const std::string devA = deviceOf(*a);
    const std::string devB = deviceOf(*b);
    const std::string id = contentCreate(*a, "one");
    // Lists the folder anew on every call, so each check sees the destination as the latest run
    // left it.
    const auto itemBlobs = [&] { return objectsUnder(folder.path(), vault, "items/" + id); };
    const auto writers = [&] {
        // A multiset, so that two blobs of one writer count as two: {"A", "A"} differs from {"A"}.
        // A name that starts with neither device id is kept as it is and shows up in the failure
        // message.
        std::multiset<std::string> out;
        for (const auto& name : itemBlobs())
            out.insert(name.starts_with(devA) ? "A" : name.starts_with(devB) ? "B" : name);
        return out;
    };
    contentSync(*a);
    contentEdit(*a, id, "two");
    contentSync(*a);
    contentEdit(*a, id, "three");
    contentSync(*a);
    // Three versions were uploaded and one blob is left. B has not run yet, so no manifest but A's
    // could hold on to "one" or "two", and A was free to remove them.
    EXPECT_EQ(writers(), (std::multiset<std::string>{"A"}));

    // B names A's blob in its manifest: A keeps it while B does.
    contentSync(*b);
    contentEdit(*b, id, "four");
    contentSync(*b);
    EXPECT_EQ(writers(), (std::multiset<std::string>{"A", "B"}));
    contentSync(*a); // A now names B's version: its own goes
    EXPECT_EQ(writers(), (std::multiset<std::string>{"B"}));

    // A blob of B's that nobody names (its push stopped before the manifest)
    // is B's to remove, not A's, even when A lists the folders.
    const auto named = itemBlobs();
    contentEdit(*b, id, "five");
    {
        // Runs B's own core against the folder with a hook that fails when a manifest is put. The
        // blob of "five" is uploaded by then but nothing names it, which is the state of a writer
        // that was cut off.
        sync::SyncEngine stopping(*b->core, [](const sync::Config& cfg, const std::optional<SecretBytes>&) {
            return std::make_unique<StoppingFolder>(sync::makeLocalFolder(*cfg.folder),
                                                    [](const char* step, const std::string& path) {
                                                        return std::string(step) == "put" &&
                                                               path.find("/manifests/") != std::string::npos;
                                                    });
        });
        EXPECT_CORE_ERROR(stopping.run({}, b->core->session().lockEpoch()), Io);
    }
    // What is there now but was not before the stopped run must be the blob of "five". Exactly one
    // is expected, and it must carry B's id, or the checks on who removes it would prove nothing.
    std::vector<std::string> strays;
    for (const auto& name : itemBlobs())
        if (!named.count(name))
            strays.push_back(name);
    ASSERT_EQ(strays.size(), 1u);
    ASSERT_TRUE(strays[0].starts_with(devB));
    const auto stray = folder.path() / "pelmora-sync" / vault / "items" / id / strays[0];
    std::filesystem::remove_all(dirA.path() / "sync"); // A lost its record: it lists
    contentSync(*a);
    EXPECT_TRUE(std::filesystem::exists(stray));
    // B's next run completes the push and clears up its own stray. That blob is gone afterwards
    // and A still reads "five", so the finished push stored the version under another name.
    contentSync(*b);
    EXPECT_FALSE(std::filesystem::exists(stray));
    // A's manifest named the blob of "four" until this run. Once A has moved on to "five", B may
    // remove it, and the run after this one does.
    contentSync(*a);
    EXPECT_EQ(a->call<ops::GetItem>(id, kContentActive).summary.title, "five");
    contentSync(*b); // "four" is named by nobody now
    EXPECT_EQ(writers(), (std::multiset<std::string>{"B"}));

    // Deleted for good: no blob of the item is left once both have run.
    b->call<ops::PermanentlyDeleteItem>(id, kContentActive);
    // The order matters: B publishes the deletion, A takes it over and stops naming the blob, and
    // B's second run can then remove what it had to keep for A.
    contentSync(*b);
    contentSync(*a);
    contentSync(*b);
    EXPECT_TRUE(itemBlobs().empty());
}

namespace {

// One place to stop a writer: an operation fails when its kind equals step and its path contains
// within. The last field is the title B has to read straight after the stop.
struct SweepStopCase {
    const char* name;
    const char* step;   // "put" or "remove"
    const char* within; // part of the path it stops at
    const char* titleOnBAfterStop;
};

class SyncSweepStops : public SyncPair, public ::testing::WithParamInterface<SweepStopCase> {};

} // namespace

TEST_P(SyncSweepStops, WriterStoppedBetweenStepsLeavesBothSidesReadable)
{
    const SweepStopCase& c = GetParam();
    configureBoth("lww");
    const std::string vault = syncFolderOf(*a);
    const std::string id = contentCreate(*a, "old");
    // Because B has no manifest yet, A is free to remove the blob of "old" as soon as its new
    // manifest is up. The case that stops at a removal depends on this: if B named that blob, A
    // would have nothing to remove.
    contentSync(*a); // B has not run yet: A's first version is named by A alone
    contentEdit(*a, id, "new");

    // The hook refers to c, which is declared before the engine and so outlives any destination
    // the engine creates.
    sync::SyncEngine stopping(*a->core, [&](const sync::Config& cfg, const std::optional<SecretBytes>&) {
        return std::make_unique<StoppingFolder>(sync::makeLocalFolder(*cfg.folder),
                                                [&](const char* step, const std::string& path) {
                                                    return std::string(step) == c.step &&
                                                           path.find(c.within) != std::string::npos;
                                                });
    });
    EXPECT_CORE_ERROR(stopping.run({}, a->core->session().lockEpoch()), Io);

    // B reads whichever version the destination names, whole.
    contentSync(*b);
    // Shows the order of a push: blobs, then the manifest, then removals. Stopped before the
    // manifest, the destination still names "old" and its blob is untouched; stopped at the
    // removal, the manifest already names "new" and the old blob is merely left over.
    EXPECT_EQ(b->call<ops::GetItem>(id, kContentActive).summary.title, c.titleOnBAfterStop);

    // The next runs finish the work and leave one version of the item.
    contentSync(*a);
    contentSync(*b);
    contentSync(*a);
    EXPECT_EQ(b->call<ops::GetItem>(id, kContentActive).summary.title, "new");
    EXPECT_EQ(a->call<ops::GetItem>(id, kContentActive).summary.title, "new");
    EXPECT_EQ(objectsUnder(folder.path(), vault, "items/" + id).size(), 1u);
}

// The last argument turns the case name into the suffix of the test name, so names must be unique
// and made of characters GoogleTest accepts there, without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Steps, SyncSweepStops,
    ::testing::Values(SweepStopCase{"beforeTheManifest", "put", "/manifests/", "old"},
                      SweepStopCase{"atTheFirstRemoval", "remove", "/items/", "new"}),
    [](const auto& param) { return std::string(param.param.name); });

namespace {

// A change made on A after its first sync, with the number of blobs that must remain at the
// destination once A has run again.
struct ReplacedCase {
    const char* name;
    std::function<void(Device&, const std::string& id)> change;
    // Doubles as the number of items B must list at the end, since the test has a single item and
    // a live item keeps one blob.
    std::size_t itemBlobsAfter;
    std::size_t attachmentBlobsAfter;
};

class SyncReplacedBlobs : public SyncPair, public ::testing::WithParamInterface<ReplacedCase> {};

} // namespace

// What a run replaces is on record: its clean-up removes exactly that and
// lists no blob folder.
TEST_P(SyncReplacedBlobs, GoWithoutListingTheBlobFolders)
{
    const ReplacedCase& c = GetParam();
    configureBoth("lww");
    const std::string vault = syncFolderOf(*a);
    const std::string id = contentCreate(*a, "kept");
    attach(*a, id, "file.txt", "attached bytes");
    contentSync(*a);
    // Comes after a complete run, so the blobs about to be replaced are already in A's record of
    // the destination. The clean-up depends on that record to find them without listing.
    c.change(*a, id);

    // Declared before the engine because the hook appends to it during the run. The hook returns
    // false in every case, so it notes the listed paths and stops nothing.
    std::vector<std::string> listed;
    sync::SyncEngine watched(*a->core, [&](const sync::Config& cfg, const std::optional<SecretBytes>&) {
        return std::make_unique<StoppingFolder>(sync::makeLocalFolder(*cfg.folder),
                                                [&](const char* step, const std::string& path) {
                                                    if (std::string(step) == "list")
                                                        listed.push_back(path);
                                                    return false;
                                                });
    });
    EXPECT_FALSE(watched.run({}, a->core->session().lockEpoch()).noChanges);
    // Listings of other folders are allowed; what must not occur is a listing below the items or
    // attachments folders.
    for (const auto& prefix : listed) {
        EXPECT_EQ(prefix.find("/items/"), std::string::npos) << prefix;
        EXPECT_EQ(prefix.find("/attachments/"), std::string::npos) << prefix;
    }
    // A folder that no longer exists counts as zero blobs, so the cases that expect 0 pass whether
    // or not the empty folder is removed too.
    EXPECT_EQ(objectsUnder(folder.path(), vault, "items/" + id).size(), c.itemBlobsAfter);
    EXPECT_EQ(objectsUnder(folder.path(), vault, "attachments/" + id).size(), c.attachmentBlobsAfter);

    // The other device still reads what the destination names.
    contentSync(*b);
    EXPECT_EQ(b->call<ops::ListItemsAll>(wire::ItemFilter{}).size(), c.itemBlobsAfter);
}

// An edit replaces the item's blob and names the same attachment again, leaving 1 and 1. Removing
// the attachment also gives the item a new version, but the bytes go: 1 and 0. Deleting the item
// for good takes both: 0 and 0.
INSTANTIATE_TEST_SUITE_P(
    Changes, SyncReplacedBlobs,
    ::testing::Values(
        ReplacedCase{"edited", [](Device& d, const std::string& id) { contentEdit(d, id, "edited"); }, 1, 1},
        ReplacedCase{"attachmentRemoved",
                     [](Device& d, const std::string& id) {
                         const auto atts = d.call<ops::GetItem>(id, kContentActive).attachments;
                         // A failed ASSERT returns from this lambda, not from the test that called
                         // it. It guards the index below; the test itself goes on and reports its
                         // own checks as well.
                         ASSERT_EQ(atts.size(), 1u);
                         d.call<ops::RemoveAttachment>(id, atts[0].id, kContentActive);
                     },
                     1, 0},
        ReplacedCase{"deletedForGood",
                     [](Device& d, const std::string& id) { d.call<ops::PermanentlyDeleteItem>(id, kContentActive); },
                     0, 0}),
    [](const auto& param) { return std::string(param.param.name); });

// Without its record of the destination (lost, or the folder configured
// again) a device lists once and removes its blobs nobody names.
TEST_F(SyncPair, DeviceWithoutItsRecordListsOnceAndRemovesWhatNobodyNames)
{
    configureBoth("lww");
    const std::string vault = syncFolderOf(*a);
    const std::string id = contentCreate(*a, "one");
    contentSync(*a);
    // The name begins with A's device id, which makes the blob A's to remove. No manifest names
    // it, and B has not run, so nothing holds it back.
    const auto stray =
        folder.path() / "pelmora-sync" / vault / "items" / id / (deviceOf(*a) + "_strayblob0000001.blob");
    files::writeFileAtomic(stray, "stray");
    // With its record in place A would clean up from that record and not list the blob folders, so
    // it would not come across a file it had not noted. Dropping the record forces the listing.
    std::filesystem::remove_all(dirA.path() / "sync");

    contentSync(*a);
    EXPECT_FALSE(std::filesystem::exists(stray));
    // The blob that A's manifest names has to survive the listing; B then reads the item from it.
    EXPECT_EQ(objectsUnder(folder.path(), vault, "items/" + id).size(), 1u);
    EXPECT_EQ(contentSync(*b).downloaded, 1u);
    EXPECT_EQ(b->call<ops::GetItem>(id, kContentActive).summary.title, "one");
}

namespace {

struct PasswordChangeCase {
    const char* name;
    // True sets up a recovery key and resets the password with it, without giving the old one;
    // false changes the password by presenting the old one.
    bool withRecoveryKey;
};

class SyncPasswordChange : public SyncPair, public ::testing::WithParamInterface<PasswordChangeCase> {};

constexpr char kChangedPassword[] = "a different horse entirely";

} // namespace

TEST_P(SyncPasswordChange, StoredCredentialsAndTheKeyringFollowTheNewPassword)
{
    // A server destination stood in for by the folder: it answers only with its password.
    const std::string dir = folder.path().string();
    // The secret is checked whenever the engine opens the destination, so a run can succeed only
    // if the engine still gets "dav-secret" out of its storage. The folder path is captured by
    // value, so the function does not depend on the local variable.
    const auto server = [dir](const sync::Config& cfg, const std::optional<SecretBytes>& secret)
        -> std::unique_ptr<sync::Destination> {
        if (cfg.provider != "webdav")
            throw CoreError::invalidInput<R::providerNotInVersion>(cfg.provider);
        if (!secret || secret->str() != "dav-secret")
            throw CoreError::invalidCredentials();
        return sync::makeLocalFolder(dir);
    };
    sync::SyncEngine engine(*a->core, server);
    sync::Config cfg;
    cfg.provider = "webdav";
    cfg.webdavUrl = "https://dav.example.org/vault/";
    cfg.webdavUser = "me";
    engine.configure(cfg, std::string("dav-secret"));
    // B reaches the same folder directly, as a local folder. The two devices therefore share one
    // destination, although only A needs the server password.
    b->call<ops::ConfigureLocalSync>(dir, OptString("lww"), wire::Reserved{});

    const std::string vault = a->call<ops::CurrentVaultId>();
    const std::string before = contentCreate(*a, "before the change");
    engine.run({}, a->core->session().lockEpoch());
    contentSync(*b); // B's keyring carries the password it still has

    if (GetParam().withRecoveryKey) {
        const std::string key = a->call<ops::SetupRecoveryKey>();
        a->call<ops::ResetMasterPasswordWithRecoveryKey>(key, std::string(kChangedPassword));
    } else {
        a->call<ops::ChangeMasterPassword>(std::string(kPassword), std::string(kChangedPassword), wire::Reserved{});
    }
    // The two ways of setting a new password need not leave the vault in the same state, so it is
    // locked only if it is open. Unlocking afterwards starts a session from the new password
    // alone.
    if (a->call<ops::IsUnlocked>())
        a->call<ops::LockVault>();
    a->call<ops::Unlock>(std::string(kChangedPassword), wire::Reserved{});

    // The next run reaches the server without setting it up again.
    const std::string after = contentCreate(*a, "after the change");
    EXPECT_EQ(engine.run({}, a->core->session().lockEpoch()).uploaded, 1u);
    EXPECT_EQ(engine.exportBootstrap().webdavPassword, OptString("dav-secret"));
    // B still uses the old master password and syncs all the same: the change on A does not cut
    // off devices already set up.
    EXPECT_EQ(contentSync(*b).downloaded, 1u);

    // A new device set up from the destination with the new password.
    TempDir dirC;
    Device c(dirC.path());
    // Keyrings under two passwords now lie at the destination, A's under the new one and B's under
    // the old. Setting up C works only if A's was rewritten after the change and B's, which this
    // password does not open, does not end the search.
    c.call<ops::BootstrapVaultFromSync>(std::string("local_folder"), OptString(dir), OptString(), OptString(),
                                        OptString(), wire::OptU16(), OptString(), OptString(), wire::SyncSecrets{},
                                        std::string(kChangedPassword), wire::Reserved{}, OptString(vault));
    EXPECT_EQ(c.call<ops::GetItem>(before, kContentActive).summary.title, "before the change");
    EXPECT_EQ(c.call<ops::GetItem>(after, kContentActive).summary.title, "after the change");
    // Locking and unlocking shows that C took the new password as its own master password and did
    // not just use it once to open the keyring.
    c.call<ops::LockVault>();
    c.call<ops::Unlock>(std::string(kChangedPassword), wire::Reserved{});
    EXPECT_TRUE(c.call<ops::IsUnlocked>());

    // A wrong password still opens none of the keyrings.
    TempDir dirD;
    Device d(dirD.path());
    EXPECT_TRUE(d.failure<ops::BootstrapVaultFromSync>(
                     std::string("local_folder"), OptString(dir), OptString(), OptString(), OptString(), wire::OptU16(),
                     OptString(), OptString(), wire::SyncSecrets{}, std::string("not the password"), wire::Reserved{},
                     OptString(vault))
                    .is<wire::FfiError::InvalidCredentials>());
}

INSTANTIATE_TEST_SUITE_P(Ways, SyncPasswordChange,
                         ::testing::Values(PasswordChangeCase{"changed", false},
                                           PasswordChangeCase{"resetWithRecoveryKey", true}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace pelmora::core::testing
