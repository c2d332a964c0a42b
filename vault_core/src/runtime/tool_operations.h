// The plug-in point of the core's tools (vault_core_tools): the core calls
// this once, while it builds its operation table, after registering its own
// operations. The tools add a handler per operation they serve
// (addOperation<wire::ops::X> from ops/wire_glue.h, as the core does) and may
// keep the context for later calls. vault_core_tools defines it.
#pragma once

#include "runtime/core_context.h"
#include "runtime/operation_registry.h"

namespace pelmora::core::tools {

void registerToolOperations(OperationRegistry& registry, CoreContext& context);

} // namespace pelmora::core::tools
