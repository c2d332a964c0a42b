// The health checks' verdicts kept beside the items: a pass that opens only
// the contents of items changed since their verdict was stored.
#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/storage/vault_db_internal.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace pelmora::core {

using namespace vaultdb;

// What a pass derived is kept however it ends.
class VaultDb::KeepVerdicts {
public:
    KeepVerdicts(VaultDb& db, std::vector<std::tuple<std::string, std::uint32_t, SecretBytes>>& fresh)
        : db_(db), fresh_(fresh)
    {
    }
    ~KeepVerdicts()
    {
        try {
            db_.storeVerdicts(fresh_);
        } catch (const std::exception&) {
            // A verdict not kept is derived again next time.
        }
    }
    KeepVerdicts(const KeepVerdicts&) = delete;
    KeepVerdicts& operator=(const KeepVerdicts&) = delete;

private:
    VaultDb& db_;
    std::vector<std::tuple<std::string, std::uint32_t, SecretBytes>>& fresh_;
};

void VaultDb::forEachItemVerdict(const VerdictFn& fn)
{
    struct Row {
        ItemHeader header;
        std::optional<SecretBytes> kept;
        std::string content; // sealed
    };
    // The content is taken sealed with every row (a copy, not a decryption):
    // a verdict kept under a key its reader no longer uses needs it too.
    static const std::string query = std::string("SELECT ") + kItemColumns
        + ", (SELECT body FROM verdicts WHERE item_id = items.id AND version = items.version), content "
          "FROM items WHERE "
        + kTextIds + " AND id > ? ORDER BY id LIMIT " + std::to_string(kPassSlice);
    std::vector<std::tuple<std::string, std::uint32_t, SecretBytes>> fresh;
    const KeepVerdicts keep(*this, fresh);
    std::vector<Row> slice;
    passInSlices(
        query,
        [&](sql::Statement& s, ItemHeader&& h) {
            // Found damaged by an earlier read: a verdict kept for it would
            // speak for content that no longer opens.
            if (unreadable_.count(h.id))
                return;
            Row row{std::move(h), std::nullopt, std::string(s.blob(9))};
            if (!s.isNull(8)) {
                try {
                    row.kept = aead::open(key_, s.blob(8), verdictAd(vaultId_, row.header.id, row.header.version),
                                          "verdict", row.header.id);
                } catch (const CoreError&) {
                    // Sealed under another key or damaged: derived again.
                }
            }
            slice.push_back(std::move(row));
        },
        [&](std::map<std::string, wire::Reason>& damaged) {
            for (Row& row : slice) {
                requireOpen(); // a lock does not wait for the whole pass
                ContentOnDemand content(*this, row.header, row.content);
                try {
                    auto verdict = fn(row.header, row.kept, content);
                    if (verdict)
                        fresh.emplace_back(row.header.id, row.header.version, std::move(*verdict));
                } catch (const CoreError& e) {
                    if (e.kind() != CoreError::Kind::Corrupted)
                        throw;
                    damaged.insert_or_assign(row.header.id, wire::reason<R::itemDamaged>(row.header.id));
                }
            }
            slice.clear();
        },
        [&] {
            if (fresh.size() >= kVerdictBatch)
                storeVerdicts(fresh);
        });
}

void VaultDb::forEachLiveVerdict(const KeptVerdictFn& kept, const JudgeVerdictFn& judge)
{
    // The manifest lists every item with its version and trash time; rows
    // that differ from it, or whose content did not open, are damaged.
    std::vector<std::pair<std::string, std::uint32_t>> live;
    {
        std::shared_lock lock(mutex_);
        requireKey();
        live.reserve(manifest_.size());
        manifest_.forEach([&](const std::string& id, const ManifestEntry& entry) {
            if (!entry.deletedAt && !suspect_.count(id) && !missing_.count(id) && !unreadable_.count(id))
                live.emplace_back(id, entry.version);
        });
    }
    std::sort(live.begin(), live.end());
    std::vector<std::tuple<std::string, std::uint32_t, SecretBytes>> fresh;
    const KeepVerdicts keep(*this, fresh);
    std::vector<std::string> unjudged;
    static const std::string query =
        "SELECT item_id, version, body FROM verdicts WHERE item_id >= ? AND item_id <= ? ORDER BY item_id";
    {
        ReadConnection connection(*this);
        std::vector<std::optional<std::string>> sealed;
        for (std::size_t first = 0; first < live.size(); first += kVerdictSlice) {
            const std::size_t end = std::min(live.size(), first + kVerdictSlice);
            sealed.assign(end - first, std::nullopt);
            std::optional<KeyRead> keyRead;
            {
                std::shared_lock lock(mutex_);
                requireKey();
                auto s = (*connection).prepareCached(query);
                s.bind(1, std::string_view(live[first].first)).bind(2, std::string_view(live[end - 1].first));
                std::size_t i = first;
                while (s.step()) {
                    const std::string_view id = s.blob(0);
                    while (i < end && live[i].first < id)
                        ++i;
                    if (i == end)
                        break;
                    if (live[i].first == id && s.int64(1) == std::int64_t{live[i].second})
                        sealed[i - first] = std::string(s.blob(2));
                }
                keyRead.emplace(*this);
            }
            for (std::size_t i = first; i < end; ++i) {
                requireOpen(); // a lock does not wait for the whole pass
                const auto& [id, version] = live[i];
                bool holds = false;
                if (const auto& blob = sealed[i - first]) {
                    std::optional<SecretBytes> verdict;
                    try {
                        verdict = aead::open(key_, *blob, verdictAd(vaultId_, id, version), "verdict", id);
                    } catch (const CoreError&) {
                        // Sealed under another key or damaged: judged again.
                    }
                    holds = verdict && kept(id, version, *verdict);
                }
                if (!holds)
                    unjudged.push_back(id);
            }
        }
    }
    judgeItems(unjudged, judge, fresh);
}

void VaultDb::judgeItems(const std::vector<std::string>& ids, const JudgeVerdictFn& judge,
                         std::vector<std::tuple<std::string, std::uint32_t, SecretBytes>>& fresh)
{
    const auto judged = [&](ItemFull& f) {
        if (f.header.deletedAt)
            return;
        if (auto verdict = judge(f))
            fresh.emplace_back(f.header.id, f.header.version, std::move(*verdict));
    };
    // A few are read one by one; many in one pass over the rows, which
    // opens each block once.
    if (ids.size() <= kPassSlice) {
        for (const auto& id : ids) {
            requireOpen();
            try {
                ItemFull f = get(id);
                judged(f);
            } catch (const CoreError& e) {
                if (e.kind() == CoreError::Kind::NotFound)
                    continue; // erased meanwhile
                if (e.kind() != CoreError::Kind::Corrupted)
                    throw;
                std::lock_guard lock(mutex_);
                unreadable_.insert_or_assign(id, wire::reason<R::itemDamaged>(id));
            }
        }
        return;
    }
    const std::unordered_set<std::string_view> wanted(ids.begin(), ids.end());
    static const std::string query = std::string("SELECT ") + kItemColumns + ", content FROM items WHERE "
        + kTextIds + " AND id > ? ORDER BY id LIMIT " + std::to_string(kPassSlice);
    std::vector<std::pair<ItemHeader, std::string>> slice;
    passInSlices(
        query,
        [&](sql::Statement& s, ItemHeader&& h) {
            if (wanted.count(h.id))
                slice.emplace_back(std::move(h), std::string(s.blob(8)));
        },
        [&](std::map<std::string, wire::Reason>& damaged) {
            for (auto& [header, content] : slice) {
                requireOpen();
                ItemFull f;
                f.header = std::move(header);
                if (!openContentInPass(f, content, damaged))
                    continue;
                try {
                    judged(f);
                } catch (const CoreError& e) {
                    if (e.kind() != CoreError::Kind::Corrupted)
                        throw;
                    damaged.insert_or_assign(f.header.id, wire::reason<R::itemDamaged>(f.header.id));
                }
            }
            slice.clear();
        },
        [&] {
            if (fresh.size() >= kVerdictBatch)
                storeVerdicts(fresh);
        });
}

void VaultDb::storeVerdicts(std::vector<std::tuple<std::string, std::uint32_t, SecretBytes>>& verdicts)
{
    if (verdicts.empty())
        return;
    std::lock_guard lock(mutex_);
    // A lock wiped the key meanwhile: nothing is kept.
    if (key_.empty() || closing()) {
        verdicts.clear();
        return;
    }
    sql::Transaction tx(db_);
    auto put = db_.prepareCached("INSERT OR REPLACE INTO verdicts(item_id, version, body) SELECT ?1, ?2, ?3 "
                                 "WHERE EXISTS (SELECT 1 FROM items WHERE id = ?1 AND version = ?2)");
    for (auto& [id, version, body] : verdicts) {
        put.bind(1, std::string_view(id))
            .bind(2, std::int64_t{version})
            .bindBlob(3, aead::seal(key_, body.str(), verdictAd(vaultId_, id, version)));
        put.run();
        put.reset();
    }
    tx.commit();
    verdicts.clear();
}

} // namespace pelmora::core
