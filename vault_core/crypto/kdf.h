// Argon2id key derivation from a master password.
#pragma once

#include "vault_core/crypto/secure_key.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora::core::kdf {

struct Params {
    std::uint64_t opsLimit = 0;
    std::uint64_t memLimit = 0; // bytes
    bool operator==(const Params&) const = default;
};

// The floor for accounts made by a production run: 64 MiB and 3 passes. A
// stored record that claims less is refused before anything is derived.
constexpr Params kProductionFloor{3, 64ull << 20};
// The most a stored record may ask of one attempt.
constexpr Params kCeiling{16, 1ull << 30};
// Within what the algorithm accepts and at most the ceiling: the shape any
// stored record must have.
bool plausible(const Params& p);
// At least floor and at most the ceiling.
bool withinBounds(const Params& p, const Params& floor);
// The stronger of two settings, part by part.
Params stronger(const Params& a, const Params& b);

constexpr std::size_t kSaltSize = 16;

// The least a new or strengthened master wrap gets, however slow the
// machine seemed while it was measured: 128 MiB and 3 passes.
constexpr Params kCreationFloor{3, 128ull << 20};

constexpr int kTargetMs = 500;
// Measures this machine and returns parameters between the creation floor and
// the ceiling that take roughly targetMs to derive. It counts the processor
// time of the measuring thread, not the wall clock, so other work on a busy
// machine does not weaken the result. Stops early, with what it has, once
// cancelled answers true.
Params calibrate(int targetMs = kTargetMs, const std::function<bool()>& cancelled = {});

SecureKey derive(std::string_view password, std::string_view salt, const Params& params);

std::string randomSalt();

} // namespace pelmora::core::kdf
