// Share envelopes: one item sealed for someone else under a random key that
// travels apart from it.
//
//   envelope:  "QZSHARE1:" + base64("QZSH", version 1, key check (16), nonce (24),
//              XChaCha20-Poly1305 ciphertext); the bytes before the ciphertext
//              are its associated data
//   share key: kShareKeyPrefix + 200 random bits in base32, groups of five
//              joined by hyphens
//
// The sealed payload holds the item's kind, title, subtitle, tags (reserved
// ones dropped), content and the expiry. The key check is a hash of the key,
// so a wrong key (invalidCredentials) is told from a damaged envelope
// (corrupted).
#pragma once

#include "vault_core/transfer/share_envelope.h"

#include "bridge_wire/item_records.h"

#include <cstdint>
#include <string>

namespace pelmora::core {

class Session;

// Seals the item (looked up in the active vault, then in the others) for
// lifetimeSeconds: 900, 3600, 86400 or 604800; anything else is invalidInput.
// auxValue is the expiry in milliseconds since the epoch.
wire::ShareEnvelopeDto createShareEnvelope(Session& session, const std::string& itemId,
                                           std::uint64_t lifetimeSeconds);

// The shared item as a JSON object: "title", "kind", "subtitle", "tags",
// "body" (one key, the kind's variant name, e.g. "login", holding its fields),
// "customFields" and "expiresAt". Expired: invalidInput.
std::string openShareEnvelope(Session& session, const std::string& envelope, const std::string& shareKey);

// Adds the shared item to the active vault and returns its new id.
std::string importShareEnvelope(Session& session, const std::string& envelope, const std::string& shareKey);

} // namespace pelmora::core
