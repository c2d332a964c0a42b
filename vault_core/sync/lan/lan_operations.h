// The LAN operations: this computer as a source, and configuring sync
// against another computer's source.
#pragma once

namespace pelmora::core {
class OperationRegistry;
class CoreRuntime;
namespace sync {
class SyncEngine;
}

void registerLanOperations(OperationRegistry& r, CoreRuntime& core, sync::SyncEngine& engine);

} // namespace pelmora::core
