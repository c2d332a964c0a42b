/*
 * Wraps an account key under a key derived from a random unlock secret, and opens such wraps
 * again. Enrolling makes the secret and its text form; unwrapping and rewrapping parse that text
 * back into the same key bytes. Each path then derives the wrapping key and passes the binding as
 * associated data, so a wrap opens only with the same secret and the same binding. The leading
 * version byte selects which binding applies.
 */
#include "vault_core/tools/biometric_key.h"

#include <sodium.h>

#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/secret_bytes.h"
#include "vault_core/crypto/sodium_init.h"
#include "vault_core/tools/tool_error.h"

namespace pelmora::core::tools {
namespace {

constexpr std::string_view kSecretPrefix = "pbu1.";
// The stored wrap: this version byte, then the account key as aead::wrapKey
// seals it. 1: bound to the fixed text "account"; 2: to the account id.
constexpr std::uint8_t kWrapVersion = 2;
constexpr std::uint8_t kLegacyWrapVersion = 1;
constexpr std::string_view kLegacyBinding = "account";
// Part of the key derivation, as is the subkey number 1 below: changing either gives a different
// wrapping key, and stored wraps no longer open.
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES] = {'p', 'e', 'l', 'b', 'i', 'o', 'm', '1'};
constexpr auto kBase64 = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

static_assert(crypto_kdf_KEYBYTES == SecureKey::kSize, "the unlock secret is a key-sized random value");
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == SecureKey::kSize);

std::string associatedData(std::string_view binding) {
    return "pelmora-biometric-v1:" + std::string(binding);
}

SecureKey wrappingKey(const SecureKey& secret) {
    SecureKey key = SecureKey::allocate();
    crypto_kdf_derive_from_key(key.data(), SecureKey::kSize, 1, kKdfContext, secret.data());
    return key;
}

ToolError wrongSecret() {
    return ToolError::of<R::biometricSecretInvalid>(ToolErrorKind::invalidCredentials);
}

// Writes the current version byte whatever the binding, so callers must pass the account's own
// binding and not the legacy text.
std::vector<std::uint8_t> wrapUnder(const SecureKey& secret, const SecureKey& accountKey, std::string_view binding) {
    const std::string sealed = aead::wrapKey(wrappingKey(secret), accountKey, associatedData(binding));
    std::vector<std::uint8_t> out;
    out.reserve(1 + sealed.size());
    out.push_back(kWrapVersion);
    out.insert(out.end(), sealed.begin(), sealed.end());
    return out;
}

SecureKey decodeSecret(std::string_view unlockSecret) {
    if (unlockSecret.substr(0, kSecretPrefix.size()) != kSecretPrefix) throw wrongSecret();
    const auto encoded = unlockSecret.substr(kSecretPrefix.size());
    SecureKey secret = SecureKey::allocate();
    std::size_t decoded = 0;
    const char* end = nullptr;
    // Three checks are needed: the decoder can succeed on a shorter value, and it can stop early
    // at a character outside the alphabet. Only text consumed to its end that yields exactly one
    // key is accepted.
    if (sodium_base642bin(secret.data(), SecureKey::kSize, encoded.data(), encoded.size(), nullptr, &decoded, &end,
                          kBase64) != 0 ||
        decoded != SecureKey::kSize || end != encoded.data() + encoded.size()) {
        throw wrongSecret();
    }
    return secret;
}

}  // namespace

std::vector<std::uint8_t> rewrapBiometric(std::string_view unlockSecret, const SecureKey& accountKey,
                                          std::string_view binding) {
    ensureSodium();
    return wrapUnder(decodeSecret(unlockSecret), accountKey, binding);
}

BiometricEnrollment enrollBiometric(const SecureKey& accountKey, std::string_view binding) {
    ensureSodium();
    if (accountKey.empty()) throw ToolError::internal<R::noAccountKeyToWrap>();

    const SecureKey secret = SecureKey::random();
    // The length includes the terminating NUL, which the encoder writes and the concatenation
    // below relies on to find the end.
    SecretBytes encoded(std::string(sodium_base64_ENCODED_LEN(SecureKey::kSize, kBase64), '\0'));
    sodium_bin2base64(encoded.str().data(), encoded.size(), secret.data(), SecureKey::kSize, kBase64);

    BiometricEnrollment out;
    out.unlockSecret = std::string(kSecretPrefix) + encoded.data();
    out.wrapped = wrapUnder(secret, accountKey, binding);
    return out;
}

SecureKey unwrapWithBiometricSecret(std::string_view unlockSecret, const std::vector<std::uint8_t>& wrapped,
                                    std::string_view binding, bool* legacy) {
    ensureSodium();
    // Parsed before the wrap is looked at, so a malformed secret is reported as wrong credentials
    // even if the wrap is damaged too.
    const SecureKey secret = decodeSecret(unlockSecret);
    // Version byte, nonce and tag take 1 + 24 + 16 = 41 bytes, so a wrap of 41 bytes or fewer
    // holds no key data and counts as damaged.
    constexpr std::size_t overhead =
        1 + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES;
    if (wrapped.size() <= overhead || (wrapped[0] != kWrapVersion && wrapped[0] != kLegacyWrapVersion)) {
        throw ToolError::of<R::biometricKeyDamaged>(ToolErrorKind::internal);
    }
    const bool old = wrapped[0] == kLegacyWrapVersion;
    const std::string_view sealed(reinterpret_cast<const char*>(wrapped.data()) + 1, wrapped.size() - 1);
    SecureKey accountKey =
        aead::unwrapKey(wrappingKey(secret), sealed, associatedData(old ? kLegacyBinding : binding));
    // An empty key means the wrap did not open. Throwing here leaves the caller's legacy flag
    // untouched; it is written only on success.
    if (accountKey.empty()) throw wrongSecret();
    if (legacy) *legacy = old;
    return accountKey;
}

}  // namespace pelmora::core::tools
