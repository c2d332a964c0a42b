#include "app_core/services/vault/vault_service.h"

#include "app_core/services/vault/vault_counters.h"
#include "app_core/services/vault/vault_item_store.h"

#include <algorithm>

namespace pelmora {

VaultService::ItemPredicate VaultService::predicate(HealthCheck check) const
{
    switch (check) {
    case HealthCheck::weak:
        return [this](const VaultItem& item) { return isWeak(item); };
    case HealthCheck::reused:
        return [this](const VaultItem& item) { return isReused(item); };
    case HealthCheck::pwned:
        return [this](const VaultItem& item) { return isPwned(item); };
    case HealthCheck::noTwoFactor:
        return [this](const VaultItem& item) { return hasNoTwoFactor(item); };
    case HealthCheck::expiring:
        return [this](const VaultItem& item) { return isExpiring(item); };
    case HealthCheck::aiReadable:
        return [this](const VaultItem& item) { return isAiReadable(item); };
    }
    return [](const VaultItem&) { return false; };
}

int VaultService::total() const
{
    return vault_counters::total(items());
}

int VaultService::favoriteCount() const
{
    return vault_counters::favorites(items());
}

int VaultService::trashCount() const
{
    return vault_counters::trashed(items());
}

int VaultService::archivedCount() const
{
    return vault_counters::archived(items());
}

int VaultService::passkeyCount() const
{
    return vault_counters::passkeys(items());
}

int VaultService::aiReadableCount() const
{
    return vault_counters::matching(items(), predicate(HealthCheck::aiReadable));
}

int VaultService::expiringCount() const
{
    return vault_counters::matching(items(), predicate(HealthCheck::expiring));
}

int VaultService::noTwoFactorCount() const
{
    return vault_counters::matching(items(), predicate(HealthCheck::noTwoFactor));
}

int VaultService::reusedCount() const
{
    return vault_counters::matching(items(), predicate(HealthCheck::reused));
}

int VaultService::weakCount() const
{
    return vault_counters::matching(items(), predicate(HealthCheck::weak));
}

int VaultService::pwnedCount() const
{
    return vault_counters::matching(items(), predicate(HealthCheck::pwned));
}

namespace {

quint32 kindBit(WatchtowerFindingKind kind)
{
    return quint32(1) << unsigned(kind);
}

} // namespace

QCoro::Task<> VaultService::purgeDamagedItem(DamagedVaultItem)
{
    // Only the vault core finds damaged items.
    throw UnsupportedVaultOperation("purgeDamagedItem needs the vault core");
    co_return;
}

void VaultService::applyHealthReport(const WatchtowerReport& report)
{
    QSet<QString> pwned;
    QHash<QString, quint32> kinds;
    for (const WatchtowerFinding& finding : report.findings) {
        kinds[finding.itemId] |= kindBit(finding.kind);
        if (finding.kind == WatchtowerFindingKind::pwnedPassword)
            pwned.insert(finding.itemId);
    }
    lastReport_ = report;
    findingKinds_ = std::move(kinds);
    // Publishes the list, so every watcher counts again.
    setPwnedFlags(pwned);
}

std::optional<WatchtowerReport> VaultService::healthReport() const
{
    if (!lastReport_)
        return std::nullopt;
    QSet<QString> looked;
    for (const VaultItem& item : items()) {
        if (VaultItemStore::inScope(item))
            looked.insert(item.id());
    }
    // The findings of items gone from the list, trashed or ignored since the
    // scan drop out, and with them their share of the counts.
    WatchtowerReport out = *lastReport_;
    out.findings.clear();
    for (const WatchtowerFinding& finding : lastReport_->findings) {
        if (looked.contains(finding.itemId)) {
            out.findings.append(finding);
            continue;
        }
        if (out.counts.contains(finding.kind))
            out.counts[finding.kind] = std::max(0, out.counts[finding.kind] - 1);
        out.issueCount = std::max(0, out.issueCount - 1);
    }
    return out;
}

std::optional<bool> VaultService::reportedFinding(const VaultItem& item, WatchtowerFindingKind kind) const
{
    if (!lastReport_)
        return std::nullopt;
    return VaultItemStore::inScope(item) && (findingKinds_.value(item.id()) & kindBit(kind)) != 0;
}

void VaultService::forgetHealthReport()
{
    lastReport_.reset();
    findingKinds_.clear();
}

QMap<ItemKind, int> VaultService::kindCounts() const
{
    return vault_counters::byKind(items());
}

} // namespace pelmora
