// The core's half of biometric unlock: a random unlock secret (kept by the
// app behind the biometric prompt) wraps the account key; the core keeps only
// the wrapped key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vault_core/crypto/secure_key.h"

namespace pelmora::core::tools {

struct BiometricEnrollment {
    std::string unlockSecret;          // handed to the app once, never stored by the core
    std::vector<std::uint8_t> wrapped; // stored by the core
};

// `binding` ties the wrap to one account (its id), so a wrap cannot be
// replayed onto another account.
BiometricEnrollment enrollBiometric(const SecureKey& accountKey, std::string_view binding);

// Throws ToolError(invalidCredentials) when the secret does not open the wrap
// (wrong, malformed or for another account). Wraps made before they were
// bound to the account id open too; `legacy` then says so, and the caller
// wraps the key again with rewrapBiometric.
SecureKey unwrapWithBiometricSecret(std::string_view unlockSecret, const std::vector<std::uint8_t>& wrapped,
                                    std::string_view binding, bool* legacy = nullptr);

// The same unlock secret wrapping the account key under the current binding.
std::vector<std::uint8_t> rewrapBiometric(std::string_view unlockSecret, const SecureKey& accountKey,
                                          std::string_view binding);

}  // namespace pelmora::core::tools
