// A vault-core error as the bridge client raises it: the FfiError the core
// sent, which the services catch by type and variant, carrying the app's
// reading of it (kind, reason id, arguments) for the screens. Every core
// error is mapped here, once, where it arrives.
#pragma once

#include "app_core/services/common/core_failure.h"

#include "bridge_wire/ffi_error.h"

namespace pelmora::bridge {

// The app's reading of a core error.
CoreFailure coreFailureOf(const wire::FfiError& error);

class CoreCallError : public wire::FfiError, public CoreFailureCarrier {
public:
    explicit CoreCallError(const wire::FfiError& error) : wire::FfiError(error), CoreFailureCarrier(coreFailureOf(error))
    {
    }
};

} // namespace pelmora::bridge
