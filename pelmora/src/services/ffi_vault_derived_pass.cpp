#include "pelmora/services/ffi_vault_derived_pass.h"

#include "bridge_wire/ffi_error.h"
#include "bridge_wire/wipe.h"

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

QCoro::Task<bool> VaultDerivedData::run(VaultItemList list)
{
    const std::weak_ptr<const int> alive = alive_;
    const quint64 pass = ++passesStarted_;
    QHash<QString, ItemDerived> next;
    next.reserve(list.size());
    for (const VaultItem& item : list) {
        if (item.isTrashed())
            continue;
        // An item at the version it was last read at has nothing new to tell.
        if (const auto kept = derived_.constFind(item.id());
            kept != derived_.cend() && kept->version == item.version()) {
            next.insert(item.id(), *kept);
            continue;
        }
        std::optional<wire::ItemDetail> detail;
        try {
            QCoro::Task<wire::ItemDetail> task = read_(item);
            detail = co_await std::move(task);
        } catch (const wire::FfiError&) {
            // That item counts in no check; the pass goes on.
        }
        // Superseded by a newer pass, or the vault locked meanwhile: the
        // plaintext read does not outlive the pass.
        if (alive.expired() || pass != passesStarted_) {
            if (detail)
                wire::wipe(*detail);
            co_return false;
        }
        if (detail) {
            next.insert(item.id(), deriveFromDetail(*detail));
            wire::wipe(*detail);
        }
    }
    derived_ = std::move(next);
    reusedIds_.reset();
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
