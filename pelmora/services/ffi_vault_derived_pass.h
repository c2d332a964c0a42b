#pragma once

#include "pelmora/services/ffi_vault_derived.h"

#include "app_core/models/vault_item.h"
#include "app_core/models/vault_item_list.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>

#include <functional>
#include <memory>

namespace pelmora {

// What the health checks know of each item beyond its list row, derived by
// reading items in full, several at a time. An item is read again only once
// its version moved. A newer pass supersedes an older one; a lock (clear)
// supersedes every pass and drops what was derived.
class VaultDerivedData {
public:
    using Read = std::function<QCoro::Task<wire::ItemDetail>(const VaultItem& item)>;

    // Reads kept in flight at once: the core serves them on its worker
    // threads, so the pass waits for one round trip per batch rather than per
    // item, and enough of them that their replies reach the event loop several
    // per wake-up. Each is a short read, so a call queued behind them waits
    // little.
    static constexpr std::size_t kReadsInFlight = 32;

    explicit VaultDerivedData(Read read);

    // Derives the data of the list's items not in the trash. Answers whether
    // this pass ran to its end and its data replaced the previous pass's; a
    // superseded pass changes nothing. An item that cannot be read counts in
    // no check. Every full read is wiped once used or dropped.
    QCoro::Task<bool> run(VaultItemList list);
    void clear();

    const ItemDerived* of(const QString& itemId) const;
    // The ids of items sharing their password with another derived item.
    const QSet<QString>& reusedIds() const;

private:
    Read read_;
    QHash<QString, ItemDerived> derived_;
    quint64 passesStarted_ = 0;
    mutable std::optional<QSet<QString>> reusedIds_;  // of the current data
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

} // namespace pelmora
