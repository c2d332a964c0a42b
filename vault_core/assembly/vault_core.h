// The whole core: the runtime with the core's own operations and its tools
// registered. The C entry points serve one of these; tests make their own.
#pragma once

#include "vault_core/runtime/core_runtime.h"

namespace pelmora::core {

class VaultCore final : public CoreRuntime {
public:
    explicit VaultCore(CoreConfig config = {});
};

// The one core behind the C entry points, made on first use.
VaultCore& processCore();
// Shuts that core down (CoreRuntime::shutdown); main() calls it before the
// application object goes.
void shutdownProcessCore();

} // namespace pelmora::core
