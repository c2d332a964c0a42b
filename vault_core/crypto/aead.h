// XChaCha20-Poly1305 with a random nonce per message. A sealed blob is the
// 24-byte nonce followed by the ciphertext and its 16-byte tag; the associated
// data binds the blob to where it belongs.
#pragma once

#include "vault_core/crypto/secret_bytes.h"
#include "vault_core/crypto/secure_key.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace pelmora::core::aead {

// Associated data: the parts joined with NUL bytes, which no part contains.
std::string withNul(std::initializer_list<std::string_view> parts);

std::string seal(const SecureKey& key, std::string_view plaintext, std::string_view ad);
// Throws CoreError::corrupted naming `what` (and `id`) when the blob is damaged
// or bound elsewhere.
SecretBytes open(const SecureKey& key, std::string_view blob, std::string_view ad, std::string_view what,
                 std::string_view id = {});

// Wraps and unwraps one key under another.
std::string wrapKey(const SecureKey& kek, const SecureKey& key, std::string_view ad);
// Returns an empty key when the tag does not verify (wrong wrapping key).
SecureKey unwrapKey(const SecureKey& kek, std::string_view blob, std::string_view ad);

} // namespace pelmora::core::aead
