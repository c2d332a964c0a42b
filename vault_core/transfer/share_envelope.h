// The share envelope's text form on its own, without a session: sealing a
// payload under a fresh key and opening it again. bundle_share builds the
// payload from an item and saves what comes out; the fuzzer drives this
// part directly.
#pragma once

#include "vault_core/crypto/secret_bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::core {

inline constexpr char kShareKeyPrefix[] = "QZS1-";

struct SharedItem {
    std::int64_t createdAt = 0;
    std::int64_t expiresAt = 0;
    std::string kind;
    std::string title;
    std::optional<std::string> subtitle;
    std::vector<std::string> tags; // as sealed: reserved tags are the caller's to drop
    SecretBytes content;
};

struct SealedShare {
    std::string envelope;
    std::string shareKey;
};

// The payload bytes of an item.
SecretBytes encodeSharedItem(const SharedItem& item);

// Seals the payload under a new random key.
SealedShare sealSharePayload(const SecretBytes& payload);

// Reads the envelope with the key typed by the recipient (spaces, hyphens and
// letter case forgiven). A key that is not a share key: invalidInput; the
// wrong key: invalidCredentials; a damaged envelope or payload: corrupted; an
// unknown version: unsupportedSchema; expired at `now` (ms): invalidInput.
SharedItem openSharePayload(std::string_view envelope, std::string_view shareKey, std::int64_t now);

} // namespace pelmora::core
