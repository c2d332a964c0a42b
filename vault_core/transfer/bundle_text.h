// Text encodings the backup and share envelopes travel in: base64 (libsodium,
// standard alphabet with padding), the share key's base32, and JSON strings.
#pragma once

#include "vault_core/crypto/secret_bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelmora::core::bundle_text {

std::string toBase64(std::string_view bytes);
// None when the text is not strict base64; line breaks are ignored.
std::optional<std::string> fromBase64(std::string_view text);

// RFC 4648 base32 without padding, upper case; the length must be a whole
// number of 5-byte groups.
std::string toBase32(std::string_view bytes);
// Upper or lower case; none on any other character or a partial group.
std::optional<SecretBytes> fromBase32(std::string_view text);

// Appends the text as a quoted JSON string (control characters escaped).
void appendJsonString(std::string& out, std::string_view text);

} // namespace pelmora::core::bundle_text
