// What the vault database's source files share: the item columns, the
// associated data that binds every sealed blob to its place, the packed item
// record and a write's manifest change.
#pragma once

#include "vault_core/crypto/aead.h"
#include "vault_core/storage/vault_db.h"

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
inline const std::string kVaultDbItemById =
    std::string("SELECT ") + kItemColumns + ", content FROM items WHERE id = ?";
inline const std::string kVaultDbAttachmentsOfItem =
    "SELECT id, created_at, meta FROM attachments WHERE item_id = ? ORDER BY created_at, rowid";

inline std::string num(std::int64_t v) { return std::to_string(v); }
inline std::string num(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); }

// Live rows: the meta blob carries the row's clear state, so no column can
// be edited on its own; the content blob is bound to the same version.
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

inline ManifestEntry entryOf(const ItemHeader& h)
{
    return {h.version, h.createdAt, h.updatedAt, h.lastUsedAt, h.archivedAt, h.deletedAt};
}

// Item records as stored: written compactly, and deflated where that saves
// bytes (vault_db_records.cpp).
SecretBytes compactMeta(const ItemMeta& m);
SecretBytes packMeta(const ItemMeta& m);
ItemMeta unpackMeta(std::string_view stored);

} // namespace vaultdb

// A write's changes to the manifest: applied to the copy in memory as they
// are made, written with the write's transaction, undone in memory when the
// write fails.
class VaultDb::ManifestChange {
public:
    explicit ManifestChange(VaultDb& db) : db_(db), generation_(db.generation_), hashes_(db.bucketHashes_) {}
    ~ManifestChange()
    {
        if (done_)
            return;
        for (auto& [id, entry] : before_) {
            if (entry)
                db_.manifest_[id] = *entry;
            else
                db_.manifest_.erase(id);
        }
        db_.generation_ = generation_;
        db_.bucketHashes_ = hashes_;
    }
    ManifestChange(const ManifestChange&) = delete;
    ManifestChange& operator=(const ManifestChange&) = delete;

    void set(const ItemHeader& h)
    {
        remember(h.id);
        db_.manifest_[h.id] = vaultdb::entryOf(h);
    }
    void erase(const std::string& id)
    {
        remember(id);
        db_.manifest_.erase(id);
    }
    // Writes the manifest with the write's transaction, commits it, then
    // tells the commit hook.
    void commit(sql::Transaction& tx)
    {
        db_.writeManifestLocked(dirty_, generation_ + 1);
        tx.commit();
        done_ = true;
        db_.notifyCommit();
    }

private:
    void remember(const std::string& id)
    {
        dirty_.insert(bucketOf(id));
        if (before_.count(id))
            return;
        const auto it = db_.manifest_.find(id);
        before_[id] = it == db_.manifest_.end() ? std::nullopt : std::optional<ManifestEntry>(it->second);
    }

    VaultDb& db_;
    std::uint64_t generation_;
    std::array<std::string, kManifestBuckets> hashes_;
    std::map<std::string, std::optional<ManifestEntry>> before_;
    std::set<std::size_t> dirty_;
    bool done_ = false;
};

} // namespace pelmora::core
