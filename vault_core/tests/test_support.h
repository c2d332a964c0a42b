// Shared helpers of the core's tests: a private temporary directory and the
// fast key-derivation setting tests use.
#pragma once

#include "crypto/kdf.h"
#include "session/session.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pelmora::core::testing {

inline constexpr kdf::Params kFastKdf{1, 8192};

inline SessionConfig fastConfig(const std::filesystem::path& dir)
{
    SessionConfig c;
    c.dataDir = dir;
    c.kdfParams = kFastKdf;
    return c;
}

#define EXPECT_CORE_ERROR(stmt, k)                                                                                    \
    do {                                                                                                               \
        try {                                                                                                          \
            stmt;                                                                                                      \
            ADD_FAILURE() << "expected CoreError " #k;                                                                 \
        } catch (const ::pelmora::core::CoreError& e) {                                                                \
            EXPECT_EQ(e.kind(), ::pelmora::core::CoreError::Kind::k) << e.what();                                      \
        }                                                                                                              \
    } while (0)

} // namespace pelmora::core::testing
