// Moving items between vaults: everything of an item taken out as a bundle,
// and bundles put in.
#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/storage/vault_db_internal.h"

#include <algorithm>

namespace pelmora::core {

// Copies whole items out of a vault as opened bundles and writes bundles into one, sealing their
// parts again under the receiving vault's key and ids. Export collects the item, its history,
// conflicts and attachments through the ordinary read methods and leaves the verdict unset. Every
// import runs insertBundle inside a single transaction with one ManifestChange, so a failure
// leaves none of it behind. Compaction follows only after the commit.
ItemBundle VaultDb::exportItem(const std::string& id)
{
    ItemBundle b;
    b.item = get(id);
    for (const auto& h : listHistory(id))
        b.history.emplace_back(h, getHistory(id, h.version));
    for (const auto v : listConflicts(id)) {
        ItemFull c = getConflict(id, v);
        // Taken before c is moved from. A conflict's updatedAt carries the time it was found,
        // which insertBundle hands back to insertConflictRow.
        const auto found = c.header.updatedAt;
        b.conflicts.emplace_back(found, std::move(c));
    }
    for (const auto& a : listAttachments(id))
        b.attachments.push_back({a, readAttachment(id, a.id)});
    return b;
}

void VaultDb::importItem(const ItemBundle& b)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    ManifestChange change(*this);
    insertBundle(b, change);
    change.commit(tx);
    compactIfGrownLocked();
}

void VaultDb::importItems(const std::vector<ItemBundle>& bundles, std::int64_t now,
                          const std::vector<ItemAdditions>& additions)
{
    std::lock_guard lock(mutex_);
    requireKey();
    {
        // This scope ends the transaction and the manifest change before compaction starts.
        sql::Transaction tx(db_);
        ManifestChange change(*this);
        // Bundles go in before additions, so an addition may name an item that arrives in the same
        // call.
        insertBundlesLocked(bundles, change);
        importAdditionsLocked(additions);
        if (!bundles.empty() || !additions.empty())
            touchUpdated(now);
        change.commit(tx);
    }
    compactAfterImportLocked(bundles.size());
}

// Pulls batches from next until it returns false, all in one transaction: an error in the last
// batch undoes the earlier ones too.
void VaultDb::importItemsInBatches(const ImportBatchFn& next, std::int64_t now)
{
    std::lock_guard lock(mutex_);
    requireKey();
    std::size_t inserted = 0;
    {
        sql::Transaction tx(db_);
        ManifestChange change(*this);
        bool changed = false;
        std::vector<ItemBundle> bundles;
        std::vector<ItemAdditions> additions;
        for (bool more = true; more;) {
            bundles.clear();
            additions.clear();
            // The batch delivered along with false still counts. Calls giving 100, 100 and 40
            // bundles, the last with false, insert 240.
            more = next(bundles, additions);
            // The vault's lock is held throughout: a lock requested meanwhile
            // ends the import here and rolls it back.
            requireOpen();
            insertBundlesLocked(bundles, change);
            importAdditionsLocked(additions);
            inserted += bundles.size();
            changed = changed || !bundles.empty() || !additions.empty();
        }
        if (changed)
            touchUpdated(now);
        // Catches a lock requested during the last batch's inserts, just before they would become
        // permanent.
        requireOpen();
        change.commit(tx);
    }
    // Takes the sum over the batches, so many small ones can reach kCompactFrom together.
    compactAfterImportLocked(inserted);
}

void VaultDb::insertBundlesLocked(const std::vector<ItemBundle>& bundles, ManifestChange& change)
{
    // In key order: rows appended to a b-tree leave its pages full, rows
    // spread over it leave them part empty.
    std::vector<const ItemBundle*> ordered;
    // Sorting pointers avoids copying bundles with their secrets. They stay valid only while the
    // vector is left alone.
    ordered.reserve(bundles.size());
    for (const auto& b : bundles)
        ordered.push_back(&b);
    // Strings compare byte by byte, as SQLite's default collation does, so "a10" comes before "a2"
    // in both.
    std::sort(ordered.begin(), ordered.end(),
              [](const ItemBundle* a, const ItemBundle* b) { return a->item.header.id < b->item.header.id; });
    for (const ItemBundle* b : ordered)
        insertBundle(*b, change);
}

void VaultDb::compactAfterImportLocked(std::size_t inserted) noexcept
{
    if (inserted >= kCompactFrom)
        compactLocked();
    else
        compactIfGrownLocked();
}

// Adds up the stored lengths of sealed blobs, not the file's size. SQL total() gives 0 for an
// empty table, where sum() would give null.
std::uint64_t VaultDb::storedBytes()
{
    std::lock_guard lock(mutex_);
    requireKey();
    std::uint64_t total = 0;
    for (const char* q : {"SELECT total(length(meta) + length(content)) FROM items",
                          "SELECT total(length(meta) + length(content)) FROM history",
                          "SELECT total(length(meta) + length(content)) FROM conflicts",
                          "SELECT total(length(data)) FROM attachments"}) {
        auto s = db_.prepare(q);
        if (s.step())
            total += static_cast<std::uint64_t>(s.int64(0));
    }
    return total;
}

void VaultDb::importAdditionsLocked(const std::vector<ItemAdditions>& additions)
{
    for (const auto& a : additions) {
        // Checked before any row is added, so attachments and history are not written for an item
        // the vault lacks.
        requireItem(a.id);
        for (const auto& attachment : a.attachments)
            insertAttachmentRow(a.id, attachment.info, attachment.data.str());
        if (!a.history.empty())
            addHistoryRows(a.id, a.history);
    }
}

// Needs the lock, the key and an open transaction from its caller.
void VaultDb::insertBundle(const ItemBundle& b, ManifestChange& change)
{
    const std::string& id = b.item.header.id;
    {
        // An import never overwrites an item. An id given twice in one import also ends here,
        // since the first copy's row is already in the table.
        static const std::string taken = "SELECT 1 FROM items WHERE id = ?";
        auto s = db_.prepareCached(taken);
        s.bind(1, std::string_view(id));
        if (s.step())
            throw CoreError::alreadyExists<R::targetHoldsItem>();
    }
    insertItemRow(b.item.header, b.item.content.str());
    // Puts the item's entry and its record into the manifest, which must list the same state as
    // the row just written.
    change.set(b.item.header);
    for (const auto& [info, full] : b.history)
        insertHistoryRow(id, info, full.header.createdAt, full.header.meta, full.content.str());
    for (const auto& [found, full] : b.conflicts)
        insertConflictRow(id, full.header.version, found, full.header.meta, full.content.str(), false);
    for (const auto& a : b.attachments)
        insertAttachmentRow(id, a.info, a.data.str());
    // Sealed for the item's current version: a verdict stored at version 4 does not open as one
    // for version 5.
    if (b.verdict) {
        const std::uint32_t version = b.item.header.version;
        static const std::string insert = "INSERT OR REPLACE INTO verdicts(item_id, version, body) VALUES(?, ?, ?)";
        auto put = db_.prepareCached(insert);
        put.bind(1, std::string_view(id))
            .bind(2, std::int64_t{version})
            .bindBlob(3, aead::seal(key_, b.verdict->str(), vaultdb::verdictAd(vaultId_, id, version)));
        put.run();
        put.reset();
    }
}

} // namespace pelmora::core
