// A core over a temporary directory with a settable clock, and typed calls
// through the same framing as the bridge (core_call.h).
#pragma once

#include "vault_core/tests/core_call.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/tests/test_support.h"

#include "bridge_wire/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>

namespace pelmora::core::testing {

class CoreFixture : public ::testing::Test {
protected:
    CoreFixture() : core(makeConfig()) {}

    CoreConfig makeConfig()
    {
        CoreConfig c{fastConfig(dir.path()), 2};
        c.session.clock = [this] { return clock.load(); };
        return c;
    }

    template<class Op, class... A>
    typename Op::Result call(const A&... args)
    {
        return callCore<Op>(core, args...);
    }

    template<class Op, class... A>
    wire::FfiError failure(const A&... args)
    {
        try {
            call<Op>(args...);
        } catch (const wire::FfiError& e) {
            return e;
        }
        // ADD_FAILURE records the failure without leaving the function, so a value is still
        // needed; the test runs on and its comparison with the expected error usually fails as
        // well.
        ADD_FAILURE() << Op::name << " did not fail";
        return wire::FfiError::internal("no failure");
    }

    void createVault(const std::string& password = "master password 1")
    {
        call<wire::ops::CreateVault>(password, wire::Reserved{});
    }

    // Members are built in this order, and core must stay last: its initializer calls
    // makeConfig(), which takes the path of dir and captures this so the session can read clock.
    // Destruction runs the other way, so the core is gone before the directory and the clock it
    // uses.
    std::atomic<std::int64_t> clock{1'700'000'000'000};
    TempDir dir;
    VaultCore core;
};

} // namespace pelmora::core::testing
