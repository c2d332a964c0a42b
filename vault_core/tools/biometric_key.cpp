#include "biometric_key.h"

#include <sodium.h>

#include "tool_error.h"

namespace pelmora::core::tools {
namespace {

constexpr std::string_view kSecretPrefix = "pbu1.";
constexpr std::uint8_t kWrapVersion = 1;
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES] = {'p', 'e', 'l', 'b', 'i', 'o', 'm', '1'};
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;

void ensureSodium() {
    if (sodium_init() < 0) throw ToolError::internal("libsodium could not be initialised");
}

std::string associatedData(std::string_view binding) {
    return "pelmora-biometric-v1:" + std::string(binding);
}

SecureBytes wrappingKey(const SecureBytes& secret) {
    SecureBytes key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    crypto_kdf_derive_from_key(key.data(), key.size(), 1, kKdfContext, secret.data());
    return key;
}

ToolError wrongSecret() {
    return ToolError(ToolErrorKind::invalidCredentials, "the biometric unlock secret is not valid");
}

}  // namespace

BiometricEnrollment enrollBiometric(const SecureBytes& accountKey, std::string_view binding) {
    ensureSodium();
    if (accountKey.empty()) throw ToolError::internal("no account key to wrap");

    SecureBytes secret(crypto_kdf_KEYBYTES);
    randombytes_buf(secret.data(), secret.size());
    const SecureBytes key = wrappingKey(secret);

    BiometricEnrollment out;
    const std::size_t encodedLen = sodium_base64_ENCODED_LEN(secret.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    SecureBytes encoded(encodedLen);
    sodium_bin2base64(reinterpret_cast<char*>(encoded.data()), encodedLen, secret.data(), secret.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.unlockSecret = std::string(kSecretPrefix) + reinterpret_cast<const char*>(encoded.data());

    out.wrapped.resize(1 + kNonceBytes + accountKey.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    out.wrapped[0] = kWrapVersion;
    std::uint8_t* nonce = out.wrapped.data() + 1;
    randombytes_buf(nonce, kNonceBytes);
    const auto ad = associatedData(binding);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonceBytes, &written, accountKey.data(), accountKey.size(),
                                               reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr,
                                               nonce, key.data());
    return out;
}

SecureBytes unwrapWithBiometricSecret(std::string_view unlockSecret, const std::vector<std::uint8_t>& wrapped,
                                      std::string_view binding) {
    ensureSodium();
    if (unlockSecret.substr(0, kSecretPrefix.size()) != kSecretPrefix) throw wrongSecret();
    const auto encoded = unlockSecret.substr(kSecretPrefix.size());
    SecureBytes secret(crypto_kdf_KEYBYTES);
    std::size_t decoded = 0;
    const char* end = nullptr;
    if (sodium_base642bin(secret.data(), secret.size(), encoded.data(), encoded.size(), nullptr, &decoded, &end,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        decoded != secret.size() || end != encoded.data() + encoded.size()) {
        throw wrongSecret();
    }
    constexpr std::size_t overhead = 1 + kNonceBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES;
    if (wrapped.size() <= overhead || wrapped[0] != kWrapVersion) {
        throw ToolError(ToolErrorKind::internal, "the stored biometric key is damaged");
    }
    const SecureBytes key = wrappingKey(secret);
    const std::uint8_t* nonce = wrapped.data() + 1;
    SecureBytes accountKey(wrapped.size() - overhead);
    const auto ad = associatedData(binding);
    unsigned long long plainLen = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(accountKey.data(), &plainLen, nullptr, nonce + kNonceBytes,
                                                   wrapped.size() - 1 - kNonceBytes,
                                                   reinterpret_cast<const unsigned char*>(ad.data()), ad.size(),
                                                   nonce, key.data()) != 0) {
        throw wrongSecret();
    }
    return accountKey;
}

}  // namespace pelmora::core::tools
