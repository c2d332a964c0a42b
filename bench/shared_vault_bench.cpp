// Shared-vault benchmarks at a local sync folder, on a shared vault of 1 000
// items: revoking a member completely (target: under 3 s), which re-encrypts
// every item under a new key and reseals it to the members who remain; stopping
// sharing, which names every valid item version in the new member list; and
// writing one item.
#include "vault_core/tests/core_call.h"
#include "vault_core/tests/fast_config.h"
#include "vault_core/tests/temp_dir.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/shared_vault/shared_vaults.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

namespace ops = pelmora::wire::ops;
namespace wire = pelmora::wire;
using pelmora::core::CoreConfig;
using pelmora::core::VaultCore;
using pelmora::core::testing::TempDir;

constexpr int kSharedItems = 1'000;

struct SharedBenchPerson {
    SharedBenchPerson(const TempDir& dir, const TempDir& folder, std::string user)
        : userId(std::move(user)), core(CoreConfig{pelmora::core::testing::fastConfig(dir.path()), 2}), vaults(core)
    {
        call<ops::CreateVault>(password, wire::Reserved{});
        call<ops::ConfigureLocalSync>(folder.path().string(), wire::OptString("lww"), wire::Reserved{});
        call<ops::EnableSharing>(userId, password, wire::OptString(), wire::Reserved{});
        call<ops::PublishSelfIdentity>(password);
    }
    template<class Op, class... A>
    typename Op::Result call(const A&... args)
    {
        return pelmora::core::testing::callCore<Op>(core, args...);
    }
    void add(const std::string& vaultId, const std::string& who)
    {
        const wire::IdentityInfo id = call<ops::FetchRemoteIdentity>(who);
        call<ops::AddSharedMember>(userId, password, vaultId, id.userId, id.identityKey1, id.identityKey2,
                                   std::string("member"), true);
    }

    std::string userId;
    std::string password = "benchmark master password";
    VaultCore core;
    pelmora::core::shared::SharedVaults vaults;
};

// An owner, a member who stays and one who is removed, sharing 1 000 items.
struct SharedBenchTrio {
    SharedBenchTrio()
    {
        vaultId = owner.call<ops::CreateSharedVault>(owner.userId, owner.password, std::string("Bench")).id;
        owner.add(vaultId, kept.userId);
        for (int i = 0; i < kSharedItems; ++i)
            owner.vaults.putItem(owner.password, vaultId, "i_" + std::to_string(i), "Item " + std::to_string(i),
                                 "secret number " + std::to_string(i));
    }
    void remove(bool hard)
    {
        owner.call<ops::RemoveSharedMember>(owner.userId, owner.password, vaultId, revoked.userId, hard);
    }

    const TempDir dirA, dirB, dirC, folder;
    SharedBenchPerson owner{dirA, folder, "owner@example.com"};
    SharedBenchPerson kept{dirB, folder, "kept@example.com"};
    SharedBenchPerson revoked{dirC, folder, "revoked@example.com"};
    std::string vaultId;
};

void BM_SharedRevokeCompletely1000(benchmark::State& state)
{
    SharedBenchTrio trio;
    for (auto _ : state) {
        state.PauseTiming();
        trio.owner.add(trio.vaultId, trio.revoked.userId);
        state.ResumeTiming();
        trio.remove(true);
    }
    state.SetItemsProcessed(state.iterations() * kSharedItems);
}
BENCHMARK(BM_SharedRevokeCompletely1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SharedStopSharing1000(benchmark::State& state)
{
    SharedBenchTrio trio;
    for (auto _ : state) {
        state.PauseTiming();
        trio.owner.add(trio.vaultId, trio.revoked.userId);
        state.ResumeTiming();
        trio.remove(false);
    }
    state.SetItemsProcessed(state.iterations() * kSharedItems);
}
BENCHMARK(BM_SharedStopSharing1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SharedPutItemIn1000(benchmark::State& state)
{
    SharedBenchTrio trio;
    int n = 0;
    for (auto _ : state)
        trio.owner.vaults.putItem(trio.owner.password, trio.vaultId, "i_" + std::to_string(n++ % kSharedItems),
                                  "Changed", "changed secret");
}
BENCHMARK(BM_SharedPutItemIn1000)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
