/*
 * Counts the items of a vault list by state, each call walking the whole list once. Trash wins
 * over archive, so total, trashed and archived add up to the length of the list. Favourites and
 * kinds count live items only, while passkeys include archived ones.
 */
#include "app_core/services/vault/vault_counters.h"

#include <algorithm>

namespace pelmora::vault_counters {

bool isLive(const VaultItem& item)
{
    return !item.isTrashed() && !item.isArchived();
}

int matching(const VaultItemList& items, const std::function<bool(const VaultItem&)>& test)
{
    return int(std::count_if(items.begin(), items.end(), test));
}

int total(const VaultItemList& items)
{
    return matching(items, isLive);
}

int favorites(const VaultItemList& items)
{
    return matching(items, [](const VaultItem& i) { return i.favorite() && isLive(i); });
}

int trashed(const VaultItemList& items)
{
    return matching(items, [](const VaultItem& i) { return i.isTrashed(); });
}

int archived(const VaultItemList& items)
{
    return matching(items, [](const VaultItem& i) { return i.isArchived() && !i.isTrashed(); });
}

int passkeys(const VaultItemList& items)
{
    return matching(items, [](const VaultItem& i) { return i.isPasskey() && !i.isTrashed(); });
}

QMap<ItemKind, int> byKind(const VaultItemList& items)
{
    QMap<ItemKind, int> counts;
    for (const VaultItem& item : items) {
        // Indexing the map creates an entry at 0, so the test comes first: a kind with only
        // trashed items gets no entry.
        if (isLive(item))
            counts[item.kind()] += 1;
    }
    return counts;
}

} // namespace pelmora::vault_counters
