// Three people, each with an account of their own on a device of their own,
// sharing one sync destination folder; each has turned sharing on and
// published their identity.
#pragma once

#include "vault_core/tests/core_call.h"
#include "vault_core/tests/test_support.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/shared_vault/shared_vaults.h"

#include "bridge_wire/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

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

class SharedTrio : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = std::make_unique<SharingPerson>(dirA.path(), "alice@example.com", "alice master pw");
        b = std::make_unique<SharingPerson>(dirB.path(), "bob@example.com", "bob master pw");
        c = std::make_unique<SharingPerson>(dirC.path(), "carol@example.com", "carol master pw");
        for (SharingPerson* p : {a.get(), b.get(), c.get()})
            p->shareThrough(folder.path());
    }
    // A's shared vault with B and C as plain members.
    std::string vaultWithAll()
    {
        const auto s = a->call<wire::ops::CreateSharedVault>(a->userId, a->password, std::string("Family"));
        a->add(s.id, b->userId);
        a->add(s.id, c->userId);
        return s.id;
    }

    TempDir dirA, dirB, dirC, folder;
    std::unique_ptr<SharingPerson> a, b, c;
};

} // namespace pelmora::core::testing
