// The vault header's view of the sync status.
#include "vault_ui/shell/vault_switcher.h"

#include "app_core/services/sync/sync_service.h"

namespace pelmora::ui {

bool watchVaultSyncOn(rx::WatchScope& scope)
{
    // Loading for the first time or failed: local only. A reload keeps the last status.
    const rx::AsyncValue<SyncStatus>& sync = scope.watch(syncStatusProvider);
    return sync.hasValue() && !sync.hasError() && sync.value().enabled;
}

std::optional<std::exception_ptr> watchVaultSyncFailure(rx::WatchScope& scope)
{
    const std::optional<SyncFailure>& failure = scope.watch(syncFailureProvider);
    if (!failure)
        return std::nullopt;
    return failure->error;
}

void invalidateVaultSyncStatus(rx::Container& container)
{
    container.invalidate(syncStatusProvider);
}

} // namespace pelmora::ui
