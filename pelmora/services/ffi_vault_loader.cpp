#include "pelmora/services/ffi_vault_loader.h"

#include "pelmora/services/ffi_vault_mapping.h"

#include "pelmora/bridge_generated/api/vault.h"
#include "platform/async/failure_of.h"

#include <QHash>

namespace pelmora {

VaultListLoader::VaultListLoader(Fetch fetch) : fetch_(std::move(fetch)) {}

VaultListLoader::Fetch VaultListLoader::fromBridge(bridge::ZavixBridge& bridge)
{
    return [&bridge](bool all) { return all ? bridge::listItemsAll(bridge) : bridge::listItems(bridge); };
}

QCoro::Task<VaultListLoader::Outcome> VaultListLoader::load(bool all)
{
    const std::weak_ptr<const int> alive = alive_;
    const quint64 sequence = ++started_;
    const quint64 generation = generation_;
    Outcome outcome;
    outcome.error = co_await async::failureOf([&] { return fetch_(all); }, outcome.rows);
    // A reply from before a lock, or older than a load already shown, is
    // dropped; so is an error asked before a lock: nothing to tell.
    if (alive.expired() || generation != generation_ || (outcome.rows && sequence < applied_))
        co_return Outcome{};
    if (outcome.rows)
        applied_ = sequence;
    co_return outcome;
}

std::vector<VaultItem> VaultListLoader::toItems(const std::vector<wire::ItemSummary>& rows,
                                                const VaultItemList& previous)
{
    QHash<QString, qsizetype> previousIndex;
    vault_mapping::RepeatedTexts repeated;
    std::vector<VaultItem> next;
    next.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        VaultItem item = vault_mapping::summaryToItem(rows[i], &repeated);
        if (qsizetype(i) < previous.size() && previous[qsizetype(i)].id() == item.id()) {
            item.adoptSearchTexts(previous[qsizetype(i)]);
        } else {
            if (previousIndex.isEmpty() && !previous.isEmpty()) {
                previousIndex.reserve(previous.size());
                for (qsizetype k = previous.size() - 1; k >= 0; --k)
                    previousIndex.insert(previous[k].id(), k);
            }
            const auto found = previousIndex.constFind(item.id());
            if (found != previousIndex.cend())
                item.adoptSearchTexts(previous[*found]);
        }
        next.push_back(std::move(item));
    }
    return next;
}

} // namespace pelmora
