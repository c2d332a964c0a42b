// Someone who can write a vault file (while the app is closed or locked, or
// beside it while it is open) edits its rows with SQL. Every pass over the
// rows, the list, the counts, the health checks, the tools' listing and the
// backup hold against it: each edit costs only what it touched, and is
// reported with the damaged items.
#include "vault_core/tests/ops_support.h"
#include "vault_core/storage/sqlite.h"

#include "bridge_wire/wire_errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace ops = wire::ops;
using wire::FfiError;
using wire::OptString;

namespace {

const std::string kRowMaster = "master password 1";
constexpr int kRowItems = 100;

using Ids = std::set<std::string>;

class RowDamage : public CoreFixture {
public:
    using CoreFixture::call;
    using CoreFixture::core;

protected:
    void SetUp() override
    {
        createVault(kRowMaster);
        for (int i = 0; i < kRowItems; ++i) {
            wire::ItemInput in;
            in.title = "Item " + std::to_string(i);
            // Every password its own, so any reuse the checks report is wrong.
            in.body = wire::ItemBodyDto::Login{"user", "pw-" + std::to_string(i * 7919) + "-Xq9!z", {}, std::nullopt,
                                               std::nullopt};
            ids.insert(call<ops::CreateItem>(in, OptString()).id);
        }
        chosen = *std::next(ids.begin(), 10);
    }

    std::filesystem::path vaultFile() const { return dir.path() / "vaults" / "default.db"; }

    // Runs statements on the vault file behind the core's back; ?1 is the chosen item.
    void edit(const std::string& statements)
    {
        sql::Database raw(vaultFile(), false);
        std::size_t from = 0;
        while (from < statements.size()) {
            const std::size_t end = statements.find(';', from);
            const std::string one = statements.substr(from, end == std::string::npos ? end : end - from);
            from = end == std::string::npos ? statements.size() : end + 1;
            if (one.find_first_not_of(" \n") == std::string::npos)
                continue;
            auto s = raw.prepare(one.c_str());
            if (one.find("?1") != std::string::npos)
                s.bind(1, std::string_view(chosen));
            s.run();
        }
    }

    void unlock() { call<ops::Unlock>(kRowMaster, wire::Reserved{}); }

    // A pass that must end; one still running after a minute is stopped by a
    // lock, as the person's next lock would stop it, and fails the test.
    template <class T>
    std::optional<T> ends(const char* what, std::function<T()> pass)
    {
        auto running = std::async(std::launch::async, std::move(pass));
        if (running.wait_for(std::chrono::minutes(1)) == std::future_status::timeout) {
            call<ops::LockVault>();
            running.wait();
            ADD_FAILURE() << what << " never ended";
            unlock();
            return std::nullopt;
        }
        return running.get();
    }

public:
    Ids listed()
    {
        Ids out;
        for (const auto& s : call<ops::ListItemsAll>(wire::ItemFilter{}))
            EXPECT_TRUE(out.insert(s.id).second) << s.id << " listed twice";
        return out;
    }

    Ids damaged()
    {
        Ids out;
        for (const auto& d : call<ops::ListDamagedItems>(true))
            out.insert(d.itemId);
        return out;
    }

    // What the health report says: item and kind of every finding.
    std::set<std::pair<std::string, std::string>> findings(const wire::WatchtowerReportDto& report)
    {
        std::set<std::pair<std::string, std::string>> out;
        for (const auto& f : report.findings)
            out.emplace(f.itemId, f.kindCode);
        return out;
    }

    // The items a backup brings back into a fresh data directory.
    Ids restored(const std::string& backup)
    {
        TempDir other;
        CoreConfig config{fastConfig(other.path()), 2};
        VaultCore fresh(config);
        callCore<ops::CreateVault>(fresh, std::string("another master 1"), wire::Reserved{});
        callCore<ops::ImportEncryptedBundle>(fresh, backup, std::string("backup password"));
        Ids out;
        for (const auto& s : callCore<ops::ListItemsAll>(fresh, wire::ItemFilter{}))
            EXPECT_TRUE(out.insert(s.id).second) << s.id << " restored twice";
        return out;
    }

public:
    Ids ids;
    std::string chosen;
};

// Rows under ids that are not text: SQLite keeps a blob in a text column and
// sorts it after every text, and the bytes may be an item's id.
struct StrayCase {
    const char* name;
    const char* edit;
    // The chosen item's own row is gone as well: it is missing.
    bool chosenGone = false;
    // How many names the damaged items are reported under.
    std::size_t reported = 0;
};

class StrayRows : public RowDamage, public ::testing::WithParamInterface<StrayCase> {};

TEST_P(StrayRows, AreDamageThatNoPassListCountOrExportReads)
{
    const StrayCase& c = GetParam();
    const auto scanBefore = findings(call<ops::WatchtowerScan>(wire::OptI64(), wire::OptBool(false)));
    call<ops::LockVault>();
    // Kept verdicts gone too, so the health list judges every item in a pass.
    edit(std::string(c.edit) + "; DELETE FROM verdicts");
    unlock();

    Ids expected = ids;
    if (c.chosenGone)
        expected.erase(chosen);
    EXPECT_EQ(listed(), expected);
    const auto info = call<ops::GetVaultInfo>();
    EXPECT_EQ(info.itemCount, expected.size());
    EXPECT_EQ(info.archivedCount + info.trashCount, 0u);
    EXPECT_EQ(call<ops::VaultItemCount>(std::string("default")), expected.size());

    const Ids bad = damaged();
    EXPECT_EQ(bad.size(), c.reported) << ::testing::PrintToString(bad);
    if (c.chosenGone) {
        EXPECT_TRUE(bad.count(chosen));
        const FfiError e = failure<ops::GetItem>(chosen, OptString());
        EXPECT_EQ(e.kind(), FfiError::Kind::corrupted) << e.toString();
    } else {
        EXPECT_FALSE(bad.count(chosen)) << "a readable item reported damaged";
        EXPECT_EQ(call<ops::GetItem>(chosen, OptString()).summary.id, chosen);
    }

    const auto health = ends<wire::ItemHealthList>("the health list",
                                                   [&] { return call<ops::ListItemHealth>(); });
    ASSERT_TRUE(health);
    Ids judged;
    for (const auto& h : *health)
        EXPECT_TRUE(judged.insert(h.itemId).second) << h.itemId << " judged twice";
    EXPECT_EQ(judged, expected);

    const auto scan = ends<wire::WatchtowerReportDto>(
        "the health scan", [&] { return call<ops::WatchtowerScan>(wire::OptI64(), wire::OptBool(false)); });
    ASSERT_TRUE(scan);
    auto scanExpected = scanBefore;
    std::erase_if(scanExpected, [&](const auto& f) { return !expected.count(f.first); });
    EXPECT_EQ(findings(*scan), scanExpected);

    const auto tools = ends<Ids>("the tools' listing", [&] {
        Ids out;
        core.forEachListedItem([&](const wire::ItemDetail& d) {
            EXPECT_TRUE(out.insert(d.summary.id).second) << d.summary.id << " given to the tools twice";
        });
        return out;
    });
    ASSERT_TRUE(tools);
    EXPECT_EQ(*tools, expected);

    const auto backup = ends<std::string>(
        "the backup", [&] { return call<ops::ExportEncryptedBundle>(std::string("backup password")); });
    ASSERT_TRUE(backup);
    EXPECT_EQ(restored(*backup), expected);

    // Deleted by the names they are reported under, they leave nothing
    // behind, and a readable item of the same id stays.
    for (const std::string& name : bad)
        call<ops::PermanentlyDeleteItem>(name, OptString("default"));
    EXPECT_TRUE(damaged().empty());
    EXPECT_EQ(listed(), expected);
    {
        sql::Database raw(vaultFile(), false);
        auto s = raw.prepare("SELECT count(*) FROM items WHERE typeof(id) != 'text'");
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.int64(0), 0);
    }
    if (!c.chosenGone)
        EXPECT_EQ(call<ops::GetItem>(chosen, OptString()).summary.id, chosen);
}

// A copy of the chosen item's row under the given id expression.
#define STRAY_COPY(ID)                                                                                               \
    "INSERT INTO items SELECT " ID ", version, created_at, updated_at, last_used_at, archived_at, deleted_at, meta, " \
    "content FROM items WHERE id = ?1"
// The same n times over, n = 1, 2, ... in the id expression.
#define STRAY_COPIES(N, ID)                                                                                          \
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " #N ") INSERT INTO items SELECT " ID   \
    ", version, created_at, updated_at, last_used_at, archived_at, deleted_at, meta, content FROM items, n WHERE "   \
    "items.id = ?1"

const StrayCase kStrayCases[] = {
    // A slice of 64 rows read after the last text one never gets past them.
    {"SixtyFourRandomBlobIds", STRAY_COPIES(64, "randomblob(16)"), false, 64},
    // 100 items and 28 small blobs: the second slice of 64 ends on a blob.
    {"SmallBlobIdsEndingASlice", STRAY_COPIES(28, "CAST(char(i) AS BLOB)"), false, 28},
    // The item's own id bytes as a blob: read, listed and counted twice.
    {"AnItemsIdAsABlob", STRAY_COPY("CAST(id AS BLOB)"), false, 1},
    // The same in place of the item's own row.
    {"AnItemsIdAsABlobInPlaceOfItsRow", STRAY_COPY("CAST(id AS BLOB)") "; DELETE FROM items WHERE id = ?1", true, 2},
};

INSTANTIATE_TEST_SUITE_P(Edits, StrayRows, ::testing::ValuesIn(kStrayCases),
                         [](const ::testing::TestParamInfo<StrayCase>& param) { return std::string(param.param.name); });

// A row removed by another connection while the vault is open: whichever
// read meets it first notes it missing (the list, one item, the tools'
// listing, the health scan, a search), so the damaged items name it and a
// read of it says missing, not merely not found. Another row added under a
// new id at the same time changes nothing of that.
struct RemovedCase {
    const char* name;
    std::function<void(RowDamage&)> read;
    bool alsoAddAnother = false;
};

class RemovedWhileOpen : public RowDamage, public ::testing::WithParamInterface<RemovedCase> {
public:
    using RowDamage::call;
    using RowDamage::failure;
};

TEST_P(RemovedWhileOpen, IsNotedMissingByTheFirstReadThatMeetsIt)
{
    const RemovedCase& c = GetParam();
    listed(); // the vault is open and read
    std::string statements = "DELETE FROM items WHERE id = ?1";
    if (c.alsoAddAnother)
        statements += "; INSERT INTO items SELECT 'zzzz_added', version, created_at, updated_at, last_used_at, "
                      "archived_at, deleted_at, meta, content FROM items WHERE id = (SELECT min(id) FROM items)";
    edit(statements);
    c.read(*this);

    EXPECT_TRUE(damaged().count(chosen));
    const FfiError e = failure<ops::GetItem>(chosen, OptString());
    EXPECT_EQ(e.kind(), FfiError::Kind::corrupted) << e.toString();
    EXPECT_THAT(e.toString(), ::testing::HasSubstr("missing"));
    Ids expected = ids;
    expected.erase(chosen);
    EXPECT_EQ(listed(), expected);
    EXPECT_EQ(call<ops::GetVaultInfo>().itemCount, expected.size());
    // Deleted for good, it goes from the manifest too.
    call<ops::PermanentlyDeleteItem>(chosen, OptString());
    EXPECT_FALSE(damaged().count(chosen));
    EXPECT_EQ(failure<ops::GetItem>(chosen, OptString()).kind(), FfiError::Kind::notFound);
}

const RemovedCase kRemovedCases[] = {
    {"TheList", [](RowDamage& t) { t.listed(); }},
    {"TheListWithAnotherRowAdded", [](RowDamage& t) { t.listed(); }, true},
    {"OneItem", [](RowDamage& t) { EXPECT_ANY_THROW(t.call<ops::GetItem>(t.chosen, OptString())); }},
    {"TheToolsListing", [](RowDamage& t) { t.core.forEachListedItem([](const wire::ItemDetail&) {}); }},
    {"TheHealthScan",
     [](RowDamage& t) { t.call<ops::WatchtowerScan>(wire::OptI64(), wire::OptBool(false)); }, true},
    {"ASearch", [](RowDamage& t) { t.call<ops::SearchItemsDeep>(std::string("item")); }},
};

INSTANTIATE_TEST_SUITE_P(Reads, RemovedWhileOpen, ::testing::ValuesIn(kRemovedCases),
                         [](const ::testing::TestParamInfo<RemovedCase>& param) { return std::string(param.param.name); });

// An item's content replaced behind the core's back, its row's clear columns
// (version and times) left as the manifest lists them, with or without a
// health verdict kept for that version. Whichever read finds the content
// does not open (one item, an edit, or the backup) reports the item damaged; the
// health data, the scan and every backup leave it out from then on, and the
// backup says how many it left out.
struct SwapCase {
    const char* name;
    const char* edit;
    bool verdictKept;
    enum class First { item, edit, backup } first = First::item;
};

class SwappedContent : public RowDamage, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwappedContent, IsReportedByTheFirstReadAndLeftOutOfEverythingKept)
{
    const SwapCase& c = GetParam();
    // A second version, so the first one sits in the history.
    {
        auto item = call<ops::GetItem>(chosen, OptString());
        wire::ItemInput in;
        in.title = item.summary.title;
        in.body = wire::ItemBodyDto::Login{"user", "second password Xq9!z", {}, std::nullopt, std::nullopt};
        call<ops::UpdateItem>(chosen, item.summary.version, in, OptString());
    }
    call<ops::ListItemHealth>(); // keeps a verdict for every item
    const auto scanBefore = findings(call<ops::WatchtowerScan>(wire::OptI64(), wire::OptBool(false)));
    call<ops::LockVault>();
    edit(std::string(c.edit) + (c.verdictKept ? "" : "; DELETE FROM verdicts"));
    unlock();

    const std::string file = (dir.path() / "backup.qzvault").string();
    const auto backupToFile = [&] {
        return call<ops::ExportEncryptedBundleToFile>(file, std::string("backup password"));
    };
    switch (c.first) {
    case SwapCase::First::backup: EXPECT_EQ(backupToFile(), 1u); break;
    case SwapCase::First::edit: {
        const FfiError e = failure<ops::SetFavorite>(chosen, true, 2u, OptString());
        EXPECT_EQ(e.kind(), FfiError::Kind::corrupted) << e.toString();
        break;
    }
    case SwapCase::First::item: {
        const FfiError e = failure<ops::GetItem>(chosen, OptString());
        EXPECT_EQ(e.kind(), FfiError::Kind::corrupted) << e.toString();
        break;
    }
    }
    EXPECT_TRUE(damaged().count(chosen));

    Ids expected = ids;
    expected.erase(chosen);
    Ids judged;
    for (const auto& h : call<ops::ListItemHealth>())
        judged.insert(h.itemId);
    EXPECT_EQ(judged, expected);
    auto scanExpected = scanBefore;
    std::erase_if(scanExpected, [&](const auto& f) { return f.first == chosen; });
    EXPECT_EQ(findings(call<ops::WatchtowerScan>(wire::OptI64(), wire::OptBool(false))), scanExpected);
    EXPECT_EQ(backupToFile(), 1u);
    EXPECT_EQ(restored(call<ops::ExportEncryptedBundle>(std::string("backup password"))), expected);
    // The list still shows it (its record reads), and deleting it clears it.
    EXPECT_TRUE(listed().count(chosen));
    call<ops::PermanentlyDeleteItem>(chosen, OptString());
    EXPECT_TRUE(damaged().empty());
    EXPECT_EQ(backupToFile(), 0u);
}

#define SWAP_CONTENT(FROM) "UPDATE items SET content = (" FROM ") WHERE id = ?1"
const char* const kAnotherItems = SWAP_CONTENT("SELECT content FROM items WHERE id != ?1 LIMIT 1");
const char* const kItsOwnEarlier = SWAP_CONTENT("SELECT content FROM history WHERE item_id = ?1");
const char* const kCutShort = SWAP_CONTENT("SELECT substr(content, 1, length(content) - 1) FROM items WHERE id = ?1");

using First = SwapCase::First;
const SwapCase kSwapCases[] = {
    {"AnotherItemsContentVerdictKept", kAnotherItems, true, First::item},
    {"AnotherItemsContentNoVerdict", kAnotherItems, false, First::item},
    {"AnotherItemsContentBackupFirst", kAnotherItems, true, First::backup},
    {"AnotherItemsContentEditFirst", kAnotherItems, true, First::edit},
    {"ItsOwnEarlierContentVerdictKept", kItsOwnEarlier, true, First::item},
    {"ItsOwnEarlierContentBackupFirst", kItsOwnEarlier, true, First::backup},
    {"ContentCutShortVerdictKept", kCutShort, true, First::item},
    {"ContentCutShortBackupFirstNoVerdict", kCutShort, false, First::backup},
};

INSTANTIATE_TEST_SUITE_P(Edits, SwappedContent, ::testing::ValuesIn(kSwapCases),
                         [](const ::testing::TestParamInfo<SwapCase>& param) { return std::string(param.param.name); });

// The host back-fill keeps which blocks of records it has decided. A row it
// could not read (edited, its content swapped, or removed) leaves its block
// undecided, so once the row is put right (its earlier copy put back while
// the app is locked) the next pass fills in the item's host.
struct BackfillCase {
    const char* name;
    const char* damage;
};

class UnreadBackfill : public RowDamage, public ::testing::WithParamInterface<BackfillCase> {};

TEST_P(UnreadBackfill, LeavesItsBlockToBeReadAgainOnceTheRowIsPutRight)
{
    // The chosen item's record without its host, as an older core left it.
    {
        auto item = call<ops::GetItem>(chosen, OptString());
        wire::ItemInput in;
        in.title = item.summary.title;
        in.body = wire::ItemBodyDto::Login{"user", "pw", {{"https://chosen.example", {}}}, std::nullopt, std::nullopt};
        call<ops::UpdateItem>(chosen, item.summary.version, in, OptString());
        core.session().vault(std::nullopt)->rewriteMeta([&](const ItemHeader& h, VaultDb::ContentOnDemand&, ItemMeta& m) {
            if (h.id != chosen)
                return false;
            m.host.reset();
            return true;
        });
    }
    call<ops::LockVault>();
    edit(std::string("CREATE TABLE saved AS SELECT * FROM items WHERE id = ?1; ") + GetParam().damage);
    unlock();
    EXPECT_EQ(call<ops::BackfillItemHosts>(), 0u);
    EXPECT_TRUE(damaged().count(chosen));

    call<ops::LockVault>();
    edit("DELETE FROM items WHERE id = ?1; INSERT INTO items SELECT * FROM saved; DROP TABLE saved");
    unlock();
    EXPECT_TRUE(damaged().empty());
    EXPECT_EQ(call<ops::BackfillItemHosts>(), 1u);
    EXPECT_EQ(call<ops::GetItem>(chosen, OptString()).summary.host, "chosen.example");
    EXPECT_EQ(call<ops::BackfillItemHosts>(), 0u);
}

const BackfillCase kBackfillCases[] = {
    {"RowEdited", "UPDATE items SET updated_at = updated_at + 1 WHERE id = ?1"},
    {"ContentSwapped", SWAP_CONTENT("SELECT content FROM items WHERE id != ?1 LIMIT 1")},
    {"RowRemoved", "DELETE FROM items WHERE id = ?1"},
};

INSTANTIATE_TEST_SUITE_P(Damage, UnreadBackfill, ::testing::ValuesIn(kBackfillCases),
                         [](const ::testing::TestParamInfo<BackfillCase>& param) { return std::string(param.param.name); });

} // namespace
