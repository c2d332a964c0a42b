#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sodium.h>

#include "vault_core/tools/biometric_key.h"
#include "vault_core/tools/tool_error.h"

namespace pelmora::core::tools {
namespace {

SecureKey randomKey() {
    return SecureKey::random();
}

void expectWrongSecret(std::string_view secret, const std::vector<std::uint8_t>& wrapped, std::string_view binding) {
    try {
        unwrapWithBiometricSecret(secret, wrapped, binding);
        ADD_FAILURE() << "opened with " << secret;
    } catch (const ToolError& e) {
        EXPECT_EQ(e.kind(), ToolErrorKind::invalidCredentials);
    }
}

TEST(BiometricKey, TheSecretOpensTheWrapAndNothingElseDoes) {
    const auto key = randomKey();
    const auto enrollment = enrollBiometric(key, "account-1");
    ASSERT_EQ(enrollment.unlockSecret.rfind("pbu1.", 0), 0u);

    const auto opened = unwrapWithBiometricSecret(enrollment.unlockSecret, enrollment.wrapped, "account-1");
    ASSERT_EQ(opened.size(), key.size());
    EXPECT_EQ(std::memcmp(opened.data(), key.data(), key.size()), 0);

    // The wrap holds neither the key nor the secret in the clear.
    const std::string blob(enrollment.wrapped.begin(), enrollment.wrapped.end());
    EXPECT_EQ(blob.find(std::string(reinterpret_cast<const char*>(key.data()), key.size())), std::string::npos);

    const auto other = enrollBiometric(key, "account-1");
    EXPECT_NE(other.unlockSecret, enrollment.unlockSecret) << "every enrolment draws a new secret";
    expectWrongSecret(other.unlockSecret, enrollment.wrapped, "account-1");
    expectWrongSecret(enrollment.unlockSecret, enrollment.wrapped, "account-2");
    expectWrongSecret("", enrollment.wrapped, "account-1");
    expectWrongSecret("pbu1.", enrollment.wrapped, "account-1");
    expectWrongSecret("pbu1.not base64!", enrollment.wrapped, "account-1");
    expectWrongSecret(enrollment.unlockSecret.substr(0, enrollment.unlockSecret.size() - 2), enrollment.wrapped,
                      "account-1");

    auto tampered = enrollment.wrapped;
    tampered.back() ^= 0x01;
    expectWrongSecret(enrollment.unlockSecret, tampered, "account-1");
}

// Wraps stored by earlier versions must keep opening: a version byte, then
// nonce, sealed key and tag under a key derived from the secret, bound to the
// account by the associated data.
TEST(BiometricKey, TheStoredWrapKeepsItsLayout) {
    const auto key = randomKey();
    const auto enrollment = enrollBiometric(key, "account-1");
    constexpr std::size_t nonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    const auto& wrapped = enrollment.wrapped;
    ASSERT_EQ(wrapped.size(), 1 + nonceBytes + key.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    EXPECT_EQ(wrapped[0], 2);

    const std::string encoded = enrollment.unlockSecret.substr(5);
    unsigned char secret[crypto_kdf_KEYBYTES];
    std::size_t decoded = 0;
    ASSERT_EQ(sodium_base642bin(secret, sizeof secret, encoded.data(), encoded.size(), nullptr, &decoded, nullptr,
                                sodium_base64_VARIANT_URLSAFE_NO_PADDING),
              0);
    ASSERT_EQ(decoded, sizeof secret);
    unsigned char wrappingKey[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    const char context[crypto_kdf_CONTEXTBYTES] = {'p', 'e', 'l', 'b', 'i', 'o', 'm', '1'};
    crypto_kdf_derive_from_key(wrappingKey, sizeof wrappingKey, 1, context, secret);
    const std::string ad = "pelmora-biometric-v1:account-1";
    const std::uint8_t* nonce = wrapped.data() + 1;
    std::vector<unsigned char> opened(key.size());
    unsigned long long openedLen = 0;
    ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(
                  opened.data(), &openedLen, nullptr, nonce + nonceBytes, wrapped.size() - 1 - nonceBytes,
                  reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nonce, wrappingKey),
              0);
    ASSERT_EQ(openedLen, key.size());
    EXPECT_EQ(std::memcmp(opened.data(), key.data(), key.size()), 0);

    // A wrap of another version is damaged, not a wrong secret.
    auto otherVersion = wrapped;
    otherVersion[0] = 3;
    try {
        unwrapWithBiometricSecret(enrollment.unlockSecret, otherVersion, "account-1");
        ADD_FAILURE() << "opened a wrap of another version";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.kind(), ToolErrorKind::internal);
    }
}

// Wraps of version 1 were bound to the fixed text "account": they still open,
// say so, and the same secret wraps the key again bound to the account id.
TEST(BiometricKey, AWrapBoundToTheOldFixedTextIsWrappedAgainForTheAccount) {
    const auto key = randomKey();
    auto legacy = enrollBiometric(key, "account");
    legacy.wrapped[0] = 1;
    bool wasLegacy = false;
    const auto opened = unwrapWithBiometricSecret(legacy.unlockSecret, legacy.wrapped, "acc-7", &wasLegacy);
    EXPECT_TRUE(wasLegacy);
    EXPECT_TRUE(std::equal(opened.bytes().begin(), opened.bytes().end(), key.bytes().begin()));

    const auto again = rewrapBiometric(legacy.unlockSecret, opened, "acc-7");
    EXPECT_EQ(again[0], 2);
    bool stillLegacy = true;
    EXPECT_NO_THROW(unwrapWithBiometricSecret(legacy.unlockSecret, again, "acc-7", &stillLegacy));
    EXPECT_FALSE(stillLegacy);
    // Bound to that account now: another account's id does not open it.
    EXPECT_THROW(unwrapWithBiometricSecret(legacy.unlockSecret, again, "acc-8"), ToolError);
}

}  // namespace
}  // namespace pelmora::core::tools
