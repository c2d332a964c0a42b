#include "app_core/services/common/core_failure.h"

namespace pelmora {

std::optional<CoreFailure> coreFailureOf(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const CoreFailureCarrier& carrier) {
        return carrier.coreFailure();
    } catch (const std::exception& e) {
        // A bridge error that did not pass the client (an in-process service
        // or a double) still carries its kind in its own text form,
        // "FfiError.<kind>(<words>)".
        return coreFailureFromTextForm(e.what());
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<CoreFailure> coreFailureFromTextForm(std::string_view text)
{
    constexpr std::string_view prefix = "FfiError.";
    if (text.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    text.remove_prefix(prefix.size());
    const std::size_t open = text.find('(');
    const std::string_view name = text.substr(0, open);
    static constexpr std::pair<std::string_view, CoreErrorKind> kinds[] = {
        {"notUnlocked", CoreErrorKind::notUnlocked},
        {"invalidCredentials", CoreErrorKind::invalidCredentials},
        {"notFound", CoreErrorKind::notFound},
        {"alreadyExists", CoreErrorKind::alreadyExists},
        {"unsupportedSchema", CoreErrorKind::unsupportedSchema},
        {"versionConflict", CoreErrorKind::versionConflict},
        {"corrupted", CoreErrorKind::corrupted},
        {"syncConflict", CoreErrorKind::syncConflict},
        {"invalidInput", CoreErrorKind::invalidInput},
        {"io", CoreErrorKind::io},
        {"internal", CoreErrorKind::internal},
    };
    for (const auto& [kindName, kind] : kinds) {
        if (name != kindName)
            continue;
        std::string words;
        if (open != std::string_view::npos) {
            std::string_view rest = text.substr(open + 1);
            if (!rest.empty() && rest.back() == ')')
                rest.remove_suffix(1);
            constexpr std::string_view field = "field0: ";
            if (rest.substr(0, field.size()) == field)
                rest.remove_prefix(field.size());
            words = std::string(rest);
        }
        return coreFailureFromWords(kind, words);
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
