// The shared-vault operations over SharedVaults. They replace the stand-ins
// the core starts with.
#pragma once

namespace pelmora::core {

class CoreRuntime;
class OperationRegistry;

void registerSharedVaultOperations(OperationRegistry& registry, CoreRuntime& core);

} // namespace pelmora::core
