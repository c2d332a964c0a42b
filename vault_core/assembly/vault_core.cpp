#include "vault_core/assembly/vault_core.h"

#include "vault_core/ops/core_operations.h"
#include "vault_core/shared_vault/shared_vault_operations.h"
#include "vault_core/sync/sync_operations.h"
#include "vault_core/tools/ops/tool_operations.h"
#include "vault_core/transfer/transfer_operations.h"

namespace pelmora::core {

VaultCore::VaultCore(CoreConfig config) : CoreRuntime(std::move(config))
{
    // Nothing is dispatched before the constructor returns, so the table is
    // complete before the first call.
    registerCoreOperations(registry(), *this);
    tools::registerToolOperations(registry(), *this);
    registerTransferOperations(registry(), *this);
    registerSyncOperations(registry(), *this);
    registerSharedVaultOperations(registry(), *this);
}

VaultCore& processCore()
{
    // The C entry points carry no context: this is the one place that holds
    // the core for the whole process.
    static VaultCore core;
    return core;
}

void shutdownProcessCore() { processCore().shutdown(); }

} // namespace pelmora::core
