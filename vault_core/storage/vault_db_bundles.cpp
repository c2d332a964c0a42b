// Moving items between vaults: everything of an item taken out as a bundle,
// and bundles put in.
#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/storage/vault_db_internal.h"

#include <algorithm>

namespace pelmora::core {

ItemBundle VaultDb::exportItem(const std::string& id)
{
    ItemBundle b;
    b.item = get(id);
    for (const auto& h : listHistory(id))
        b.history.emplace_back(h, getHistory(id, h.version));
    for (const auto v : listConflicts(id)) {
        ItemFull c = getConflict(id, v);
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
        sql::Transaction tx(db_);
        ManifestChange change(*this);
        // In key order: rows appended to a b-tree leave its pages full, rows
        // spread over it leave them part empty.
        std::vector<const ItemBundle*> ordered;
        ordered.reserve(bundles.size());
        for (const auto& b : bundles)
            ordered.push_back(&b);
        std::sort(ordered.begin(), ordered.end(),
                  [](const ItemBundle* a, const ItemBundle* b) { return a->item.header.id < b->item.header.id; });
        for (const ItemBundle* b : ordered)
            insertBundle(*b, change);
        importAdditionsLocked(additions);
        if (!bundles.empty() || !additions.empty())
            touchUpdated(now);
        change.commit(tx);
    }
    if (bundles.size() >= kCompactFrom)
        compactLocked();
    else
        compactIfGrownLocked();
}

void VaultDb::importAdditionsLocked(const std::vector<ItemAdditions>& additions)
{
    for (const auto& a : additions) {
        requireItem(a.id);
        for (const auto& attachment : a.attachments)
            insertAttachmentRow(a.id, attachment.info, attachment.data.str());
        if (!a.history.empty())
            addHistoryRows(a.id, a.history);
    }
}

void VaultDb::insertBundle(const ItemBundle& b, ManifestChange& change)
{
    const std::string& id = b.item.header.id;
    {
        auto s = db_.prepare("SELECT 1 FROM items WHERE id = ?");
        s.bind(1, std::string_view(id));
        if (s.step())
            throw CoreError::alreadyExists<R::targetHoldsItem>();
    }
    insertItemRow(b.item.header, b.item.content.str());
    change.set(b.item.header);
    for (const auto& [info, full] : b.history)
        insertHistoryRow(id, info, full.header.createdAt, full.header.meta, full.content.str());
    for (const auto& [found, full] : b.conflicts)
        insertConflictRow(id, full.header.version, found, full.header.meta, full.content.str(), false);
    for (const auto& a : b.attachments)
        insertAttachmentRow(id, a.info, a.data.str());
}

} // namespace pelmora::core
