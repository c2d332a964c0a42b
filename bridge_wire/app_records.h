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

// A write request of the command-line tool waiting for the user's approval.
struct CliConfirmRequest {
    std::uint64_t id = 0;
    std::string action; // "create", "edit", "delete" or anything else
    std::string summary;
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
struct RecordTraits<CliConfirmRequest> {
    static constexpr std::string_view name = "CliConfirmRequest";
    static constexpr auto fields = std::tuple{
        field("id", &CliConfirmRequest::id),
        field("action", &CliConfirmRequest::action),
        field("summary", &CliConfirmRequest::summary),
    };
};

} // namespace pelmora::wire
