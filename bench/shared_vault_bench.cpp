// Shared-vault benchmarks: revoking a member completely from a shared vault of
// 1 000 items at a local sync folder (target: under 3 s), which re-encrypts
// every item under a new key and reseals it to the members who remain.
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

void BM_SharedRevokeCompletely1000(benchmark::State& state)
{
    const TempDir dirA, dirB, dirC, folder;
    SharedBenchPerson owner(dirA, folder, "owner@example.com");
    SharedBenchPerson kept(dirB, folder, "kept@example.com");
    SharedBenchPerson revoked(dirC, folder, "revoked@example.com");
    const auto created = owner.call<ops::CreateSharedVault>(owner.userId, owner.password, std::string("Bench"));
    owner.add(created.id, kept.userId);
    for (int i = 0; i < kSharedItems; ++i)
        owner.vaults.putItem(owner.password, created.id, "i_" + std::to_string(i), "Item " + std::to_string(i),
                             "secret number " + std::to_string(i));
    for (auto _ : state) {
        state.PauseTiming();
        owner.add(created.id, revoked.userId);
        state.ResumeTiming();
        owner.call<ops::RemoveSharedMember>(owner.userId, owner.password, created.id, revoked.userId, true);
    }
    state.SetItemsProcessed(state.iterations() * kSharedItems);
}
BENCHMARK(BM_SharedRevokeCompletely1000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
