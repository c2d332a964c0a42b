#pragma once

#include "pelmora/services/ffi_vault_derived.h"

#include "app_core/models/vault_item.h"
#include "app_core/models/vault_item_list.h"

#include "bridge_wire/wire_types.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <vector>

namespace pelmora {

// What the health checks know of each item beyond its list row: the core
// keeps a verdict on each item's content per version and answers them all in
// one call, so a pass opens only what changed since the core last judged it.
// A newer pass supersedes an older one; a lock (clear) supersedes every pass
// and drops what was derived. A pass builds its table (and the reuse tally)
// on a worker, so a large vault's never holds the GUI thread.
class VaultDerivedData {
public:
    // The core's reply to listItemHealth, undecoded: a large vault's is read
    // on a worker.
    using Read = std::function<QCoro::Task<wire::Bytes>()>;

    explicit VaultDerivedData(Read read);

    // The core's reply asked for now, for one later pass to take: a load asks
    // it beside its list, so the pass after the list need not wait for a
    // second answer. A reply no pass took is wiped when the last handle goes.
    // `ended` runs once the reading and its building have ended, also when no
    // pass takes it (the load ended first).
    struct ReadAhead;
    std::shared_ptr<ReadAhead> readAhead(std::function<void()> ended = {});

    // Derives the data of the list's items not in the trash, from the reply
    // read ahead if given, else asked now. Answers whether this pass ran to
    // its end and its data replaced the previous pass's; a superseded or
    // failed pass changes nothing. An item the core has no verdict on (it
    // cannot read it) counts in no check.
    QCoro::Task<bool> run(VaultItemList list, std::shared_ptr<ReadAhead> ahead = {});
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
