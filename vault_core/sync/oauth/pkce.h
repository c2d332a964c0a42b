// Proof key for the authorisation-code exchange (S256) and the per-flow
// state value: both random, base64url without padding.
#pragma once

#include "vault_core/crypto/secret_bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelmora::core::sync::oauth {

std::string base64Url(std::string_view bytes);
// None when the text is not base64url without padding.
std::optional<std::string> fromBase64Url(std::string_view text);

// 43 characters from 32 random bytes (the shortest verifier allowed).
SecretBytes makeVerifier();
// base64url(SHA-256(verifier)).
std::string s256Challenge(std::string_view verifier);
// An unguessable value tying a redirect to the flow that asked for it.
std::string makeState();

// Compares two texts in time independent of where they differ.
bool sameText(std::string_view a, std::string_view b);

} // namespace pelmora::core::sync::oauth
