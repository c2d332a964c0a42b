#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace pelmora {

// The 18 kinds of vault item, in their fixed order (the order of the bridge's
// item body variants).
enum class ItemKind {
    login,
    password,
    secureNote,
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
    customItem,
};

inline constexpr int kItemKindCount = 18;

// Every kind in order.
const std::array<ItemKind, kItemKindCount>& allItemKinds();

// The snake-case name the vault core stores ("secure_note"); "custom_item" for customItem.
QString itemKindWireName(ItemKind kind);
// Reads a vault-core kind name; every unknown name, "custom_item" included, is customItem.
ItemKind itemKindFromWireName(QStringView name);

// The identifier used in locations and section keys ("secureNote").
QString itemKindName(ItemKind kind);
// Reads an identifier written by itemKindName; false when it names no kind.
bool itemKindFromName(QStringView name, ItemKind* kind);

inline size_t qHash(ItemKind kind, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(kind), seed);
}

} // namespace pelmora
