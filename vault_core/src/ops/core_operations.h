// The core's own operations (account, unlock, items, history, attachments,
// registry) and the stand-ins for the operations of later work.
#pragma once

#include <cstdint>

namespace pelmora::core {

class CoreRuntime;
class OperationRegistry;

void registerCoreOperations(OperationRegistry& registry, CoreRuntime& core);
// The content hash both sides of the bridge must agree on.
std::int32_t coreContentHash();

} // namespace pelmora::core
