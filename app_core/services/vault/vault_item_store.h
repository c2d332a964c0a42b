#pragma once

#include "app_core/models/vault_item.h"
#include "app_core/models/vault_item_list.h"
#include "app_core/services/vault/vault_filter.h"
#include "app_core/services/vault/vault_item_rows.h"
#include "app_core/services/vault/vault_search_index.h"

#include <QDateTime>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

// The cached item list of a vault service. Every change publishes a new list
// object through the sink (which notifies the service's watchers), also when
// no item changed; records are never changed in place.
//
// The sink may dispose of the store's owner: a change publishes last and
// touches nothing afterwards, and neither may its caller.
class VaultItemStore {
public:
    using Sink = std::function<void(const VaultItemList&)>;

    explicit VaultItemStore(Sink sink);
    ~VaultItemStore();
    VaultItemStore(const VaultItemStore&) = delete;
    VaultItemStore& operator=(const VaultItemStore&) = delete;

    // Lists of at least this many items get their search index built on a
    // worker thread as soon as they are published.
    static constexpr qsizetype kBackgroundIndexMinItems = 1000;

    const VaultItemList& items() const { return items_; }
    // The matching items, in the filter's order.
    std::vector<VaultItem> list(const VaultFilter& filter) const;
    // The same, as places in the current list object.
    VaultItemRows rows(const VaultFilter& filter) const;
    // Blocks until the current list's search index is built (a background
    // build is waited for, else it is built here).
    void awaitSearchIndex() const;
    // Whether a query for the current list needs no index build.
    bool hasSearchIndex() const;
    // The first item with this id.
    std::optional<VaultItem> get(const QString& id) const;

    // ---- Changes; each publishes once.

    void publish(std::vector<VaultItem> items);
    // The same with the items' orders (listOrdersOf), worked out beforehand
    // off the GUI thread, so showing the list sorts nothing here.
    void publish(std::vector<VaultItem> items, std::shared_ptr<const ListOrders> orders);
    // The same records again as a new list object, so every watcher works
    // out afresh what it derives from them; their orders carry over, so
    // nothing is sorted on the GUI thread.
    void republish();
    void append(VaultItem item);
    // Every item of this id replaced by change(item); answers whether any had it.
    bool replaceEach(const QString& id, const std::function<VaultItem(const VaultItem&)>& change);
    // Without the items of this id; answers whether any had it.
    bool removeEach(const QString& id);

    void markTrashed(const QString& id, const QDateTime& at);
    void markRestored(const QString& id);
    void setFavorite(const QString& id, bool favorite);
    void toggleFavorite(const QString& id);
    void setArchived(const QString& id, bool archived, const QDateTime& at);
    void setWatchtowerIgnored(const QString& id, bool ignored);
    void addTag(const QString& id, const QString& tag);
    void removeTag(const QString& id, const QString& tag);
    void markUsed(const QString& id, const QDateTime& at);
    // Marks exactly the items with these ids as breached, in this list and
    // in every list published after it until forgotten.
    void setPwnedFlags(const QSet<QString>& pwnedIds);
    // Lists published from now on keep the marks their items carry.
    void forgetPwnedFlags();

    // ---- Item changes, for writes that also tell the core.

    // The item with the tag appended (trimmed), or none when nothing changes.
    static std::optional<VaultItem> withTagAdded(const VaultItem& item, const QString& tag);
    static VaultItem withTagRemoved(const VaultItem& item, const QString& tag);
    // The item with its archive time cleared (copyWith cannot clear it).
    static VaultItem withoutArchiveTime(const VaultItem& item);

    // ---- Health checks over the list's own records.

    // Whether the health checks look at the item: not trashed, not ignored.
    static bool inScope(const VaultItem& item);
    static bool isPwned(const VaultItem& item);
    static bool isAiReadable(const VaultItem& item);
    // From the password the record carries (list rows carry none).
    static bool hasWeakPassword(const VaultItem& item);
    static bool lacksTwoFactor(const VaultItem& item);
    bool sharesPassword(const VaultItem& item) const;

private:
    const QSet<QString>& reusedIds() const;
    // The index of the current list: the worker's if it built (or is
    // building) one for this very list, else one built here.
    const VaultSearchIndex& currentSearchIndex() const;
    VaultItemRows rowsWithoutIndex(const VaultFilterMatcher& matcher) const;

    // The whole list's orders, derived once per list object so a query
    // before the index is built only picks its items out of them.
    struct CachedOrders {
        VaultItemList list;
        std::shared_ptr<const ListOrders> orders;
    };
    const std::shared_ptr<const ListOrders>& currentOrders() const;
    // The current list's orders if already worked out, else none.
    std::shared_ptr<const ListOrders> knownOrders() const;

    struct PendingSearchIndex;
    // publish(), carrying over `index`, built for the current list, when the
    // new one holds the very same records.
    void publish(std::vector<VaultItem> items, std::shared_ptr<const ListOrders> orders,
                 std::optional<VaultSearchIndex> index);
    // The current list's index if built, taken out of the store.
    std::optional<VaultSearchIndex> takeBuiltSearchIndex();

    Sink sink_;
    VaultItemList items_;
    // The search index of the current list object, built on the first list().
    mutable std::optional<VaultSearchIndex> searchIndex_;
    // The worker's build for items_, until list() takes it.
    mutable std::shared_ptr<PendingSearchIndex> pendingIndex_;
    // The orders of the current list object, built on the first query without an index.
    mutable std::optional<CachedOrders> orders_;
    // The reuse tally of the current list object, built on the first ask.
    mutable std::optional<QSet<QString>> reusedIds_;
    // The ids of the last breach report, marked on every list published.
    std::optional<QSet<QString>> pwnedIds_;
};

} // namespace pelmora
