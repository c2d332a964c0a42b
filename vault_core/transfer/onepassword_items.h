// What the two 1Password formats (the 1PIF text and the 1PUX archive) have
// in common once read: a category and a flat list of fields. One mapping
// turns that into an item of the matching kind.
#pragma once

#include "bridge_wire/item_records.h"
#include "vault_core/transfer/json_support.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::core::formats {

enum class OpCategory {
    login,
    password,
    secureNote,
    document,
    creditCard,
    identity,
    wifi,
    apiToken,
    database,
    server,
    sshKey,
    softwareLicense,
    bankAccount,
    passport,
    driverLicense,
    emailAccount,
    membership,
    rewardProgram,
    other,
};

struct OpField {
    std::string id;          // the format's name for it ("ccnum", "username")
    std::string label;       // what the person saw
    std::string value;       // as text
    std::string type = "text"; // the custom field type it is kept under
    std::string designation; // "username" or "password" on login fields
};

struct OpItem {
    OpCategory category = OpCategory::other;
    std::string notes;
    std::string password; // the password category keeps it outside the fields
    std::vector<std::string> urls;
    std::vector<OpField> fields;
};

// Body and custom fields of the item; fields no body field takes are kept
// as custom fields under their labels.
void mapOnePasswordItem(OpItem item, const std::string& title, wire::ItemInput& out);

// Street, city, state, zip and country joined by ", ", empty parts left out.
std::string addressText(const Json& v);

// 202512 -> "12/2025"
std::string monthYearText(std::int64_t yyyymm);

} // namespace pelmora::core::formats
