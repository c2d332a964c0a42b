// The core's own operations (account, unlock, items, history, attachments,
// registry) and the stand-ins for the operations of later work.
#pragma once

#include <cstdint>

namespace pelmora::core {

class CoreRuntime;
class OperationRegistry;

void registerCoreOperations(OperationRegistry& registry, CoreRuntime& core);

} // namespace pelmora::core
