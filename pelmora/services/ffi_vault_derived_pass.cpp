#include "pelmora/services/ffi_vault_derived_pass.h"

#include "bridge_wire/ffi_error.h"
#include "bridge_wire/wipe.h"
#include "pelmora/bridge_generated/zavix_bridge_api.h"
#include "platform/async/on_worker.h"

#include <QThreadPool>

#include <optional>

namespace pelmora {

VaultDerivedData::VaultDerivedData(Read read) : read_(std::move(read)) {}


const ItemDerived* VaultDerivedData::of(const QString& itemId) const
{
    const auto it = derived_.constFind(itemId);
    return it == derived_.cend() ? nullptr : &*it;
}

namespace {

// The ids of items sharing their password with another derived item.
QSet<QString> reusedIdsOf(const QHash<QString, ItemDerived>& derived)
{
    QHash<QString, int> counts;
    for (auto it = derived.cbegin(); it != derived.cend(); ++it) {
        if (!it->passwordHash.isEmpty())
            counts[it->passwordHash] += 1;
    }
    QSet<QString> ids;
    for (auto it = derived.cbegin(); it != derived.cend(); ++it) {
        if (!it->passwordHash.isEmpty() && counts.value(it->passwordHash) > 1)
            ids.insert(it.key());
    }
    return ids;
}

struct DerivedTable {
    QHash<QString, ItemDerived> byId;
    QSet<QString> reusedIds;
};

// The data of every item the core's reply answers; the reply is wiped.
QHash<QString, ItemDerived> derivedOfReply(wire::Bytes& reply)
{
    std::vector<wire::ItemHealthDto> health;
    try {
        health = bridge::ZavixBridgeApi::decodeReply<wire::ops::ListItemHealth>(reply);
    } catch (...) {
        wire::wipe(reply);
        throw;
    }
    wire::wipe(reply);
    QHash<QString, ItemDerived> byId;
    byId.reserve(qsizetype(health.size()));
    for (const auto& h : health) {
        ItemDerived d;
        d.passwordLength = int(h.passwordLength);
        d.hasTotp = h.hasTotp;
        d.passwordHash = QString::fromLatin1(h.passwordDigest.data(), qsizetype(h.passwordDigest.size()));
        d.expiresAtMs = h.expiresAtMs;
        d.version = h.version;
        byId.insert(QString::fromStdString(h.itemId), std::move(d));
    }
    return byId;
}

DerivedTable derivedTableOf(const VaultItemList& list, QHash<QString, ItemDerived> byId)
{
    DerivedTable table;
    table.byId = std::move(byId);
    // Only the list's items outside the trash count. The core answers just
    // those as a rule: a look-up per item tells, and only otherwise is the
    // rest dropped.
    qsizetype listed = 0;
    bool trashedAnswered = false;
    for (const VaultItem& item : list) {
        if (!table.byId.contains(item.id()))
            continue;
        if (item.isTrashed())
            trashedAnswered = true;
        else
            ++listed;
    }
    if (trashedAnswered || listed != table.byId.size()) {
        QSet<QString> live;
        live.reserve(list.size());
        for (const VaultItem& item : list)
            if (!item.isTrashed())
                live.insert(item.id());
        table.byId.removeIf([&live](const auto& entry) { return !live.contains(entry.key()); });
    }
    table.reusedIds = reusedIdsOf(table.byId);
    return table;
}

// The derived tables' own thread: a pass never queues behind the search
// index, which takes every thread of the global pool.
QThreadPool& tablePool()
{
    static QThreadPool* const pool = async::newKeptPool(1);
    return *pool;
}

// Lets a table go on the worker: freeing a large vault's took the GUI thread
// tens of milliseconds.
void dropAside(DerivedTable table)
{
    if (table.byId.isEmpty() && table.reusedIds.isEmpty())
        return;
    tablePool().start([table = std::move(table)]() mutable { table = {}; });
}

} // namespace

// The reply read into the items' data as soon as it comes, beside the list.
struct VaultDerivedData::ReadAhead {
    std::optional<QHash<QString, ItemDerived>> byId;
    std::exception_ptr error;
    async::Completer<void> done;
    std::function<void()> ended;
    ReadAhead() = default;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead()
    {
        if (byId)
            dropAside(DerivedTable{std::move(*byId), {}});
    }
};

namespace {

// Runs to its end on its own: no one awaits the task, the pass awaits `into`.
QCoro::Task<> readInto(QCoro::Task<wire::Bytes> read, std::shared_ptr<VaultDerivedData::ReadAhead> into)
{
    try {
        wire::Bytes reply = co_await std::move(read);
        auto build = [reply = std::move(reply)]() mutable { return derivedOfReply(reply); };
        QCoro::Task<QHash<QString, ItemDerived>> building = async::onWorker(tablePool(), std::move(build));
        into->byId = co_await std::move(building);
    } catch (...) {
        into->error = std::current_exception();
    }
    into->done.complete();
    if (into->ended)
        into->ended();
}

} // namespace

std::shared_ptr<VaultDerivedData::ReadAhead> VaultDerivedData::readAhead(std::function<void()> ended)
{
    auto ahead = std::make_shared<ReadAhead>();
    ahead->ended = std::move(ended);
    // Asked here, at once: the task runs on without being awaited.
    [[maybe_unused]] QCoro::Task<> reading = readInto(read_(), ahead);
    return ahead;
}

void VaultDerivedData::clear()
{
    ++passesStarted_;
    // A lock: a large vault's table is freed on the worker, not here.
    DerivedTable dropped;
    std::swap(dropped.byId, derived_);
    if (reusedIds_)
        std::swap(dropped.reusedIds, *reusedIds_);
    reusedIds_.reset();
    dropAside(std::move(dropped));
}

QCoro::Task<bool> VaultDerivedData::run(VaultItemList list, std::shared_ptr<ReadAhead> ahead)
{
    const std::weak_ptr<const int> alive = alive_;
    const quint64 pass = ++passesStarted_;
    wire::Bytes reply;
    std::optional<QHash<QString, ItemDerived>> readAlready;
    try {
        if (ahead) {
            co_await ahead->done;
            if (ahead->error)
                std::rethrow_exception(ahead->error);
            readAlready = std::move(ahead->byId);
            ahead->byId.reset();
        } else {
            QCoro::Task<wire::Bytes> read = read_();
            reply = co_await std::move(read);
        }
    } catch (const wire::FfiError&) {
        co_return false;
    }
    // Superseded by a newer pass, or the vault locked meanwhile.
    if (alive.expired() || pass != passesStarted_)
        co_return false;
    // A large vault's reply and table take the GUI thread too long: they are
    // read, built and let go on a worker. Named, not a temporary of the co_await.
    auto build = [list = std::move(list), reply = std::move(reply), readAlready = std::move(readAlready)]() mutable {
        DerivedTable table = derivedTableOf(list, readAlready ? std::move(*readAlready) : derivedOfReply(reply));
        list = {};
        return table;
    };
    QCoro::Task<DerivedTable> building = async::onWorker(tablePool(), std::move(build));
    DerivedTable table;
    try {
        table = co_await std::move(building);
    } catch (const wire::FfiError&) {
        co_return false;
    }
    if (alive.expired() || pass != passesStarted_) {
        dropAside(std::move(table));
        co_return false;
    }
    std::swap(derived_, table.byId);
    reusedIds_ = std::move(table.reusedIds);
    dropAside(std::move(table));
    co_return true;
}

const QSet<QString>& VaultDerivedData::reusedIds() const
{
    if (!reusedIds_)
        reusedIds_ = reusedIdsOf(derived_);
    return *reusedIds_;
}

} // namespace pelmora
