// An item's saved versions (history) and the conflicting copies syncing leaves.
#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/storage/vault_db_internal.h"

namespace pelmora::core {

using namespace vaultdb;

// Keeps two sets of extra copies beside an item, saved versions in history and conflicting copies
// in conflicts, each row with its meta and content sealed separately. What is sealed on insert is
// bound to the vault, the id, the version and, for the meta, clear columns too, so the reading
// side must rebuild exactly the same values to open it. The list, get, add and discard calls take
// mutex_ and check the key, and those that write end with change.commit(tx). The row helpers and
// pruneHistory take neither lock nor transaction and rely on their caller for both.
void VaultDb::insertHistoryRow(const std::string& id, const HistoryInfo& info, std::int64_t createdAt,
                               const ItemMeta& meta, std::string_view content)
{
    // Replaces a row that clashes on the table's key, so a caller that must keep an existing
    // version has to look for it first, as addHistoryRows does.
    static const std::string insert = "INSERT OR REPLACE INTO history(item_id, version, saved_at, created_at, "
                                      "reason, meta, content) VALUES(?, ?, ?, ?, ?, ?, ?)";
    auto s = db_.prepareCached(insert);
    s.bind(1, std::string_view(id))
        .bind(2, std::int64_t{info.version})
        .bind(3, info.savedAt)
        .bind(4, createdAt)
        .bind(5, std::string_view(info.reason))
        .bindBlob(6, sealMetaRecord(meta, historyMetaAd(vaultId_, id, info, createdAt)))
        .bindBlob(7, sealContentAs(content, meta, historyContentAd(vaultId_, id, info.version)));
    s.run();
}

// Expects five columns in a fixed order from first on: saved_at, created_at, reason, meta,
// content. listHistory selects the version ahead of them and passes 1, so its content is column 5;
// getHistory passes 0 and has it in column 4.
ItemFull VaultDb::openHistoryRow(const std::string& id, std::uint32_t version, sql::Statement& s, int first,
                                 HistoryInfo& info)
{
    // Filled before anything is opened, because historyMetaAd takes info.
    info.version = version;
    info.savedAt = s.int64(first);
    info.reason = s.text(first + 2);
    ItemFull f;
    f.header.id = id;
    f.header.version = version;
    f.header.updatedAt = info.savedAt;
    f.header.createdAt = s.int64(first + 1);
    const std::string what = "saved version " + std::to_string(version) + " of item";
    f.header.meta =
        openMetaRecord(s.blob(first + 3), historyMetaAd(vaultId_, id, info, f.header.createdAt), what, id);
    // Opened after the meta, which openContentAs needs.
    f.content = openContentAs(s.blob(first + 4), f.header.meta, historyContentAd(vaultId_, id, version), what, id);
    return f;
}

// Opens each row's content as well and drops it, so the cost grows with the contents, and a row
// that fails to open ends the whole list with its exception.
std::vector<HistoryInfo> VaultDb::listHistory(const std::string& id)
{
    std::lock_guard lock(mutex_);
    requireKey();
    requireItem(id);
    auto s = db_.prepare("SELECT version, saved_at, created_at, reason, meta, content FROM history WHERE item_id = ? "
                         "ORDER BY version DESC");
    s.bind(1, std::string_view(id));
    std::vector<HistoryInfo> out;
    while (s.step()) {
        // The reason and time shown are the ones sealed with the version.
        HistoryInfo info;
        openHistoryRow(id, static_cast<std::uint32_t>(s.int64(0)), s, 1, info);
        out.push_back(std::move(info));
    }
    return out;
}

ItemFull VaultDb::getHistory(const std::string& id, std::uint32_t version)
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepare("SELECT saved_at, created_at, reason, meta, content FROM history WHERE item_id = ? AND "
                         "version = ?");
    s.bind(1, std::string_view(id)).bind(2, std::int64_t{version});
    if (!s.step())
        throw CoreError::notFound<R::versionNotFound>();
    HistoryInfo info;
    return openHistoryRow(id, version, s, 0, info);
}

std::vector<std::uint32_t> VaultDb::listConflicts(const std::string& id)
{
    // Asked whenever an item is shown: read beside a whole list, as the item is.
    ReadConnection connection(*this);
    // Shared is enough: nothing in the vault object changes, and the rows are read through a
    // connection other than db_.
    std::shared_lock lock(mutex_);
    requireKey();
    requireItem(id, *connection);
    auto s = (*connection).prepareCached("SELECT version FROM conflicts WHERE item_id = ? ORDER BY version");
    s.bind(1, std::string_view(id));
    std::vector<std::uint32_t> out;
    while (s.step())
        out.push_back(static_cast<std::uint32_t>(s.int64(0)));
    return out;
}

ItemFull VaultDb::getConflict(const std::string& id, std::uint32_t version)
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepare("SELECT found_at, meta, content FROM conflicts WHERE item_id = ? AND version = ?");
    s.bind(1, std::string_view(id)).bind(2, std::int64_t{version});
    if (!s.step())
        throw CoreError::notFound<R::conflictingCopyNotFound>();
    ItemFull f;
    f.header.id = id;
    f.header.version = version;
    // The table holds one time, found_at, so both header times carry it; createdAt here is not the
    // item's own creation time.
    f.header.updatedAt = s.int64(0);
    f.header.createdAt = s.int64(0);
    f.header.meta = openMetaRecord(s.blob(1), conflictMetaAd(vaultId_, id, version, f.header.updatedAt),
                                   "conflicting copy of item", id);
    f.content = openContentAs(s.blob(2), f.header.meta, conflictContentAd(vaultId_, id, version), "conflicting copy of item", id);
    return f;
}

void VaultDb::addConflict(const std::string& id, std::uint32_t version, const ItemMeta& meta,
                          std::string_view content, std::int64_t now)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    requireItem(id);
    ManifestChange change(*this);
    // Replacing lets a copy of the same version, found again, take over the row with its new
    // found_at.
    insertConflictRow(id, version, now, meta, content, true);
    change.commit(tx);
}

void VaultDb::insertConflictRow(const std::string& id, std::uint32_t version, std::int64_t foundAt,
                                const ItemMeta& meta, std::string_view content, bool replace)
{
    // Both statements take the same five parameters in the same order, so one chain of binds
    // serves either; without replace, a clashing row is refused.
    auto s = db_.prepare(replace ? "INSERT OR REPLACE INTO conflicts(item_id, version, found_at, meta, content) "
                                   "VALUES(?, ?, ?, ?, ?)"
                                 : "INSERT INTO conflicts(item_id, version, found_at, meta, content) "
                                   "VALUES(?, ?, ?, ?, ?)");
    s.bind(1, std::string_view(id))
        .bind(2, std::int64_t{version})
        .bind(3, foundAt)
        .bindBlob(4, sealMetaRecord(meta, conflictMetaAd(vaultId_, id, version, foundAt)))
        .bindBlob(5, sealContentAs(content, meta, conflictContentAd(vaultId_, id, version)));
    s.run();
}

void VaultDb::discardConflict(const std::string& id, std::uint32_t version)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    ManifestChange change(*this);
    auto s = db_.prepare("DELETE FROM conflicts WHERE item_id = ? AND version = ?");
    s.bind(1, std::string_view(id)).bind(2, std::int64_t{version}).run();
    // Read right after the DELETE, since changes() speaks for the latest write statement; the
    // throw leaves before the commit.
    if (db_.changes() == 0)
        throw CoreError::notFound<R::conflictingCopyNotFound>();
    change.commit(tx);
}

// The new rows and the pruning share one transaction, so a failure partway commits none of them.
void VaultDb::addHistory(const std::string& id, const std::vector<std::pair<HistoryInfo, ItemFull>>& versions)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    requireItem(id);
    ManifestChange change(*this);
    addHistoryRows(id, versions);
    change.commit(tx);
}

void VaultDb::addHistoryRows(const std::string& id, const std::vector<std::pair<HistoryInfo, ItemFull>>& versions)
{
    for (const auto& [info, full] : versions) {
        auto taken = db_.prepare("SELECT 1 FROM history WHERE item_id = ? AND version = ?");
        taken.bind(1, std::string_view(id)).bind(2, std::int64_t{info.version});
        // The stored version wins: with 3 and 5 saved, incoming 4 and 5 add only 4. A version
        // repeated in the list is skipped the same way.
        if (taken.step())
            continue;
        taken.reset();
        insertHistoryRow(id, info, full.header.createdAt, full.header.meta, full.content.str());
    }
    // Pruned once after the loop, so an added version older than the kept ones goes again at once.
    pruneHistory(id);
}

void VaultDb::pruneHistory(const std::string& id)
{
    // Keeps the highest version numbers, whatever their saved_at. Were the limit 2, versions 1, 4
    // and 7 would lose 1; an item at or under the limit loses nothing. The inner item_id keeps
    // other items' versions out of the ranking.
    auto prune = db_.prepare("DELETE FROM history WHERE item_id = ? AND version NOT IN (SELECT version FROM "
                             "history WHERE item_id = ? ORDER BY version DESC LIMIT ?)");
    prune.bind(1, std::string_view(id)).bind(2, std::string_view(id)).bind(3, std::int64_t{kHistoryKept});
    prune.run();
}

} // namespace pelmora::core
