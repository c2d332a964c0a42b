#include "pelmora/services/ffi_vault_loader.h"

#include "pelmora/services/ffi_vault_mapping.h"

#include "pelmora/bridge_generated/api/vault.h"
#include "platform/async/failure_of.h"
#include "platform/async/on_worker.h"
#include "bridge_wire/constants.h"
#include "bridge_wire/reply.h"
#include "bridge_wire/wipe.h"
#include "pelmora/bridge_generated/zavix_bridge.h"

#include <QHash>
#include <QThreadPool>

#include <algorithm>
#include <type_traits>

namespace pelmora {

namespace {

// The list builds' own threads: a load never queues behind the search index
// or the health checks on the global pool. Two, so a newer load need not
// wait for an older one's build.
QThreadPool& buildPool()
{
    static QThreadPool* const pool = async::newKeptPool(2);
    return *pool;
}

// Builds the items of one load in the reply's order, each keeping the search
// texts of the previous list's item of the same id.
class ItemsBuilder {
public:
    explicit ItemsBuilder(const VaultItemList& previous, size_t expected) : previous_(previous)
    {
        next_.reserve(expected);
    }

    void add(const wire::ItemSummary& row)
    {
        const size_t i = next_.size();
        VaultItem item = vault_mapping::summaryToItem(row, &repeated_);
        if (qsizetype(i) < previous_.size() && previous_[qsizetype(i)].id() == item.id()) {
            item.adoptSearchTexts(previous_[qsizetype(i)]);
        } else {
            if (previousIndex_.isEmpty() && !previous_.isEmpty()) {
                previousIndex_.reserve(previous_.size());
                for (qsizetype k = previous_.size() - 1; k >= 0; --k)
                    previousIndex_.insert(previous_[k].id(), k);
            }
            const auto found = previousIndex_.constFind(item.id());
            if (found != previousIndex_.cend())
                item.adoptSearchTexts(previous_[*found]);
        }
        next_.push_back(std::move(item));
    }

    std::vector<VaultItem> take() { return std::move(next_); }

private:
    const VaultItemList& previous_;
    QHash<QString, qsizetype> previousIndex_;
    vault_mapping::RepeatedTexts repeated_;
    std::vector<VaultItem> next_;
};

// The list operations answer the same list of rows.
using ListReply = wire::ops::ListItemsAll;
static_assert(std::is_same_v<ListReply::Result, wire::ops::ListItems::Result>);
static_assert(std::is_same_v<ListReply::Result, wire::ops::ListNewestItems::Result>);

} // namespace

int vaultListBuildsRunning()
{
    // A queued build waits only behind a running one, so running ones tell.
    return buildPool().activeThreadCount();
}

VaultListLoader::VaultListLoader(Fetch fetch, QThreadPool* pool, Fetch firstRows, Fetch titleFirstRows)
    : fetch_(std::move(fetch)), pool_(pool ? pool : &buildPool()), firstRows_(std::move(firstRows)),
      titleFirstRows_(std::move(titleFirstRows))
{
}

VaultListLoader::Fetch VaultListLoader::firstRowsFromBridge(bridge::ZavixBridge& bridge)
{
    return [&bridge](bool all) { return bridge.callForReply<wire::ops::ListNewestItems>({all, kFirstRows}); };
}

VaultListLoader::Fetch VaultListLoader::titleFirstRowsFromBridge(bridge::ZavixBridge& bridge)
{
    return [&bridge](bool all) { return bridge.callForReply<wire::ops::ListRememberedFirstRows>({all}); };
}

QCoro::Task<std::optional<std::vector<VaultItem>>> VaultListLoader::loadFirstRows(bool all)
{
    return loadRows(firstRows_, all, true);
}

QCoro::Task<std::optional<std::vector<VaultItem>>> VaultListLoader::loadTitleFirstRows(bool all)
{
    // Counted as started, not as shown: the newest rows asked just before
    // must not be dropped as older when these come first.
    return loadRows(titleFirstRows_, all, false);
}

QCoro::Task<std::optional<std::vector<VaultItem>>> VaultListLoader::loadRows(const Fetch& fetch, bool all,
                                                                            bool countAsShown)
{
    if (!fetch)
        co_return std::nullopt;
    const std::weak_ptr<const int> alive = alive_;
    const quint64 generation = generation_;
    const quint64 sequence = ++started_;
    const auto stale = [&] {
        return alive.expired() || generation != generation_ || sequence < applied_ || sequence < replacedBefore_;
    };
    wire::Bytes reply;
    const std::exception_ptr error = co_await async::failureOf([&] { return fetch(all); }, reply);
    std::optional<std::vector<VaultItem>> rows;
    if (!error && !stale()) {
        // A few hundred rows at most: read here, beside the whole list's build.
        try {
            rows = itemsOfReply(reply, {});
            if (countAsShown)
                applied_ = sequence;
        } catch (...) {
            rows.reset();  // a head start only: the whole list tells
        }
    }
    wire::wipe(reply);
    co_return rows;
}

VaultListLoader::Fetch VaultListLoader::fromBridge(bridge::ZavixBridge& bridge)
{
    return [&bridge](bool all) {
        return all ? bridge.callForReply<wire::ops::ListItemsAll>({wire::kListFilter})
                   : bridge.callForReply<wire::ops::ListItems>({wire::kListFilter});
    };
}

QCoro::Task<VaultListLoader::Outcome> VaultListLoader::load(bool all, VaultItemList previous)
{
    return load(all, std::move(previous), ++started_);
}

QCoro::Task<VaultListLoader::Outcome> VaultListLoader::loadReplacing(bool all, VaultItemList previous)
{
    replacedBefore_ = ++started_;
    return load(all, std::move(previous), started_);
}

QCoro::Task<VaultListLoader::Outcome> VaultListLoader::load(bool all, VaultItemList previous, quint64 sequence)
{
    const std::weak_ptr<const int> alive = alive_;
    const quint64 generation = generation_;
    // A reply from before a lock, older than a load already shown or than
    // one that replaced it, is dropped; so is an error asked before a lock:
    // nothing to tell.
    const auto stale = [&] {
        return alive.expired() || generation != generation_ || sequence < applied_ || sequence < replacedBefore_;
    };
    wire::Bytes reply;
    Outcome outcome;
    outcome.error = co_await async::failureOf([&] { return fetch_(all); }, reply);
    // An error of a load a later one overtook is the later one's to tell:
    // "not unlocked" asked before an unlock must not lock the app after it.
    const auto overtaken = [&] { return sequence < started_; };
    if (outcome.error || stale()) {
        wire::wipe(reply);
        if (alive.expired() || generation != generation_)
            co_return Outcome{};
        if (!outcome.error || overtaken())
            co_return Outcome{};
        co_return outcome;
    }
    // Named, not a temporary of the co_await: the compiler may destroy such
    // a temporary twice, and this one owns the reply and the previous list.
    auto build = [reply = std::move(reply), previous = std::move(previous)]() mutable {
        Built b;
        wire::LiveRowsDigest live;
        try {
            b.items = itemsOfReply(reply, previous, &live);
        } catch (...) {
            wire::wipe(reply);
            throw;
        }
        wire::wipe(reply);
        // The previous list goes here, not on the GUI thread.
        previous = {};
        b.orders = std::make_shared<const ListOrders>(listOrdersOf(b.items));
        b.titleFirstRows = titleFirstRowsOf(b.items, *b.orders, live);
        return b;
    };
    QCoro::Task<Built> building = async::onWorker(*pool_, std::move(build));
    Built built;
    outcome.error = co_await async::failureOf(std::move(building), built);
    if (alive.expired() || generation != generation_)
        co_return Outcome{};
    if (outcome.error)
        co_return overtaken() ? Outcome{} : outcome;
    if (sequence < applied_ || sequence < replacedBefore_)
        co_return Outcome{};
    applied_ = sequence;
    outcome.list = std::move(built);
    co_return outcome;
}

std::vector<VaultItem> VaultListLoader::toItems(const std::vector<wire::ItemSummary>& rows,
                                                const VaultItemList& previous)
{
    ItemsBuilder builder(previous, rows.size());
    for (const wire::ItemSummary& row : rows)
        builder.add(row);
    return builder.take();
}

std::vector<VaultItem> VaultListLoader::itemsOfReply(std::span<const std::uint8_t> reply,
                                                     const VaultItemList& previous, wire::LiveRowsDigest* live)
{
    if (reply.empty() || reply[0] != std::uint8_t(wire::ReplyAction::success)) {
        // The failure it carries, raised as the bridge raises it.
        bridge::ZavixBridgeApi::decodeReply<ListReply>(reply);
        throw wire::DecodeError("a failed list reply raised no failure");
    }
    wire::ByteReader r(reply, 1);
    const size_t count = r.getLength();
    // Every row takes at least one byte: a count beyond what is left fails
    // below without reserving for it.
    ItemsBuilder builder(previous, std::min(count, r.remaining()));
    wire::ItemSummary row;
    for (size_t i = 0; i < count; ++i) {
        wire::decodeInto(r, row);
        if (live && !row.archivedAt && !row.deletedAt)
            live->add(row.vaultId.value_or(std::string()), row.id, row.version, row.updatedAt);
        builder.add(row);
    }
    return builder.take();
}

VaultListLoader::TitleFirstRows VaultListLoader::titleFirstRowsOf(const std::vector<VaultItem>& items,
                                                                  const ListOrders& orders,
                                                                  const wire::LiveRowsDigest& live)
{
    TitleFirstRows out{live.value(), {}, {}};
    for (const qsizetype i : orders.title) {
        if (out.itemIds.size() >= kFirstRows)
            break;
        const VaultItem& item = items[size_t(i)];
        if (item.isArchived() || item.isTrashed())
            continue;
        out.vaultIds.push_back(item.vaultId().value_or(QString()).toStdString());
        out.itemIds.push_back(item.id().toStdString());
    }
    return out;
}

} // namespace pelmora
