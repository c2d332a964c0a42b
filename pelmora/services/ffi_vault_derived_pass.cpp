#include "pelmora/services/ffi_vault_derived_pass.h"

#include "bridge_wire/ffi_error.h"
#include "bridge_wire/wipe.h"
#include "platform/async/on_worker.h"
#include "platform/memory/freed_memory.h"

#include <QThreadPool>

#include <deque>
#include <optional>
#include <vector>

namespace pelmora {

VaultDerivedData::VaultDerivedData(Read read) : read_(std::move(read)) {}

void VaultDerivedData::clear()
{
    ++passesStarted_;
    derived_.clear();
    reusedIds_.reset();
}

const ItemDerived* VaultDerivedData::of(const QString& itemId) const
{
    const auto it = derived_.constFind(itemId);
    return it == derived_.cend() ? nullptr : &*it;
}

namespace {

// One item's full read; none when the core cannot read it (that item then
// counts in no check).
QCoro::Task<std::optional<wire::ItemDetail>> derivedPassRead(VaultDerivedData::Read read, VaultItem item)
{
    std::optional<wire::ItemDetail> detail;
    try {
        QCoro::Task<wire::ItemDetail> task = read(item);
        detail = co_await std::move(task);
    } catch (const wire::FfiError&) {
        detail.reset();
    }
    co_return detail;
}

QCoro::Task<> releaseFreedMemoryAside()
{
    co_await async::onWorker(*QThreadPool::globalInstance(), [] { platform::releaseFreedMemory(); });
}

struct DerivedPassPending {
    QString id;
    QCoro::Task<std::optional<wire::ItemDetail>> read;
};

} // namespace

QCoro::Task<bool> VaultDerivedData::run(VaultItemList list)
{
    const std::weak_ptr<const int> alive = alive_;
    const quint64 pass = ++passesStarted_;
    QHash<QString, ItemDerived> next;
    next.reserve(list.size());
    std::vector<VaultItem> toRead;
    for (const VaultItem& item : list) {
        if (item.isTrashed())
            continue;
        // An item at the version it was last read at has nothing new to tell.
        if (const auto kept = derived_.constFind(item.id());
            kept != derived_.cend() && kept->version == item.version()) {
            next.insert(item.id(), *kept);
            continue;
        }
        toRead.push_back(item);
    }

    // Results are taken in list order; a superseded pass starts no more reads
    // but still waits for those in flight, so each plaintext read is wiped.
    std::deque<DerivedPassPending> pending;
    std::size_t started = 0;
    bool superseded = false;
    while (!pending.empty() || (!superseded && started < toRead.size())) {
        while (!superseded && started < toRead.size() && pending.size() < kReadsInFlight) {
            const VaultItem& item = toRead[started++];
            pending.push_back({item.id(), derivedPassRead(read_, item)});
        }
        DerivedPassPending front = std::move(pending.front());
        pending.pop_front();
        std::optional<wire::ItemDetail> detail = co_await std::move(front.read);
        // Superseded by a newer pass, or the vault locked meanwhile: the
        // plaintext read does not outlive the pass.
        superseded = superseded || alive.expired() || pass != passesStarted_;
        if (detail) {
            if (!superseded)
                next.insert(front.id, deriveFromDetail(*detail));
            wire::wipe(*detail);
        }
    }
    // The pass read items in full: their replies were decoded here and the
    // rows decrypted on the core's workers, in arenas of their own, whose
    // freed pages would otherwise stay with the process while it idles.
    // Handed back on a worker: walking a large heap took the GUI thread
    // hundreds of milliseconds.
    if (superseded) {
        QCoro::Task<> releasing = releaseFreedMemoryAside();
        co_await std::move(releasing);
        co_return false;
    }
    derived_ = std::move(next);
    reusedIds_.reset();
    QCoro::Task<> releasing = releaseFreedMemoryAside();
    co_await std::move(releasing);
    co_return true;
}

const QSet<QString>& VaultDerivedData::reusedIds() const
{
    if (reusedIds_)
        return *reusedIds_;
    QHash<QString, int> counts;
    for (auto it = derived_.cbegin(); it != derived_.cend(); ++it) {
        if (!it->passwordHash.isEmpty())
            counts[it->passwordHash] += 1;
    }
    QSet<QString> ids;
    for (auto it = derived_.cbegin(); it != derived_.cend(); ++it) {
        if (!it->passwordHash.isEmpty() && counts.value(it->passwordHash) > 1)
            ids.insert(it.key());
    }
    reusedIds_ = std::move(ids);
    return *reusedIds_;
}

} // namespace pelmora
