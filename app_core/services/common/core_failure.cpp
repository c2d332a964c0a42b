/*
 * Builds CoreFailure values from the core's words and recovers them from caught exceptions. A
 * CoreFailureError matches its words to a reason once, while it is constructed; coreFailureOf
 * later reads that stored result and parses nothing.
 */
#include "app_core/services/common/core_failure.h"

namespace pelmora {

namespace {

constexpr std::string_view kKindNames[] = {
    "notUnlocked", "invalidCredentials", "notFound",     "alreadyExists", "unsupportedSchema", "versionConflict",
    "corrupted",   "syncConflict",       "invalidInput", "io",            "internal",
};
// Checks only the count (internal is 10, so 11 names); the order must be kept equal to the enum's
// by hand, as names are found by index.
static_assert(std::size(kKindNames) == static_cast<std::size_t>(CoreErrorKind::internal) + 1);

// io with "disk full" gives "FfiError.io(field0: disk full)"; notFound without words gives
// "FfiError.notFound()".
std::string textForm(CoreErrorKind kind, const std::string& words)
{
    // As the bridge's own error reads.
    return "FfiError." + std::string(coreErrorKindName(kind)) + (words.empty() ? "()" : "(field0: " + words + ")");
}

} // namespace

std::string_view coreErrorKindName(CoreErrorKind kind)
{
    const auto index = static_cast<std::size_t>(kind);
    // A value outside the enum reads as the last name, "internal".
    return index < std::size(kKindNames) ? kKindNames[index] : kKindNames[std::size(kKindNames) - 1];
}

CoreFailureError::CoreFailureError(CoreErrorKind kind, const std::string& words)
    : std::runtime_error(textForm(kind, words)), CoreFailureCarrier(coreFailureFromWords(kind, words))
{
}

std::optional<CoreFailure> coreFailureOf(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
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
    if (const std::optional<wire::Reason> reason = wire::identifyReason(words)) {
        failure.reason = reason->id;
        for (const std::string& arg : reason->args)
            failure.args << QString::fromStdString(arg);
    }
    return failure;
}

} // namespace pelmora
