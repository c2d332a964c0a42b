// What the vault database's source files share: the item columns, the
// associated data that binds every sealed blob to its place, the packed item
// record, the manifest's blocks and a write's manifest change.
#pragma once

#include "vault_core/crypto/aead.h"
#include "vault_core/storage/vault_db.h"

#include <zlib.h>

#include <algorithm>
#include <map>

namespace pelmora::core {

namespace vaultdb {

// The items table from format 4 on: keyed by the id alone, rows stored in the
// key's b-tree (rows of some 500 bytes are well under the twentieth of a
// 16 KiB page SQLite advises for this), so the id is not kept a second time
// in an index beside a rowid table.
inline constexpr const char* kItemsTable = "(id TEXT PRIMARY KEY, version INTEGER NOT NULL, "
                                           "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, "
                                           "last_used_at INTEGER, archived_at INTEGER, deleted_at INTEGER, "
                                           "meta BLOB NOT NULL, content BLOB NOT NULL) WITHOUT ROWID";

inline constexpr const char* kItemColumns =
    "id, version, created_at, updated_at, last_used_at, archived_at, deleted_at, meta";
// Only text ids are items: a row keyed by a blob (which sorts after every
// text, so a pass paging on the last id read would never get past it) is
// damage, read by no pass, list, count or export; damagedItems reports it.
inline constexpr const char* kTextIds = "typeof(id) = 'text'";
// What the check at open and the counts read of a row: its clear columns and
// whether it keeps a record of its own (none from format 6 on).
inline constexpr const char* kCheckedColumns =
    "id, version, created_at, updated_at, last_used_at, archived_at, deleted_at, length(meta)";

// Whether a row read with kCheckedColumns is the one the manifest lists, as
// the list would show it.
inline bool shownAsListed(sql::Statement& s, const ManifestEntry& listed)
{
    const std::int64_t version = s.int64(1);
    return version >= 1 && version <= UINT32_MAX && s.int64(7) == 0
        && listed == ManifestEntry{static_cast<std::uint32_t>(version), s.int64(2), s.int64(3), s.optInt64(4),
                                   s.optInt64(5), s.optInt64(6)};
}

inline void countRow(VaultCounts& c, const ManifestEntry& e)
{
    ++(e.deletedAt ? c.trashed : e.archivedAt ? c.archived : c.live);
}

// What damagedItems calls a row whose id is not text, and erase takes to
// delete it: "-" and its bytes in hex.
std::string strayRowKey(std::string_view idBytes);
inline const std::string kVaultDbItemById =
    std::string("SELECT ") + kItemColumns + ", content FROM items WHERE id = ?";
inline const std::string kVaultDbAttachmentsOfItem =
    "SELECT id, created_at, meta FROM attachments WHERE item_id = ? ORDER BY created_at, rowid";

inline std::string num(std::int64_t v) { return std::to_string(v); }
inline std::string num(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); }

// Live rows of formats 2 to 5 (read by the upgrade): the meta blob carries
// the row's clear state, so no column can be edited on its own. From format 6
// the record is in the manifest's block with that state beside it. The
// content blob is bound to the same version.
inline std::string metaAd(const std::string& vault, const ItemHeader& h)
{
    return aead::withNul({"pelmora/item/v2", vault, h.id, std::to_string(h.version), "meta", num(h.createdAt),
                          num(h.updatedAt), num(h.lastUsedAt), num(h.archivedAt), num(h.deletedAt)});
}

inline std::string contentAd(const std::string& vault, const std::string& item, std::uint32_t version)
{
    return aead::withNul({"pelmora/item/v2", vault, item, std::to_string(version), "content"});
}

// Saved versions have roles of their own: a history blob never opens as a live row.
inline std::string historyMetaAd(const std::string& vault, const std::string& item, const HistoryInfo& info,
                                 std::int64_t createdAt)
{
    return aead::withNul({"pelmora/item/v2", vault, item, std::to_string(info.version), "history-meta",
                          num(info.savedAt), num(createdAt), info.reason});
}

inline std::string historyContentAd(const std::string& vault, const std::string& item, std::uint32_t version)
{
    return aead::withNul({"pelmora/item/v2", vault, item, std::to_string(version), "history-content"});
}

inline std::string conflictMetaAd(const std::string& vault, const std::string& item, std::uint32_t version,
                                  std::int64_t foundAt)
{
    return aead::withNul({"pelmora/item/v2", vault, item, std::to_string(version), "conflict-meta", num(foundAt)});
}

inline std::string conflictContentAd(const std::string& vault, const std::string& item, std::uint32_t version)
{
    return aead::withNul({"pelmora/item/v2", vault, item, std::to_string(version), "conflict-content"});
}

inline std::string attachmentMetaAd(const std::string& vault, const std::string& item, const std::string& att,
                                    std::int64_t createdAt)
{
    return aead::withNul({"pelmora/attachment/v2", vault, item, att, "meta", num(createdAt)});
}

inline std::string attachmentDataAd(const std::string& vault, const std::string& item, const std::string& att)
{
    return aead::withNul({"pelmora/attachment/v2", vault, item, att, "data"});
}

// A health verdict: bound to the item's version like its content, under a
// role of its own.
inline std::string verdictAd(const std::string& vault, const std::string& item, std::uint32_t version)
{
    return aead::withNul({"pelmora/item/v2", vault, item, std::to_string(version), "verdict"});
}

// Which manifest blocks a pass over the items saw, kept under its marker.
inline std::string passMarkerAd(const std::string& vault, std::string_view marker)
{
    return aead::withNul({"pelmora/manifest/v2", vault, "pass", std::string(marker)});
}

inline ManifestEntry entryOf(const ItemHeader& h)
{
    return {h.version, h.createdAt, h.updatedAt, h.lastUsedAt, h.archivedAt, h.deletedAt};
}

// Item records as stored: written compactly, and deflated where that saves
// bytes (vault_db_records.cpp).
SecretBytes compactMeta(const ItemMeta& m);
// parseMeta, with or without the search text (checked all the same).
ItemMeta parseMetaWith(std::string_view bytes, bool searchText);
SecretBytes packMeta(const ItemMeta& m);
ItemMeta unpackMeta(std::string_view stored);
// Raw deflate of many records, and its inverse: the first `want` of the
// `size` bytes packed (all of them, or a leading part), in buffers wiped
// after use.
SecretBytes deflateRecords(std::string_view plain);
// A manifest block's body before sealing: its entries and their records,
// deflated (vault_db_manifest.cpp); and back, all of it or its entries alone,
// every entry checked and in id order.
SecretBytes encodeBlock(const std::vector<ManifestBlockPiece>& pieces);
ManifestBlock decodeBlock(std::string_view body, bool records, const std::string& what);
std::string blockHash(std::string_view sealed);

// Format 6's manifest: the top record, and each block under its key.
inline std::string blockTopAd(const std::string& vault)
{
    return aead::withNul({"pelmora/manifest/v2", vault, "top"});
}

// The same for a vault whose generation the account record keeps: the file
// says so itself, so dropping the record's counters cannot pass for an
// account that never kept any.
inline std::string countedTopAd(const std::string& vault)
{
    return aead::withNul({"pelmora/manifest/v2", vault, "top", "counted"});
}

inline std::string blockAd(const std::string& vault, std::int64_t key)
{
    return aead::withNul({"pelmora/manifest/v2", vault, "block", std::to_string(key)});
}
SecretBytes inflateRecords(std::string_view packed, std::size_t size, std::size_t want, const std::string& what);
// The same a piece at a time: a reader that needs one record of a block
// inflates only as far as that record (the buffer is wiped with it).
class PartInflater {
public:
    PartInflater(std::string_view packed, std::size_t size, const std::string& what);
    ~PartInflater();
    PartInflater(const PartInflater&) = delete;
    PartInflater& operator=(const PartInflater&) = delete;
    // The first n of the `size` bytes, inflating only what is still missing.
    std::string_view upto(std::size_t n);
    std::size_t size() const { return plain_.size(); }

private:
    z_stream z_{};
    SecretBytes plain_;
    std::size_t have_ = 0;
    const std::string& what_;
};
// One item's entry of a block's body and its record, found without building
// the other entries and inflated only as far as that record; none when the
// block does not hold the id.
struct FoundBlockEntry {
    ManifestEntry entry;
    ItemMeta meta;
};
std::optional<FoundBlockEntry> findInBlock(std::string_view body, std::string_view id, const std::string& what);

// Runs fn(0) to fn(n - 1) on the calling thread and, for every `per` of
// them past the first, one more thread (a few at most); fn must not throw.
// With fetch, the calling thread first runs fetch(0) to fetch(n - 1) in
// order, and fn(i) starts once fetch(i) has returned: the first are worked
// on while the rest are fetched. A fetch that throws ends the wait (fn then
// runs on what was fetched, and must tell the rest) and is thrown here.
void inParallel(std::size_t n, std::size_t per, const std::function<void(std::size_t)>& fn,
                const std::function<void(std::size_t)>& fetch = {});

} // namespace vaultdb

// A write's changes to the manifest: applied to the copy in memory as they
// are made, written with the write's transaction, undone in memory when the
// write fails.
class VaultDb::ManifestChange {
public:
    explicit ManifestChange(VaultDb& db) : db_(db), generation_(db.generation_) {}
    ~ManifestChange()
    {
        if (done_)
            return;
        db_.dropManifestViews();
        for (auto& [id, entry] : before_) {
            if (entry)
                db_.manifest_.set(id, *entry);
            else
                db_.manifest_.erase(id);
        }
        db_.generation_ = generation_;
        if (blocks_) {
            db_.blocks_ = std::move(*blocks_);
            db_.nextBlockKey_ = nextBlockKey_;
        }
    }
    ManifestChange(const ManifestChange&) = delete;
    ManifestChange& operator=(const ManifestChange&) = delete;

    void set(const ItemHeader& h)
    {
        remember(h.id);
        db_.dropManifestViews();
        db_.manifest_.set(h.id, vaultdb::entryOf(h));
        records_.insert_or_assign(h.id, vaultdb::compactMeta(h.meta));
    }
    void erase(const std::string& id)
    {
        remember(id);
        db_.dropManifestViews();
        db_.manifest_.erase(id);
        records_.insert_or_assign(id, std::nullopt);
    }
    // Writes the manifest with the write's transaction, commits it, then
    // tells the commit hook.
    void commit(sql::Transaction& tx)
    {
        blocks_ = db_.blocks_;
        nextBlockKey_ = db_.nextBlockKey_;
        db_.writeManifestLocked(records_, generation_ + 1);
        tx.commit();
        done_ = true;
        db_.notifyCommit();
    }

private:
    void remember(const std::string& id)
    {
        if (before_.count(id))
            return;
        const ManifestEntry* entry = db_.manifest_.find(id);
        before_[id] = entry ? std::optional<ManifestEntry>(*entry) : std::nullopt;
    }

    VaultDb& db_;
    std::uint64_t generation_;
    std::optional<std::vector<Block>> blocks_;
    std::int64_t nextBlockKey_ = 0;
    std::map<std::string, std::optional<ManifestEntry>> before_;
    std::map<std::string, std::optional<SecretBytes>> records_;
    bool done_ = false;
};

// Rows a pass found damaged, noted for damagedItems once it ends, however
// it ends: the pass reads under the vault's lock shared, beside other reads.
class VaultDb::DamageNote {
public:
    explicit DamageNote(VaultDb& db) : db_(db) {}
    ~DamageNote()
    {
        if (damaged.empty() && absent.empty())
            return;
        std::lock_guard lock(db_.mutex_);
        for (auto& [id, why] : damaged)
            db_.unreadable_.insert_or_assign(id, std::move(why));
        // Still listed without a row: a write meanwhile may have erased it.
        for (const std::string& id : absent) {
            if (db_.manifest_.contains(id) && !db_.hasRow(db_.db_, id))
                db_.missing_.insert(id);
        }
    }
    DamageNote(const DamageNote&) = delete;
    DamageNote& operator=(const DamageNote&) = delete;

    std::map<std::string, wire::Reason> damaged;
    // Items the manifest lists that the pass found no row for.
    std::vector<std::string> absent;

private:
    VaultDb& db_;
};

// Rows read in id order open each block once: the blocks hold ids in order too.
class VaultDb::BlockCursor {
public:
    explicit BlockCursor(VaultDb& db) : db_(db), connection_(db.db_) {}
    // Blocks read on a connection of the caller's own (under the vault's lock
    // shared); kept across a pass's slices, the block in hand is opened again
    // only once it changed.
    BlockCursor(VaultDb& db, sql::Database& connection) : db_(db), connection_(connection) {}
    // Whether find(id) is answered from the block in hand, reading nothing.
    bool holds(const std::string& id) const
    {
        const auto b = db_.blockOf(id);
        return b && index_ == *b && hash_ == db_.blocks_[*b].hash;
    }
    // The entry of `id` in the block that must hold it; none when it does not.
    const OpenedEntry* find(const std::string& id)
    {
        const auto b = db_.blockOf(id);
        if (!b)
            return nullptr;
        // A write between a pass's slices may have resealed or split it.
        if (index_ != *b || hash_ != db_.blocks_[*b].hash) {
            index_.reset();
            opened_ = db_.readBlockOn(connection_, db_.blocks_[*b]);
            index_ = *b;
            hash_ = db_.blocks_[*b].hash;
        }
        const auto& entries = opened_.entries;
        const auto it = std::lower_bound(entries.begin(), entries.end(), id,
                                         [](const OpenedEntry& e, const std::string& x) { return e.id < x; });
        return it != entries.end() && it->id == id ? &*it : nullptr;
    }
    std::string_view record(const OpenedEntry& e) const { return opened_.record(e); }

    // Rows read whose id the manifest lists and did not already miss: a pass
    // over every row that read fewer than it lists lost some (absentRows).
    std::size_t listedRead = 0;

private:
    VaultDb& db_;
    sql::Database& connection_;
    std::optional<std::size_t> index_;
    std::string hash_;
    OpenedBlock opened_;
};

} // namespace pelmora::core
