// What the health scan reads of a decrypted item record.
#pragma once

#include "bridge_wire/records.h"
#include "vault_core/tools/watchtower.h"

namespace pelmora::core::tools {

// Password, one-time set-up, addresses and expiry by the body's kind. The
// password's age is taken from the item's last change: never younger than
// the password itself, so an item is never called old wrongly.
ScanItem scanItemFrom(const wire::ItemDetail& detail);

// What the list row tells: no password, set-up, addresses or expiry.
ScanItem scanItemFrom(const wire::ItemSummary& summary);

// A kept verdict as stored: with a check of the digest key, so one made under
// another key reads as none and is judged again.
using DigestKeyCheck = std::array<unsigned char, 8>;
DigestKeyCheck digestKeyCheck(const DigestKey& key);
std::string encodeVerdict(const ContentVerdict& verdict, const DigestKeyCheck& check);
// None for a record of another layout or key.
std::optional<ContentVerdict> decodeVerdict(std::string_view stored, const DigestKeyCheck& check);

// Overwrites the secrets a scan item holds.
void wipeScanItem(ScanItem& item);

}  // namespace pelmora::core::tools
