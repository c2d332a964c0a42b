// Vault files of an older format brought to the current one on the first
// unlock that opens them, in one transaction. Format 1: every blob is opened
// under the associated data format 1 used and sealed again under format 2's
// (state bound in, history roles of its own), and the manifest is built from
// the rows. Format 2: its manifest is read and checked in its own layout and
// written again compactly; rows stay as they are. Format 3: the items move
// to a table keyed by their id alone, and every item, saved version and
// conflicting copy is sealed again (same associated data, new nonces) with
// its record written compactly and its content packed (content_codec.h); the
// file is then compacted, since the old table's pages would otherwise stay in
// it unused. Format 4: the same, its packed content read back and packed
// again against each record's search text. Format 5: each item's record
// leaves its row for the manifest's blocks (vault_db_manifest.cpp); content,
// saved versions and conflicting copies stay as they are. From every format
// the blocks are written from the records read and the entries of the
// manifest checked on the way.
#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/vault_db_internal.h"
#include "vault_core/storage/vault_meta.h"

namespace pelmora::core {

namespace {

std::string itemAdV1(const std::string& vault, const std::string& item, std::int64_t version, const char* role)
{
    return aead::withNul({"pelmora/item/v1", vault, item, std::to_string(version), role});
}

std::string attachmentAdV1(const std::string& vault, const std::string& item, const std::string& att,
                           const char* role)
{
    return aead::withNul({"pelmora/attachment/v1", vault, item, att, role});
}

template<class F>
void eachKey(sql::Database& db, const char* query, F fn)
{
    std::vector<std::pair<std::string, std::int64_t>> keys;
    {
        auto s = db.prepare(query);
        while (s.step())
            keys.emplace_back(s.text(0), s.int64(1));
    }
    for (const auto& [id, n] : keys)
        fn(id, n);
}

} // namespace

void VaultDb::migrateLocked()
{
    sql::Transaction tx(db_);
    std::uint64_t generation = 0;
    const int from = format_;
    // Copied whatever the old table's layout: one pass either way.
    db_.exec((std::string("CREATE TABLE items_by_id") + vaultdb::kItemsTable
              + "; INSERT INTO items_by_id SELECT id, version, created_at, updated_at, last_used_at, archived_at, "
                "deleted_at, meta, content FROM items ORDER BY id; DROP TABLE items; "
                "ALTER TABLE items_by_id RENAME TO items")
                 .c_str());
    if (format_ < 2) {
        migrateFormat1Locked();
    } else {
        // A damaged or replaced manifest fails here, before anything is rewritten.
        loadBucketsLocked();
        generation = generation_;
    }
    format_ = kFormat; // rows and blocks are written in the current layout
    try {
        std::unordered_map<std::string, SecretBytes> records;
        repackLocked(from, records);
        writeAllBlocksLocked(records, generation);
        VaultMeta(db_).putNumber(metakey::format, kFormat);
        tx.commit();
    } catch (...) {
        format_ = from;
        throw;
    }
    compactLocked();
}

void VaultDb::repackLocked(int from, std::unordered_map<std::string, SecretBytes>& records)
{
    // Read as the old format stored them: records in either form, content as
    // given (format 3) or packed on its own (format 4).
    const ItemMeta none;
    const auto openOld = [&](std::string_view blob, const std::string& ad, const std::string& what,
                             const std::string& id) { return openContentIn(from, blob, none, ad, what, id); };
    {
        auto s = db_.prepare(vaultdb::kVaultDbItemById.c_str());
        auto blank = db_.prepare("UPDATE items SET meta = x'' WHERE id = ?");
        eachKey(db_, "SELECT id, version FROM items", [&](const std::string& id, std::int64_t) {
            s.reset();
            s.bind(1, std::string_view(id));
            s.step();
            // A row that does not open stays as it was, its older record in
            // its row marking it damaged: it costs its own item only.
            try {
                ItemHeader h = readClearColumns(s);
                // A row the manifest does not list stays as it was: it is refused when read.
                if (!manifest_.contains(id))
                    return;
                h.meta =
                    vaultdb::unpackMeta(aead::open(key_, s.blob(7), vaultdb::metaAd(vaultId_, h), "item", id).str());
                if (from == 5) { // content as it was: same associated data, same search text
                    s.reset();
                    blank.reset();
                    blank.bind(1, std::string_view(id)).run();
                } else {
                    SecretBytes content = openOld(s.blob(8), vaultdb::contentAd(vaultId_, id, h.version), "item", id);
                    s.reset();
                    updateItemRow(h, content.str());
                }
                records.emplace(id, vaultdb::compactMeta(h.meta));
            } catch (const CoreError& e) {
                if (e.kind() != CoreError::Kind::Corrupted)
                    throw;
                s.reset();
            }
        });
    }
    if (from == 5) // saved versions and conflicting copies keep their format-5 records
        return;
    {
        auto s = db_.prepare("SELECT saved_at, created_at, reason, meta, content FROM history WHERE item_id = ? AND "
                             "version = ?");
        eachKey(db_, "SELECT item_id, version FROM history", [&](const std::string& id, std::int64_t version) {
            s.reset();
            s.bind(1, std::string_view(id)).bind(2, version);
            s.step();
            const HistoryInfo info{static_cast<std::uint32_t>(version), s.int64(0), s.text(2)};
            const std::int64_t created = s.int64(1);
            const std::string what = "saved version " + std::to_string(version) + " of item";
            try {
                const ItemMeta meta = vaultdb::unpackMeta(
                    aead::open(key_, s.blob(3), vaultdb::historyMetaAd(vaultId_, id, info, created), what, id).str());
                SecretBytes content =
                    openOld(s.blob(4), vaultdb::historyContentAd(vaultId_, id, info.version), what, id);
                s.reset();
                insertHistoryRow(id, info, created, meta, content.str());
            } catch (const CoreError& e) {
                if (e.kind() != CoreError::Kind::Corrupted)
                    throw;
                s.reset();
                setAsideLocked("history", id, version);
            }
        });
    }
    auto s = db_.prepare("SELECT found_at, meta, content FROM conflicts WHERE item_id = ? AND version = ?");
    eachKey(db_, "SELECT item_id, version FROM conflicts", [&](const std::string& id, std::int64_t version) {
        s.reset();
        s.bind(1, std::string_view(id)).bind(2, version);
        s.step();
        const auto v = static_cast<std::uint32_t>(version);
        const std::int64_t found = s.int64(0);
        const std::string what = "conflicting copy of item";
        try {
            const ItemMeta meta = vaultdb::unpackMeta(
                aead::open(key_, s.blob(1), vaultdb::conflictMetaAd(vaultId_, id, v, found), what, id).str());
            SecretBytes content = openOld(s.blob(2), vaultdb::conflictContentAd(vaultId_, id, v), what, id);
            s.reset();
            insertConflictRow(id, v, found, meta, content.str(), true);
        } catch (const CoreError& e) {
            if (e.kind() != CoreError::Kind::Corrupted)
                throw;
            s.reset();
            setAsideLocked("conflicts", id, version);
        }
    });
}

void VaultDb::setAsideLocked(const char* table, const std::string& itemId, std::int64_t version)
{
    // Kept as they were in a table of their own (set_aside_history,
    // set_aside_conflicts), beside the item, which stays readable without them.
    const std::string aside = std::string("set_aside_") + table;
    db_.exec(("CREATE TABLE IF NOT EXISTS " + aside + " AS SELECT * FROM " + table + " WHERE 0").c_str());
    auto copy = db_.prepare(("INSERT INTO " + aside + " SELECT * FROM " + table + " WHERE item_id = ? AND version = ?")
                                .c_str());
    copy.bind(1, std::string_view(itemId)).bind(2, version).run();
    auto drop = db_.prepare((std::string("DELETE FROM ") + table + " WHERE item_id = ? AND version = ?").c_str());
    drop.bind(1, std::string_view(itemId)).bind(2, version).run();
}

void VaultDb::migrateFormat1Locked()
{
    manifest_.clear();

    eachKey(db_, "SELECT id, version FROM items", [&](const std::string& id, std::int64_t) {
        auto s = db_.prepare("SELECT id, version, created_at, updated_at, last_used_at, archived_at, deleted_at, "
                             "meta, content FROM items WHERE id = ?");
        s.bind(1, std::string_view(id));
        s.step();
        ItemHeader h;
        h.id = id;
        const std::int64_t version = s.int64(1);
        if (version < 1 || version > UINT32_MAX)
            throw CoreError::corrupted<R::itemVersionDamaged>(id);
        h.version = static_cast<std::uint32_t>(version);
        h.createdAt = s.int64(2);
        h.updatedAt = s.int64(3);
        h.lastUsedAt = s.optInt64(4);
        h.archivedAt = s.optInt64(5);
        h.deletedAt = s.optInt64(6);
        SecretBytes meta = aead::open(key_, s.blob(7), itemAdV1(vaultId_, id, version, "meta"), "item", id);
        h.meta = parseMeta(meta.str());
        SecretBytes content = aead::open(key_, s.blob(8), itemAdV1(vaultId_, id, version, "content"), "item", id);
        s.reset();
        updateItemRow(h, content.str());
        manifest_.set(id, vaultdb::entryOf(h));
    });

    eachKey(db_, "SELECT item_id, version FROM history", [&](const std::string& id, std::int64_t version) {
        auto s = db_.prepare("SELECT saved_at, created_at, reason, meta, content FROM history WHERE item_id = ? AND "
                             "version = ?");
        s.bind(1, std::string_view(id)).bind(2, version);
        s.step();
        const HistoryInfo info{static_cast<std::uint32_t>(version), s.int64(0), s.text(2)};
        const std::int64_t created = s.int64(1);
        // Format 1 sealed saved versions under the live roles.
        SecretBytes meta = aead::open(key_, s.blob(3), itemAdV1(vaultId_, id, version, "meta"), "item", id);
        SecretBytes content = aead::open(key_, s.blob(4), itemAdV1(vaultId_, id, version, "content"), "item", id);
        s.reset();
        insertHistoryRow(id, info, created, parseMeta(meta.str()), content.str());
    });

    eachKey(db_, "SELECT item_id, version FROM conflicts", [&](const std::string& id, std::int64_t version) {
        auto s = db_.prepare("SELECT found_at, meta, content FROM conflicts WHERE item_id = ? AND version = ?");
        s.bind(1, std::string_view(id)).bind(2, version);
        s.step();
        const std::int64_t found = s.int64(0);
        SecretBytes meta = aead::open(key_, s.blob(1), itemAdV1(vaultId_, id, version, "conflict-meta"), "item", id);
        SecretBytes content =
            aead::open(key_, s.blob(2), itemAdV1(vaultId_, id, version, "conflict-content"), "item", id);
        s.reset();
        const auto v = static_cast<std::uint32_t>(version);
        auto u = db_.prepare("UPDATE conflicts SET meta = ?, content = ? WHERE item_id = ? AND version = ?");
        u.bindBlob(1, sealMetaRecord(parseMeta(meta.str()), vaultdb::conflictMetaAd(vaultId_, id, v, found)))
            .bindBlob(2, aead::seal(key_, content.str(),
                                    aead::withNul({"pelmora/item/v2", vaultId_, id, std::to_string(v),
                                                   "conflict-content"})))
            .bind(3, std::string_view(id))
            .bind(4, version)
            .run();
    });

    eachKey(db_, "SELECT id, rowid FROM attachments", [&](const std::string& attId, std::int64_t) {
        auto s = db_.prepare("SELECT item_id, created_at, meta, data FROM attachments WHERE id = ?");
        s.bind(1, std::string_view(attId));
        s.step();
        const std::string item = s.text(0);
        AttachmentInfo a;
        a.id = attId;
        a.createdAt = s.int64(1);
        SecretBytes meta = aead::open(key_, s.blob(2), attachmentAdV1(vaultId_, item, attId, "meta"), "attachment",
                                      attId);
        SecretBytes data = aead::open(key_, s.blob(3), attachmentAdV1(vaultId_, item, attId, "data"), "attachment",
                                      attId);
        s.reset();
        bin::Reader r(meta.str(), "attachment record");
        a.fileName = r.str();
        a.mimeType = r.str();
        a.size = r.i64();
        auto del = db_.prepare("DELETE FROM attachments WHERE id = ?");
        del.bind(1, std::string_view(attId)).run();
        insertAttachmentRow(item, a, data.str());
    });

}

} // namespace pelmora::core
