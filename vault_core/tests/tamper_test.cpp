// Someone who can write the data directory edits a vault database with SQL
// while the vault is locked. Every edit is answered as corrupted naming the
// item (or, for a whole file put back, as a rolled-back vault), nothing acts
// on the edited item (the trash purge included) but deleting it for good, and
// the other items still read and list.
#include "vault_core/tests/ops_support.h"
#include "vault_core/storage/sqlite.h"

#include "bridge_wire/wire_errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace ops = wire::ops;
using wire::FfiError;
using wire::OptString;

namespace {

const OptString kTamperActive;
constexpr std::int64_t kDayMs = 86'400'000;

wire::ItemInput tamperLogin(std::string title, std::string password)
{
    wire::ItemInput in;
    in.title = std::move(title);
    in.body = wire::ItemBodyDto::Login{"alice", std::move(password), {}, std::nullopt, "notes"};
    return in;
}

class TamperTest : public CoreFixture {
public:
    // Runs a statement on a vault file behind the core's back; "?" is the target item.
    void sql(const std::string& statement, const std::string& vault = "default")
    {
        sql::Database raw(vaultFile(vault), false);
        auto s = raw.prepare(statement.c_str());
        if (statement.find('?') != std::string::npos)
            s.bind(1, std::string_view(target));
        s.run();
    }

protected:
    void SetUp() override
    {
        createVault();
        target = call<ops::CreateItem>(tamperLogin("target", "first password"), kTamperActive).id;
        other = call<ops::CreateItem>(tamperLogin("other", "other password"), kTamperActive).id;
        // A second version, so the first one sits in the history.
        call<ops::UpdateItem>(target, 1u, tamperLogin("target", "second password"), kTamperActive);
    }

    std::filesystem::path vaultFile(const std::string& vault = "default") const
    {
        return dir.path() / "vaults" / (vault + ".db");
    }

    int rowsOf(const std::string& id)
    {
        sql::Database raw(vaultFile(), false);
        auto s = raw.prepare("SELECT count(*) FROM items WHERE id = ?");
        s.bind(1, std::string_view(id));
        s.step();
        return static_cast<int>(s.int64(0));
    }

    void unlock() { call<ops::Unlock>(std::string("master password 1"), wire::Reserved{}); }

    std::string target;
    std::string other;
};

struct Case {
    const char* name;
    // Runs on the locked vault.
    std::function<void(TamperTest&)> tamper;
    // The read that must answer corrupted naming the item.
    enum class Read { item, history, list } read = Read::item;
};

class TamperCases : public TamperTest, public ::testing::WithParamInterface<Case> {};

TEST_P(TamperCases, AreCorruptedNamingTheItemAndNothingActsOnIt)
{
    const Case& c = GetParam();
    call<ops::LockVault>();
    c.tamper(*this);
    unlock();

    FfiError e = FfiError::internal("none");
    switch (c.read) {
    case Case::Read::item: e = failure<ops::GetItem>(target, kTamperActive); break;
    case Case::Read::history: e = failure<ops::ListItemHistory>(target, kTamperActive); break;
    case Case::Read::list: {
        // The edited item costs only itself: the list goes on without it.
        const auto list = call<ops::ListItemsAll>(wire::ItemFilter{});
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].id, other);
        e = failure<ops::GetItem>(target, kTamperActive);
        break;
    }
    }
    EXPECT_EQ(e.kind(), FfiError::Kind::corrupted) << e.toString();
    EXPECT_THAT(e.toString(), ::testing::HasSubstr(target));

    // No write goes through on it, and the purge leaves it where it is.
    if (c.read != Case::Read::history) {
        EXPECT_EQ(failure<ops::SetFavorite>(target, true, 2u, kTamperActive).kind(), FfiError::Kind::corrupted);
    }
    const int rowsBefore = rowsOf(target);
    clock += 90 * kDayMs;
    try {
        call<ops::PurgeExpiredTrash>(30u);
    } catch (const FfiError& purge) {
        EXPECT_EQ(purge.kind(), FfiError::Kind::corrupted) << purge.toString();
    }
    EXPECT_EQ(rowsOf(target), rowsBefore);

    // Everything else still reads.
    const auto detail = call<ops::GetItem>(other, kTamperActive);
    ASSERT_NE(detail.body.as<wire::ItemBodyDto::Login>(), nullptr);
    EXPECT_EQ(detail.body.as<wire::ItemBodyDto::Login>()->password, "other password");

    // Deleted for good, the damaged item leaves nothing behind.
    call<ops::PermanentlyDeleteItem>(target, kTamperActive);
    EXPECT_EQ(rowsOf(target), 0);
    const auto left = call<ops::ListItemsAll>(wire::ItemFilter{});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, other);
    EXPECT_EQ(failure<ops::GetItem>(target, kTamperActive).kind(), FfiError::Kind::notFound);
}

const Case kCases[] = {
    {"HistoryBlobIntoLiveRow",
     [](TamperTest& t) {
         t.sql("UPDATE items SET version = 1, meta = (SELECT meta FROM history WHERE item_id = items.id AND version "
               "= 1), content = (SELECT content FROM history WHERE item_id = items.id AND version = 1) WHERE id = ?");
     }},
    {"TrashedByHand", [](TamperTest& t) { t.sql("UPDATE items SET deleted_at = 1 WHERE id = ?"); }},
    {"ArchivedByHand", [](TamperTest& t) { t.sql("UPDATE items SET archived_at = 1 WHERE id = ?"); }},
    {"CreationTimeEdited", [](TamperTest& t) { t.sql("UPDATE items SET created_at = created_at - 1 WHERE id = ?"); }},
    {"UpdateTimeEdited", [](TamperTest& t) { t.sql("UPDATE items SET updated_at = 5 WHERE id = ?"); }},
    {"UseTimeEdited", [](TamperTest& t) { t.sql("UPDATE items SET last_used_at = 5 WHERE id = ?"); }},
    {"HistoryReasonEdited", [](TamperTest& t) { t.sql("UPDATE history SET reason = 'restore' WHERE item_id = ?"); },
     Case::Read::history},
    {"HistoryTimeEdited", [](TamperTest& t) { t.sql("UPDATE history SET saved_at = 1 WHERE item_id = ?"); },
     Case::Read::history},
    // Rows keep no record of their own: the manifest's blocks hold them.
    {"RecordWrittenIntoTheRow", [](TamperTest& t) { t.sql("UPDATE items SET meta = content WHERE id = ?"); }},
    {"ContentCutShort",
     [](TamperTest& t) { t.sql("UPDATE items SET content = substr(content, 1, length(content) - 1) WHERE id = ?"); }},
    {"ContentByteFlipped",
     [](TamperTest& t) {
         t.sql("UPDATE items SET content = substr(content, 1, 30) || CASE substr(content, 31, 1) WHEN x'00' THEN "
               "x'01' ELSE x'00' END || substr(content, 32) WHERE id = ?");
     }},
    {"RecordWrittenIntoTheRowSeenByTheList", [](TamperTest& t) { t.sql("UPDATE items SET meta = x'02' WHERE id = ?"); },
     Case::Read::list},
    {"RowDeleted", [](TamperTest& t) { t.sql("DELETE FROM items WHERE id = ?"); }},
    {"RowDeletedSeenByTheList", [](TamperTest& t) { t.sql("DELETE FROM items WHERE id = ?"); }, Case::Read::list},
};

INSTANTIATE_TEST_SUITE_P(Edits, TamperCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// A row put back from an older copy of the same file: every blob in it is
// genuine, only the manifest knows it is not the current one.
TEST_F(TamperTest, ARowRolledBackToAnOlderCopyIsCorrupted)
{
    call<ops::LockVault>();
    {
        sql::Database raw(vaultFile(), false);
        raw.exec("CREATE TABLE saved AS SELECT * FROM items");
    }
    unlock();
    call<ops::UpdateItem>(target, 2u, tamperLogin("target", "third password"), kTamperActive);
    call<ops::LockVault>();
    sql("DELETE FROM items WHERE id = ?");
    sql("INSERT INTO items SELECT * FROM saved WHERE id = ?");
    unlock();
    const FfiError e = failure<ops::GetItem>(target, kTamperActive);
    EXPECT_EQ(e.kind(), FfiError::Kind::corrupted);
    EXPECT_THAT(e.toString(), ::testing::HasSubstr(target));
    EXPECT_NO_THROW(call<ops::GetItem>(other, kTamperActive));
}

// A row of another vault carries that vault's binding: it never opens here.
TEST_F(TamperTest, ARowFromAnotherVaultIsCorrupted)
{
    call<ops::CreateNamedVault>(std::string("v_second"), std::string("Second"), std::string());
    const auto mine = call<ops::CreateItem>(tamperLogin("second's", "pw"), OptString("v_second")).id;
    call<ops::LockVault>();
    {
        sql::Database raw(vaultFile("v_second"), false);
        auto s = raw.prepare("ATTACH DATABASE ? AS first");
        s.bind(1, std::string_view(vaultFile().string())).run();
        auto copy = raw.prepare("INSERT INTO items SELECT * FROM first.items WHERE id = ?");
        copy.bind(1, std::string_view(target)).run();
    }
    unlock();
    const FfiError e = failure<ops::GetItem>(target, OptString("v_second"));
    EXPECT_EQ(e.kind(), FfiError::Kind::corrupted);
    EXPECT_THAT(e.toString(), ::testing::HasSubstr(target));
    EXPECT_NO_THROW(call<ops::GetItem>(mine, OptString("v_second")));
    EXPECT_NO_THROW(call<ops::GetItem>(target, OptString("default")));
}

// The manifest itself cannot be edited or put back on its own.
TEST_F(TamperTest, AnEditedManifestFailsTheVault)
{
    call<ops::LockVault>();
    sql("DELETE FROM manifest WHERE bucket = 0");
    const FfiError e = failure<ops::Unlock>(std::string("master password 1"), wire::Reserved{});
    EXPECT_EQ(e.kind(), FfiError::Kind::corrupted);
    EXPECT_THAT(e.toString(), ::testing::HasSubstr("default"));
}

// A row edited to look the newest is left out of the list's first rows, and
// the next newest takes its place: the first rows still fill their count.
TEST_F(TamperTest, TheFirstRowsLeaveAnEditedRowOutAndStillFillTheirCount)
{
    call<ops::LockVault>();
    sql("UPDATE items SET updated_at = 9000000000000000, last_used_at = 9000000000000000 WHERE id = ?");
    unlock();
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "all vaults" : "the active vault");
        const auto first = call<ops::ListNewestItems>(all, 1u);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].id, other);
    }
}

// The vault's counts follow every change to its rows, whoever makes it (a
// write through the core, or another connection to the open file), and
// count what the list can show: a row edited, added or put under an id that
// is not text behind the core's back is damage, counted nowhere.
TEST_F(TamperTest, TheCountsFollowEveryChangeToTheRows)
{
    struct Step {
        const char* name;
        std::function<void()> change;
        std::uint32_t live, archived, trashed;
    };
    const std::vector<Step> steps = {
        {"as opened", [] {}, 2, 0, 0},
        {"trashed by another connection", [&] { sql("UPDATE items SET deleted_at = 1 WHERE id = ?"); }, 1, 0, 0},
        {"archived through the core", [&] { call<ops::SetArchived>(other, true, 1u, kTamperActive); }, 0, 1, 0},
        {"a row deleted by another connection", [&] { sql("DELETE FROM items WHERE id = ?"); }, 0, 1, 0},
        {"created through the core", [&] { call<ops::CreateItem>(tamperLogin("new", "pw"), kTamperActive); }, 1, 1, 0},
        {"a copy under a blob id by another connection",
         [&] { sql("INSERT INTO items SELECT CAST(id AS BLOB), version, created_at, updated_at, last_used_at, "
                   "archived_at, deleted_at, meta, content FROM items WHERE deleted_at IS NULL"); },
         1, 1, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        for (int asked = 0; asked < 2; ++asked) {
            const wire::VaultInfoDto info = call<ops::GetVaultInfo>();
            EXPECT_EQ(info.itemCount, step.live);
            EXPECT_EQ(info.archivedCount, step.archived);
            EXPECT_EQ(info.trashCount, step.trashed);
        }
    }
}

} // namespace
