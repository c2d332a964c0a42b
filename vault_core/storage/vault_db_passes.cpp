// Whole-vault counts and the passes over every row: purging the trash,
// filling in creation times, rewriting records.
#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/storage/vault_db_internal.h"
#include "vault_core/storage/vault_meta.h"

#include <unordered_set>

namespace pelmora::core {

using namespace vaultdb;

VaultCounts VaultDb::counts()
{
    std::lock_guard lock(mutex_);
    // Asked at every unlock (the rows were just counted by the check at open)
    // and after every change: counted again only when the file changed. The
    // stamp is taken first, so a commit meanwhile leaves these stamped older.
    const auto stamp = db_.contentStamp();
    if (counted_ && counted_->stamp == stamp)
        return counted_->counts;
    // What the list can show: rows as the manifest lists them, as the check
    // at open counts them. A row edited, added or put under an id that is not
    // text is damage, counted nowhere.
    auto s = db_.prepare((std::string("SELECT ") + kCheckedColumns + " FROM items WHERE " + kTextIds).c_str());
    VaultCounts c;
    while (s.step()) {
        const std::string_view id = s.blob(0);
        const ManifestEntry* listed = manifest_.find(id);
        if (listed && shownAsListed(s, *listed) && (suspect_.empty() || !suspect_.count(std::string(id))))
            countRow(c, *listed);
    }
    counted_ = CountedRows{c, stamp};
    return c;
}

std::uint32_t VaultDb::itemCount()
{
    const VaultCounts c = counts();
    return c.live + c.archived + c.trashed;
}

std::uint32_t VaultDb::purgeTrash(std::int64_t trashedBefore)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    std::vector<std::string> ids;
    {
        // Every candidate is checked before anything goes: a trash time set
        // by hand, or a row put back from an older copy, stays (damaged).
        auto s = db_.prepare((std::string("SELECT ") + kItemColumns + " FROM items WHERE " + kTextIds
                              + " AND deleted_at IS NOT NULL AND deleted_at < ? ORDER BY id")
                                 .c_str());
        s.bind(1, trashedBefore);
        BlockCursor blocks(*this);
        while (s.step()) {
            if (const auto h = readHeaderInPass(s, blocks))
                ids.push_back(h->id);
        }
    }
    if (ids.empty())
        return 0;
    ManifestChange change(*this);
    for (const auto& id : ids) {
        deleteItemRows(id);
        change.erase(id);
    }
    change.commit(tx);
    return static_cast<std::uint32_t>(ids.size());
}

std::uint32_t VaultDb::backfillCreatedAt()
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    // The earliest saved version is the best witness of when the item began.
    std::vector<ItemHeader> changed;
    {
        auto s = db_.prepare((std::string("SELECT ") + kItemColumns
                              + ", (SELECT MIN(saved_at) FROM history WHERE history.item_id = items.id AND "
                                "saved_at > 0) FROM items WHERE "
                              + kTextIds + " AND created_at <= 0 ORDER BY id")
                                 .c_str());
        BlockCursor blocks(*this);
        while (s.step()) {
            auto h = readHeaderInPass(s, blocks);
            if (!h)
                continue;
            h->createdAt = s.optInt64(8).value_or(h->updatedAt);
            changed.push_back(std::move(*h));
        }
    }
    if (changed.empty())
        return 0;
    ManifestChange change(*this);
    for (const auto& h : changed) {
        updateItemState(h);
        change.set(h);
    }
    change.commit(tx);
    return static_cast<std::uint32_t>(changed.size());
}

std::uint32_t VaultDb::rewriteMeta(const RewriteMetaFn& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    sql::Transaction tx(db_);
    ManifestChange change(*this);
    const std::uint32_t changed = rewriteMetaLocked(fn, change);
    if (changed == 0)
        return 0;
    change.commit(tx);
    return changed;
}

std::uint32_t VaultDb::rewriteMetaOnce(const char* marker, std::int64_t version, const RewriteMetaFn& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    const auto done = [&] {
        const std::optional<std::int64_t> marked = VaultMeta(db_).number(marker);
        return marked && *marked >= version;
    };
    if (done())
        return 0;
    sql::Transaction tx(db_);
    if (done())
        return 0;
    ManifestChange change(*this);
    const std::uint32_t changed = rewriteMetaLocked(fn, change);
    VaultMeta(db_).putNumber(marker, version);
    change.commit(tx);
    return changed;
}

std::uint32_t VaultDb::rewriteMetaOfChanged(const char* marker, const RewriteMetaFn& fn)
{
    std::lock_guard lock(mutex_);
    requireKey();
    const std::string ad = passMarkerAd(vaultId_, marker);
    std::unordered_set<std::string> seen;
    {
        if (const std::optional<std::string> sealed = VaultMeta(db_).bytes(marker)) {
            try {
                const SecretBytes hashes = aead::open(key_, *sealed, ad, "pass marker", vaultId_);
                for (std::size_t at = 0; at < hashes.size();) {
                    const std::size_t n = static_cast<std::uint8_t>(hashes.str()[at]);
                    if (n == 0 || at + 1 + n > hashes.size())
                        break; // damaged: the blocks read so far count
                    seen.emplace(hashes.str(), at + 1, n);
                    at += 1 + n;
                }
            } catch (const CoreError&) {
                // Sealed under another key or damaged: every block is read.
            }
        }
    }
    // A block's items are the ids from its first to the next block's first;
    // the first block also takes any row before it.
    IdRanges ranges;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (seen.count(blocks_[i].hash))
            continue;
        std::string from = i == 0 ? std::string() : blocks_[i].first;
        std::string to = i + 1 < blocks_.size() ? blocks_[i + 1].first : std::string();
        if (!ranges.empty() && ranges.back().second == from)
            ranges.back().second = std::move(to);
        else
            ranges.emplace_back(std::move(from), std::move(to));
    }
    if (ranges.empty())
        return 0;
    // Once the pass ends, every block holds items it decided, those it
    // resealed too, but for a block with a row it could not read (or none
    // for an item listed there): that block is read again next time, so a
    // row put right is decided then.
    std::set<std::string> unread;
    const auto mark = [&] {
        std::set<std::size_t> undecided;
        for (const auto* ids : {&unread, &missing_}) {
            for (const std::string& id : *ids) {
                if (const auto b = blockOf(id))
                    undecided.insert(*b);
            }
        }
        std::string hashes;
        hashes.reserve(blocks_.size() * 33);
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            if (undecided.count(i))
                continue;
            const Block& b = blocks_[i];
            hashes.push_back(static_cast<char>(b.hash.size()));
            hashes.append(b.hash);
        }
        VaultMeta(db_).putBytes(marker, aead::seal(key_, hashes, ad));
    };
    std::optional<sql::Transaction> tx(std::in_place, db_);
    std::uint32_t changed = 0;
    {
        ManifestChange change(*this);
        changed = rewriteMetaLocked(fn, change, ranges, &unread);
        if (changed > 0) {
            change.commit(*tx);
            tx.emplace(db_);
        }
    }
    mark();
    tx->commit();
    return changed;
}

const SecretBytes& VaultDb::ContentOnDemand::get()
{
    if (!content_)
        content_ = db_.openContent(h_, blob_);
    return *content_;
}

SecretBytes VaultDb::ContentOnDemand::take()
{
    get();
    return std::move(*content_);
}

std::uint32_t VaultDb::rewriteMetaLocked(const RewriteMetaFn& fn, ManifestChange& change,
                                         const std::optional<IdRanges>& ranges, std::set<std::string>* unread)
{
    std::vector<std::pair<ItemHeader, SecretBytes>> changed;
    std::size_t listedRead = 0;
    const auto visit = [&](sql::Statement& s) {
        BlockCursor blocks(*this);
        struct Count {
            BlockCursor& blocks;
            std::size_t& total;
            ~Count() { total += blocks.listedRead; }
        } count{blocks, listedRead};
        while (s.step()) {
            requireOpen();
            auto read = readHeaderInPass(s, blocks);
            if (!read) {
                if (unread)
                    unread->insert(s.text(0));
                continue;
            }
            ItemHeader& h = *read;
            ContentOnDemand content(*this, h, s.blob(8));
            ItemMeta meta = h.meta;
            try {
                if (fn(h, content, meta)) {
                    // Sealed again below against the new record.
                    SecretBytes opened = content.take();
                    h.meta = std::move(meta);
                    changed.emplace_back(std::move(h), std::move(opened));
                }
            } catch (const CoreError& e) {
                if (e.kind() != CoreError::Kind::Corrupted)
                    throw;
                unreadable_.insert_or_assign(h.id, wire::reason<R::itemDamaged>(h.id));
                if (unread)
                    unread->insert(h.id);
            }
        }
    };
    const std::string select = std::string("SELECT ") + kItemColumns + ", content FROM items WHERE " + kTextIds;
    if (!ranges) {
        auto s = db_.prepare((select + " ORDER BY id").c_str());
        visit(s);
        for (std::string& id : absentRows(db_, listedRead))
            missing_.insert(std::move(id));
    } else {
        auto bounded = db_.prepare((select + " AND id >= ? AND id < ? ORDER BY id").c_str());
        auto open = db_.prepare((select + " AND id >= ? ORDER BY id").c_str());
        for (const auto& [from, to] : *ranges) {
            sql::Statement& s = to.empty() ? open : bounded;
            s.reset();
            s.bind(1, std::string_view(from));
            if (!to.empty())
                s.bind(2, std::string_view(to));
            visit(s);
        }
    }
    // A rewritten meta may carry another title; a use or a time never does.
    if (!changed.empty())
        dropTitleIndexLocked();
    // The content is packed against the search text, which may have changed.
    for (const auto& [h, content] : changed) {
        updateItemRow(h, content.str());
        change.set(h);
    }
    return static_cast<std::uint32_t>(changed.size());
}

} // namespace pelmora::core
