// Sharing identities: an X25519 box pair and an Ed25519 signing pair per
// person. The public halves travel as a self-signed record; the private
// halves stay on the device sealed under a key derived from the master
// password with the account's settings.
#pragma once

#include "vault_core/crypto/kdf.h"
#include "vault_core/crypto/secret_bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::core::shared {

inline constexpr std::size_t kBoxKeySize = 32;
inline constexpr std::size_t kSignKeySize = 32;

struct PublicIdentity {
    std::string userId;
    std::string boxKey;  // raw X25519 public key
    std::string signKey; // raw Ed25519 public key
    std::optional<std::string> displayName;
    std::int64_t createdAt = 0;
    bool sameKeys(const PublicIdentity& o) const { return boxKey == o.boxKey && signKey == o.signKey; }
};

// What this device keeps of its own identity.
struct OwnIdentity {
    PublicIdentity pub;
    kdf::Params kdf;
    std::string salt;
    std::string sealedSecrets; // box secret key and signing secret key
    // Signed rotations that led to these keys, oldest first: how shared vaults
    // listing an earlier key of this identity learn that these keys replace it.
    std::vector<std::string> rotations;
};

struct IdentitySecrets {
    SecretBytes boxSecret;  // 32 bytes
    SecretBytes signSecret; // 64 bytes (libsodium's seed and public key)
};

// Trimmed; invalidInput when empty, over 320 characters or holding control
// characters.
std::string checkUserId(std::string_view typed);

// Public keys as texts: URL-safe base64 without padding.
std::string keyText(std::string_view raw);
// None unless the text decodes to exactly `size` bytes.
std::optional<std::string> keyFromText(std::string_view text, std::size_t size);

// Twelve groups of five digits from a hash of the user id and both keys.
std::string fingerprintOf(const PublicIdentity& id);

// Where a user's identity record lives: named by a hash of the user id, so a
// typed id never becomes a path.
std::string identityPath(const std::string& userId);

// New key pairs for userId, the secrets sealed under the password.
OwnIdentity makeIdentity(const std::string& userId, const std::optional<std::string>& displayName,
                         const std::string& masterPassword, const kdf::Params& params, std::int64_t now);
// New key pairs replacing old's, with a rotation record signed by the old
// signing key appended to old's rotations.
OwnIdentity rotateIdentity(const OwnIdentity& old, const IdentitySecrets& oldSecrets, const std::string& masterPassword,
                           const kdf::Params& params, std::int64_t now);
// invalidCredentials when the password does not open them.
IdentitySecrets openSecrets(const OwnIdentity& own, const std::string& masterPassword);
// own with its secrets sealed under next instead of current (a new salt, the
// same key settings); invalidCredentials when current does not open them.
OwnIdentity resealIdentity(const OwnIdentity& own, const std::string& current, const std::string& next);

std::string encodeOwn(const OwnIdentity& own);
OwnIdentity decodeOwn(std::string_view bytes);

// The published record, signed with the identity's own signing key.
std::string signedRecord(const PublicIdentity& id, const IdentitySecrets& secrets);
// Corrupted unless the record is whole and its signature verifies with the
// key it carries.
PublicIdentity openRecord(std::string_view bytes);

// A key rotation: an identity's old keys vouching for its new ones.
struct Rotation {
    std::string userId;
    std::string oldBoxKey, oldSignKey;
    std::string newBoxKey, newSignKey;
    std::int64_t at = 0;
};
// Corrupted unless the record is whole and signed by the old signing key it
// names.
Rotation openRotation(std::string_view record);
// Whether rotations lead, each signed by the key before it, from userId's
// keys `from` to its keys `to`.
bool rotationsLead(const std::vector<std::string>& rotations, const std::string& userId, const PublicIdentity& from,
                   const PublicIdentity& to);
// The tail of own's rotations that starts at the keys `from`; none when no
// rotation of own starts there.
std::optional<std::vector<std::string>> rotationsSince(const OwnIdentity& own, const std::string& boxKey,
                                                       const std::string& signKey);

// Every signed record here: a body and its detached signature, in one record.
struct SignedRecord {
    std::string body;
    std::string signature;
};
std::string signRecord(const IdentitySecrets& secrets, std::string_view domain, std::string body);
// Corrupted when the record is not a body and a signature; checks no signature.
SignedRecord splitRecord(std::string_view record, const char* what);

// Detached Ed25519 signatures over domain-separated messages.
std::string sign(const IdentitySecrets& secrets, std::string_view domain, std::string_view message);
bool verify(const std::string& signKey, std::string_view domain, std::string_view message, std::string_view sig);

// A keyed hash as lowercase hex (32 bytes).
std::string hashHex(std::string_view domain, std::string_view data);

} // namespace pelmora::core::shared
