#include "app_core/services/vault/vault_item_store.h"
#include "app_core/models/ai_marker.h"

#include "platform/memory/drop_aside.h"
#include "platform/memory/freed_memory.h"

#include <QHash>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace pelmora {

namespace {

// Memoises the search texts and group letters of a list's records in chunks
// taken by this thread and by whichever pool threads are free, so a fresh
// load's pinyin conversion uses the idle cores. Returns once every chunk is
// done; a chunk is only ever waited for while a running thread works on it.
void memoiseSearchTextsInParallel(const VaultItemList& list)
{
    constexpr qsizetype kChunk = 1024;
    struct Work {
        VaultItemList list;
        std::atomic<qsizetype> next{0};
        std::mutex mutex;
        std::condition_variable finished;
        qsizetype chunksDone = 0;
    };
    const qsizetype chunks = (list.size() + kChunk - 1) / kChunk;
    auto work = std::make_shared<Work>();
    work->list = list;
    auto drain = [work, chunks] {
        for (;;) {
            const qsizetype chunk = work->next.fetch_add(1);
            if (chunk >= chunks)
                return;
            const qsizetype end = std::min(work->list.size(), (chunk + 1) * kChunk);
            for (qsizetype i = chunk * kChunk; i < end; ++i) {
                searchTextsOf(work->list[i]);
                groupLetterOf(work->list[i]);
            }
            std::lock_guard lock(work->mutex);
            if (++work->chunksDone == chunks)
                work->finished.notify_all();
        }
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    for (int helper = 1; helper < pool->maxThreadCount() && helper < chunks; ++helper) {
        if (!pool->tryStart(drain))
            break;
    }
    drain();
    std::unique_lock lock(work->mutex);
    work->finished.wait(lock, [&] { return work->chunksDone == chunks; });
}

} // namespace

// One background build of the search index of one list object. Whoever comes
// first claims it: the worker builds it, or list() does when the worker has
// not started yet (so a query never waits for a queued job).
struct VaultItemStore::PendingSearchIndex {
    enum State { queued, building, done, dropped };

    explicit PendingSearchIndex(VaultItemList l) : list(std::move(l)) {}

    bool claim() { return claim(building); }
    bool claim(State to)
    {
        int expected = queued;
        return state.compare_exchange_strong(expected, to);
    }

    VaultItemList list;
    std::atomic<int> state{queued};
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<VaultSearchIndex> index;  // set under mutex, then state = done
    std::shared_ptr<const ListOrders> orders;  // as published, if any
};

VaultItemStore::VaultItemStore(Sink sink) : sink_(std::move(sink)) {}

VaultItemStore::~VaultItemStore()
{
    if (pendingIndex_)
        pendingIndex_->claim(PendingSearchIndex::dropped);
}

std::vector<VaultItem> VaultItemStore::list(const VaultFilter& filter) const
{
    return rows(filter).toVector();
}

VaultItemRows VaultItemStore::rows(const VaultFilter& filter) const
{
    const VaultFilterMatcher matcher(filter);
    // An empty query reads no search text: answer it from the records while
    // the index is still being built, so showing a fresh list never waits.
    if (matcher.needle().isEmpty() && !hasSearchIndex())
        return rowsWithoutIndex(matcher);
    return currentSearchIndex().query(matcher);
}

bool VaultItemStore::hasSearchIndex() const
{
    if (searchIndex_ && searchIndex_->list().isSameList(items_))
        return true;
    return pendingIndex_ && pendingIndex_->list.isSameList(items_)
           && pendingIndex_->state.load() == PendingSearchIndex::done;
}

void VaultItemStore::awaitSearchIndex() const
{
    currentSearchIndex();
}

const VaultSearchIndex& VaultItemStore::currentSearchIndex() const
{
    if (searchIndex_ && searchIndex_->list().isSameList(items_))
        return *searchIndex_;
    searchIndex_.reset();
    // Only a build of this very list object is used: any change since
    // published a new list and dropped the old build.
    if (const std::shared_ptr<PendingSearchIndex> pending = std::exchange(pendingIndex_, nullptr);
        pending && pending->list.isSameList(items_) && !pending->claim(PendingSearchIndex::dropped)) {
        std::unique_lock lock(pending->mutex);
        pending->finished.wait(lock, [&] { return pending->state.load() == PendingSearchIndex::done; });
        searchIndex_ = std::move(pending->index);
    }
    if (!searchIndex_)
        searchIndex_.emplace(items_);
    // The index holds these orders too.
    orders_.reset();
    return *searchIndex_;
}

const std::shared_ptr<const ListOrders>& VaultItemStore::currentOrders() const
{
    if (!orders_ || !orders_->list.isSameList(items_))
        orders_ = CachedOrders{items_, std::make_shared<const ListOrders>(listOrdersOf(items_.items()))};
    return orders_->orders;
}

VaultItemRows VaultItemStore::rowsWithoutIndex(const VaultFilterMatcher& matcher) const
{
    const std::shared_ptr<const ListOrders>& orders = currentOrders();
    const std::vector<qsizetype>& order = orders->in(matcher.filter().order);
    // Stable orders commute with picking: the slice of the sorted list is
    // the sorted slice.
    std::vector<VaultItemRows::Index> rows;
    rows.reserve(order.size());
    constexpr size_t kAhead = 16;
    for (size_t k = 0; k < order.size(); ++k) {
        if (k + kAhead < order.size())
            prefetchRecord(items_[order[k + kAhead]]);
        if (matcher.matchesScope(ItemScopeFacts::of(items_[order[k]])))
            rows.push_back(VaultItemRows::Index(order[k]));
    }
    return VaultItemRows(items_, std::move(rows), orders);
}

std::optional<VaultItem> VaultItemStore::get(const QString& id) const
{
    for (const VaultItem& item : items_) {
        if (item.id() == id)
            return item;
    }
    return std::nullopt;
}

// ---- Changes

void VaultItemStore::publish(std::vector<VaultItem> next)
{
    publish(std::move(next), nullptr);
}

void VaultItemStore::publish(std::vector<VaultItem> next, std::shared_ptr<const ListOrders> orders)
{
    publish(std::move(next), std::move(orders), std::nullopt);
}

void VaultItemStore::publish(std::vector<VaultItem> next, std::shared_ptr<const ListOrders> orders,
                             std::optional<VaultSearchIndex> index)
{
    // Rows come from the core without marks: the last breach report's marks
    // go on every new list, or a reload would hide them until the next scan.
    if (pwnedIds_) {
        for (VaultItem& item : next) {
            const bool pwned = pwnedIds_->contains(item.id());
            if (item.flags().pwned != pwned) {
                item = item.copyWith({.flags = SecurityFlags{.pwned = pwned}});
                index.reset(); // other records
            }
        }
    }
    // The memos hold the old records (and their search texts): let them go
    // with the list, so nothing of an emptied list outlives it. A large
    // list's index is freed off the GUI thread.
    if (searchIndex_)
        platform::dropAside(*std::exchange(searchIndex_, std::nullopt));
    orders_.reset();
    reusedIds_.reset();
    if (pendingIndex_) {
        // Not started: never starts. Running: finishes and is thrown away.
        pendingIndex_->claim(PendingSearchIndex::dropped);
        pendingIndex_.reset();
    }
    items_ = VaultItemList(std::move(next));
    if (orders && orders->updated.size() == size_t(items_.size()))
        orders_ = CachedOrders{items_, orders};
    if (index) {
        index->rebind(items_);
        searchIndex_ = std::move(index);
    } else if (items_.size() >= kBackgroundIndexMinItems) {
        // The texts and the index are pure functions of the immutable list
        // object; build them off the GUI thread before the first keystroke.
        auto pending = std::make_shared<PendingSearchIndex>(items_);
        pending->orders = orders;
        pendingIndex_ = pending;
        QThreadPool::globalInstance()->start([pending, orders] {
            if (!pending->claim())
                return;
            memoiseSearchTextsInParallel(pending->list);
            VaultSearchIndex built(pending->list, orders);
            {
                std::lock_guard lock(pending->mutex);
                pending->index.emplace(std::move(built));
                pending->state.store(PendingSearchIndex::done);
            }
            pending->finished.notify_all();
            // The build's scratch (and the list this one replaced) was freed
            // on pool threads, in arenas of their own: hand those pages back.
            platform::releaseFreedMemory();
        });
    }
    // Last: the sink may end this store.
    const Sink sink = sink_;
    const VaultItemList published = items_;
    if (sink)
        sink(published);
}

std::shared_ptr<const ListOrders> VaultItemStore::knownOrders() const
{
    if (orders_ && orders_->list.isSameList(items_))
        return orders_->orders;
    if (searchIndex_ && searchIndex_->list().isSameList(items_))
        return searchIndex_->orders();
    if (pendingIndex_ && pendingIndex_->list.isSameList(items_)) {
        if (pendingIndex_->orders)
            return pendingIndex_->orders;
        if (pendingIndex_->state.load() == PendingSearchIndex::done)
            return pendingIndex_->index->orders();
    }
    return nullptr;
}

std::optional<VaultSearchIndex> VaultItemStore::takeBuiltSearchIndex()
{
    if (searchIndex_ && searchIndex_->list().isSameList(items_))
        return std::exchange(searchIndex_, std::nullopt);
    if (pendingIndex_ && pendingIndex_->list.isSameList(items_)
        && pendingIndex_->state.load() == PendingSearchIndex::done) {
        std::lock_guard lock(pendingIndex_->mutex);
        return std::exchange(pendingIndex_->index, std::nullopt);
    }
    return std::nullopt;
}

void VaultItemStore::republish()
{
    std::shared_ptr<const ListOrders> orders = knownOrders();
    // The same records: an index already built serves the new list object
    // as it is, instead of a second build of the same texts.
    std::optional<VaultSearchIndex> index = takeBuiltSearchIndex();
    publish(std::vector<VaultItem>(items_.begin(), items_.end()), std::move(orders), std::move(index));
}

void VaultItemStore::append(VaultItem item)
{
    std::vector<VaultItem> next(items_.begin(), items_.end());
    next.push_back(std::move(item));
    publish(std::move(next));
}

bool VaultItemStore::replaceEach(const QString& id, const std::function<VaultItem(const VaultItem&)>& change)
{
    bool found = false;
    std::vector<VaultItem> next;
    next.reserve(size_t(items_.size()));
    for (const VaultItem& item : items_) {
        if (item.id() == id) {
            next.push_back(change(item));
            found = true;
        } else {
            next.push_back(item);
        }
    }
    publish(std::move(next));
    return found;
}

bool VaultItemStore::removeEach(const QString& id)
{
    std::vector<VaultItem> next;
    next.reserve(size_t(items_.size()));
    for (const VaultItem& item : items_) {
        if (item.id() != id)
            next.push_back(item);
    }
    const bool found = qsizetype(next.size()) != items_.size();
    publish(std::move(next));
    return found;
}

void VaultItemStore::markTrashed(const QString& id, const QDateTime& at)
{
    replaceEach(id, [&](const VaultItem& it) { return it.copyWith({.deletedAt = at}); });
}

void VaultItemStore::markRestored(const QString& id)
{
    replaceEach(id, [](const VaultItem& it) { return it.copyWith({.deletedAt = std::nullopt}); });
}

void VaultItemStore::setFavorite(const QString& id, bool favorite)
{
    replaceEach(id, [&](const VaultItem& it) { return it.copyWith({.favorite = favorite}); });
}

void VaultItemStore::toggleFavorite(const QString& id)
{
    replaceEach(id, [](const VaultItem& it) { return it.copyWith({.favorite = !it.favorite()}); });
}

void VaultItemStore::setArchived(const QString& id, bool archived, const QDateTime& at)
{
    replaceEach(id, [&](const VaultItem& it) {
        return archived ? it.copyWith({.archivedAt = at}) : withoutArchiveTime(it);
    });
}

void VaultItemStore::setWatchtowerIgnored(const QString& id, bool ignored)
{
    replaceEach(id, [&](const VaultItem& it) { return it.copyWith({.watchtowerIgnored = ignored}); });
}

void VaultItemStore::addTag(const QString& id, const QString& tag)
{
    if (tag.trimmed().isEmpty())
        return;
    replaceEach(id, [&](const VaultItem& it) { return withTagAdded(it, tag).value_or(it); });
}

void VaultItemStore::removeTag(const QString& id, const QString& tag)
{
    replaceEach(id, [&](const VaultItem& it) { return withTagRemoved(it, tag); });
}

void VaultItemStore::markUsed(const QString& id, const QDateTime& at)
{
    replaceEach(id, [&](const VaultItem& it) { return it.copyWith({.lastUsedAt = at}); });
}

void VaultItemStore::setPwnedFlags(const QSet<QString>& pwnedIds)
{
    pwnedIds_ = pwnedIds;
    // An item whose mark stays keeps its record (publish copies only the
    // changed ones), or every scan would make the screens take each item
    // for a changed one. A mark moves no item: the orders carry over, so
    // nothing is sorted on the GUI thread.
    std::shared_ptr<const ListOrders> orders = knownOrders();
    publish(std::vector<VaultItem>(items_.begin(), items_.end()), std::move(orders));
}

void VaultItemStore::forgetPwnedFlags()
{
    pwnedIds_.reset();
}

// ---- Item changes

std::optional<VaultItem> VaultItemStore::withTagAdded(const VaultItem& item, const QString& tag)
{
    const QString trimmed = tag.trimmed();
    if (trimmed.isEmpty() || item.tags().contains(trimmed, Qt::CaseSensitive))
        return std::nullopt;
    QStringList tags = item.tags();
    tags.append(trimmed);
    return item.copyWith({.tags = tags});
}

VaultItem VaultItemStore::withTagRemoved(const VaultItem& item, const QString& tag)
{
    // Taking off the AI marker takes off every spelling of it, or the item
    // would stay open to the assistant.
    const bool marker = isAiMarkerTag(tag);
    QStringList tags;
    for (const QString& t : item.tags()) {
        if (t != tag && !(marker && isAiMarkerTag(t)))
            tags.append(t);
    }
    return item.copyWith({.tags = tags});
}

VaultItem VaultItemStore::withoutArchiveTime(const VaultItem& item)
{
    VaultItemFields f = item.fields();
    f.archivedAt.reset();
    return VaultItem(std::move(f));
}

// ---- Health checks

bool VaultItemStore::inScope(const VaultItem& item)
{
    return !item.isTrashed() && !item.watchtowerIgnored();
}

bool VaultItemStore::isPwned(const VaultItem& item)
{
    return inScope(item) && item.flags().pwned;
}

bool VaultItemStore::isAiReadable(const VaultItem& item)
{
    if (item.isTrashed())
        return false;
    return std::any_of(item.tags().begin(), item.tags().end(),
                       [](const QString& tag) { return isAiMarkerTag(tag); });
}

bool VaultItemStore::hasWeakPassword(const VaultItem& item)
{
    const qsizetype length = item.password().value_or(QString()).size();
    return inScope(item) && length >= 1 && length <= 11;
}

bool VaultItemStore::lacksTwoFactor(const VaultItem& item)
{
    return inScope(item) && item.twoFactorAvailable()
           && (item.kind() == ItemKind::login || item.kind() == ItemKind::emailAccount)
           && item.totp().value_or(QString()).isEmpty();
}

const QSet<QString>& VaultItemStore::reusedIds() const
{
    if (reusedIds_)
        return *reusedIds_;
    QHash<QString, int> counts;
    for (const VaultItem& item : items_) {
        if (!item.isTrashed() && item.password() && !item.password()->isEmpty())
            counts[*item.password()] += 1;
    }
    QSet<QString> reused;
    for (const VaultItem& item : items_) {
        if (!item.isTrashed() && item.password() && counts.value(*item.password()) > 1)
            reused.insert(item.id());
    }
    reusedIds_ = std::move(reused);
    return *reusedIds_;
}

bool VaultItemStore::sharesPassword(const VaultItem& item) const
{
    return inScope(item) && !item.password().value_or(QString()).isEmpty() && reusedIds().contains(item.id());
}

} // namespace pelmora
