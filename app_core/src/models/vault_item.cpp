/*
 * Builds items around a shared constant record, so a change means a new item: copyWith copies the
 * fields, overlays the given changes and wraps the result, leaving the source as it was. A passkey
 * is a custom item carrying a tag, not a kind of its own.
 */
#include "models/vault_item.h"

namespace pelmora {

VaultItem::VaultItem() : VaultItem(VaultItemFields{}) {}

VaultItem::VaultItem(VaultItemFields fields)
    : record_(std::make_shared<const Record>(std::move(fields)))
{
}

VaultItem VaultItem::copyWith(const VaultItemChanges& c) const
{
    VaultItemFields f = fields();
    if (c.title)
        f.title = *c.title;
    // An empty optional means "keep the old value", so this form cannot reset a username to none.
    if (c.username)
        f.username = c.username;
    if (c.password)
        f.password = c.password;
    if (c.totp)
        f.totp = c.totp;
    if (c.urls)
        f.urls = *c.urls;
    if (c.notes)
        f.notes = c.notes;
    if (c.tags)
        f.tags = *c.tags;
    if (c.favorite)
        f.favorite = *c.favorite;
    if (c.watchtowerIgnored)
        f.watchtowerIgnored = *c.watchtowerIgnored;
    if (c.flags)
        f.flags = *c.flags;
    if (c.updatedAt)
        f.updatedAt = *c.updatedAt;
    if (c.lastUsedAt)
        f.lastUsedAt = c.lastUsedAt;
    if (c.archivedAt)
        f.archivedAt = c.archivedAt;
    // isGiven separates "not mentioned" from the value itself.
    if (c.deletedAt.isGiven())
        f.deletedAt = c.deletedAt.value();
    if (c.version)
        f.version = *c.version;
    if (c.extra)
        f.extra = *c.extra;
    if (c.customFields)
        f.customFields = *c.customFields;
    return VaultItem(std::move(f));
}

bool VaultItem::isPasskey() const
{
    return kind() == ItemKind::customItem && tags().contains(kPasskeyTag, Qt::CaseSensitive);
}

std::optional<QString> VaultItem::passkeyRpId() const
{
    if (!isPasskey())
        return std::nullopt;
    // Looks only in extra, while autoFillPasskeyField also searches the custom fields.
    return extra().value(kPasskeyRpIdKey);
}

} // namespace pelmora
