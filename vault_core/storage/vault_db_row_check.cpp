// The check at open's second half: every item row compared with its entry in
// the manifest, the rows read in parts on connections of their own for a
// large vault; the manifest in memory, the counts, the live rows' digest and
// the newest rows' keys are taken beside it.
#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/storage/vault_db_internal.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>

namespace pelmora::core {

void VaultDb::compareRowsLocked(std::vector<std::vector<OpenedEntry>> listed)
{
    suspect_.clear();
    missing_.clear();
    unreadable_.clear();
    counted_.reset();
    // Taken before the rows are read: a commit by another connection meanwhile
    // leaves the counts stamped older than they are, so they are taken again.
    const auto stamp = db_.contentStamp();
    // The rows come in id order, as the blocks list them: one merged pass
    // marks each listed entry its row found. Where each block's marks start:
    std::vector<std::size_t> first(listed.size() + 1, 0);
    for (std::size_t b = 0; b < listed.size(); ++b)
        first[b + 1] = first[b] + listed[b].size();
    // One byte per entry: the parts below mark theirs from several threads.
    std::vector<std::uint8_t> seen(first.back(), 0);
    // The manifest in memory is indexed beside the pass over the rows: both
    // only read the blocks' entries, which it then keeps where they are.
    ManifestMap::Index index;
    wire::LiveRowsDigest live;
    std::vector<NewestKey> newest;
    const auto build = [&] {
        index = ManifestMap::indexOf(listed);
        newest.reserve(first.back());
        for (const std::vector<OpenedEntry>& block : listed) {
            for (const OpenedEntry& entry : block) {
                // The blocks' entries stay where they are, moved into the map.
                const ManifestEntry& e = entry.entry;
                if (e.live()) {
                    live.add(vaultId_, entry.id, e.version, e.updatedAt);
                    newest.push_back(NewestKey::of(entry.id, e));
                }
            }
        }
    };
    // Stepping through the rows costs SQLite about as much as the rest of
    // the check together: a large vault's rows are read in parts, each from
    // a run of blocks, the first here and the others on connections of
    // their own. A row belongs to the part of the blocks that would list it.
    // Rows whose id is not text are no item's (damagedItems reports them).
    struct Part {
        std::size_t from = 0, to = 0; // its blocks
        VaultCounts counts;
        std::vector<std::pair<std::string, wire::Reason>> suspect;
    };
    // Two halves measured as fast as four on eight cores, and a helper costs
    // a small vault more than it saves (about a millisecond at 10 000 rows).
    const std::size_t automatic =
        first.back() >= kSplitRowPassFrom && std::thread::hardware_concurrency() >= 2 ? 2 : 1;
    const std::size_t parts =
        std::clamp<std::size_t>(rowPassParts_.value_or(automatic), 1, std::max<std::size_t>(listed.size(), 1));
    std::vector<Part> split(parts);
    for (std::size_t k = 0; k < parts; ++k) {
        split[k].from = listed.size() * k / parts;
        split[k].to = listed.size() * (k + 1) / parts;
    }
    const auto compare = [&](sql::Database& db, Part& part) {
        std::string query = std::string("SELECT ") + vaultdb::kCheckedColumns + " FROM items WHERE " + vaultdb::kTextIds;
        const bool above = part.from > 0, below = part.to < listed.size();
        if (above)
            query += " AND id >= ?1";
        if (below)
            query += " AND id < ?2";
        query += " ORDER BY id";
        auto s = db.prepare(query.c_str());
        if (above)
            s.bind(1, std::string_view(listed[part.from].front().id));
        if (below)
            s.bind(2, std::string_view(listed[part.to].front().id));
        // The first entry not before the last row's id (blocks are never
        // empty); text ids come in the blocks' order.
        std::size_t b = part.from, e = 0;
        while (s.step()) {
            const std::string_view id = s.blob(0);
            while (b < part.to && std::string_view(listed[b][e].id) < id) {
                if (++e == listed[b].size()) {
                    ++b;
                    e = 0;
                }
            }
            if (b == part.to || listed[b][e].id != id) {
                part.suspect.emplace_back(std::string(id), wire::reason<R::itemNotListed>(std::string(id), vaultId_));
                continue;
            }
            seen[first[b] + e] = 1;
            const ManifestEntry& entry = listed[b][e].entry;
            // Counted as counts() counts: what the list can show.
            if (!vaultdb::shownAsListed(s, entry)) {
                // A record in the row is an edit too (format 6 keeps none there).
                part.suspect.emplace_back(std::string(id),
                                          s.int64(7) != 0 ? wire::reason<R::itemDamaged>(std::string(id))
                                                          : wire::reason<R::itemRolledBack>(std::string(id), vaultId_));
                continue;
            }
            vaultdb::countRow(part.counts, entry);
        }
    };
    // Each part's failure and the index's, answered once all are done.
    std::vector<std::exception_ptr> failed(parts + 1);
    std::vector<std::thread> helpers;
    const auto run = [&failed](std::size_t slot, const std::function<void()>& work) noexcept {
        try {
            work();
        } catch (...) {
            failed[slot] = std::current_exception();
        }
    };
    // The manifest's index first, then the parts after the first.
    std::vector<std::function<void()>> jobs{build};
    for (std::size_t k = 1; k < parts; ++k) {
        jobs.emplace_back([&, k] {
            ReadConnection connection(*this);
            compare(*connection, split[k]);
        });
    }
    struct JoinOnExit {
        std::vector<std::thread>& threads;
        ~JoinOnExit()
        {
            for (std::thread& t : threads)
                if (t.joinable())
                    t.join();
        }
    } joinOnExit{helpers};
    std::size_t started = 0;
    try {
        for (; started < jobs.size(); ++started)
            helpers.emplace_back(run, started == 0 ? parts : started, std::cref(jobs[started]));
    } catch (const std::system_error&) {
        // No more threads to be had: the rest is done here, after the first part.
    }
    run(0, [&] { compare(db_, split[0]); });
    for (std::size_t j = started; j < jobs.size(); ++j)
        run(j == 0 ? parts : j, jobs[j]);
    for (std::thread& t : helpers)
        t.join();
    for (const std::exception_ptr& f : failed)
        if (f)
            std::rethrow_exception(f);
    VaultCounts counts;
    for (Part& part : split) {
        counts.live += part.counts.live;
        counts.archived += part.counts.archived;
        counts.trashed += part.counts.trashed;
        for (auto& [id, why] : part.suspect)
            suspect_.insert_or_assign(std::move(id), std::move(why));
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
        for (std::size_t j = 0; j < listed[i].size(); ++j) {
            if (!seen[first[i] + j])
                missing_.insert(missing_.end(), listed[i][j].id);
        }
    }
    manifest_ = ManifestMap(std::move(listed), std::move(index));
    counted_ = CountedRows{counts, stamp};
    liveRows_ = live;
    newestKeys_ = std::move(newest);
}

} // namespace pelmora::core
