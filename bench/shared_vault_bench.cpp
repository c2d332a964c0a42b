// Shared-vault benchmarks at a local sync folder, on a shared vault of 1 000
// items: revoking a member completely (target: under 3 s), which re-encrypts
// every item under a new key and reseals it to the members who remain; stopping
// sharing, which names every valid item version in the new member list; and
// writing one item.
#include "bench/bench_smoke.h"
#include "vault_core/tests/shared_vault/shared_trio.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using pelmora::core::testing::SharingTrio;

const int kSharedItems = int(::pelmora::bench::size(1'000));

// A's shared vault of 1 000 items with B, who stays; C is added before each
// round and removed in it.
struct SharedBenchVault : SharingTrio {
    SharedBenchVault()
    {
        vaultId = a->create("Bench");
        a->add(vaultId, b->userId);
        for (int i = 0; i < kSharedItems; ++i)
            a->items->putItem(a->password, vaultId, "i_" + std::to_string(i), "Item " + std::to_string(i),
                              "secret number " + std::to_string(i));
    }
    void addRemoved() { a->add(vaultId, c->userId); }
    void remove(bool hard) { a->remove(vaultId, c->userId, hard); }

    std::string vaultId;
};

void BM_SharedRevokeCompletely1000(benchmark::State& state)
{
    SharedBenchVault shared;
    for (auto _ : state) {
        state.PauseTiming();
        shared.addRemoved();
        state.ResumeTiming();
        shared.remove(true);
    }
    state.SetItemsProcessed(state.iterations() * kSharedItems);
}
BENCHMARK(BM_SharedRevokeCompletely1000)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));

void BM_SharedStopSharing1000(benchmark::State& state)
{
    SharedBenchVault shared;
    for (auto _ : state) {
        state.PauseTiming();
        shared.addRemoved();
        state.ResumeTiming();
        shared.remove(false);
    }
    state.SetItemsProcessed(state.iterations() * kSharedItems);
}
BENCHMARK(BM_SharedStopSharing1000)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));

void BM_SharedPutItemIn1000(benchmark::State& state)
{
    SharedBenchVault shared;
    int n = 0;
    for (auto _ : state)
        shared.a->items->putItem(shared.a->password, shared.vaultId, "i_" + std::to_string(n++ % kSharedItems),
                                 "Changed", "changed secret");
}
BENCHMARK(BM_SharedPutItemIn1000)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(20));

} // namespace
