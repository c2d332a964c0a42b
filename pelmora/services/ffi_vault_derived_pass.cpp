#include "pelmora/services/ffi_vault_derived_pass.h"

#include "bridge_wire/ffi_error.h"

#include <optional>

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
    std::vector<wire::ItemHealthDto> health;
    try {
        QCoro::Task<std::vector<wire::ItemHealthDto>> read = read_();
        health = co_await std::move(read);
    } catch (const wire::FfiError&) {
        co_return false;
    }
    // Superseded by a newer pass, or the vault locked meanwhile.
    if (alive.expired() || pass != passesStarted_)
        co_return false;
    QHash<QString, const wire::ItemHealthDto*> byId;
    byId.reserve(qsizetype(health.size()));
    for (const auto& h : health)
        byId.insert(QString::fromStdString(h.itemId), &h);
    QHash<QString, ItemDerived> next;
    next.reserve(list.size());
    for (const VaultItem& item : list) {
        if (item.isTrashed())
            continue;
        const auto found = byId.constFind(item.id());
        if (found == byId.cend())
            continue;
        const wire::ItemHealthDto& h = **found;
        ItemDerived d;
        d.passwordLength = int(h.passwordLength);
        d.hasTotp = h.hasTotp;
        d.passwordHash = QString::fromLatin1(h.passwordDigest.data(), qsizetype(h.passwordDigest.size()));
        d.expiresAtMs = h.expiresAtMs;
        d.version = h.version;
        next.insert(item.id(), std::move(d));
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
