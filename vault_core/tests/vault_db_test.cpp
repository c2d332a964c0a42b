// A vault file: items, versions, attachments, the manifest and its blocks,
// concurrency and the file's size.
#include "vault_core/tests/store_fixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <optional>
#include <chrono>
#include <atomic>
#include <thread>
#include <mutex>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <random>

using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace wire = pelmora::wire;

TEST_F(VaultDbTest, FilesArePrivateAndWal)
{
    db->create(meta("a"), "content", 5);
    EXPECT_EQ(modeOf(dir.path() / "vaults"), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);
    ASSERT_TRUE(std::filesystem::exists(path.string() + "-wal"));
    EXPECT_EQ(modeOf(path.string() + "-wal"), 0600u);
}

// New files take large pages: with 4 KiB ones about a tenth of the item
// pages stayed unused. The size can only be set before the file is in WAL mode.
TEST_F(VaultDbTest, NewFilesUseLargePages)
{
    db->create(meta("a"), "content", 5);
    sql::Database raw(path, false);
    auto s = raw.prepare("PRAGMA page_size");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.int64(0), 16384);
}

TEST_F(VaultDbTest, CreateGetAndList)
{
    const ItemHeader h = db->create(meta("first"), "secret body", 42);
    EXPECT_EQ(h.version, 1u);
    EXPECT_TRUE(files::isValidId(h.id));
    const ItemFull f = db->get(h.id);
    EXPECT_EQ(f.content.str(), "secret body");
    EXPECT_EQ(f.header.meta.title, "first");
    EXPECT_EQ(f.header.createdAt, 42);
    const ItemHeader second = db->create(meta("second"), "", 43);
    // Rows come in the order of their ids.
    const auto list = db->listHeaders();
    ASSERT_EQ(list.size(), 2u);
    const bool firstLeads = h.id < second.id;
    EXPECT_EQ(list[0].meta.title, firstLeads ? "first" : "second");
    EXPECT_EQ(list[1].meta.title, firstLeads ? "second" : "first");
    EXPECT_CORE_ERROR(db->get("nope"), NotFound);
}

TEST_F(VaultDbTest, ForEachItemReadsEveryItemWithItsContentInOrder)
{
    const ItemHeader a = db->create(meta("first"), "body a", 1);
    const ItemHeader b = db->create(meta("second"), "", 2);
    db->mutate(b.id, std::nullopt, 3, std::nullopt, [](ItemHeader& h, SecretBytes& content) {
        h.deletedAt = 3;
        content.str() = "body b2";
        return true;
    });
    std::vector<std::tuple<std::string, std::uint32_t, std::string, std::optional<std::int64_t>>> seen;
    db->forEachItem([&](ItemFull& f) {
        seen.emplace_back(f.header.id, f.header.version, f.content.str(), f.header.deletedAt);
    });
    using Row = decltype(seen)::value_type;
    std::vector<Row> expected{{a.id, 1u, "body a", std::nullopt}, {b.id, 2u, "body b2", 3}};
    std::sort(expected.begin(), expected.end()); // in the order of the ids
    EXPECT_EQ(seen, expected);

    // A row whose content does not open costs only its item.
    tamper(("UPDATE items SET content = zeroblob(60) WHERE id = '" + b.id + "'").c_str());
    seen.clear();
    db->forEachItem([&](ItemFull& f) {
        seen.emplace_back(f.header.id, f.header.version, f.content.str(), f.header.deletedAt);
    });
    EXPECT_EQ(seen, (std::vector<Row>{{a.id, 1u, "body a", std::nullopt}}));
    EXPECT_TRUE(db->damagedItems().count(b.id));
    db->wipeKey();
    EXPECT_CORE_ERROR(db->forEachItem([](ItemFull&) {}), NotUnlocked);
}

TEST_F(VaultDbTest, VersionedMutationsRaiseByOneAndConflict)
{
    const ItemHeader h = db->create(meta("t"), "v1", 1);
    const auto setTitle = [](std::string t) {
        return [t](ItemHeader& hh, SecretBytes&) {
            hh.meta.title = t;
            return true;
        };
    };
    EXPECT_EQ(db->mutate(h.id, 1u, 2, std::nullopt, setTitle("a")).version, 2u);
    try {
        db->mutate(h.id, 1u, 3, std::nullopt, setTitle("b"));
        ADD_FAILURE() << "stale version accepted";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::VersionConflict);
        EXPECT_EQ(e.stored(), 2u);
        EXPECT_EQ(e.expected(), 1u);
    }
    const ItemFull f = db->get(h.id);
    EXPECT_EQ(f.header.meta.title, "a");
    EXPECT_EQ(f.header.version, 2u);
    EXPECT_EQ(f.header.updatedAt, 2);
    // A use is recorded without a new version.
    db->setLastUsed(h.id, 99);
    EXPECT_EQ(db->get(h.id).header.version, 2u);
    EXPECT_EQ(db->get(h.id).header.lastUsedAt, 99);
}

TEST_F(VaultDbTest, HistoryKeepsReplacedContent)
{
    const ItemHeader h = db->create(meta("t"), "old body", 10);
    db->mutate(h.id, 1u, 20, std::string("update"), [](ItemHeader&, SecretBytes& c) {
        c.str() = "new body";
        return true;
    });
    const auto hist = db->listHistory(h.id);
    ASSERT_EQ(hist.size(), 1u);
    EXPECT_EQ(hist[0].version, 1u);
    EXPECT_EQ(hist[0].savedAt, 10);
    EXPECT_EQ(hist[0].reason, "update");
    EXPECT_EQ(db->getHistory(h.id, 1).content.str(), "old body");
    EXPECT_EQ(db->get(h.id).content.str(), "new body");
    EXPECT_CORE_ERROR(db->getHistory(h.id, 2), NotFound);
}

TEST_F(VaultDbTest, HistoryIsPruned)
{
    const ItemHeader h = db->create(meta("t"), "0", 1);
    for (std::uint32_t v = 1; v <= VaultDb::kHistoryKept + 5; ++v)
        db->mutate(h.id, v, v + 1, std::string("update"), [](ItemHeader&, SecretBytes&) { return true; });
    const auto hist = db->listHistory(h.id);
    ASSERT_EQ(hist.size(), VaultDb::kHistoryKept);
    EXPECT_EQ(hist.front().version, VaultDb::kHistoryKept + 5);
}

TEST_F(VaultDbTest, DamagedOrMovedBlobsAreCorrupted)
{
    const ItemHeader a = db->create(meta("a"), "A", 1);
    const ItemHeader b = db->create(meta("b"), "B", 1);
    // Swapping sealed content between rows must not pass: blobs are bound to their item.
    tamper(("UPDATE items SET content = (SELECT content FROM items WHERE id = '" + a.id + "') WHERE id = '" + b.id
            + "'")
               .c_str());
    EXPECT_CORE_ERROR(db->get(b.id), Corrupted);
    // Anything in the row's record column, which keeps none: records are in the manifest's blocks.
    // It costs that item alone: the list goes on without it and names it damaged.
    tamper(("UPDATE items SET meta = zeroblob(40) WHERE id = '" + a.id + "'").c_str());
    EXPECT_CORE_ERROR(db->get(a.id), Corrupted);
    const auto listed = db->listHeaders();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, b.id);
    EXPECT_TRUE(db->damagedItems().count(a.id));
    // A version raised by hand no longer matches the sealed blobs.
    tamper(("UPDATE items SET version = 7 WHERE id = '" + b.id + "'").c_str());
    EXPECT_CORE_ERROR(db->get(b.id), Corrupted);
}

TEST_F(VaultDbTest, AttachmentsRoundTripAndLeaveWithTheirItem)
{
    const ItemHeader h = db->create(meta("t"), "x", 1);
    std::string data(3 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 31);
    const AttachmentInfo a = db->addAttachment(h.id, "scan.pdf", "application/pdf", data, 5);
    EXPECT_EQ(a.size, static_cast<std::int64_t>(data.size()));
    const auto list = db->listAttachments(h.id);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].fileName, "scan.pdf");
    EXPECT_EQ(list[0].mimeType, "application/pdf");
    EXPECT_EQ(db->readAttachment(h.id, a.id).str(), data);
    EXPECT_CORE_ERROR(db->readAttachment("other", a.id), NotFound);
    EXPECT_CORE_ERROR(db->addAttachment("missing", "f", "t", "d", 1), NotFound);
    db->erase(h.id);
    EXPECT_CORE_ERROR(db->readAttachment(h.id, a.id), NotFound);
}

// The check at open reads a large vault's rows in parts at once, each part
// over its own run of blocks. However many parts, it finds the same: rows
// edited, trashed by hand or deleted, a row the manifest does not list in
// every gap between two ids (so at every part's edge), rows with an id of
// another type (a blob, which sorts after every text, even one holding an
// item's id in the first part or a later one), and the same counts.
TEST_F(VaultDbTest, TheCheckAtOpenFindsTheSameDamageInOnePartOrMany)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 400; ++i)
        ids.push_back(db->create(meta("Item " + std::to_string(i)), "content", 2000 + i).id);
    std::sort(ids.begin(), ids.end());
    db.reset();
    const auto onId = [&](const std::string& statement, const std::string& id) {
        sql::Database raw(path, false);
        auto s = raw.prepare(statement.c_str());
        s.bind(1, std::string_view(id)).run();
    };
    onId("UPDATE items SET updated_at = 5 WHERE id = ?", ids[10]);
    onId("UPDATE items SET deleted_at = 7 WHERE id = ?", ids[200]);
    onId("DELETE FROM items WHERE id = ?", ids[390]);
    const char* copy = "INSERT INTO items(id, version, created_at, updated_at, last_used_at, archived_at, deleted_at, "
                       "meta, content) SELECT %s, version, created_at, updated_at, last_used_at, archived_at, "
                       "deleted_at, meta, content FROM items WHERE id = '%s'";
    char statement[512];
    // Right after every id, so before every block's first one; before and
    // after all of them; a number and a blob.
    tamper("INSERT INTO items SELECT id || '~', version, created_at, updated_at, last_used_at, archived_at, "
           "deleted_at, meta, content FROM items");
    for (const char* other : {"'a'", "'z'", "42", "x'00ff'"}) {
        std::snprintf(statement, sizeof statement, copy, other, ids[3].c_str());
        tamper(statement);
    }
    for (const std::string& twin : {ids[3], ids[300]}) {
        std::snprintf(statement, sizeof statement, copy, "CAST(id AS BLOB)", twin.c_str());
        tamper(statement);
    }
    std::vector<std::string> asked = ids;
    for (const std::string& id : ids)
        asked.push_back(id + "~");
    for (const char* other : {"a", "z", "42"})
        asked.emplace_back(other);

    struct Found {
        std::map<std::string, std::string> reads; // id -> "ok" or the failure
        std::vector<std::string> listed;
        std::uint32_t live = 0, archived = 0, trashed = 0;
    };
    const auto check = [&](std::optional<std::size_t> parts) {
        db = std::make_unique<VaultDb>(path, "v1");
        db->setRowPassParts(parts);
        db->setKey(aead::unwrapKey(kek, db->wrappedKey(), "ad"));
        db->checkIntegrity();
        Found f;
        for (const std::string& id : asked) {
            try {
                db->get(id);
                f.reads[id] = "ok";
            } catch (const std::exception& e) {
                f.reads[id] = e.what();
            }
        }
        db->forEachListRow([](std::size_t) {}, [&](ItemHeader& h) { f.listed.push_back(h.id); });
        const VaultCounts counts = db->counts();
        f.live = counts.live;
        f.archived = counts.archived;
        f.trashed = counts.trashed;
        db.reset();
        return f;
    };
    Found one = check(1);
    // The counts are what the list shows: of the 400 made, one edited, one
    // trashed by hand and one deleted leave 397; no copy counts.
    EXPECT_EQ(one.live, 397u);
    EXPECT_EQ(one.trashed, 0u);
    EXPECT_THAT(one.reads[ids[10]], ::testing::HasSubstr("rolled back"));
    EXPECT_THAT(one.reads[ids[200]], ::testing::HasSubstr("rolled back"));
    EXPECT_THAT(one.reads[ids[390]], ::testing::HasSubstr("missing"));
    EXPECT_THAT(one.reads[ids[0] + "~"], ::testing::HasSubstr("not listed"));
    EXPECT_THAT(one.reads["z"], ::testing::HasSubstr("not listed"));
    EXPECT_EQ(one.reads[ids[11]], "ok");
    EXPECT_EQ(one.reads[ids[3]], "ok");
    EXPECT_EQ(one.reads[ids[300]], "ok");
    EXPECT_EQ(one.listed.size(), 397u);
    EXPECT_EQ(std::set<std::string>(one.listed.begin(), one.listed.end()).size(), 397u);
    for (const std::optional<std::size_t> parts :
         {std::optional<std::size_t>(2), std::optional<std::size_t>(3), std::optional<std::size_t>(7),
          std::optional<std::size_t>()}) {
        SCOPED_TRACE(parts ? std::to_string(*parts) + " parts" : "the default");
        const Found many = check(parts);
        EXPECT_EQ(many.reads, one.reads);
        EXPECT_EQ(many.listed, one.listed);
        EXPECT_EQ(many.live, one.live);
        EXPECT_EQ(many.archived, one.archived);
        EXPECT_EQ(many.trashed, one.trashed);
    }
}

// The whole list reads beside other reads: with the list paused on a row,
// what an item's page asks still answers (the item the list shows selected
// is asked while the list comes, then its conflicting copies). A lock
// requested then stops the list at its next row.
TEST_F(VaultDbTest, AReadOfOneItemDoesNotWaitForTheWholeList)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 20; ++i)
        ids.push_back(db->create(meta("Item " + std::to_string(i)), "content " + std::to_string(i), 2000 + i).id);
    auto lockRequests = std::make_shared<std::atomic<std::uint64_t>>(0);
    db->bindLockEpoch(lockRequests, 0);
    std::mutex m;
    std::condition_variable cv;
    bool paused = false, readDone = false;
    int rows = 0;
    bool readWhilePaused = false;
    std::optional<CoreError::Kind> listFailure;
    std::thread list([&] {
        try {
            db->forEachListRow([](std::size_t) {}, [&](ItemHeader&) {
                std::unique_lock lock(m);
                if (++rows > 1)
                    return;
                paused = true;
                cv.notify_all();
                // Bounded only so that a read held off fails the test instead of hanging it.
                readWhilePaused = cv.wait_for(lock, std::chrono::seconds(30), [&] { return readDone; });
            });
        } catch (const CoreError& e) {
            listFailure = e.kind();
        }
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return paused; });
    }
    const ItemFull read = db->get(ids[7]);
    EXPECT_EQ(read.content.str(), "content 7");
    EXPECT_TRUE(db->listConflicts(ids[7]).empty());
    // The lock comes before the list goes on.
    lockRequests->store(1);
    {
        std::lock_guard lock(m);
        readDone = true;
    }
    cv.notify_all();
    list.join();
    EXPECT_TRUE(readWhilePaused) << "the read waited for the list";
    EXPECT_EQ(listFailure, CoreError::Kind::NotUnlocked);
    EXPECT_EQ(rows, 1) << "the list went on after the lock";
}

// The list's first rows follow every write, whether the vault was opened
// with them or they were first asked after it: a new item, one gone, a use,
// one archived, each read again after a reopen.
TEST_F(VaultDbTest, TheNewestRowsFollowEveryWrite)
{
    const auto newest = [&] {
        std::vector<std::string> titles;
        for (const ItemHeader& h : db->newestHeaders(1))
            titles.push_back(h.meta.title);
        std::sort(titles.begin(), titles.end());
        return titles;
    };
    using Titles = std::vector<std::string>;
    std::map<std::string, std::string> ids;
    for (const auto& [title, at] : {std::pair("a", 100), std::pair("b", 200), std::pair("c", 300)})
        ids[title] = db->create(meta(title), "x", at).id;
    struct Step {
        const char* name;
        std::function<void()> write;
        Titles shown;  // the newest by update and the latest by use
    };
    const std::vector<Step> steps = {
        {"as created", [] {}, {"c"}},
        {"the newest gone", [&] { db->erase(ids["c"]); }, {"b"}},
        {"the oldest used", [&] { db->setLastUsed(ids["a"], 400); }, {"a", "b"}},
        {"the newest archived",
         [&] {
             db->mutate(ids["b"], std::nullopt, 500, std::nullopt, [](ItemHeader& h, SecretBytes&) {
                 h.archivedAt = 500;
                 return true;
             });
         },
         {"a"}},
        {"a new one", [&] { db->create(meta("d"), "x", 600); }, {"d"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.write();
        EXPECT_EQ(newest(), step.shown);
        reopen();
        EXPECT_EQ(newest(), step.shown) << "after a reopen";
    }
}

TEST_F(VaultDbTest, PurgeErasesOnlyOldTrash)
{
    const ItemHeader old = db->create(meta("old"), "x", 1);
    const ItemHeader recent = db->create(meta("recent"), "x", 1);
    const ItemHeader live = db->create(meta("live"), "x", 1);
    const auto trashAt = [](std::int64_t t) {
        return [t](ItemHeader& h, SecretBytes&) {
            h.deletedAt = t;
            return true;
        };
    };
    db->mutate(old.id, std::nullopt, 2, std::nullopt, trashAt(100));
    db->mutate(recent.id, std::nullopt, 2, std::nullopt, trashAt(500));
    EXPECT_EQ(db->purgeTrash(300), 1u);
    EXPECT_CORE_ERROR(db->get(old.id), NotFound);
    EXPECT_NO_THROW(db->get(recent.id));
    EXPECT_NO_THROW(db->get(live.id));
    const VaultCounts c = db->counts();
    EXPECT_EQ(c.live, 1u);
    EXPECT_EQ(c.trashed, 1u);
}

TEST_F(VaultDbTest, WithoutKeyNothingOpens)
{
    const ItemHeader h = db->create(meta("t"), "x", 1);
    db->wipeKey();
    EXPECT_CORE_ERROR(db->get(h.id), NotUnlocked);
    EXPECT_CORE_ERROR(db->listHeaders(), NotUnlocked);
}

// Reads run beside each other and beside writes: each returns its own item,
// its content and attachments matching the version it read, and none is
// taken for damage (its row and the manifest always agree).
TEST_F(VaultDbTest, ConcurrentReadsBesideWritesReturnTheirOwnItems)
{
    std::vector<ItemHeader> items;
    for (int i = 0; i < 12; ++i)
        items.push_back(db->create(meta("item " + std::to_string(i)), "v1 body " + std::to_string(i), 1));
    db->addAttachment(items[3].id, "a.txt", "text/plain", "data", 2);
    const std::string& moving = items[5].id;
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int v = 2; v <= 60; ++v)
            db->mutate(moving, std::nullopt, v, std::nullopt, [&](ItemHeader&, SecretBytes& content) {
                content.str() = "v" + std::to_string(v) + " body 5";
                return true;
            });
        writing = false;
    });
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            for (int n = 0; n < 150 || writing; ++n) {
                const std::size_t i = static_cast<std::size_t>((n + t) % 12);
                std::vector<AttachmentInfo> atts;
                try {
                    const ItemFull f = db->get(items[i].id, &atts);
                    const bool right = f.header.id == items[i].id && f.header.meta.title == "item " + std::to_string(i)
                        && f.content.str() == "v" + std::to_string(f.header.version) + " body " + std::to_string(i)
                        && atts.size() == (i == 3 ? 1u : 0u);
                    wrong += right ? 0 : 1;
                } catch (const CoreError&) {
                    ++wrong;
                }
            }
        });
    writer.join();
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(db->get(moving).header.version, 60u);
}

// A key wipe racing reads: each read returns its own item or fails as not
// unlocked, and once the wipe returned no read succeeds.
TEST_F(VaultDbTest, ReadsRacingAKeyWipeFailCleanly)
{
    std::vector<ItemHeader> items;
    for (int i = 0; i < 8; ++i)
        items.push_back(db->create(meta("item " + std::to_string(i)), "body " + std::to_string(i), 1));
    std::atomic<bool> wiped{false};
    std::atomic<int> readsBeforeWipe{0}, wrong{0}, readAfterWipe{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            for (int n = 0;; ++n) {
                const std::size_t i = static_cast<std::size_t>((n + t) % 8);
                const bool after = wiped;
                try {
                    const ItemFull f = db->get(items[i].id);
                    wrong += f.content.str() == "body " + std::to_string(i) ? 0 : 1;
                    readAfterWipe += after ? 1 : 0;
                    ++readsBeforeWipe;
                } catch (const CoreError& e) {
                    wrong += e.kind() == CoreError::Kind::NotUnlocked ? 0 : 1;
                    if (after)
                        return;
                }
            }
        });
    while (readsBeforeWipe < 200)
        std::this_thread::yield();
    db->wipeKey();
    wiped = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(readAfterWipe.load(), 0);
}

TEST(VaultDbOpenTest, GarbageFileIsAClearError)
{
    TempDir dir;
    const auto path = dir.path() / "v.db";
    files::writeFileAtomic(path, std::string(8192, 'G'));
    try {
        VaultDb db(path, "v");
        ADD_FAILURE() << "garbage opened";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::Corrupted);
        EXPECT_THAT(e.what(), ::testing::HasSubstr("v.db"));
    }
}

// Records are kept in the manifest's blocks, deflated with their neighbours'
// not in their rows; every field reads back as written, whatever the record
// holds.
TEST_F(VaultDbTest, RecordsReadBackWhetherPackedOrNot)
{
    struct Case {
        const char* name;
        ItemMeta meta;
    };
    // Bytes deflate cannot shrink.
    ItemMeta noise;
    noise.kind = "password";
    std::mt19937 bytes(7);
    for (int i = 0; i < 300; ++i)
        noise.title.push_back(static_cast<char>(bytes() & 0xff));
    ItemMeta login = meta("GitHub");
    login.subtitle = "alice@example.com";
    login.searchText = "github alice@example.com work ai-readable alice@example.com https://github.com/login";
    ItemMeta wide = meta("招商银行 信用卡");
    wide.subtitle = "张三";
    wide.searchText = "招商银行 信用卡 张三 " + std::string(20'000, 'n') + " 备注";
    const Case cases[] = {{"incompressible", noise}, {"login", login}, {"long notes", wide}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ItemHeader h = db->create(c.meta, "content", 2000);
        EXPECT_EQ(storedMetaBytes(path, h.id), 0);
        reopen();
        const ItemFull got = db->get(h.id);
        EXPECT_EQ(got.header.meta.title, c.meta.title);
        EXPECT_EQ(got.header.meta.subtitle, c.meta.subtitle);
        EXPECT_EQ(got.header.meta.tags, c.meta.tags);
        EXPECT_EQ(got.header.meta.host, c.meta.host);
        EXPECT_EQ(got.header.meta.security, c.meta.security);
        EXPECT_EQ(got.header.meta.searchText, c.meta.searchText);
        EXPECT_EQ(got.content.str(), "content");
    }
}

// Saved versions and conflicting copies are packed the same way.
TEST_F(VaultDbTest, PackedSavedVersionsAndConflictsReadBack)
{
    ItemMeta m = meta("Mail");
    m.searchText = "mail alice@example.com work ai-readable alice@example.com https://mail.example.com notes";
    const ItemHeader h = db->create(m, "first", 2000);
    db->mutate(h.id, std::nullopt, 3000, std::string("update"), [](ItemHeader& head, SecretBytes& c) {
        head.meta.title = "Mail (new)";
        c = SecretBytes(std::string("second"));
        return true;
    });
    db->addConflict(h.id, 7, m, "theirs", 4000);
    reopen();
    const ItemFull first = db->getHistory(h.id, 1);
    EXPECT_EQ(first.header.meta.title, "Mail");
    EXPECT_EQ(first.header.meta.searchText, m.searchText);
    EXPECT_EQ(first.content.str(), "first");
    const ItemFull theirs = db->getConflict(h.id, 7);
    EXPECT_EQ(theirs.header.meta.searchText, m.searchText);
    EXPECT_EQ(theirs.content.str(), "theirs");
}

// Every row state the manifest records reads back exactly from its packed
// form, extreme and negative times included (they are stored as
// differences), across buckets holding one entry or many.
TEST_F(VaultDbTest, PackedManifestKeepsEveryState)
{
    const std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    const std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t created, updated;
        std::optional<std::int64_t> used, archived, deleted;
    } cases[] = {
        {1000, 1000, std::nullopt, std::nullopt, std::nullopt},
        {1000, 2000, 1500, std::nullopt, 3000},
        {-5, 7, std::nullopt, -9, std::nullopt},
        {lo, hi, lo, hi, 0},
        {hi, lo, hi, lo, lo},
        {0, 0, 0, 0, 0},
    };
    std::vector<ItemHeader> written;
    for (int copy = 0; copy < 40; ++copy)
        for (const auto& c : cases) {
            const ItemHeader h = db->create(meta("t" + std::to_string(copy)), "x", c.created);
            written.push_back(db->mutate(h.id, std::nullopt, c.updated, std::nullopt, [&](ItemHeader& row, SecretBytes&) {
                row.lastUsedAt = c.used;
                row.archivedAt = c.archived;
                row.deletedAt = c.deleted;
                return true;
            }));
        }
    reopen(); // the manifest is read back and every row compared with it
    for (const ItemHeader& w : written) {
        const ItemHeader h = db->get(w.id).header;
        EXPECT_EQ(h.version, w.version);
        EXPECT_EQ(h.createdAt, w.createdAt);
        EXPECT_EQ(h.updatedAt, w.updatedAt);
        EXPECT_EQ(h.lastUsedAt, w.lastUsedAt);
        EXPECT_EQ(h.archivedAt, w.archivedAt);
        EXPECT_EQ(h.deletedAt, w.deletedAt);
    }
    // A row put back to another state no longer matches its packed entry.
    tamper(("UPDATE items SET archived_at = 1 WHERE id = '" + written[1].id + "'").c_str());
    reopen();
    EXPECT_CORE_ERROR(db->get(written[1].id), Corrupted);
}

// Content names words of its record's search text: a record whose search
// text is rewritten has its content sealed again against the new text, and
// the whole manifest put back to the earlier one (same version, same state,
// so the rows cannot tell) leaves the content unopenable instead of reading
// other words.
TEST_F(VaultDbTest, ContentIsSealedAgainstItsOwnSearchText)
{
    ItemMeta m = meta("Mail");
    // Two user names of one length: each text holds the other's where it holds this one.
    m.searchText = "mail carol@example.net alice@example.com";
    const std::string content =
        content_codec::encodeMapped(wire::ItemBodyDto::Login{"alice@example.com", "pw", {}, std::nullopt, ""}, {})
            .str();
    const ItemHeader h = db->create(m, content, 1000);
    tamper("CREATE TABLE earlier AS SELECT bucket, body FROM manifest; "
           "CREATE TABLE earlier_top AS SELECT value FROM vault_meta WHERE key = 'manifest'");
    db->rewriteMeta([](const ItemHeader&, VaultDb::ContentOnDemand&, ItemMeta& meta) {
        meta.searchText = "mail alice@example.com carol@example.net";
        return true;
    });
    reopen();
    EXPECT_EQ(db->get(h.id).content.str(), content);
    tamper("DELETE FROM manifest; INSERT INTO manifest SELECT bucket, body FROM earlier; "
           "UPDATE vault_meta SET value = (SELECT value FROM earlier_top) WHERE key = 'manifest'");
    reopen();
    // the record alone opens
    EXPECT_EQ(db->listHeaders().at(0).meta.searchText, "mail carol@example.net alice@example.com");
    EXPECT_CORE_ERROR(db->get(h.id), Corrupted);
}

// After a large write the write-ahead log is cut back once it has been
// copied into the file, instead of keeping the size of that write while the
// vault stays open.
TEST_F(VaultDbTest, TheLogShrinksBackAfterALargeWrite)
{
    std::filesystem::path wal = path;
    wal += "-wal";
    const ItemHeader h = db->create(meta("scan"), "content", 2000);
    AttachmentInfo info{"att", "scan.pdf", "application/pdf", 6 << 20, 2000};
    db->putAttachment(h.id, AttachmentFull{info, SecretBytes(std::string(6 << 20, 's'))});
    ASSERT_GT(std::filesystem::file_size(wal), 6u << 20);
    // The next write starts the log over from its beginning.
    db->setLastUsed(h.id, 3000);
    EXPECT_LE(std::filesystem::file_size(wal), 1u << 20);
    EXPECT_EQ(db->readAttachment(h.id, "att").size(), std::size_t(6) << 20);
}

namespace {

struct FileShape {
    std::int64_t freePages = 0;
    double itemsUnused = 0; // of the items table's leaf pages
    std::int64_t compactedItems = -1;
};

FileShape fileShape(const std::filesystem::path& path)
{
    sql::Database raw(path, false);
    FileShape f;
    auto free = raw.prepare("PRAGMA freelist_count");
    free.step();
    f.freePages = free.int64(0);
    auto items = raw.prepare("SELECT sum(unused), sum(pgsize) FROM dbstat WHERE name = 'items' AND pagetype = 'leaf'");
    items.step();
    f.itemsUnused = double(items.int64(0)) / double(items.int64(1));
    auto noted = raw.prepare("SELECT value FROM vault_meta WHERE key = 'compacted_items'");
    if (noted.step())
        f.compactedItems = noted.int64(0);
    return f;
}

// Ids as random as the core's, from a fixed seed: how full the table's
// pages are depends on where the ids fall, and a test that compares fullness
// must not depend on the draw (one in a few hundred left the pages of two
// imports nearly full).
std::vector<ItemBundle> bundlesOf(std::size_t n, std::uint32_t seed)
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::mt19937 draw(seed);
    std::uniform_int_distribution<int> letter(0, int(sizeof alphabet) - 2);
    std::vector<ItemBundle> out(n);
    for (auto& b : out) {
        b.item.header.id.clear();
        for (int i = 0; i < 26; ++i)
            b.item.header.id += alphabet[letter(draw)];
        b.item.header.createdAt = b.item.header.updatedAt = 1000;
        b.item.header.meta = meta("imported");
        b.item.content = SecretBytes(std::string(200, 'c'));
    }
    return out;
}

} // namespace

// Rows keyed by random ids leave the table's pages part empty: a large
// import, and items grown by a quarter since the last time, compact the file
// (no free pages, full pages, the log emptied); smaller growth does not.
TEST_F(VaultDbTest, LargeImportsAndGrowthCompactTheFile)
{
    std::filesystem::path wal = path;
    wal += "-wal";
    // Two imports, so the second lands among the first's rows.
    db->importItems(bundlesOf(VaultDb::kCompactFrom / 2, 1), 2000);
    db->importItems(bundlesOf(VaultDb::kCompactFrom / 2 - 1, 2), 2000);
    const FileShape small = fileShape(path);
    EXPECT_EQ(small.compactedItems, -1);
    EXPECT_GT(small.itemsUnused, 0.05);

    db->importItems(bundlesOf(VaultDb::kCompactFrom, 3), 2000);
    FileShape f = fileShape(path);
    EXPECT_EQ(f.compactedItems, std::int64_t(2 * VaultDb::kCompactFrom - 1));
    EXPECT_EQ(f.freePages, 0);
    EXPECT_LT(f.itemsUnused, 0.04);
    EXPECT_LT(f.itemsUnused, small.itemsUnused / 2);
    EXPECT_LE(std::filesystem::file_size(wal), 1u << 20);

    // Growth by a quarter, one item at a time, counted across a reopen.
    const std::size_t quarter = (2 * VaultDb::kCompactFrom - 1) / 4;
    db->importItems(bundlesOf(quarter - 1, 4), 2000);
    reopen();
    EXPECT_EQ(fileShape(path).compactedItems, std::int64_t(2 * VaultDb::kCompactFrom - 1));
    db->create(meta("one more"), "content", 3000);
    f = fileShape(path);
    EXPECT_EQ(f.compactedItems, std::int64_t(2 * VaultDb::kCompactFrom - 1 + quarter));
    EXPECT_LT(f.itemsUnused, 0.04);
    EXPECT_EQ(db->listHeaders().size(), 2 * VaultDb::kCompactFrom - 1 + quarter);
}

namespace {

// A vault's manifest opened with its key: what only someone holding the key
// could seal again, to check that opening still refuses it.
struct OpenManifest {
    struct Entry {
        std::string id;
        ManifestEntry entry;
        std::string record;
    };
    std::uint64_t generation = 0;
    std::vector<std::pair<std::int64_t, std::vector<Entry>>> blocks; // key, entries, in the top record's order
};

OpenManifest openManifest(const std::filesystem::path& path, const SecureKey& key)
{
    sql::Database raw(path, false);
    auto t = raw.prepare("SELECT value FROM vault_meta WHERE key = 'manifest'");
    EXPECT_TRUE(t.step());
    const SecretBytes top = aead::open(key, t.blob(0), vaultdb::blockTopAd("v1"), "top");
    bin::Reader r(top.str(), "top");
    OpenManifest m;
    m.generation = static_cast<std::uint64_t>(r.i64());
    const std::uint64_t n = r.varint();
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto blockKey = static_cast<std::int64_t>(r.varint());
        r.view(32);
        auto s = raw.prepare("SELECT body FROM manifest WHERE bucket = ?");
        s.bind(1, blockKey);
        EXPECT_TRUE(s.step());
        const SecretBytes body = aead::open(key, s.blob(0), vaultdb::blockAd("v1", blockKey), "block");
        const ManifestBlock block = vaultdb::decodeBlock(body.str(), true, "block");
        std::vector<OpenManifest::Entry> entries;
        for (const auto& e : block.entries)
            entries.push_back({e.id, e.entry, std::string(block.record(e))});
        m.blocks.emplace_back(blockKey, std::move(entries));
    }
    return m;
}

// Seals every block and the top record again, listing `listed` (the blocks' own
// keys unless given).
void sealManifest(const std::filesystem::path& path, const SecureKey& key, const OpenManifest& m,
                  std::optional<std::vector<std::int64_t>> listed = std::nullopt)
{
    sql::Database raw(path, false);
    raw.exec("DELETE FROM manifest");
    std::map<std::int64_t, std::string> hashes;
    for (const auto& [blockKey, entries] : m.blocks) {
        std::vector<ManifestBlockPiece> pieces;
        for (const auto& e : entries)
            pieces.push_back({&e.id, &e.entry, e.record});
        const std::string sealed =
            aead::seal(key, vaultdb::encodeBlock(pieces).str(), vaultdb::blockAd("v1", blockKey));
        hashes[blockKey] = vaultdb::blockHash(sealed);
        auto put = raw.prepare("INSERT INTO manifest(bucket, body) VALUES(?, ?)");
        put.bind(1, blockKey).bindBlob(2, sealed).run();
    }
    if (!listed) {
        listed.emplace();
        for (const auto& b : m.blocks)
            listed->push_back(b.first);
    }
    bin::Writer top;
    top.i64(static_cast<std::int64_t>(m.generation));
    top.varint(listed->size());
    for (const std::int64_t k : *listed) {
        top.varint(static_cast<std::uint64_t>(k));
        top.buffer().append(hashes.count(k) ? hashes[k] : std::string(32, 'h'));
    }
    auto put = raw.prepare("UPDATE vault_meta SET value = ? WHERE key = 'manifest'");
    put.bindBlob(1, aead::seal(key, top.buffer(), vaultdb::blockTopAd("v1"))).run();
}

class ManifestBlockTest : public VaultDbTest {
protected:
    void SetUp() override
    {
        VaultDbTest::SetUp();
        // Enough items, written one at a time, for blocks to split.
        for (int i = 0; i < 300; ++i)
            db->create(meta("item " + std::to_string(i)), "content " + std::to_string(i), 1000 + i);
        db.reset();
    }

    void open()
    {
        db = std::make_unique<VaultDb>(path, "v1");
        db->setKey(aead::unwrapKey(kek, db->wrappedKey(), "ad"));
        db->checkIntegrity();
    }
};

} // namespace

// The items' records live in blocks of the manifest; every block is read on
// open, each holds a run of ids in order, and an edit of any of them, even
// sealed under the vault's own key, is refused as damage: the vault does not
// open, or, for an entry that went missing, its item does not read.
TEST_F(ManifestBlockTest, BlocksEditedOrPutBackAreRefused)
{
    {
        const OpenManifest m = openManifest(path, vaultKey);
        ASSERT_GE(m.blocks.size(), 3u);
        std::size_t total = 0;
        for (const auto& [k, entries] : m.blocks) {
            EXPECT_LE(entries.size(), VaultDb::kBlockMaxItems);
            total += entries.size();
        }
        EXPECT_EQ(total, 300u);
    }
    using Edit = std::function<void(OpenManifest&, std::optional<std::vector<std::int64_t>>&)>;
    struct Case {
        const char* name;
        Edit edit;
        bool itemOnly; // the vault opens; the item the edit left out is refused
    };
    const Case cases[] = {
        {"entry duplicated in its block",
         [](OpenManifest& m, auto&) {
             auto& e = m.blocks[0].second;
             e.insert(e.begin() + 1, e[1]);
         },
         false},
        {"entry duplicated in the next block",
         [](OpenManifest& m, auto&) {
             m.blocks[1].second.insert(m.blocks[1].second.begin(), m.blocks[0].second.back());
         },
         false},
        {"entry moved to another block",
         [](OpenManifest& m, auto&) {
             m.blocks[2].second.push_back(m.blocks[0].second.back());
             m.blocks[0].second.pop_back();
         },
         false},
        {"blocks listed in another order", [](OpenManifest& m, auto&) { std::swap(m.blocks[0], m.blocks[1]); },
         false},
        {"blocks' contents swapped between keys",
         [](OpenManifest& m, auto&) { std::swap(m.blocks[0].second, m.blocks[1].second); }, false},
        {"block with no entries", [](OpenManifest& m, auto&) { m.blocks[1].second.clear(); }, false},
        {"a block more than there are",
         [](OpenManifest& m, auto& listed) {
             listed.emplace();
             for (const auto& b : m.blocks)
                 listed->push_back(b.first);
             listed->push_back(999);
         },
         false},
        {"a block fewer than there are",
         [](OpenManifest& m, auto& listed) {
             listed.emplace();
             for (std::size_t i = 0; i + 1 < m.blocks.size(); ++i)
                 listed->push_back(m.blocks[i].first);
         },
         false},
        {"block key listed twice",
         [](OpenManifest& m, auto& listed) {
             listed.emplace();
             for (const auto& b : m.blocks)
                 listed->push_back(b.first);
             listed->back() = listed->front();
         },
         false},
        {"entry missing", [](OpenManifest& m, auto&) { m.blocks[1].second.erase(m.blocks[1].second.begin() + 3); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path saved = dir.path() / "saved.db";
        std::filesystem::copy_file(path, saved, std::filesystem::copy_options::overwrite_existing);
        OpenManifest m = openManifest(path, vaultKey);
        const std::string left = m.blocks[1].second[3].id;
        std::optional<std::vector<std::int64_t>> listed;
        c.edit(m, listed);
        sealManifest(path, vaultKey, m, listed);
        if (c.itemOnly) {
            open();
            EXPECT_CORE_ERROR(db->get(left), Corrupted);
            // The list goes on with the other items and names the one left out.
            EXPECT_EQ(db->listHeaders().size(), 299u);
            EXPECT_TRUE(db->damagedItems().count(left));
            db.reset();
        } else {
            db = std::make_unique<VaultDb>(path, "v1");
            db->setKey(aead::unwrapKey(kek, db->wrappedKey(), "ad"));
            EXPECT_CORE_ERROR(db->checkIntegrity(), Corrupted);
            db.reset();
        }
        std::filesystem::copy_file(saved, path, std::filesystem::copy_options::overwrite_existing);
    }
    open();
    EXPECT_EQ(db->listHeaders().size(), 300u);
}

// Edits without the key: a block cut short at any length, one put back from
// an older copy, or the blocks' bodies swapped, fail the vault on open.
TEST_F(ManifestBlockTest, BlocksCutShortOrRolledBackFailTheVault)
{
    std::string body;
    {
        sql::Database raw(path, false);
        auto s = raw.prepare("SELECT body FROM manifest ORDER BY bucket LIMIT 1");
        ASSERT_TRUE(s.step());
        body = std::string(s.blob(0));
    }
    const auto refused = [&](const std::string& statement) {
        const std::filesystem::path saved = dir.path() / "saved.db";
        std::filesystem::copy_file(path, saved, std::filesystem::copy_options::overwrite_existing);
        tamper(statement.c_str());
        db = std::make_unique<VaultDb>(path, "v1");
        db->setKey(aead::unwrapKey(kek, db->wrappedKey(), "ad"));
        EXPECT_CORE_ERROR(db->checkIntegrity(), Corrupted);
        db.reset();
        std::filesystem::copy_file(saved, path, std::filesystem::copy_options::overwrite_existing);
    };
    for (std::size_t n = 0; n < body.size(); n += 97)
        refused("UPDATE manifest SET body = substr(body, 1, " + std::to_string(n)
                + ") WHERE bucket = (SELECT min(bucket) FROM manifest)");
    refused("UPDATE manifest SET bucket = -bucket - 1; UPDATE manifest SET bucket = CASE bucket WHEN -1 THEN 1 WHEN "
            "-2 THEN 0 ELSE -bucket - 1 END");
    // An older copy of one block: every byte genuine, only the top record knows.
    tamper("CREATE TABLE earlier AS SELECT bucket, body FROM manifest");
    open();
    const ItemHeader first = db->listHeaders().front();
    db->setLastUsed(first.id, 5000);
    db.reset();
    refused("UPDATE manifest SET body = (SELECT body FROM earlier WHERE earlier.bucket = manifest.bucket)");
}

// A block's body as sealed, cut short at every length or with any byte
// changed, is refused as damage without reading past its end.
TEST_F(ManifestBlockTest, ABlockBodyCutOrChangedIsDamage)
{
    const OpenManifest m = openManifest(path, vaultKey);
    std::vector<ManifestBlockPiece> pieces;
    for (const auto& e : m.blocks[0].second)
        pieces.push_back({&e.id, &e.entry, e.record});
    const std::string body = vaultdb::encodeBlock(pieces).str();
    const ManifestBlock whole = vaultdb::decodeBlock(body, true, "block");
    ASSERT_EQ(whole.entries.size(), pieces.size());
    EXPECT_EQ(whole.record(whole.entries[0]), m.blocks[0].second[0].record);
    for (std::size_t n = 0; n < body.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_CORE_ERROR(vaultdb::decodeBlock(std::string(body.substr(0, n)), true, "block"), Corrupted);
    }
    std::string longer = body + "x";
    EXPECT_CORE_ERROR(vaultdb::decodeBlock(longer, true, "block"), Corrupted);
    for (std::size_t i = 0; i < 2; ++i) { // the lengths in front
        std::string changed = body;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        SCOPED_TRACE(i);
        EXPECT_CORE_ERROR(vaultdb::decodeBlock(changed, true, "block"), Corrupted);
    }
}

// One item's entry is found in its block's body without the others: every id
// gives back its own entry and record, an id the block does not hold (before,
// between or after its ids) none, and a body cut short at any length gives
// either the same answer (the record wanted lies before the cut) or damage,
// never another record and never a read past its end.
TEST_F(ManifestBlockTest, OneEntryIsFoundInABlockWithoutTheOthers)
{
    const OpenManifest m = openManifest(path, vaultKey);
    const auto& entries = m.blocks[0].second;
    ASSERT_GE(entries.size(), 3u);
    std::vector<ManifestBlockPiece> pieces;
    for (const auto& e : entries)
        pieces.push_back({&e.id, &e.entry, e.record});
    const std::string body = vaultdb::encodeBlock(pieces).str();
    const auto sameAs = [](const std::optional<vaultdb::FoundBlockEntry>& found, const OpenManifest::Entry& e) {
        return found && found->entry == e.entry && serializeMeta(found->meta) == serializeMeta(parseMeta(e.record));
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.id);
        EXPECT_TRUE(sameAs(vaultdb::findInBlock(body, e.id, "block"), e));
    }
    for (const std::string& absent : {std::string(" "), entries[0].id + "0", entries.back().id + "0"}) {
        SCOPED_TRACE(absent);
        EXPECT_FALSE(vaultdb::findInBlock(body, absent, "block"));
    }
    for (const auto* wanted : {&entries.front(), &entries[entries.size() / 2], &entries.back()}) {
        for (std::size_t n = 0; n < body.size(); ++n) {
            SCOPED_TRACE(n);
            try {
                EXPECT_TRUE(sameAs(vaultdb::findInBlock(std::string(body.substr(0, n)), wanted->id, "block"), *wanted));
            } catch (const CoreError& e) {
                EXPECT_EQ(e.kind(), CoreError::Kind::Corrupted);
            }
        }
    }
}

// A vault of enough blocks is opened on several threads: it finds exactly the
// rows one block after another would (rolled back, not listed, missing, with
// their reasons), and of several damaged blocks it names the first in the
// top record's order, whichever thread came to it last.
TEST_F(VaultDbTest, OpeningOnSeveralThreadsFindsWhatOneBlockAfterAnotherWould)
{
    db->importItems(bundlesOf(4 * VaultDb::kBlocksPerOpenThread * VaultDb::kBlockItems + 5, 5), 2000);
    db.reset();
    const OpenManifest m = openManifest(path, vaultKey);
    ASSERT_GE(m.blocks.size(), 4 * VaultDb::kBlocksPerOpenThread);
    std::size_t total = 0;
    for (const auto& b : m.blocks)
        total += b.second.size();
    const auto id = [&](std::size_t block, std::size_t entry) {
        const auto& entries = m.blocks[block].second;
        return entries[std::min(entry, entries.size() - 1)].id;
    };
    const std::size_t last = m.blocks.size() - 1;
    const auto key = [&](std::size_t block) { return std::to_string(m.blocks[block].first); };
    const auto quoted = [](const std::string& s) { return "'" + s + "'"; };
    const auto rolledBack = [&](const std::string& item) {
        return "UPDATE items SET version = version + 1 WHERE id = " + quoted(item) + ";";
    };
    const auto removed = [&](const std::string& item) { return "DELETE FROM items WHERE id = " + quoted(item) + ";"; };
    const auto added = [&](const std::string& item) {
        return "INSERT INTO items SELECT " + quoted(item) + ", version, created_at, updated_at, last_used_at, "
               "archived_at, deleted_at, meta, content FROM items WHERE id = " + quoted(id(0, 0)) + ";";
    };
    const auto notListed = [](const std::string& item) { return wire::reason<R::itemNotListed>(item, "v1"); };
    const auto rolled = [](const std::string& item) { return wire::reason<R::itemRolledBack>(item, "v1"); };
    const auto missing = [](const std::string& item) { return wire::reason<R::itemMissingFromVault>(item, "v1"); };
    const std::string between = id(20, 10) + "0";
    struct Case {
        const char* name;
        std::string damage;
        std::map<std::string, wire::Reason> damaged; // the vault opens
        std::optional<R> refused;                    // it does not, for this reason
    };
    const Case cases[] = {
        {"rows rolled back in the first, a middle and the last block",
         rolledBack(id(0, 0)) + rolledBack(id(33, 7)) + rolledBack(id(last, 99)),
         {{id(0, 0), rolled(id(0, 0))}, {id(33, 7), rolled(id(33, 7))}, {id(last, 99), rolled(id(last, 99))}},
         std::nullopt},
        {"rows removed across the blocks",
         removed(id(0, 0)) + removed(id(1, 0)) + removed(id(40, 63)) + removed(id(last, 99)),
         {{id(0, 0), missing(id(0, 0))},
          {id(1, 0), missing(id(1, 0))},
          {id(40, 63), missing(id(40, 63))},
          {id(last, 99), missing(id(last, 99))}},
         std::nullopt},
        {"rows no block lists, before, between and after every id",
         added(" ") + added(between) + added("~"),
         {{" ", notListed(" ")}, {between, notListed(between)}, {"~", notListed("~")}},
         std::nullopt},
        {"all of these at once",
         rolledBack(id(2, 3)) + removed(id(50, 5)) + added(between),
         {{id(2, 3), rolled(id(2, 3))}, {id(50, 5), missing(id(50, 5))}, {between, notListed(between)}},
         std::nullopt},
        {"an early block gone and a late one changed",
         "DELETE FROM manifest WHERE bucket = " + key(3) + "; UPDATE manifest SET body = body || x'00' WHERE bucket = "
             + key(last) + ";",
         {},
         R::recordIncomplete},
        {"an early block changed and a late one gone",
         "UPDATE manifest SET body = body || x'00' WHERE bucket = " + key(3) + "; DELETE FROM manifest WHERE bucket = "
             + key(last) + ";",
         {},
         R::recordMismatch},
        {"the last block changed", "UPDATE manifest SET body = body || x'00' WHERE bucket = " + key(last) + ";", {},
         R::recordMismatch},
    };
    const std::filesystem::path saved = dir.path() / "saved.db";
    std::filesystem::copy_file(path, saved, std::filesystem::copy_options::overwrite_existing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tamper(c.damage.c_str());
        db = std::make_unique<VaultDb>(path, "v1");
        db->setKey(aead::unwrapKey(kek, db->wrappedKey(), "ad"));
        if (c.refused) {
            try {
                db->checkIntegrity();
                ADD_FAILURE() << "the vault opened";
            } catch (const CoreError& e) {
                EXPECT_EQ(e.kind(), CoreError::Kind::Corrupted);
                EXPECT_EQ(e.reason().id, *c.refused) << e.what();
            }
        } else {
            db->checkIntegrity();
            EXPECT_EQ(db->damagedItems(), c.damaged);
            std::size_t listed = total;
            for (const auto& [item, why] : c.damaged)
                listed -= why.id == R::itemNotListed ? 0 : 1;
            EXPECT_EQ(db->listHeaders().size(), listed);
        }
        db.reset();
        std::filesystem::copy_file(saved, path, std::filesystem::copy_options::overwrite_existing);
    }
}

// A verdict pass hands each item the verdict kept for its version, opens the
// contents only of items without one, and stores what it was given for the
// version it was derived from.
TEST_F(VaultDbTest, KeptVerdictsSpareTheContentOfUnchangedItems)
{
    const ItemHeader a = db->create(meta("a"), "body a", 1);
    const ItemHeader b = db->create(meta("b"), "body b", 2);
    const ItemHeader c = db->create(meta("c"), "body c", 3);
    struct Seen {
        std::optional<std::string> kept;
        std::optional<std::string> content; // set: opened
    };
    // Each item's verdict is its content and version, so a stale one shows.
    const auto pass = [&] {
        std::map<std::string, Seen> seen;
        db->forEachItemVerdict([&](const ItemHeader& h, const std::optional<SecretBytes>& kept,
                                   VaultDb::ContentOnDemand& content) -> std::optional<SecretBytes> {
            Seen& s = seen[h.id];
            if (kept) {
                s.kept = kept->str();
                return std::nullopt;
            }
            s.content = content.get().str();
            return SecretBytes(*s.content + "@" + std::to_string(h.version));
        });
        return seen;
    };
    auto first = pass();
    ASSERT_EQ(first.size(), 3u);
    for (const auto& [id, s] : first)
        EXPECT_TRUE(s.content && !s.kept) << id;

    auto second = pass();
    for (const auto& [id, s] : second)
        EXPECT_FALSE(s.content) << "opened again: " << id;
    EXPECT_EQ(second[a.id].kept, "body a@1");
    EXPECT_EQ(second[c.id].kept, "body c@1");

    // A change, a removal, a state change that keeps the version.
    db->mutate(b.id, std::nullopt, 4, std::nullopt, [](ItemHeader&, SecretBytes& content) {
        content.str() = "body b2";
        return true;
    });
    db->erase(c.id);
    db->setLastUsed(a.id, 5);
    auto third = pass();
    EXPECT_EQ(third.size(), 2u);
    EXPECT_EQ(third[a.id].kept, "body a@1") << "a use keeps the verdict";
    EXPECT_FALSE(third[b.id].kept);
    EXPECT_EQ(third[b.id].content, "body b2");
    EXPECT_EQ(pass()[b.id].kept, "body b2@2");

    // A reader that no longer takes a kept verdict (made under a key it has
    // left) still reads the content and replaces it.
    std::map<std::string, std::string> rejudged;
    db->forEachItemVerdict([&](const ItemHeader& h, const std::optional<SecretBytes>& was,
                               VaultDb::ContentOnDemand& content) -> std::optional<SecretBytes> {
        EXPECT_TRUE(was.has_value()) << h.id;
        rejudged[h.id] = content.get().str();
        return SecretBytes(content.get().str() + "@" + std::to_string(h.version));
    });
    EXPECT_EQ(rejudged, (std::map<std::string, std::string>{{a.id, "body a"}, {b.id, "body b2"}}));
    EXPECT_TRUE(db->damagedItems().empty());

    sql::Database raw(path, false);
    auto rows = raw.prepare("SELECT item_id FROM verdicts ORDER BY item_id");
    std::set<std::string> kept;
    while (rows.step())
        kept.insert(rows.text(0));
    EXPECT_EQ(kept, (std::set<std::string>{a.id, b.id})) << "the erased item's verdict went with it";

    // A verdict moved to another item, or sealed under another key, is not
    // taken: it is derived again, and the item is not called damaged.
    tamper(("UPDATE verdicts SET body = (SELECT body FROM verdicts WHERE item_id = '" + b.id + "') WHERE item_id = '"
            + a.id + "'")
               .c_str());
    auto fourth = pass();
    EXPECT_FALSE(fourth[a.id].kept);
    EXPECT_EQ(fourth[a.id].content, "body a");
    EXPECT_TRUE(db->damagedItems().empty());
    db->wipeKey();
    EXPECT_CORE_ERROR(pass(), NotUnlocked);
}

// A verdict derived from a version the item has left meanwhile is not kept.
TEST_F(VaultDbTest, AVerdictOfAVersionChangedDuringThePassIsNotKept)
{
    db->create(meta("a"), "body a", 1);
    db->forEachItemVerdict([&](const ItemHeader& h, const std::optional<SecretBytes>&,
                               VaultDb::ContentOnDemand&) -> std::optional<SecretBytes> {
        // Written between the slice's read and the verdict's store, as
        // another thread's write may be.
        db->mutate(h.id, std::nullopt, 2, std::nullopt, [](ItemHeader&, SecretBytes& content) {
            content.str() = "body a2";
            return true;
        });
        return SecretBytes(std::string("verdict of version 1"));
    });
    sql::Database raw(path, false);
    auto rows = raw.prepare("SELECT count(*) FROM verdicts");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.int64(0), 0);
}
