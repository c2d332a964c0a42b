/*
 * Recovers a CoreFailure from a caught exception, or builds one from the core's words; both return
 * plain values.
 */
#include "app_core/services/contracts/core_failure.h"

namespace pelmora {

std::optional<CoreFailure> coreFailureOf(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        // Rethrowing is how the type behind an exception_ptr is reached; exceptions without the
        // carrier base end as nullopt.
        std::rethrow_exception(error);
    } catch (const CoreFailureCarrier& carrier) {
        return carrier.coreFailure();
    } catch (...) {
    }
    return std::nullopt;
}

CoreFailure coreFailureFromWords(CoreErrorKind kind, const std::string& words)
{
    CoreFailure failure;
    failure.kind = kind;
    failure.words = QString::fromStdString(words);
    // Words without a match keep reason none and no arguments.
    if (const std::optional<wire::Reason> reason = wire::identifyReason(words)) {
        failure.reason = reason->id;
        for (const std::string& arg : reason->args)
            failure.args << QString::fromStdString(arg);
    }
    return failure;
}

} // namespace pelmora
