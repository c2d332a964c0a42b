/*
 * Derives the service's figures from items() and the per-item health checks. The health counts
 * pass a test from predicate() to vault_counters::matching, while the others use a dedicated
 * counter. Nothing is stored here, so each call counts the current items again.
 */
#include "app_core/services/contracts/vault_service.h"

#include "app_core/services/logic/vault_counters.h"

namespace pelmora {

// The returned test captures this, so it must not be kept longer than the service. Counting and
// any other use of a check share this one mapping.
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
    // Reached only by a value outside the enum, which then matches no item. The switch has no
    // default, so compilers can warn when a new check is left out.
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
    // The temporary test lives until matching returns, well within the service's lifetime.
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

QMap<ItemKind, int> VaultService::kindCounts() const
{
    return vault_counters::byKind(items());
}

} // namespace pelmora
