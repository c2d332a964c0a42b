// Items: lists, look-ups and reads, and the writes of one item.
#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/storage/ascii_case.h"
#include "vault_core/storage/files.h"
#include "vault_core/storage/vault_db_internal.h"

#include <algorithm>
#include <set>
#include <shared_mutex>

namespace pelmora::core {

using namespace vaultdb;

std::string vaultdb::strayRowKey(std::string_view idBytes)
{
    // Never an id this core makes, and within the alphabet and length of
    // ids, so a delete can name it; bytes that spell an item's id do not
    // make that item look damaged.
    return "-" + files::toHex(idBytes.substr(0, 31));
}

std::vector<ItemHeader> VaultDb::listHeaders()
{
    std::vector<ItemHeader> out;
    forEachHeader([&](ItemHeader& h) { out.push_back(std::move(h)); });
    return out;
}

void VaultDb::forEachHeader(const std::function<void(ItemHeader&)>& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    forEachHeaderLocked(fn);
}

void VaultDb::forEachListRow(const std::function<void(std::size_t)>& expect,
                             const std::function<void(ItemHeader&)>& fn)
{
    // On a connection of the list's own under the vault's lock shared: a
    // read of one item (the row the list shows selected, for one) does not
    // wait for a whole list of 100 000 rows.
    DamageNote note(*this);
    ReadConnection connection(*this);
    std::shared_lock lock(mutex_);
    requireKey();
    expect(manifest_.size());
    static const std::string query =
        std::string("SELECT ") + kItemColumns + " FROM items WHERE " + kTextIds + " ORDER BY id";
    auto s = (*connection).prepareCached(query);
    BlockCursor blocks(*this, *connection);
    while (s.step()) {
        requireOpen(); // a lock does not wait for the whole pass
        if (auto h = readHeaderInPass(s, blocks, note.damaged, false))
            fn(*h);
    }
    note.absent = absentRows(*connection, blocks.listedRead);
}

void VaultDb::forEachHeaderLocked(const std::function<void(ItemHeader&)>& fn, bool searchText)
{
    auto s = db_.prepare((std::string("SELECT ") + kItemColumns + " FROM items WHERE " + kTextIds + " ORDER BY id")
                             .c_str());
    BlockCursor blocks(*this);
    while (s.step()) {
        requireOpen(); // a lock does not wait for the whole pass
        if (auto h = readHeaderInPass(s, blocks, unreadable_, searchText))
            fn(*h);
    }
    for (std::string& id : absentRows(db_, blocks.listedRead))
        missing_.insert(std::move(id));
}

std::vector<ItemHeader> VaultDb::newestHeaders(std::uint32_t count)
{
    std::lock_guard lock(mutex_);
    requireKey();
    // The manifest in memory holds every row's clear times (checked at open,
    // kept by every write): choosing from it reads no row but the chosen
    // ones. Rows that differ from it, or are gone or unreadable, are left
    // out, as the list leaves them out. The keys are copied beside it, so
    // that choosing compares numbers and follows an id only on a tie.
    if (!newestKeys_) {
        std::vector<NewestKey> keys;
        keys.reserve(manifest_.size());
        manifest_.forEach([&](const std::string& id, const ManifestEntry& entry) {
            if (entry.live())
                keys.push_back(NewestKey::of(id, entry));
        });
        newestKeys_ = std::move(keys);
    }
    std::vector<NewestKey> kept;
    const bool anyDamaged = !suspect_.empty() || !missing_.empty() || !unreadable_.empty();
    if (anyDamaged) {
        for (const NewestKey& k : *newestKeys_) {
            if (!suspect_.count(*k.id) && !missing_.count(*k.id) && !unreadable_.count(*k.id))
                kept.push_back(k);
        }
    }
    // Chosen in place: the keys' order is of no account.
    std::vector<NewestKey>& live = anyDamaged ? kept : *newestKeys_;
    std::set<std::string> ids;
    const auto takeFirst = [&](auto key) {
        const std::size_t n = std::min<std::size_t>(count, live.size());
        std::partial_sort(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(n), live.end(),
                          [&](const NewestKey& a, const NewestKey& b) {
                              const auto ka = key(a), kb = key(b);
                              return ka != kb ? ka > kb : *a.id < *b.id;
                          });
        for (std::size_t i = 0; i < n; ++i)
            ids.insert(*live[i].id);
    };
    takeFirst([](const NewestKey& k) { return k.updated; });
    takeFirst([](const NewestKey& k) { return std::pair(k.used, k.updated); });
    std::vector<ItemHeader> out;
    out.reserve(ids.size());
    forEachHeaderOfLocked({ids.begin(), ids.end()}, [&](ItemHeader& h) { out.push_back(std::move(h)); });
    return out;
}

std::map<std::string, wire::Reason> VaultDb::damagedItems()
{
    std::lock_guard lock(mutex_);
    requireKey();
    return damagedItemsLocked();
}

std::map<std::string, wire::Reason> VaultDb::damagedItemsLocked()
{
    std::map<std::string, wire::Reason> out(unreadable_.begin(), unreadable_.end());
    for (const auto& [id, why] : suspect_)
        out.insert_or_assign(id, why);
    for (const auto& id : missing_)
        out.insert_or_assign(id, wire::reason<R::itemMissingFromVault>(id, vaultId_));
    // Format 6 keeps no record in a row: one that has one was carried over
    // unreadable by an upgrade, or edited. A row under an id that is not
    // text was put there by hand.
    auto s = db_.prepare((std::string("SELECT id, ") + kTextIds + " FROM items WHERE NOT " + kTextIds
                          + " OR length(meta) > 0")
                             .c_str());
    while (s.step()) {
        std::string id = s.int64(1) ? s.text(0) : strayRowKey(s.blob(0));
        out.emplace(id, wire::reason<R::itemDamaged>(id));
    }
    return out;
}

std::size_t VaultDb::eraseStrayRowsLocked(const std::string& key)
{
    std::vector<std::string> ids;
    {
        auto s = db_.prepare((std::string("SELECT id FROM items WHERE NOT ") + kTextIds).c_str());
        while (s.step()) {
            if (strayRowKey(s.blob(0)) == key)
                ids.emplace_back(s.blob(0));
        }
    }
    auto d = db_.prepare("DELETE FROM items WHERE id = ?");
    for (const std::string& id : ids) {
        d.reset();
        d.bindBlob(1, id).run();
    }
    return ids.size();
}

VaultDb::TitleIndex::~TitleIndex()
{
    for (auto& [title, id] : ids)
        wipe(const_cast<std::string&>(title));
}

void VaultDb::TitleIndex::wipeTitles() noexcept
{
    // In place: a key's bytes change, not its length or its place.
    for (auto& [title, id] : ids)
        if (!title.empty())
            sodium_memzero(const_cast<char*>(title.data()), title.size());
}

void VaultDb::forEachHeaderNamed(std::string_view name, const std::function<void(ItemHeader&)>& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    if (!titleIndex_) {
        auto index = std::make_unique<TitleIndex>();
        forEachHeaderLocked(
            [&](ItemHeader& h) { index->ids.emplace(foldAsciiCase(h.meta.title), std::move(h.id)); }, false);
        titleIndex_ = std::move(index);
    }
    std::vector<std::string> ids;
    if (manifest_.contains(name))
        ids.emplace_back(name);
    std::string folded = foldAsciiCase(name);
    const auto [first, last] = titleIndex_->ids.equal_range(folded);
    wipe(folded);
    for (auto it = first; it != last; ++it) {
        if (it->second != name)
            ids.push_back(it->second);
    }
    forEachHeaderOfLocked(ids, fn);
}

void VaultDb::forEachHeaderOfLocked(const std::vector<std::string>& ids, const std::function<void(ItemHeader&)>& fn)
{
    auto s = db_.prepare((std::string("SELECT ") + kItemColumns + " FROM items WHERE id = ?").c_str());
    BlockCursor blocks(*this);
    for (const auto& id : ids) {
        requireOpen();
        s.reset();
        s.bind(1, std::string_view(id));
        // The manifest and the index follow every row write, so a listed row
        // is there.
        if (!s.step())
            continue; // missing: reported with the damaged items
        if (auto h = readHeaderInPass(s, blocks))
            fn(*h);
    }
}

bool VaultDb::openContentInPass(ItemFull& f, std::string_view blob, std::map<std::string, wire::Reason>& damaged)
{
    try {
        f.content = openContent(f.header, blob);
        return true;
    } catch (const CoreError& e) {
        if (e.kind() != CoreError::Kind::Corrupted)
            throw;
        damaged.insert_or_assign(f.header.id, wire::reason<R::itemDamaged>(f.header.id));
        return false;
    }
}

void VaultDb::forEachItem(const std::function<void(ItemFull&)>& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    auto s = db_.prepare(
        (std::string("SELECT ") + kItemColumns + ", content FROM items WHERE " + kTextIds + " ORDER BY id").c_str());
    BlockCursor blocks(*this);
    while (s.step()) {
        requireOpen();
        ItemFull f;
        auto h = readHeaderInPass(s, blocks);
        if (!h)
            continue;
        f.header = std::move(*h);
        if (openContentInPass(f, s.blob(8), unreadable_))
            fn(f);
    }
    for (std::string& id : absentRows(db_, blocks.listedRead))
        missing_.insert(std::move(id));
}

void VaultDb::passInSlices(const std::string& query, const std::function<void(sql::Statement&, ItemHeader&&)>& take,
                           const std::function<void(std::map<std::string, wire::Reason>&)>& use,
                           const std::function<void()>& betweenSlices)
{
    DamageNote note(*this);
    std::map<std::string, wire::Reason>& damaged = note.damaged;
    ReadConnection connection(*this);
    // A block that spans two slices is opened once.
    BlockCursor blocks(*this, *connection);
    std::string after;
    std::optional<std::uint64_t> startedAt;
    for (bool more = true; more;) {
        std::optional<KeyRead> keyRead;
        {
            std::shared_lock lock(mutex_);
            requireKey();
            if (!startedAt)
                startedAt = generation_;
            auto s = (*connection).prepareCached(query);
            s.bind(1, std::string_view(after));
            std::size_t rows = 0;
            while (s.step()) {
                ++rows;
                after = s.text(0);
                if (auto h = readHeaderInPass(s, blocks, damaged))
                    take(s, std::move(*h));
            }
            more = rows == kPassSlice;
            keyRead.emplace(*this);
        }
        use(damaged);
        keyRead.reset();
        if (betweenSlices)
            betweenSlices();
    }
    // Rows a write between slices added behind the pass were not read: the
    // count says nothing then, and the next pass looks again.
    std::shared_lock lock(mutex_);
    if (!closing() && generation_ == startedAt)
        note.absent = absentRows(*connection, blocks.listedRead);
}

void VaultDb::forEachItemInSlices(const std::function<void(ItemFull&)>& fn)
{
    struct Sealed {
        ItemHeader header;
        std::string content;
    };
    static const std::string query = std::string("SELECT ") + kItemColumns + ", content FROM items WHERE "
        + kTextIds + " AND id > ? ORDER BY id LIMIT " + std::to_string(kPassSlice);
    std::vector<Sealed> slice;
    passInSlices(
        query, [&](sql::Statement& s, ItemHeader&& h) { slice.push_back({std::move(h), std::string(s.blob(8))}); },
        [&](std::map<std::string, wire::Reason>& damaged) {
            for (Sealed& row : slice) {
                requireOpen(); // a lock does not wait for the whole pass
                ItemFull f;
                f.header = std::move(row.header);
                if (openContentInPass(f, row.content, damaged))
                    fn(f);
            }
            slice.clear();
        },
        {});
}

std::vector<std::string> VaultDb::itemIds()
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare((std::string("SELECT id FROM items WHERE ") + kTextIds + " ORDER BY id").c_str());
    std::vector<std::string> out;
    while (s.step())
        out.push_back(s.text(0));
    return out;
}

ItemFull VaultDb::get(const std::string& id) { return get(id, nullptr); }

ItemFull VaultDb::get(const std::string& id, std::vector<AttachmentInfo>* attachments)
{
    try {
        return readItem(id, attachments);
    } catch (const CoreError& e) {
        // Whatever read finds an item damaged says so, for damagedItems and
        // the passes that go by what is known.
        if (e.kind() == CoreError::Kind::Corrupted)
            noteUnreadable(id, e.reason());
        throw;
    }
}

ItemFull VaultDb::readItem(const std::string& id, std::vector<AttachmentInfo>* attachments)
{
    // The row is taken sealed, on a connection of the read's own under the
    // vault's lock shared, and opened after it, so concurrent reads overlap;
    // the key stays until the last of them is done (wipeKey waits for it).
    struct SealedAttachment {
        std::string id;
        std::int64_t createdAt = 0;
        std::string meta;
    };
    ItemFull f;
    std::optional<Block> block;
    std::string sealedBlock;
    std::string sealedContent;
    std::optional<ManifestEntry> listed;
    std::vector<SealedAttachment> sealedAttachments;
    std::optional<KeyRead> keyRead;
    ReadConnection connection(*this);
    {
        // Shared: no write runs meanwhile, so the row and the manifest agree.
        std::shared_lock lock(mutex_);
        requireKey();
        auto s = (*connection).prepareCached(kVaultDbItemById);
        s.bind(1, std::string_view(id));
        if (!s.step())
            itemNotFound(id);
        f.header = readClearColumns(s);
        requireNoRowRecord(id, s.blob(7));
        sealedContent = s.blob(8);
        // Its record: the one block that holds it, as of the same moment.
        if (const auto b = blockOf(id)) {
            block = blocks_[*b];
            auto m = (*connection).prepareCached("SELECT body FROM manifest WHERE bucket = ?");
            m.bind(1, block->key);
            if (m.step())
                sealedBlock = m.blob(0);
        }
        if (const ManifestEntry* entry = manifest_.find(f.header.id))
            listed = *entry;
        if (attachments) {
            auto a = (*connection).prepareCached(kVaultDbAttachmentsOfItem);
            a.bind(1, std::string_view(id));
            while (a.step())
                sealedAttachments.push_back({a.text(0), a.int64(1), std::string(a.blob(2))});
        }
        keyRead.emplace(*this);
    }
    requireListed(f.header, listed ? &*listed : nullptr);
    {
        if (!block)
            throw CoreError::corrupted<R::itemNotInManifest>(id);
        auto found = findListed(*block, sealedBlock, id);
        requireListed(f.header, found ? &found->entry : nullptr);
        f.header.meta = std::move(found->meta);
    }
    f.content = openContent(f.header, sealedContent);
    if (attachments) {
        attachments->clear();
        for (const SealedAttachment& sealed : sealedAttachments)
            attachments->push_back(openAttachmentInfo(id, sealed.id, sealed.createdAt, sealed.meta));
    }
    // A lock that came while the row was opened wins; what was opened is
    // wiped as it goes.
    requireOpen();
    return f;
}

void VaultDb::insertItemRow(const ItemHeader& h, std::string_view content)
{
    dropTitleIndexLocked();
    // Prepared once per connection: an import inserts many rows.
    static const std::string insert = "INSERT INTO items(id, version, created_at, updated_at, last_used_at, "
                                      "archived_at, deleted_at, meta, content) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)";
    auto s = db_.prepareCached(insert);
    s.bind(1, std::string_view(h.id))
        .bind(2, std::int64_t{h.version})
        .bind(3, h.createdAt)
        .bind(4, h.updatedAt)
        .bind(5, h.lastUsedAt)
        .bind(6, h.archivedAt)
        .bind(7, h.deletedAt)
        .bindBlob(8, rowRecord(h))
        .bindBlob(9, sealContent(h, content));
    s.run();
}

void VaultDb::updateItemRow(const ItemHeader& h, std::string_view content)
{
    dropTitleIndexLocked();
    auto u = db_.prepare("UPDATE items SET version = ?, created_at = ?, updated_at = ?, last_used_at = ?, "
                         "archived_at = ?, deleted_at = ?, meta = ?, content = ? WHERE id = ?");
    u.bind(1, std::int64_t{h.version})
        .bind(2, h.createdAt)
        .bind(3, h.updatedAt)
        .bind(4, h.lastUsedAt)
        .bind(5, h.archivedAt)
        .bind(6, h.deletedAt)
        .bindBlob(7, rowRecord(h))
        .bindBlob(8, sealContent(h, content))
        .bind(9, std::string_view(h.id));
    u.run();
    auto v = db_.prepareCached("DELETE FROM verdicts WHERE item_id = ?");
    v.bind(1, std::string_view(h.id)).run();
}

// The row's state and meta only; the content blob is bound to the version, which stays.
void VaultDb::updateItemState(const ItemHeader& h)
{
    auto u = db_.prepare("UPDATE items SET created_at = ?, updated_at = ?, last_used_at = ?, archived_at = ?, "
                         "deleted_at = ?, meta = ? WHERE id = ? AND version = ?");
    u.bind(1, h.createdAt)
        .bind(2, h.updatedAt)
        .bind(3, h.lastUsedAt)
        .bind(4, h.archivedAt)
        .bind(5, h.deletedAt)
        .bindBlob(6, rowRecord(h))
        .bind(7, std::string_view(h.id))
        .bind(8, std::int64_t{h.version});
    u.run();
}

ItemHeader VaultDb::create(const ItemMeta& meta, std::string_view content, std::int64_t now)
{
    std::lock_guard lock(mutex_);
    requireKey();
    ItemHeader h;
    h.id = randomId("", 26);
    h.version = 1;
    h.createdAt = now;
    h.updatedAt = now;
    h.meta = meta;
    sql::Transaction tx(db_);
    ManifestChange change(*this);
    insertItemRow(h, content);
    change.set(h);
    touchUpdated(now);
    change.commit(tx);
    compactIfGrownLocked();
    return h;
}

ItemHeader VaultDb::mutate(const std::string& id, std::optional<std::uint32_t> expected, std::int64_t now,
                           const std::optional<std::string>& historyReason, const MutateFn& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    auto s = db_.prepare((std::string("SELECT ") + kItemColumns + ", content FROM items WHERE id = ?").c_str());
    s.bind(1, std::string_view(id));
    ItemHeader h;
    SecretBytes content;
    try {
        if (!s.step())
            itemNotFound(id);
        BlockCursor blocks(*this);
        h = readHeader(s, blocks);
        if (expected && *expected != h.version)
            throw CoreError::versionConflict(h.version, *expected);
        content = openContent(h, s.blob(8));
    } catch (const CoreError& e) {
        // A write that finds the item damaged says so too.
        if (e.kind() == CoreError::Kind::Corrupted)
            noteUnreadableLocked(id, e.reason());
        throw;
    }
    s.reset();
    const ItemHeader old = h;
    // A fresh copy: fn may change the content in place.
    const SecretBytes oldContent(std::string(content.str()));
    if (!fn(h, content))
        return h;
    if (h.version == UINT32_MAX)
        throw CoreError::internal<R::itemVersionExhausted>();
    h.version = old.version + 1;
    h.updatedAt = now;
    ManifestChange change(*this);
    if (historyReason) {
        // The replaced version is sealed again under the history's own roles,
        // with its reason and time.
        insertHistoryRow(id, HistoryInfo{old.version, old.updatedAt, *historyReason}, old.createdAt, old.meta,
                         oldContent.str());
        pruneHistory(id);
    }
    updateItemRow(h, content.str());
    change.set(h);
    touchUpdated(now);
    change.commit(tx);
    return h;
}

void VaultDb::setLastUsed(const std::string& id, std::int64_t at)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    ItemHeader h = readHeader(id);
    h.lastUsedAt = at;
    ManifestChange change(*this);
    updateItemState(h);
    change.set(h);
    change.commit(tx);
}

void VaultDb::requireItem(const std::string& id) { requireItem(id, db_); }

void VaultDb::requireItem(const std::string& id, sql::Database& connection) const
{
    auto s = connection.prepareCached("SELECT 1 FROM items WHERE id = ?");
    s.bind(1, std::string_view(id));
    if (!s.step())
        itemNotFound(id);
}

void VaultDb::deleteItemRows(const std::string& id)
{
    dropTitleIndexLocked();
    for (const char* q : {"DELETE FROM items WHERE id = ?", "DELETE FROM history WHERE item_id = ?",
                          "DELETE FROM conflicts WHERE item_id = ?", "DELETE FROM attachments WHERE item_id = ?",
                          "DELETE FROM verdicts WHERE item_id = ?"}) {
        auto s = db_.prepare(q);
        s.bind(1, std::string_view(id)).run();
    }
    // What an upgrade set aside of the item goes with it.
    std::vector<std::string> aside;
    {
        auto t = db_.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'set\\_aside\\_%' "
                             "ESCAPE '\\'");
        while (t.step())
            aside.push_back(t.text(0));
    }
    for (const auto& table : aside) {
        auto s = db_.prepare(("DELETE FROM " + table + " WHERE item_id = ?").c_str());
        s.bind(1, std::string_view(id)).run();
    }
}

void VaultDb::erase(const std::string& id, std::optional<std::uint32_t> expected)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    // Rows under an id that is not text go by the name damagedItems gives
    // them; the item of that id, if any, stays unless it is damaged itself.
    const std::size_t strays = expected ? 0 : eraseStrayRowsLocked(id);
    const bool damaged = !expected && damagedItemsLocked().count(id);
    if (strays > 0 && !damaged) {
        tx.commit();
        return;
    }
    // A versioned erase needs a version it can trust; a plain one also takes
    // an item that cannot be read, which is how a damaged item goes.
    if (!damaged) {
        const ItemHeader h = readHeader(id);
        if (expected && *expected != h.version)
            throw CoreError::versionConflict(h.version, *expected);
    }
    ManifestChange change(*this);
    deleteItemRows(id);
    change.erase(id);
    change.commit(tx);
    suspect_.erase(id);
    missing_.erase(id);
    unreadable_.erase(id);
}

} // namespace pelmora::core
