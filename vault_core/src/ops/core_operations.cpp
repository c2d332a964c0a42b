/*
 * Supplies bodies that do no work: registration adds nothing, the content hash is 0, and walking
 * the active items throws an internal CoreError.
 */
#include "ops/core_operations.h"

#include "core_error.h"
#include "runtime/core_runtime.h"

namespace pelmora::core {

void registerCoreOperations(OperationRegistry&, CoreRuntime&) {}

std::int32_t coreContentHash() { return 0; }

} // namespace pelmora::core

namespace pelmora::core {

void CoreRuntime::forEachActiveItem(const std::function<void(const wire::ItemDetail&)>&)
{
    throw CoreError::internal("items are not readable yet");
}

} // namespace pelmora::core
