// Records of the app and native operations.
#pragma once

#include "bridge_wire/wire_types.h"

namespace pelmora::wire {

// The core's version facts; only `version` is shown.
struct AppVersionInfo {
    std::string version;
    std::string auxText2;
    std::string auxText3;
    std::string auxText4;
    std::string auxText5;
    bool operator==(const AppVersionInfo&) const = default;
};

// One change of a write waiting for approval: the field and its new value
// as shown (quoted, escaped); none for a secret.
struct CliConfirmChange {
    std::string field;
    std::optional<std::string> value;
    bool operator==(const CliConfirmChange&) const = default;
};

// A write request of a tool on the local socket waiting for the user's
// approval: who asks ("cli", "assistant", "extension"), the summary in
// English, and its parts for wording it in the person's language.
struct CliConfirmRequest {
    std::uint64_t id = 0;
    std::string action; // "create", "edit", "delete" or anything else
    std::string summary;
    std::string requester;
    std::string kind;
    std::string title;
    std::string itemId;
    std::vector<CliConfirmChange> changes;
    bool operator==(const CliConfirmRequest&) const = default;
};

template<>
struct RecordTraits<AppVersionInfo> {
    static constexpr std::string_view name = "AppVersionInfo";
    static constexpr auto fields = std::tuple{
        field("version", &AppVersionInfo::version),   field("auxText2", &AppVersionInfo::auxText2),
        field("auxText3", &AppVersionInfo::auxText3), field("auxText4", &AppVersionInfo::auxText4),
        field("auxText5", &AppVersionInfo::auxText5),
    };
};

template<>
struct RecordTraits<CliConfirmChange> {
    static constexpr std::string_view name = "CliConfirmChange";
    static constexpr auto fields = std::tuple{
        field("field", &CliConfirmChange::field),
        field("value", &CliConfirmChange::value),
    };
};

template<>
struct RecordTraits<CliConfirmRequest> {
    static constexpr std::string_view name = "CliConfirmRequest";
    static constexpr auto fields = std::tuple{
        field("id", &CliConfirmRequest::id),
        field("action", &CliConfirmRequest::action),
        field("summary", &CliConfirmRequest::summary),
        field("requester", &CliConfirmRequest::requester),
        field("kind", &CliConfirmRequest::kind),
        field("title", &CliConfirmRequest::title),
        field("itemId", &CliConfirmRequest::itemId),
        field("changes", &CliConfirmRequest::changes),
    };
};

} // namespace pelmora::wire
