/*
 * Translates item kinds to and from two sets of names, the wire names and the identifiers, both
 * held in one table indexed by the enum's value. The two readers scan that table and differ on a
 * miss: the wire reader falls back to customItem, while the identifier reader reports failure.
 */
#include "app_core/models/item_kind.h"

namespace pelmora {

namespace {

struct KindNames {
    const char* name;
    const char* wire;
};

// Rows follow the enum's order: index 2 is secureNote, stored as "secure_note". A row out of place
// would misname its kind in both directions.
constexpr std::array<KindNames, kItemKindCount> kNames{{
    {"login", "login"},
    {"password", "password"},
    {"secureNote", "secure_note"},
    {"creditCard", "credit_card"},
    {"identity", "identity"},
    {"wifi", "wifi"},
    {"apiToken", "api_token"},
    {"database", "database"},
    {"server", "server"},
    {"sshKey", "ssh_key"},
    {"softwareLicense", "software_license"},
    {"bankAccount", "bank_account"},
    {"passport", "passport"},
    {"driverLicense", "driver_license"},
    {"emailAccount", "email_account"},
    {"membership", "membership"},
    {"rewardProgram", "reward_program"},
    {"customItem", "custom_item"},
}};

constexpr std::array<ItemKind, kItemKindCount> kAll = [] {
    std::array<ItemKind, kItemKindCount> all{};
    for (int i = 0; i < kItemKindCount; ++i)
        all[size_t(i)] = static_cast<ItemKind>(i);
    return all;
}();

} // namespace

const std::array<ItemKind, kItemKindCount>& allItemKinds()
{
    return kAll;
}

QString itemKindWireName(ItemKind kind)
{
    return QString::fromLatin1(kNames[size_t(kind)].wire);
}

ItemKind itemKindFromWireName(QStringView name)
{
    // customItem has no wire name of its own: anything unknown reads as it.
    for (int i = 0; i + 1 < kItemKindCount; ++i) {
        if (name == QLatin1StringView(kNames[size_t(i)].wire))
            return static_cast<ItemKind>(i);
    }
    // Reached for "custom_item" too, since the loop stops before the last row; this relies on
    // customItem staying last in the enum.
    return ItemKind::customItem;
}

QString itemKindName(ItemKind kind)
{
    return QString::fromLatin1(kNames[size_t(kind)].name);
}

bool itemKindFromName(QStringView name, ItemKind* kind)
{
    for (int i = 0; i < kItemKindCount; ++i) {
        if (name == QLatin1StringView(kNames[size_t(i)].name)) {
            // A null kind is allowed, for callers that only test the name; on a miss the target
            // keeps its old value.
            if (kind)
                *kind = static_cast<ItemKind>(i);
            return true;
        }
    }
    return false;
}

} // namespace pelmora
