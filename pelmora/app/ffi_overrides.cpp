/*
 * Builds the list of provider overrides for a UI instance: seeded values first, then the
 * application services, then the vault service. The vault service comes from a factory that hands
 * it two callbacks into the container. One schedules a sync, the other clears the unlocked flag,
 * and both log a failure instead of throwing it back into the service.
 */
#include "pelmora/app/ffi_overrides.h"

#include "app_core/services/favicon/favicon_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/sync/auto_sync.h"
#include "app_core/services/vault/vault_service.h"
#include "pelmora/services/ffi_vault_service.h"
#include "platform/log/error_text.h"

#include <exception>

namespace pelmora {

std::vector<rx::Override> buildFfiOverrides(bool hasVault, std::shared_ptr<PreferencesService> preferences,
                                            std::shared_ptr<UsageStatsService> usageStats, ServiceContext context,
                                            std::optional<bool> hasAccount)
{
    // Moved in first, since the prefix seed and applicationServiceOverrides use the context;
    // preferences must not be null.
    context.preferences = std::move(preferences);
    context.usageStats = std::move(usageStats);

    std::vector<rx::Override> out;
    out.push_back(rx::overrideWithValue(hasVaultProvider, hasVault));
    out.push_back(rx::overrideWithValue(hasAccountProvider, hasAccount.value_or(true)));
    out.push_back(rx::overrideWithValue(iconServicePrefixProvider, context.preferences->iconServicePrefix()));
    for (rx::Override& o : applicationServiceOverrides(context))
        out.push_back(std::move(o));

    // Copied out because the factory outlives this call's by-value context.
    bridge::ZavixBridge* bridge = context.bridge;
    const log::Logger logger = context.logger;
    out.push_back(rx::overrideWith(vaultServiceProvider, [bridge, logger](rx::Ref& ref) {
        rx::Container* container = &ref.container();
        // Both read their provider when they run: the coordinator or a test
        // may have replaced what was there when the service was made.
        auto onMutated = [container, logger] {
            try {
                container->read(autoSyncProvider)->schedule();
            } catch (...) {
                logger(QStringLiteral("scheduling a sync failed: ") + log::errorText(std::current_exception()));
            }
        };
        auto onNotUnlocked = [container, logger] {
            try {
                // A change to false runs LifecycleCoordinator's lock listener, which empties the
                // item cache and the selection.
                container->set(isUnlockedProvider, false);
            } catch (...) {
                logger(QStringLiteral("locking after \"not unlocked\" failed: ") +
                       log::errorText(std::current_exception()));
            }
        };
        // LifecycleCoordinator casts back to FfiVaultService to reload and empty the list; another
        // type here would silently skip both.
        return std::unique_ptr<VaultService>(
            std::make_unique<FfiVaultService>(ref, *bridge, std::move(onMutated), std::move(onNotUnlocked), logger));
    }));
    return out;
}

} // namespace pelmora
