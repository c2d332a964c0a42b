// Argon2id key derivation from a master password.
#pragma once

#include "vault_core/crypto/secure_key.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora::core::kdf {

struct Params {
    std::uint64_t opsLimit = 0;
    std::uint64_t memLimit = 0; // bytes
    bool operator==(const Params&) const = default;
};

// The floor for accounts made by a production run: 64 MiB and 3 passes.
constexpr Params kProductionFloor{3, 64ull << 20};
// Bounds accepted from a stored account record, so a damaged record cannot ask
// for absurd work.
bool plausible(const Params& p);

constexpr std::size_t kSaltSize = 16;

// Measures this machine and returns parameters at or above the floor that
// take roughly targetMs to derive.
Params calibrate(int targetMs = 500);

SecureKey derive(std::string_view password, std::string_view salt, const Params& params);

std::string randomSalt();

} // namespace pelmora::core::kdf
