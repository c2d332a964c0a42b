// What the health scan reads of a decrypted item record.
#pragma once

#include "bridge_wire/records.h"
#include "vault_core/tools/watchtower.h"

namespace pelmora::core::tools {

// Password, one-time set-up, addresses and expiry by the body's kind. The
// password's age is taken from the item's last change: never younger than
// the password itself, so an item is never called old wrongly.
ScanItem scanItemFrom(const wire::ItemDetail& detail);

// Overwrites the secrets a scan item holds.
void wipeScanItem(ScanItem& item);

}  // namespace pelmora::core::tools
