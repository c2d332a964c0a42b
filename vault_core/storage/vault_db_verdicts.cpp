// The health checks' verdicts kept beside the items: a pass that opens only
// the contents of items changed since their verdict was stored.
#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/storage/vault_db_internal.h"

#include <mutex>
#include <shared_mutex>

namespace pelmora::core {

using namespace vaultdb;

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
          "FROM items WHERE id > ? ORDER BY id LIMIT "
        + std::to_string(kPassSlice);
    std::vector<std::tuple<std::string, std::uint32_t, SecretBytes>> fresh;
    // What was derived is kept however the pass ends.
    struct Keep {
        VaultDb& db;
        std::vector<std::tuple<std::string, std::uint32_t, SecretBytes>>& fresh;
        ~Keep()
        {
            try {
                db.storeVerdicts(fresh);
            } catch (const std::exception&) {
                // A verdict not kept is derived again next time.
            }
        }
    } keep{*this, fresh};
    std::vector<Row> slice;
    passInSlices(
        query,
        [&](sql::Statement& s, ItemHeader&& h) {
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
