// The encrypted backup and share envelopes through the core's operations.
#include "vault_core/tests/ops_support.h"
#include "vault_core/tests/temp_dir.h"
#include "vault_core/ops/item_mapping.h"
#include "vault_core/storage/files.h"
#include "vault_core/transfer/bundle_backup.h"
#include "vault_core/transfer/bundle_text.h"
#include "vault_core/transfer/share_envelope.h"

#include "bridge_wire/wire_errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace ops = wire::ops;
using Body = wire::ItemBodyDto;
using wire::FfiError;
using wire::OptString;

namespace {

// A default filter sets no condition of its own; items() passes it, so each listing in these tests
// asks the same question of the core.
const wire::ItemFilter kAll{};
// Default-constructed, so it names no vault. The operations then work without the caller knowing a
// vault id.
const OptString kActive;
// Used by backup() and as the default in restore(). Tests of a wrong or empty password pass their
// own instead.
const std::string kBackupPassword = "backup password";

// Builds an item from the parts a test cares about and fixes the rest. Two calls with the same
// arguments give equal inputs, which the twins in fill() rely on.
wire::ItemInput input(std::string title, Body body, std::vector<std::string> tags = {"work"},
                      std::vector<wire::CustomFieldDto> fields = {})
{
    wire::ItemInput in;
    in.title = std::move(title);
    in.subtitle = "sub";
    in.tags = std::move(tags);
    in.body = std::move(body);
    in.customFields = std::move(fields);
    return in;
}

// Only user and password vary. The address, its match mode, the one-time code entry and the notes
// are fixed, so a test can check a body read back by comparing it with login() called with the
// same two values.
Body login(std::string user, std::string password)
{
    return Body::Login{user, password, {{"https://example.com/login", wire::UrlMatchModeDto::exact}},
                       "JBSWY3DPEHPK3PXP", "notes"};
}

// Everything the backup must carry of one item, without the attachment ids a
// restore gives anew.
struct ItemState {
    // Compared whole, so version, favorite and title must match as well as the body. A tag that a
    // restore drops has to be taken out of the expected value first.
    wire::ItemSummary summary;
    wire::ItemBodyDto body;
    std::vector<wire::CustomFieldDto> fields;
    // In order: file name, MIME type, size, creation time and the bytes themselves. state() fills
    // the tuple by position, so the two must change together.
    std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t, wire::Bytes>> attachments;
    std::vector<wire::ItemHistoryEntryDto> history;
    // Runs parallel to history: one title for each entry, taken by opening that saved version. The
    // list alone would not show whether a version's content can still be read.
    std::vector<std::string> historyTitles;
    // Version numbers of the copies kept beside the item; conflictTitles holds the title of each
    // at the same index.
    std::vector<std::uint32_t> conflicts;
    std::vector<std::string> conflictTitles;
    // Defaulted, so a member added to this struct takes part in the comparison by itself. state()
    // must fill it, or both sides would compare equal while empty.
    bool operator==(const ItemState&) const = default;
};

// Most tests here take the same path: fill a vault, snapshot it with everything(), make a backup,
// startOver(), restore and snapshot again. Items restored into an empty account keep their ids, so
// the two snapshots can be compared directly.
class BundleTest : public CoreFixture {
protected:
    // Where the tests' backup files go, apart from the core's own folder.
    TempDir files;
    // Replaces what the file held. Binary mode and a string_view with its own length let CRLF and
    // NUL bytes through unchanged. The assertion returns from this helper only, so the calling
    // test runs on after a failed write.
    static void writeFile(const std::string& path, std::string_view bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        ASSERT_TRUE(out.good());
    }
    // A file that cannot be opened reads as an empty string, so a comparison with the expected
    // text fails without an exception.
    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The returned summary carries the id and the version; later updates must pass that version
    // back.
    wire::ItemSummary create(const wire::ItemInput& in) { return call<ops::CreateItem>(in, kActive); }

    // Sorted by id, so two listings of the same items compare equal whatever order the core
    // returned them in.
    std::vector<wire::ItemSummary> items()
    {
        auto list = call<ops::ListItemsAll>(kAll);
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return list;
    }

    // Reads one item through the same operations the application uses: the detail first, then each
    // attachment's bytes, each saved version and each conflict copy. Nothing is taken from storage
    // directly, so equal states mean equal answers to a caller.
    ItemState state(const std::string& id)
    {
        ItemState s;
        const auto d = call<ops::GetItem>(id, kActive);
        s.summary = d.summary;
        s.body = d.body;
        s.fields = d.customFields;
        for (const auto& a : d.attachments)
            s.attachments.emplace_back(a.fileName, a.mimeType, a.size, a.createdAt,
                                       call<ops::ReadAttachment>(id, a.id, kActive));
        s.history = call<ops::ListItemHistory>(id, kActive);
        for (const auto& h : s.history)
            s.historyTitles.push_back(call<ops::GetItemHistory>(id, h.version, kActive).summary.title);
        s.conflicts = call<ops::ListItemConflicts>(id, kActive);
        for (const auto v : s.conflicts)
            s.conflictTitles.push_back(call<ops::GetItemConflict>(id, v, kActive).summary.title);
        return s;
    }

    // Keyed by id, so comparing two of these maps also checks that ids were kept and that no item
    // was added or lost. It reads every attachment in full, which takes time with large files.
    std::map<std::string, ItemState> everything()
    {
        std::map<std::string, ItemState> out;
        for (const auto& i : items())
            out.emplace(i.id, state(i.id));
        return out;
    }

    std::string backup() { return call<ops::ExportEncryptedBundle>(kBackupPassword); }
    // Returns the count the core reports: items that were added, or that got back something they
    // lacked. Zero means the backup held nothing new.
    std::uint32_t restore(const std::string& text, const std::string& password = kBackupPassword)
    {
        return call<ops::ImportEncryptedBundle>(text, password);
    }

    // Erases everything and starts a new account, as on another machine.
    void startOver()
    {
        // The reset has to come first, since a new account is made in its place. The master
        // password differs from the one before, so a restore that follows can depend on the
        // backup's own password alone.
        call<ops::ResetLocalData>();
        createVault("another master password");
    }

    // A vault with one of everything a backup must carry.
    void fill()
    {
        // The reserved tag is there so that the tests can see a restore drop it. This title and
        // password become the saved first version at the update below.
        const auto edited = create(input("first title", login("alice", "pw1"), {"work", "ai-readable"},
                                         {{"PIN", "1234", "concealed", 1000}}));
        // The clock counts milliseconds. Moving it on by a second gives creation and update
        // different times, so a restore that mixed them up would show.
        clock += 1000;
        // The new input has no custom fields, so the PIN belongs to the replaced version and not
        // to the current one.
        call<ops::UpdateItem>(edited.id, edited.version,
                              input("second title", login("alice", "pw2"), {"work", "ai-readable"}), kActive);
        // The bytes 0 and 255 would be lost or changed by code that handled attachments as text or
        // as C strings.
        call<ops::AddAttachment>(edited.id, std::string("key.pem"), std::string("application/x-pem-file"),
                                 wire::Bytes{0, 1, 2, 255}, kActive);
        // The expected version is 2: the update raised it from 1, and adding an attachment did not
        // change it.
        call<ops::SetFavorite>(edited.id, true, 2u, kActive);
        // A copy syncing left beside it.
        const auto other = input("title from another device", login("alice", "pw3"));
        // The conflict copy is written straight to the vault, since no syncing runs in these
        // tests. At that level the title and tags go in as metadata, and the body and custom
        // fields as one encoded block.
        const SecretBytes otherContent = encodeContent(other.body, other.customFields);
        core.session().vault(std::nullopt)->addConflict(edited.id, 2, metaFromInput(other), otherContent.str(),
                                                        clock.load());
        const auto archived = create(input("archived", Body::SecureNote{"note 已复制"}));
        // Archiving takes the version create() returned, as nothing has changed the item since.
        call<ops::SetArchived>(archived.id, true, archived.version, kActive);
        const auto trashed = create(input("trashed", Body::Password{"pw", std::nullopt}));
        call<ops::DeleteItem>(trashed.id, kActive);
        // Two equal items are both the person's.
        create(input("twin", Body::Password{"same", std::nullopt}));
        // Same title, body and tags, but another id. A restore that treated equal content as a
        // duplicate would bring back one item too few.
        create(input("twin", Body::Password{"same", std::nullopt}));
    }
};

TEST_F(BundleTest, BackupRestoresItemsHistoryAndAttachmentsLosslesslyIntoAnEmptyAccount)
{
    createVault();
    fill();
    const auto before = everything();
    // Looks for one item in the snapshot that satisfies the given test. The three assertions below
    // use it to make sure the vault really has history, conflicts and attachments; without them
    // the final comparison could pass on empty lists.
    const auto any = [&](auto has) {
        return std::any_of(before.begin(), before.end(), [&](const auto& e) { return has(e.second); });
    };
    ASSERT_TRUE(any([](const ItemState& s) { return !s.history.empty(); }));
    ASSERT_TRUE(any([](const ItemState& s) { return !s.conflicts.empty(); }));
    ASSERT_TRUE(any([](const ItemState& s) { return !s.attachments.empty(); }));
    const std::string text = backup();
    // The first line is plain text and names the key derivation and its cost. m is in KiB, so
    // 262144 is 256 MiB.
    EXPECT_THAT(text, ::testing::StartsWith("QZVAULT/1 argon2id13 t=3 m=262144 salt="));
    EXPECT_EQ(text.find("alice"), std::string::npos);

    startOver();
    // Into an empty account each item counts once, the twins included.
    EXPECT_EQ(restore(text), before.size());
    // As with any import, a tag only the person's own action gives stays behind.
    auto expected = before;
    bool hadReserved = false;
    // The compound |= runs the erase for every item. With a short-circuiting || the loop would
    // stop erasing after the first hit, and later items would keep a tag the restore drops.
    for (auto& [id, s] : expected)
        hadReserved |= std::erase(s.summary.tags, std::string("ai-readable")) > 0;
    // Guards the expectation itself: if fill() stopped setting the reserved tag, this test would
    // no longer check that a restore removes it.
    EXPECT_TRUE(hadReserved);
    EXPECT_EQ(everything(), expected);
}

TEST_F(BundleTest, RestoreBringsBackWhatAnItemHereLacksAndCountsIt)
{
    createVault();
    fill();
    const std::string text = backup();
    const auto before = everything();
    const auto list = items();
    // Found by its second title, because the update in fill() replaced the first one.
    const auto edited = *std::find_if(list.begin(), list.end(), [](const auto& i) { return i.title == "second title"; });
    ASSERT_EQ(before.at(edited.id).attachments.size(), 1u);
    ASSERT_FALSE(before.at(edited.id).history.empty());
    // Exported now, while the item is still whole and before startOver() erases the account it is
    // in. It keeps the item's id, which lets the restore below recognise it.
    ItemBundle bare = core.session().vault(std::nullopt)->exportItem(edited.id);

    // A lost attachment comes back, and the item counts as restored.
    const auto detail = call<ops::GetItem>(edited.id, kActive);
    call<ops::RemoveAttachment>(edited.id, detail.attachments.at(0).id, kActive);
    // One, because only this item lacked something; the others were found unchanged and do not
    // count.
    EXPECT_EQ(restore(text), 1u);
    EXPECT_EQ(items().size(), list.size());
    // The restored attachment has a new id, which ItemState leaves out, so the lists compare equal
    // by name, type, size, time and bytes.
    EXPECT_EQ(state(edited.id).attachments, before.at(edited.id).attachments);
    // The same content under another id is not added twice.
    EXPECT_EQ(restore(text), 0u);
    EXPECT_EQ(call<ops::GetItem>(edited.id, kActive).attachments.size(), 1u);

    // The same item without its saved versions and attachment (as a copy made
    // elsewhere): both come back beside the other items.
    startOver();
    // With the three lists emptied, what remains is the current content under the original id.
    bare.history.clear();
    bare.conflicts.clear();
    bare.attachments.clear();
    core.session().vault(std::nullopt)->importItem(bare);
    // The full count: the other items are new here, and this one counts because its versions and
    // its attachment came back.
    EXPECT_EQ(restore(text), before.size());
    const ItemState after = state(edited.id);
    EXPECT_EQ(after.history, before.at(edited.id).history);
    EXPECT_EQ(after.historyTitles, before.at(edited.id).historyTitles);
    EXPECT_EQ(after.attachments, before.at(edited.id).attachments);
    // The size matches the first listing, so the restore completed the existing item and did not
    // put a second copy beside it.
    EXPECT_EQ(items().size(), list.size());
    EXPECT_EQ(restore(text), 0u);
}

TEST_F(BundleTest, RestoreSkipsIdenticalItemsAndGivesChangedOnesNewIds)
{
    createVault();
    fill();
    const std::string text = backup();
    // Into the account it came from: everything is already there.
    EXPECT_EQ(restore(text), 0u);

    // A changed item comes back beside the edit, under a new id.
    const auto list = items();
    // Listed afresh because archiving came after creation; the update below must pass the item's
    // current version.
    const auto edited = *std::find_if(list.begin(), list.end(), [](const auto& i) { return i.title == "archived"; });
    call<ops::UpdateItem>(edited.id, edited.version, input("renamed", Body::SecureNote{"note 已复制"}), kActive);
    // The id in the backup now belongs to different content, so the old content comes in as an
    // item of its own. The edit stays, and the list grows by exactly one.
    EXPECT_EQ(restore(text), 1u);
    const auto after = items();
    ASSERT_EQ(after.size(), list.size() + 1);
    const auto titled = [&](const std::string& title) {
        return std::count_if(after.begin(), after.end(), [&](const auto& i) { return i.title == title; });
    };
    EXPECT_EQ(titled("renamed"), 1);
    EXPECT_EQ(titled("archived"), 1);
    // The second time nothing is new.
    EXPECT_EQ(restore(text), 0u);
    EXPECT_EQ(items().size(), after.size());
}

TEST_F(BundleTest, DamagedOrForeignBackupsFailWithTheirErrorAndChangeNothing)
{
    createVault();
    fill();
    const std::string text = backup();
    // The header is a single line, so the body starts right after the first newline.
    const std::size_t bodyStart = text.find('\n') + 1;
    std::string flipped = text;
    // Swaps one character in the middle of the body for another base64 letter. The text still
    // decodes, so the damage has to be found in the sealed data and not by the decoder.
    char& c = flipped[bodyStart + (text.size() - bodyStart) / 2];
    c = c == 'A' ? 'B' : 'A';
    std::string weak = text;
    // The eight characters of m=262144 become m=8. The header still parses, but asks for a
    // derivation far cheaper than a restore accepts.
    weak.replace(weak.find("m=262144"), 8, "m=8");

    // Each case gives a name for the trace, the text, the password and the expected kind. The
    // kinds must stay apart: a wrong password is invalidCredentials, damage is corrupted, and a
    // header of a later format is unsupportedSchema, which tells the person something different
    // from a broken file.
    const std::vector<std::tuple<const char*, std::string, std::string, FfiError::Kind>> cases = {
        {"wrong password", text, "not the password", FfiError::Kind::invalidCredentials},
        {"empty password", text, "", FfiError::Kind::invalidCredentials},
        {"flipped byte", flipped, kBackupPassword, FfiError::Kind::corrupted},
        {"cut short", text.substr(0, bodyStart + (text.size() - bodyStart) / 2), kBackupPassword,
         FfiError::Kind::corrupted},
        {"last message dropped", text.substr(0, text.size() - 60) + "\n", kBackupPassword, FfiError::Kind::corrupted},
        {"not a backup", "hello\nworld", kBackupPassword, FfiError::Kind::corrupted},
        {"empty", "", kBackupPassword, FfiError::Kind::corrupted},
        {"newer format", "QZVAULT/2 something\nAAAA", kBackupPassword, FfiError::Kind::unsupportedSchema},
        {"below the derivation floor", weak, kBackupPassword, FfiError::Kind::corrupted},
    };
    const auto before = items();
    const std::string file = (files.path() / "damaged.qzvault").string();
    for (const auto& [name, bundle, password, kind] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failure<ops::ImportEncryptedBundle>(bundle, password).kind(), kind);
        // The same file, read by the core itself a piece at a time.
        writeFile(file, bundle);
        EXPECT_EQ(failure<ops::ImportEncryptedBundleFile>(file, password).kind(), kind);
    }
    // Checked once after all nine cases have gone through both operations, so a single item left
    // behind by any of the eighteen attempts fails here.
    EXPECT_EQ(items(), before);
}

// A backup larger than what a restore holds at once comes back whole, also
// with its body wrapped in lines; damage at its very end, read after every
// item, still writes none of it, as does padding inside the body.
TEST_F(BundleTest, ABackupLargerThanOneBatchRestoresWholeOrNotAtAll)
{
    createVault();
    // Five items with 100 KiB each make 500 KiB of attachments, well over the 150 KiB batch used
    // below.
    for (int i = 0; i < 5; ++i) {
        const auto item = create(input("file " + std::to_string(i), login("u", "p" + std::to_string(i))));
        wire::Bytes bytes(std::size_t{100} << 10);
        // Gives bytes without a simple pattern, so that moved or repeated pieces show. For b = 1
        // the product shifted by 13 is 324027, whose low byte is 187; adding i makes it 187 in the
        // first file and 188 in the second, so files swapped between items show too.
        for (std::size_t b = 0; b < bytes.size(); ++b)
            bytes[b] = std::uint8_t((b * 2654435761u >> 13) + std::size_t(i));
        call<ops::AddAttachment>(item.id, std::string("f.bin"), std::string("application/octet-stream"), bytes,
                                 kActive);
    }
    const auto before = everything();
    const std::string text = backup();
    const std::size_t bodyStart = text.find('\n') + 1;
    // Drops the header line in front and the one newline at the end, leaving only the base64
    // characters.
    const std::string_view body = std::string_view(text).substr(bodyStart, text.size() - bodyStart - 1);
    // Written a piece at a time, the body is still one strict base64 text.
    ASSERT_TRUE(bundle_text::fromBase64(body));

    std::string wrapped = text.substr(0, bodyStart);
    // Lines of 76 characters with CRLF, as mail programs wrap base64. substr shortens the last
    // piece by itself when fewer than 76 remain.
    for (std::size_t at = 0; at < body.size(); at += 76)
        (wrapped += body.substr(at, 76)) += "\r\n";
    std::string endDamaged = text;
    // Close to the end, but clear of the final newline and of the one or two padding signs that
    // may stand before it, so the character changed is a data character.
    char& c = endDamaged[text.size() - 10];
    c = c == 'A' ? 'B' : 'A';
    std::string paddedInside = text;
    // 4000 is a multiple of four, so the inserted group is complete and all that follows keeps its
    // alignment. The padding in the middle is then the only thing wrong.
    paddedInside.insert(bodyStart + 4 * 1000, "AA==");

    startOver();
    // Two items a batch: the end is read after the first batches went in.
    constexpr std::size_t kBatch = std::size_t{150} << 10;
    for (const auto& [name, bad] : {std::pair{"end damaged", endDamaged}, std::pair{"padding inside", paddedInside}}) {
        SCOPED_TRACE(name);
        // Called directly, because the operation has no parameter for the batch size.
        EXPECT_CORE_ERROR(restoreBackup(core.session(), bad, kBackupPassword, kMaxBackupBytes, kBatch), Corrupted);
        // The first batches had gone in before the damage was read, so an empty list means they
        // were taken back too.
        EXPECT_TRUE(items().empty());
    }
    EXPECT_EQ(restoreBackup(core.session(), wrapped, kBackupPassword, kMaxBackupBytes, kBatch), 5u);
    // These items carry only the ordinary tag, so no tag has to be removed from the expected state
    // first.
    EXPECT_EQ(everything(), before);
}

TEST_F(BundleTest, BackupNeedsAPasswordAndAnOpenVault)
{
    createVault();
    // An empty password is refused when making a backup, as invalid input; on a restore the same
    // empty password counts as a wrong one.
    EXPECT_EQ(failure<ops::ExportEncryptedBundle>(std::string()).kind(), FfiError::Kind::invalidInput);
    const std::string text = backup(); // an empty vault is a valid backup
    EXPECT_EQ(restore(text), 0u);
    call<ops::LockVault>();
    // The whole error is compared, not just its kind. The lock is reported even though text and
    // password are both right.
    EXPECT_EQ(failure<ops::ExportEncryptedBundle>(kBackupPassword), FfiError::notUnlocked());
    EXPECT_EQ(failure<ops::ImportEncryptedBundle>(text, kBackupPassword), FfiError::notUnlocked());
}

TEST_F(BundleTest, ABackupRestoreCouldNotReadIsRefusedWhenMadeAndWhenRead)
{
    createVault();
    const auto item = create(input("with file", login("alice", "pw1")));
    call<ops::AddAttachment>(item.id, std::string("big.bin"), std::string("application/octet-stream"),
                             wire::Bytes(300 * 1024, 7), kActive);
    Session& session = core.session();
    // Far cheaper than the settings the operation uses, so the four exports below do not each
    // spend the full derivation.
    const kdf::Params fast{1, 8192};
    // 300 KiB in base64 is about 400 KiB: within 512 KiB, over 256 KiB.
    const std::string text = exportBackup(session, kBackupPassword, fast, 512 * 1024);
    EXPECT_LE(text.size(), 512u * 1024);
    EXPECT_GT(text.size(), 400u * 1024);
    EXPECT_CORE_ERROR(exportBackup(session, kBackupPassword, fast, 256 * 1024), InvalidInput);
    // Together with the next line this fixes the limit as inclusive: one byte less than the text
    // needs fails, and exactly its size succeeds. It also relies on each export of the same vault
    // having the same length.
    EXPECT_CORE_ERROR(exportBackup(session, kBackupPassword, fast, text.size() - 1), InvalidInput);
    EXPECT_EQ(exportBackup(session, kBackupPassword, fast, text.size()).size(), text.size());

    // A restore reads backups made with the full derivation settings only.
    const std::string full = backup();
    // The full backup is made before this, while the item still exists.
    startOver();
    // The read side applies the same inclusive limit: one byte under the text's size is refused,
    // its exact size is read.
    EXPECT_CORE_ERROR(restoreBackup(core.session(), full, kBackupPassword, full.size() - 1), InvalidInput);
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(restoreBackup(core.session(), full, kBackupPassword, full.size()), 1u);
}

// The core writes and reads the backup file itself: what it writes is a
// backup like any other (owner-only, every item back, the text op reads it,
// and the file op reads the text op's backup), also when several pieces of
// it are read at once and its body is wrapped in lines.
TEST_F(BundleTest, ABackupFileTheCoreWritesRestoresLikeTheText)
{
    createVault();
    fill();
    // Three files of 600 KiB make 1800 KiB, which base64 turns into about 2400 KiB. That is why
    // the written file must be larger than 2 MiB below.
    for (int i = 0; i < 3; ++i) {
        const auto item = create(input("file " + std::to_string(i), login("u", "p" + std::to_string(i))));
        wire::Bytes bytes(std::size_t{600} << 10); // a file read in several pieces
        for (std::size_t b = 0; b < bytes.size(); ++b)
            bytes[b] = std::uint8_t((b * 2654435761u >> 13) + std::size_t(i));
        call<ops::AddAttachment>(item.id, std::string("f.bin"), std::string("application/octet-stream"), bytes,
                                 kActive);
    }
    const auto before = everything();
    const std::string file = (files.path() / "backup.qzvault").string();
    // The target exists already, so the export has to replace it and not merely create it.
    writeFile(file, "an older backup");
    call<ops::ExportEncryptedBundleToFile>(file, kBackupPassword);
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask leaves out the file type bits. The mode must be owner-only even though the file
    // replaced here was made with the process's default permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string written = readFile(file);
    EXPECT_THAT(written, ::testing::StartsWith("QZVAULT/1 argon2id13 t=3 m=262144 salt="));
    EXPECT_GT(written.size(), std::size_t{2} << 20);
    // Nothing beside it: the temporary file became the backup.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), {}), 1);

    const std::size_t bodyStart = written.find('\n') + 1;
    // Takes the header without its newline and ends it with CRLF, so the restore must accept that
    // line ending on the header as well as in the body.
    std::string wrapped = written.substr(0, bodyStart - 1) + "\r\n";
    // Stops before the file's final newline; the min keeps the last piece from taking it along.
    for (std::size_t at = bodyStart; at < written.size() - 1; at += 76)
        (wrapped += written.substr(at, std::min<std::size_t>(76, written.size() - 1 - at))) += "\r\n";
    // Blanks and empty lines after the body, which a restore must read over as well.
    wrapped += "  \n\n";
    const std::string wrappedFile = (files.path() / "wrapped.qzvault").string();
    writeFile(wrappedFile, wrapped);
    const std::string textFile = (files.path() / "text.qzvault").string();
    writeFile(textFile, backup());

    auto expected = before;
    for (auto& [id, s] : expected)
        std::erase(s.summary.tags, std::string("ai-readable"));
    // std::function lets lambdas of different types share one list. They are stored and not run
    // here, because each restore has to wait for the empty account made in the loop.
    for (const auto& [name, restoreIt] : std::vector<std::pair<const char*, std::function<std::uint32_t()>>>{
             {"file through the file op", [&] { return call<ops::ImportEncryptedBundleFile>(file, kBackupPassword); }},
             {"file through the text op", [&] { return restore(written); }},
             {"wrapped file", [&] { return call<ops::ImportEncryptedBundleFile>(wrappedFile, kBackupPassword); }},
             {"text op's backup", [&] { return call<ops::ImportEncryptedBundleFile>(textFile, kBackupPassword); }},
         }) {
        SCOPED_TRACE(name);
        // Without a new account each time, the second route would find everything already there
        // and return 0. The backup files survive the reset because they are outside the core's
        // folder.
        startOver();
        EXPECT_EQ(restoreIt(), before.size());
        EXPECT_EQ(everything(), expected);
    }
}

// Erasing local data takes every backup staged in the data folder: one the
// app kept there when it quit with the save dialog open (written whole by
// the core), and one an export killed while writing left under the writer's
// temporary name. A backup the person saved elsewhere stays.
TEST_F(BundleTest, ErasingLocalDataLeavesNoBackupOfAnyKindInTheDataFolder)
{
    createVault();
    create(input("kept", login("alice", "pw")));
    // This is the core's own data folder, unlike files, which holds what the person saved
    // elsewhere.
    const std::filesystem::path data = dir.path();
    call<ops::ExportEncryptedBundleToFile>((data / ".backup-0123abcd.qzvault").string(), kBackupPassword);
    // The name comes from the writer's own function, so the test follows if the naming of
    // temporary files changes.
    writeFile((data / pelmora::core::files::backupTemporaryName(".backup-4567ef.qzvault", "k3xq7bzr2m4d")).string(),
              "QZVAULT/1 argon2id13 t=3 m=262144 salt= part of a backup");
    const std::string saved = (files.path() / "backup.qzvault").string();
    call<ops::ExportEncryptedBundleToFile>(saved, kBackupPassword);

    call<ops::ResetLocalData>();
    std::vector<std::string> left;
    // Recursive, so a backup moved into a subfolder is found too. The names are relative to the
    // data folder, so its own path cannot affect the match below.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
        left.push_back(entry.path().lexically_relative(data).string());
    EXPECT_THAT(left, ::testing::Each(::testing::Not(::testing::HasSubstr("qzvault")))) << ::testing::PrintToString(left);
    // The other half of the rule: the reset must go by place, not erase every file with this
    // ending.
    EXPECT_TRUE(std::filesystem::exists(saved));
}

// The paths come from outside the core: only an absolute path to a regular
// file (or, to write, to nothing yet) is taken. A link is never followed,
// whatever it points at, and nothing is written or left behind on a refusal.
TEST_F(BundleTest, HostileBackupPathsAreRefusedBeforeAnythingIsReadOrWritten)
{
    createVault();
    create(input("kept", login("alice", "pw1")));
    // This local name hides the fixture's dir: here it is the folder for backup files, not the
    // core's data folder.
    const std::filesystem::path dir = files.path();
    const std::string elsewhere = (dir / "elsewhere.qzvault").string();
    // A real backup, so the refusal of the link to it can only come from the link and not from
    // what it points at.
    writeFile(elsewhere, backup());
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(elsewhere, dir / "link.qzvault");
    std::filesystem::create_symlink(dir / "missing.qzvault", dir / "dangling.qzvault");
    // A plain blocking open of a pipe waits until something opens the other end, so a core that
    // opened it before checking its type would hang this test.
    ASSERT_EQ(::mkfifo((dir / "pipe.qzvault").c_str(), 0600), 0);
    const std::string relative = "relative.qzvault";
    // The NUL is added as a string of length one, because a literal would end at it. Passed on as
    // a C string, the path would be cut to the file name nul; the listing below would show such a
    // file.
    const std::string withNul = (dir / "nul").string() + std::string(1, '\0') + ".qzvault";

    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"relative", relative},
        {"a folder", (dir / "folder").string()},
        {"a folder's path with a slash", (dir / "folder").string() + "/"},
        {"a link to a backup", (dir / "link.qzvault").string()},
        {"a link to nothing", (dir / "dangling.qzvault").string()},
        {"a pipe", (dir / "pipe.qzvault").string()},
        {"a NUL inside", withNul},
        {"dot dot", (dir / "folder" / "..").string()},
    };
    const std::string elsewhereBefore = readFile(elsewhere);
    // Collects names relative to the folder in a set, so two listings compare regardless of the
    // order the file system returns them in. Links appear under their own names.
    const auto listing = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            names.insert(e.path().lexically_relative(dir).string());
        return names;
    };
    const auto filesBefore = listing();
    const auto itemsBefore = items();
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(name);
        const FfiError written = failure<ops::ExportEncryptedBundleToFile>(path, kBackupPassword);
        EXPECT_EQ(written.kind(), FfiError::Kind::invalidInput) << written.what();
        // Writing and reading must give the same explanation, whichever of the rules the path
        // broke.
        EXPECT_THAT(written.what(), ::testing::HasSubstr("never through a link"));
        const FfiError read = failure<ops::ImportEncryptedBundleFile>(path, kBackupPassword);
        EXPECT_EQ(read.kind(), FfiError::Kind::invalidInput) << read.what();
        EXPECT_THAT(read.what(), ::testing::HasSubstr("never through a link"));
    }
    // A relative path would be resolved against the process's working directory, which the listing
    // of this folder does not cover.
    EXPECT_FALSE(std::filesystem::exists(relative));
    EXPECT_EQ(readFile(elsewhere), elsewhereBefore);
    EXPECT_EQ(listing(), filesBefore);
    EXPECT_EQ(items(), itemsBefore);
    // The file the link pointed at is itself a backup the core reads.
    EXPECT_EQ(call<ops::ImportEncryptedBundleFile>(elsewhere, kBackupPassword), 0u);
}

// A backup file over the limit is refused by its size before anything of it
// is read (sparse: nothing of it is on disk); an export that fails, by its
// size or a lock, leaves the file that was there as it was and nothing
// beside it.
TEST_F(BundleTest, ABackupFileOverTheLimitOrAFailedExportChangesNoFile)
{
    createVault();
    const auto item = create(input("with file", login("alice", "pw1")));
    call<ops::AddAttachment>(item.id, std::string("big.bin"), std::string("application/octet-stream"),
                             wire::Bytes(300 * 1024, 7), kActive);
    const std::string big = (files.path() / "big.qzvault").string();
    writeFile(big, "QZVAULT/1");
    // One byte over the limit. The extension holds no backup data, so a core that read the content
    // first would report something other than the size.
    std::filesystem::resize_file(big, kMaxBackupBytes + 1);
    const FfiError tooLarge = failure<ops::ImportEncryptedBundleFile>(big, kBackupPassword);
    EXPECT_EQ(tooLarge.kind(), FfiError::Kind::invalidInput);
    EXPECT_THAT(tooLarge.what(), ::testing::HasSubstr("larger than 256 MiB"));

    Session& session = core.session();
    const kdf::Params fast{1, 8192};
    const std::string file = (files.path() / "backup.qzvault").string();
    writeFile(file, "the backup from before");
    // The 300 KiB attachment needs about 400 KiB as base64, so the 256 KiB limit cannot hold it
    // and the export fails.
    EXPECT_CORE_ERROR(exportBackupToFile(session, file, kBackupPassword, fast, 256 * 1024), InvalidInput);
    EXPECT_EQ(readFile(file), "the backup from before");
    EXPECT_CORE_ERROR(exportBackupToFile(session, file, "", fast), InvalidInput);
    EXPECT_EQ(readFile(file), "the backup from before");
    call<ops::LockVault>();
    EXPECT_EQ(failure<ops::ExportEncryptedBundleToFile>(file, kBackupPassword), FfiError::notUnlocked());
    EXPECT_EQ(failure<ops::ImportEncryptedBundleFile>(file, kBackupPassword), FfiError::notUnlocked());
    EXPECT_EQ(readFile(file), "the backup from before");
    // The oversized file and the earlier backup. A third entry would be a temporary file that a
    // failed export left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), {}), 2);
}

// Whoever wrote a backup chose its bytes: texts that are not UTF-8 come back
// repaired, in the row facts and the content alike, and every listing and read
// of the vault goes on working.
TEST_F(BundleTest, ARestoredBackupsTextsAreRepairedToValidUtf8)
{
    createVault();
    // c3 starts a two-byte sequence, but a blank follows it; ff and fe occur nowhere in UTF-8.
    const std::string bad = "caf\xc3 \xff\xfe";
    // Each of the three bad bytes becomes one U+FFFD, written as EF BF BD. The seven bytes grow to
    // thirteen, while caf and the blank stay as they were.
    const std::string repaired = "caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD";
    // Called with the bad text to build the stored content and with the repaired text to build the
    // expected one, so the two differ in nothing else.
    const auto loginWith = [](const std::string& text) {
        return Body(Body::Login{"user " + text, "pw " + text, {{"https://example.com/", wire::UrlMatchModeDto::exact}},
                                std::nullopt, "notes " + text});
    };
    const auto fieldsWith = [](const std::string& text) {
        return std::vector<wire::CustomFieldDto>{{"field " + text, "value " + text, "text", 1000}};
    };
    // The item is put together below the operations, at the vault, so that the bad bytes go into
    // storage exactly as written here.
    ItemMeta meta;
    meta.kind = "login";
    meta.title = "title " + bad;
    meta.subtitle = "subtitle " + bad;
    meta.tags = {"tag " + bad};
    const SecretBytes content = encodeContent(loginWith(bad), fieldsWith(bad));
    auto vault = core.session().vault(std::nullopt);
    const ItemHeader made = vault->create(meta, content.str(), clock.load());
    vault->addAttachment(made.id, "file " + bad + ".txt", "text/" + bad, "data", clock.load());
    std::vector<std::pair<HistoryInfo, ItemFull>> saved;
    // A saved version made by hand: version 1, with a note text and a title that are bad as well.
    // It reuses the item's id, times and content.
    saved.emplace_back(HistoryInfo{1, clock.load(), "update " + bad},
                       ItemFull{ItemHeader{made.id, 1, made.createdAt, made.updatedAt, {}, {}, {}, meta},
                                SecretBytes(content.str())});
    vault->addHistory(made.id, saved);
    vault->addConflict(made.id, 1, meta, content.str(), clock.load());
    // A second item whose only bad text is in its content.
    ItemMeta plain;
    plain.kind = "login";
    plain.title = "plain";
    // Its title is valid, so a repair that looked into the content only after finding a bad title
    // or tag would miss this one.
    vault->create(plain, encodeContent(loginWith("ok"), fieldsWith(bad)).str(), clock.load());
    const std::string text = backup();

    startOver();
    EXPECT_EQ(restore(text), 2u);
    const auto list = items();
    ASSERT_EQ(list.size(), 2u);
    for (const auto& listed : list) {
        SCOPED_TRACE(listed.title);
        const auto detail = call<ops::GetItem>(listed.id, kActive);
        EXPECT_EQ(detail.customFields, fieldsWith(repaired));
        // This item has no attachment, history or conflict, so it leaves the loop here. Its body
        // was valid and must come back unchanged beside its repaired custom field.
        if (listed.title == "plain") {
            EXPECT_EQ(detail.body, loginWith("ok"));
            continue;
        }
        EXPECT_EQ(listed.title, "title " + repaired);
        EXPECT_EQ(listed.subtitle, "subtitle " + repaired);
        EXPECT_EQ(listed.tags, std::vector<std::string>{"tag " + repaired});
        EXPECT_EQ(detail.body, loginWith(repaired));
        ASSERT_EQ(detail.attachments.size(), 1u);
        EXPECT_EQ(detail.attachments[0].fileName, "file " + repaired + ".txt");
        EXPECT_EQ(detail.attachments[0].mimeType, "text/" + repaired);
        // The attachment's name and type were repaired, but its bytes are data and must come back
        // as they were stored.
        EXPECT_EQ(call<ops::ReadAttachment>(listed.id, detail.attachments[0].id, kActive), (wire::Bytes{'d', 'a', 't', 'a'}));
        const auto history = call<ops::ListItemHistory>(listed.id, kActive);
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].auxText, "update " + repaired);
        const auto older = call<ops::GetItemHistory>(listed.id, history[0].version, kActive);
        EXPECT_EQ(older.summary.title, "title " + repaired);
        EXPECT_EQ(older.body, loginWith(repaired));
        const auto conflicts = call<ops::ListItemConflicts>(listed.id, kActive);
        ASSERT_EQ(conflicts.size(), 1u);
        const auto copy = call<ops::GetItemConflict>(listed.id, conflicts[0], kActive);
        EXPECT_EQ(copy.summary.title, "title " + repaired);
        EXPECT_EQ(copy.customFields, fieldsWith(repaired));
    }
    // Only the first item has the word title in it; the other is called plain.
    EXPECT_EQ(call<ops::SearchItemsDeepAll>(std::string("title")).size(), 1u);
    // The repaired texts are found as words too.
    EXPECT_EQ(call<ops::SearchItemsDeepAll>(std::string("notes")).size(), 2u);
    // What the restore wrote is the vault's own: it goes out and back again.
    const auto before = everything();
    const std::string again = backup();
    startOver();
    EXPECT_EQ(restore(again), 2u);
    EXPECT_EQ(everything().size(), before.size());
}

// Repair is for texts only: content that is not an item's content, though the
// backup around it is sealed whole, is refused and nothing of it is restored.
TEST_F(BundleTest, ARestoredItemWhoseContentDoesNotDecodeIsRefused)
{
    createVault();
    // Valid content to start from. The bad byte in its password shows that a text in need of
    // repair is not by itself a reason for refusal.
    const SecretBytes good = encodeContent(login("bob", "pw \xff"), {});
    // The replaced start in the second case is built with an explicit length of 5, because a
    // string made from the bare literal would stop at its first NUL.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"cut short", good.str().substr(0, good.size() / 2)},
        {"a body of no kind", std::string("\x01\x7f\x00\x00\x00", 5) + good.str().substr(5)},
        {"empty", std::string()},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        // A sound item beside the broken one: it must not be restored either, which the empty list
        // at the end of the loop checks.
        create(input("fine", login("alice", "pw")));
        ItemMeta meta;
        meta.kind = "login";
        meta.title = "broken";
        // The vault stores the content bytes as given, so the backup made from it is sealed
        // correctly around content that cannot be decoded.
        core.session().vault(std::nullopt)->create(meta, content, clock.load());
        const std::string text = backup();
        startOver();
        EXPECT_EQ(failure<ops::ImportEncryptedBundle>(text, kBackupPassword).kind(), FfiError::Kind::corrupted);
        EXPECT_TRUE(items().empty());
    }
}

// Adds the sharing operations to the backup fixture and uses its startOver() to stand for the
// receiving account.
class ShareTest : public BundleTest {
protected:
    // Of the three tags only work survives an import. The quotes in the password check that the
    // opened JSON escapes them.
    wire::ItemSummary shared()
    {
        return create(input("GitHub", login("alice", "s3cret \"quoted\""), {"work", "ai-readable", "Passkey"},
                            {{"PIN", "1234", "concealed", 1000}}));
    }
    wire::ShareEnvelopeDto envelope(const std::string& id, std::uint64_t seconds = 86'400)
    {
        return call<ops::CreateShareEnvelope>(id, seconds);
    }
};

TEST_F(ShareTest, EnvelopeOpensAsJsonAndImportsIntoAnotherAccountWithoutReservedTags)
{
    createVault();
    const auto item = shared();
    const auto env = envelope(item.id);
    // Eight groups of five characters from the base32 alphabet, 40 in all, after a fixed prefix.
    EXPECT_THAT(env.shareKey, ::testing::MatchesRegex("QZS1-([A-Z2-7]{5}-){7}[A-Z2-7]{5}"));
    // The expiry in milliseconds: the default lifetime of 86,400 seconds, times 1000, after the
    // current clock.
    EXPECT_EQ(env.auxValue, static_cast<std::uint64_t>(clock.load() + 86'400'000));
    EXPECT_EQ(env.envelope.find("alice"), std::string::npos);
    EXPECT_NE(envelope(item.id).shareKey, env.shareKey); // a fresh key every time

    // From here the account knows nothing of the sender, so the envelope and its key must be
    // enough by themselves.
    startOver();
    const auto json = nlohmann::json::parse(call<ops::OpenShareEnvelope>(env.envelope, env.shareKey));
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json["title"], "GitHub");
    EXPECT_EQ(json["body"]["login"]["username"], "alice");
    EXPECT_EQ(json["body"]["login"]["password"], "s3cret \"quoted\"");
    EXPECT_EQ(json["body"]["login"]["urls"][0]["url"], "https://example.com/login");
    EXPECT_EQ(json["tags"], nlohmann::json::array({"work"}));
    EXPECT_EQ(json["customFields"][0]["value"], "1234");

    // Pasted with blanks around it and in lower case, the key still opens it.
    const std::string typed = "  " + env.shareKey + "\n";
    std::string lower = typed;
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    const std::string id = call<ops::ImportShareEnvelopeToVault>(env.envelope, lower);
    const auto detail = call<ops::GetItem>(id, kActive);
    EXPECT_EQ(detail.summary.title, "GitHub");
    EXPECT_EQ(detail.summary.tags, std::vector<std::string>{"work"});
    EXPECT_EQ(detail.body, login("alice", "s3cret \"quoted\""));
    EXPECT_EQ(detail.customFields, (std::vector<wire::CustomFieldDto>{{"PIN", "1234", "concealed", 1000}}));
    EXPECT_EQ(items().size(), 1u);
}

// Whoever sealed an envelope chose its bytes: texts of its content that are
// not UTF-8 come back repaired, as its title does, when opened and imported.
TEST_F(ShareTest, AnEnvelopesContentTextsAreRepairedToValidUtf8)
{
    createVault();
    const std::string fffd = "\xEF\xBF\xBD";
    // Sealed without the share operation, so the bad bytes reach the envelope unchanged. The kind
    // must match the encoded body.
    SharedItem item;
    item.createdAt = clock.load();
    // 900,000 milliseconds are 15 minutes. The clock stands still in this test, so the envelope
    // does not expire before it is opened.
    item.expiresAt = clock.load() + 900'000;
    item.kind = "login";
    item.title = "title \xff";
    // Bad bytes in the user name, the password and a custom field. The c3 ends its text, so this
    // is a sequence cut off at the end, and it too becomes one replacement character.
    item.content = encodeContent(login("alice \xff", "pw \xc3"), {{"PIN", "12\xfe", "concealed", 1000}});
    const SealedShare sealed = sealSharePayload(encodeSharedItem(item));

    const auto json = nlohmann::json::parse(call<ops::OpenShareEnvelope>(sealed.envelope, sealed.shareKey));
    EXPECT_EQ(json["title"], "title " + fffd);
    EXPECT_EQ(json["body"]["login"]["username"], "alice " + fffd);
    EXPECT_EQ(json["customFields"][0]["value"], "12" + fffd);

    const std::string id = call<ops::ImportShareEnvelopeToVault>(sealed.envelope, sealed.shareKey);
    const auto detail = call<ops::GetItem>(id, kActive);
    EXPECT_EQ(detail.summary.title, "title " + fffd);
    EXPECT_EQ(detail.body, login("alice " + fffd, "pw " + fffd));
    EXPECT_EQ(detail.customFields, (std::vector<wire::CustomFieldDto>{{"PIN", "12" + fffd, "concealed", 1000}}));
    EXPECT_EQ(items().size(), 1u);
}

TEST_F(ShareTest, EnvelopeOpensUntilItsExpiryOnly)
{
    createVault();
    const auto env = envelope(shared().id, 900);
    // 900 seconds are 900,000 milliseconds, so this is the last one in which the envelope still
    // opens. One more reaches the expiry itself, which already counts as expired.
    clock += 900'000 - 1;
    EXPECT_NO_THROW(call<ops::OpenShareEnvelope>(env.envelope, env.shareKey));
    clock += 1;
    const FfiError expired = failure<ops::OpenShareEnvelope>(env.envelope, env.shareKey);
    EXPECT_EQ(expired.kind(), FfiError::Kind::invalidInput);
    EXPECT_THAT(expired.toString(), ::testing::HasSubstr("expired"));
    const auto before = items();
    // Importing must fail with the very error opening gave, and leave the items as they were.
    EXPECT_EQ(failure<ops::ImportShareEnvelopeToVault>(env.envelope, env.shareKey), expired);
    EXPECT_EQ(items(), before);
}

TEST_F(ShareTest, WrongKeysAndDamagedEnvelopesFailWithTheirError)
{
    createVault();
    const auto item = shared();
    const auto env = envelope(item.id);
    const auto other = envelope(item.id);
    std::string flipped = env.envelope;
    // Another base64 letter in the middle, as with the backups: the envelope still looks whole,
    // but its sealed data no longer matches.
    char& c = flipped[flipped.size() / 2];
    c = c == 'A' ? 'B' : 'A';
    // Cuts off the five characters of the prefix and keeps the groups.
    const std::string digits = env.shareKey.substr(5);

    // A key with the wrong form is invalidInput, while a well-formed key of another envelope is
    // invalidCredentials. The cut key loses its last group and the dash before it. The key of
    // forty ones has the right length, but 1 is not in the base32 alphabet, so only its characters
    // are wrong.
    const std::vector<std::tuple<const char*, std::string, std::string, FfiError::Kind>> cases = {
        {"another envelope's key", env.envelope, other.shareKey, FfiError::Kind::invalidCredentials},
        {"flipped byte", flipped, env.shareKey, FfiError::Kind::corrupted},
        {"missing prefix", env.envelope, digits, FfiError::Kind::invalidInput},
        {"key cut short", env.envelope, env.shareKey.substr(0, env.shareKey.size() - 6), FfiError::Kind::invalidInput},
        {"not base32", env.envelope, "QZS1-" + std::string(40, '1'), FfiError::Kind::invalidInput},
        {"envelope cut short", env.envelope.substr(0, 40), env.shareKey, FfiError::Kind::corrupted},
        {"not an envelope", "hello", env.shareKey, FfiError::Kind::corrupted},
    };
    for (const auto& [name, envelopeText, key, kind] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failure<ops::OpenShareEnvelope>(envelopeText, key).kind(), kind);
        EXPECT_EQ(failure<ops::ImportShareEnvelopeToVault>(envelopeText, key).kind(), kind);
    }
    // Just the item that was shared: none of the failed imports added one.
    EXPECT_EQ(items().size(), 1u);
}

TEST_F(ShareTest, AnItemOfAnotherVaultIsSharedAndImportsIntoTheActiveOne)
{
    createVault();
    call<ops::CreateNamedVault>(std::string("v_work"), std::string("Work"), std::string());
    // Created in the named vault while another vault stays the active one.
    const auto item = call<ops::CreateItem>(input("In work", Body::Password{"pw", std::nullopt}),
                                            OptString("v_work"));
    const auto env = envelope(item.id); // no vault is named
    const std::string id = call<ops::ImportShareEnvelopeToVault>(env.envelope, env.shareKey);
    EXPECT_EQ(call<ops::GetItem>(id, kActive).summary.title, "In work");
    // The import goes into the active vault, not into the one the item was shared from.
    EXPECT_EQ(call<ops::GetItem>(id, kActive).summary.vaultId, call<ops::CurrentVaultId>());
}

TEST_F(ShareTest, OnlyTheFourLifetimesAndExistingItemsAreShared)
{
    createVault();
    const auto item = shared();
    // 15 minutes, an hour, a day and a week. For 900 seconds the expiry is the clock plus 900,000
    // milliseconds.
    for (const std::uint64_t seconds : {900ull, 3'600ull, 86'400ull, 604'800ull}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(envelope(item.id, seconds).auxValue, static_cast<std::uint64_t>(clock.load()) + seconds * 1000);
    }
    // 1,800 lies between two allowed values, so the rule is a fixed list and not a range. The last
    // value is the largest 64-bit number; times 1000 it would wrap around, so it has to be refused
    // before the expiry is worked out.
    for (const std::uint64_t seconds : {0ull, 60ull, 1'800ull, 2'592'000ull, ~0ull}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(failure<ops::CreateShareEnvelope>(item.id, seconds).kind(), FfiError::Kind::invalidInput);
    }
    // An id of valid form that no item has is notFound; the one below, with dots and a slash, is
    // refused for its form as invalidInput.
    EXPECT_EQ(failure<ops::CreateShareEnvelope>(std::string("nope"), std::uint64_t{900}).kind(),
              FfiError::Kind::notFound);
    EXPECT_EQ(failure<ops::CreateShareEnvelope>(std::string("../x"), std::uint64_t{900}).kind(),
              FfiError::Kind::invalidInput);
}

} // namespace
