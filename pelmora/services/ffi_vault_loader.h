#pragma once

#include "app_core/models/vault_item.h"
#include "app_core/models/vault_item_list.h"
#include "app_core/services/vault/vault_filter.h"

#include "bridge_wire/item_records.h"
#include "bridge_wire/live_rows_digest.h"
#include "bridge_wire/wire_types.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QThreadPool;

namespace pelmora::bridge {
class ZavixBridge;
}

namespace pelmora {

// Loads the item list of a scope from the vault core and decides whether the
// reply may be shown. Every load carries the lock generation and a sequence
// number: a reply from before a lock (an older generation), or older than a
// load already shown, is dropped.
//
// A large vault's reply is read into items, and their orders worked out, on
// a worker thread: the GUI thread only takes the finished list, so it keeps
// answering while 100 000 rows are built. A reply found stale before or
// after the build is dropped all the same.
class VaultListLoader {
public:
    // The core's reply to listItemsAll (all) or listItems, undecoded.
    using Fetch = std::function<QCoro::Task<wire::Bytes>(bool all)>;

    // A list as the GUI thread takes it: the items, in the reply's order, and
    // their orders, built together off it.
    // A whole list's first rows in title order and the digest of its live
    // rows (wire::LiveRowsDigest), for the core to keep for the next unlock.
    struct TitleFirstRows {
        std::string digest;
        std::vector<std::string> vaultIds;
        std::vector<std::string> itemIds;
        bool operator==(const TitleFirstRows&) const = default;
    };
    struct Built {
        std::vector<VaultItem> items;
        std::shared_ptr<const ListOrders> orders;
        // Of a whole list only.
        std::optional<TitleFirstRows> titleFirstRows;
    };

    struct Outcome {
        // The list to show; none when the reply was dropped or the call failed.
        std::optional<Built> list;
        // The core's error (or an unreadable reply), for a failed load of the
        // current generation.
        std::exception_ptr error;
    };

    // Lists are built on `pool` (tests hold it); by default on threads of
    // their own, never queued behind the search index or the health checks.
    // `firstRows` answers the first rows of the list (listNewestItems).
    // `titleFirstRows` answers those the core kept in title order.
    explicit VaultListLoader(Fetch fetch, QThreadPool* pool = nullptr, Fetch firstRows = {},
                             Fetch titleFirstRows = {});
    // listItemsAll / listItems of the bridge, which must outlive the loader.
    static Fetch fromBridge(bridge::ZavixBridge& bridge);
    // listNewestItems of the bridge: kFirstRows rows in each time order.
    static Fetch firstRowsFromBridge(bridge::ZavixBridge& bridge);
    // listRememberedFirstRows of the bridge: the first rows in title order
    // the core kept from an earlier whole list, if still current.
    static Fetch titleFirstRowsFromBridge(bridge::ZavixBridge& bridge);
    static constexpr std::uint32_t kFirstRows = 100;

    // The first rows of the list, for an empty list to show while the whole
    // one comes: every one of them stands at the top of the whole list in
    // its time orders, in the same order. Start it before the whole list's
    // load. None when there is no such fetch, when it fails (the whole
    // list's load tells) or when it is stale by the rules of a load; a list
    // that comes back is counted as shown.
    QCoro::Task<std::optional<std::vector<VaultItem>>> loadFirstRows(bool all);
    // The first rows in title order the core kept from an earlier whole list
    // while they are still its top (none without that fetch, on a failure or
    // when stale). Start it after loadFirstRows: either may answer first.
    QCoro::Task<std::optional<std::vector<VaultItem>>> loadTitleFirstRows(bool all);

    // Loads the list; `previous` lends its items' search texts to the new
    // ones. A list that comes back is counted as shown: the caller shows it
    // before its next suspension.
    QCoro::Task<Outcome> load(bool all, VaultItemList previous = {});
    // A load for a new scope or another vault: the lists of the loads started
    // before it are dropped, also those that come first.
    QCoro::Task<Outcome> loadReplacing(bool all, VaultItemList previous = {});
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
    // The same from a list reply, read a row at a time (no list of rows is
    // held besides the items). Throws the failure a reply carries, as the
    // bridge raises it, or the wire's DecodeError. Safe on any thread.
    static std::vector<VaultItem> itemsOfReply(std::span<const std::uint8_t> reply, const VaultItemList& previous,
                                               wire::LiveRowsDigest* live = nullptr);
    // The first kFirstRows live items in title order and the digest.
    static TitleFirstRows titleFirstRowsOf(const std::vector<VaultItem>& items, const ListOrders& orders,
                                           const wire::LiveRowsDigest& live);

private:
    QCoro::Task<Outcome> load(bool all, VaultItemList previous, quint64 sequence);
    // First rows from `fetch`; `countAsShown` marks them shown when they come.
    QCoro::Task<std::optional<std::vector<VaultItem>>> loadRows(const Fetch& fetch, bool all, bool countAsShown);

    Fetch fetch_;
    QThreadPool* pool_;
    Fetch firstRows_;
    Fetch titleFirstRows_;
    quint64 generation_ = 0;
    // Loads started before this one are dropped.
    quint64 replacedBefore_ = 0;
    quint64 started_ = 0;
    quint64 applied_ = 0;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

// Lists being built aside on the loader's own threads; a quit waits for them,
// since each ends in more calls to the core.
int vaultListBuildsRunning();

} // namespace pelmora
