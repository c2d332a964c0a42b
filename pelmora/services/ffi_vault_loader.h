#pragma once

#include "app_core/models/vault_item.h"
#include "app_core/models/vault_item_list.h"

#include "bridge_wire/item_records.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora::bridge {
class ZavixBridge;
}

namespace pelmora {

// Loads the item list of a scope from the vault core and decides whether the
// reply may be shown. Every load carries the lock generation and a sequence
// number: a reply from before a lock (an older generation), or older than a
// load already shown, is dropped.
class VaultListLoader {
public:
    // The rows of every vault (all) or of the active one.
    using Fetch = std::function<QCoro::Task<std::vector<wire::ItemSummary>>(bool all)>;

    struct Outcome {
        // The rows to show; none when the reply was dropped or the call failed.
        std::optional<std::vector<wire::ItemSummary>> rows;
        // The core's error, for a failed load of the current generation.
        std::exception_ptr error;
    };

    explicit VaultListLoader(Fetch fetch);
    // listItemsAll / listItems of the bridge, which must outlive the loader.
    static Fetch fromBridge(bridge::ZavixBridge& bridge);

    // Loads the list. Rows that come back are counted as shown: the caller
    // shows them before its next suspension.
    QCoro::Task<Outcome> load(bool all);
    // A lock: every load in flight is dropped.
    void advanceGeneration() { ++generation_; }

    quint64 generation() const { return generation_; }
    // Sequence numbers: of the newest load started and of the newest shown.
    quint64 started() const { return started_; }
    quint64 applied() const { return applied_; }

    // The rows as items, each keeping the search texts of the previous list's
    // item of the same id, so a reload does not make the next search pay for
    // every item again.
    static std::vector<VaultItem> toItems(const std::vector<wire::ItemSummary>& rows, const VaultItemList& previous);

private:
    Fetch fetch_;
    quint64 generation_ = 0;
    quint64 started_ = 0;
    quint64 applied_ = 0;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

} // namespace pelmora
