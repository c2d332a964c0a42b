/*
 * Turns a core error into the app's CoreFailure, reading the text of variants that carry one.
 */
#include "pelmora/bridge_generated/core_call_error.h"

namespace pelmora::bridge {

CoreFailure coreFailureOf(const wire::FfiError& error)
{
    const auto kind = static_cast<CoreErrorKind>(error.tag());
    return error.visit([kind](const auto& variant) {
        // Tested on its own because naming field0's type would not compile for variants without
        // it.
        if constexpr (requires { variant.field0; }) {
            if constexpr (std::is_same_v<std::decay_t<decltype(variant.field0)>, std::string>)
                return coreFailureFromWords(kind, variant.field0);
        }
        CoreFailure failure;
        failure.kind = kind;
        return failure;
    });
}

} // namespace pelmora::bridge
