// Records of the vault registry operations.
#pragma once

#include "bridge_wire/wire_types.h"

namespace pelmora::wire {

// One vault on this device.
struct VaultRef {
    std::string id;
    std::string name;
    std::int64_t createdAt = 0;
    bool auxFlag = false;
    bool operator==(const VaultRef&) const = default;
};

template<>
struct RecordTraits<VaultRef> {
    static constexpr std::string_view name = "VaultRef";
    static constexpr auto fields = std::tuple{
        field("id", &VaultRef::id),
        field("name", &VaultRef::name),
        field("createdAt", &VaultRef::createdAt),
        field("auxFlag", &VaultRef::auxFlag),
    };
};

} // namespace pelmora::wire
