#include <gtest/gtest.h>

#include <cstring>

#include <sodium.h>

#include "biometric_key.h"
#include "tool_error.h"

namespace pelmora::core::tools {
namespace {

SecureBytes randomKey() {
    EXPECT_GE(sodium_init(), 0);
    SecureBytes key(32);
    randombytes_buf(key.data(), key.size());
    return key;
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

}  // namespace
}  // namespace pelmora::core::tools
