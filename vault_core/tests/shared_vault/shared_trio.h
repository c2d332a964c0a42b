// Three people, each with an account of their own on a device of their own,
// sharing one sync destination folder; each has turned sharing on and
// published their identity. No gtest here, so the benchmarks can share it.
#pragma once

#include "vault_core/tests/core_call.h"
#include "vault_core/tests/fast_config.h"
#include "vault_core/tests/temp_dir.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/shared_vault/shared_vaults.h"

#include "bridge_wire/dispatch.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace pelmora::core::testing {

struct SharingPerson {
    SharingPerson(const std::filesystem::path& dir, std::string user, std::string pw)
        : userId(std::move(user)), password(std::move(pw))
    {
        CoreConfig c{fastConfig(dir), 2};
        c.session.clock = [this] { return clock.fetch_add(1); };
        core = std::make_unique<VaultCore>(std::move(c));
        call<wire::ops::CreateVault>(password, wire::Reserved{});
        // Items have no bridge operation yet: the same state, reached directly.
        items = std::make_unique<shared::SharedVaults>(*core);
    }
    template<class Op, class... A>
    typename Op::Result call(const A&... args)
    {
        return callCore<Op>(*core, args...);
    }
    // The error of a call expected to fail; a call that succeeds throws, which
    // fails the test.
    template<class Op, class... A>
    wire::FfiError failure(const A&... args)
    {
        try {
            call<Op>(args...);
        } catch (const wire::FfiError& e) {
            return e;
        }
        throw std::logic_error(std::string(Op::name) + " did not fail");
    }
    void shareThrough(const std::filesystem::path& folder)
    {
        call<wire::ops::ConfigureLocalSync>(folder.string(), wire::OptString("lww"), wire::Reserved{});
        call<wire::ops::EnableSharing>(userId, password, wire::OptString(), wire::Reserved{});
        call<wire::ops::PublishSelfIdentity>(password);
    }
    wire::IdentityInfo fetch(const std::string& who) { return call<wire::ops::FetchRemoteIdentity>(who); }
    wire::MemberInfo add(const std::string& vaultId, const std::string& who, const std::string& role = "member")
    {
        const wire::IdentityInfo id = fetch(who);
        return call<wire::ops::AddSharedMember>(userId, password, vaultId, id.userId, id.identityKey1,
                                                id.identityKey2, role, true);
    }
    void remove(const std::string& vaultId, const std::string& who, bool hard)
    {
        call<wire::ops::RemoveSharedMember>(userId, password, vaultId, who, hard);
    }
    std::string create(const std::string& name)
    {
        return call<wire::ops::CreateSharedVault>(userId, password, name).id;
    }
    std::optional<wire::SharedVaultSummary> summary(const std::string& vaultId)
    {
        for (auto& s : call<wire::ops::ListMySharedVaults>())
            if (s.id == vaultId)
                return s;
        return std::nullopt;
    }

    std::string userId;
    std::string password;
    std::atomic<std::int64_t> clock{1'700'000'000'000};
    std::unique_ptr<VaultCore> core;
    std::unique_ptr<shared::SharedVaults> items;
};

// a, b and c, each sharing through the same folder.
struct SharingTrio {
    SharingTrio()
        : a(std::make_unique<SharingPerson>(dirA.path(), "alice@example.com", "alice master pw")),
          b(std::make_unique<SharingPerson>(dirB.path(), "bob@example.com", "bob master pw")),
          c(std::make_unique<SharingPerson>(dirC.path(), "carol@example.com", "carol master pw"))
    {
        for (SharingPerson* p : {a.get(), b.get(), c.get()})
            p->shareThrough(folder.path());
    }
    // A's shared vault with B and C as plain members.
    std::string vaultWithAll()
    {
        const std::string id = a->create("Family");
        a->add(id, b->userId);
        a->add(id, c->userId);
        return id;
    }

    TempDir dirA, dirB, dirC, folder;
    std::unique_ptr<SharingPerson> a, b, c;
};

} // namespace pelmora::core::testing
