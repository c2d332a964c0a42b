/*
 * Hands the same registry and core to three group functions in turn, registering nothing itself.
 */
#include "vault_core/transfer/transfer_operations.h"

namespace pelmora::core {

void registerTransferOperations(OperationRegistry& registry, CoreRuntime& core)
{
    registerFormatImports(registry, core);
    registerKdbxImport(registry, core);
    registerBundleOperations(registry, core);
}

} // namespace pelmora::core
