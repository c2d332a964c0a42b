#pragma once

#include "app_core/models/vault_item_list.h"
#include "app_core/services/vault/vault_filter.h"
#include "app_core/services/vault/vault_item_rows.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

// A flat index of one item list for VaultService::list: every item's search
// text in one buffer and the facts the slice tests read in one array, so a
// typed query scans memory in order instead of visiting every record. Built
// for one list object; the service keeps it until the list is replaced.
class VaultSearchIndex {
public:
    explicit VaultSearchIndex(VaultItemList list);
    // With the list's orders already worked out (listOrdersOf); null or of
    // another size: worked out here.
    VaultSearchIndex(VaultItemList list, std::shared_ptr<const ListOrders> orders);

    const VaultItemList& list() const { return list_; }
    // The same index over another list object holding the very same records
    // in the same order (the list published again).
    void rebind(VaultItemList sameRecords) { list_ = std::move(sameRecords); }
    // The list's orders, derived with the index.
    const std::shared_ptr<const ListOrders>& orders() const { return orders_; }

    // The items the matcher passes, in the filter's order. Same result as
    // testing every item with matcher.matches() and ordering by
    // listOrderIndices.
    VaultItemRows query(const VaultFilterMatcher& matcher) const;

private:
    // The matching slots, in slot order.
    std::vector<qsizetype> matchingSlots(const VaultFilterMatcher& matcher) const;
    // The slot whose text holds position, searching forward from slot `from`.
    qsizetype slotAt(qsizetype position, qsizetype from = 0) const;
    // The slots whose search text contains the needle, in slot order.
    std::vector<qsizetype> slotsContaining(const QString& needle) const;
    const QHash<QString, std::vector<qsizetype>>& indicesById() const;

    // Everything below is laid out in result order (newest update first), so
    // a query collects its hits already sorted; "slot" is a place in that order.
    VaultItemList list_;
    std::shared_ptr<const ListOrders> orders_;  // orders_->updated maps a slot to its list index
    std::vector<VaultItem> sorted_;  // the items in slot order
    QString text_;                   // each slot's search text followed by kSearchSeparator
    std::vector<qsizetype> starts_;  // where each slot's text starts; one extra entry at the end
    std::vector<ItemScopeFacts> facts_;
    mutable std::optional<QHash<QString, std::vector<qsizetype>>> byId_;  // id -> slots; on the first deep search
};

} // namespace pelmora
