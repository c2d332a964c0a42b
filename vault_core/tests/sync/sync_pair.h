// Two devices of one account: two cores over two data directories (the
// second a copy of the first, as a device set up from it) sharing one
// destination folder, each with a clock of its own.
#pragma once

#include "vault_core/tests/core_call.h"
#include "vault_core/tests/test_support.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/sync/sync_layout.h"

#include "bridge_wire/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>

namespace pelmora::core::testing {

inline constexpr char kPassword[] = "correct horse battery";

struct Device {
    explicit Device(const std::filesystem::path& dir)
    {
        CoreConfig c{fastConfig(dir), 2};
        c.session.clock = [this] { return clock.load(); };
        core = std::make_unique<VaultCore>(std::move(c));
    }
    template<class Op, class... A>
    typename Op::Result call(const A&... args)
    {
        return callCore<Op>(*core, args...);
    }
    template<class Op, class... A>
    wire::FfiError failure(const A&... args)
    {
        try {
            call<Op>(args...);
        } catch (const wire::FfiError& e) {
            return e;
        }
        ADD_FAILURE() << Op::name << " did not fail";
        return wire::FfiError::internal("no failure");
    }
    std::atomic<std::int64_t> clock{1'700'000'000'000};
    std::unique_ptr<VaultCore> core;
};

// The device's active vault's folder below pelmora-sync: "<account>/<vault>".
inline std::string syncFolderOf(Device& d)
{
    return sync::accountNamespace(d.core->session().accountId().value_or("")) + "/" +
           d.call<wire::ops::CurrentVaultId>();
}

class SyncPair : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = std::make_unique<Device>(dirA.path());
        a->call<wire::ops::CreateVault>(std::string(kPassword), wire::Reserved{});
        a->call<wire::ops::LockVault>();
        // The second device starts from the same account and vault.
        for (const auto& entry : std::filesystem::directory_iterator(dirA.path()))
            std::filesystem::copy(entry.path(), dirB.path() / entry.path().filename(),
                                  std::filesystem::copy_options::recursive);
        b = std::make_unique<Device>(dirB.path());
        for (Device* d : {a.get(), b.get()})
            d->call<wire::ops::Unlock>(std::string(kPassword), wire::Reserved{});
    }

    void configureBoth(const std::string& policy)
    {
        for (Device* d : {a.get(), b.get()})
            d->call<wire::ops::ConfigureLocalSync>(folder.path().string(), wire::OptString(policy), wire::Reserved{});
    }

    // Every object at the destination with its revision (inode, size, mtime).
    std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder.path())) {
            if (!e.is_regular_file())
                continue;
            const auto t = e.last_write_time().time_since_epoch().count();
            out[std::filesystem::relative(e.path(), folder.path()).string()] =
                std::to_string(e.file_size()) + "@" + std::to_string(t);
        }
        return out;
    }

    TempDir dirA, dirB, folder;
    std::unique_ptr<Device> a, b;
};

} // namespace pelmora::core::testing
