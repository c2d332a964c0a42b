// The fast key-derivation setting of the core's tests and benchmarks; no
// gtest here, so the benchmarks can share it.
#pragma once

#include "vault_core/crypto/kdf.h"
#include "vault_core/session/session.h"

#include <filesystem>

namespace pelmora::core::testing {

inline constexpr kdf::Params kFastKdf{1, 8192};

inline SessionConfig fastConfig(const std::filesystem::path& dir)
{
    SessionConfig c;
    c.dataDir = dir;
    c.kdfParams = kFastKdf;
    return c;
}

} // namespace pelmora::core::testing
