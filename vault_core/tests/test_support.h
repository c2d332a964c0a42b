// Shared helpers of the core's tests: a private temporary directory, the
// fast key-derivation setting tests use and a check of a CoreError's kind.
#pragma once

#include "vault_core/tests/fast_config.h"
#include "vault_core/tests/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmora::core::testing {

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
