// How the core's tools plug in: the assembled core (VaultCore) calls this once,
// while it builds its operation table, after registering its own operations.
// The tools add a handler per operation they serve (addOperation<wire::ops::X>
// from vault_core/ops/wire_glue.h) and may keep the context for later calls.
// They see the core only through CoreContext, never the runtime.
#pragma once

#include "vault_core/runtime/core_context.h"
#include "vault_core/runtime/operation_registry.h"

namespace pelmora::core::tools {

void registerToolOperations(OperationRegistry& registry, CoreContext& context);

} // namespace pelmora::core::tools
