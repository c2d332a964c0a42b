// The sync operations: status, runs with and without decisions, backend
// configuration, disabling and the set-up payload for another device. They
// replace the stand-ins the core starts with.
#pragma once

namespace pelmora::core {

class CoreRuntime;
class OperationRegistry;

void registerSyncOperations(OperationRegistry& registry, CoreRuntime& core);

} // namespace pelmora::core
