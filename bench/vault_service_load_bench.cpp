// Loading the cached item list through the real vault core and the real
// bridge over 10 000 items: the list request alone, the whole first load with
// the derived pass (one full read per item, one after another), and one write
// with the reload and derived pass that follow it.
#include "bench_support.h"

#include "pelmora/services/ffi_vault_service.h"

#include "platform/clock/scheduler.h"
#include "platform/testing/wait.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

using namespace pelmora;
namespace pt = pelmora::testing;

constexpr int kItems = 10'000;

// One unlocked vault of 10 000 items of mixed kinds, and a bridge to it.
struct Fixture {
    QTemporaryDir dir;
    bridge::ZavixBridge bridge;
    platform::QtScheduler scheduler;

    Fixture()
    {
        bench::seedProcessCore(dir.path(), "benchmark master password", kItems, [](int i) {
            wire::ItemInput in;
            const std::string n = std::to_string(i);
            in.title = (i % 3 == 0 ? "招商银行 " : "Site ") + n;
            in.subtitle = "user" + n + "@example.com";
            switch (i % 4) {
            case 0:
                in.body = wire::ItemBodyDto::Login{in.subtitle, "correct-horse-" + std::to_string(i * 7919),
                                                   {{"https://site" + n + ".example.com", {}}}, std::nullopt,
                                                   "notes " + n};
                break;
            case 1:
                in.body = wire::ItemBodyDto::Password{"pw" + std::to_string(i % 50), std::nullopt};
                break;
            case 2:
                in.body = wire::ItemBodyDto::CreditCard{std::nullopt, "4111111111111111", 12, 2030};
                break;
            default:
                in.body = wire::ItemBodyDto::SecureNote{"note " + n};
                break;
            }
            return in;
        });
        pt::waitFor(bridge.init(bridge::CoreLibrary::process()));
    }
};

Fixture& fixture()
{
    static Fixture f;  // built once for both benchmarks
    return f;
}

std::unique_ptr<rx::Container> makeContainer(Fixture& f)
{
    return std::make_unique<rx::Container>(
        f.scheduler, std::vector<rx::Override>{rx::overrideWith(vaultServiceProvider, [&f](rx::Ref& ref) {
            return std::make_unique<FfiVaultService>(ref, f.bridge, [] {}, [] {}, log::Logger());
        })});
}

void BM_ListRequestOnly(benchmark::State& state)
{
    Fixture& f = fixture();
    auto container = makeContainer(f);
    auto& service = static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
    pt::waitFor(service.whenIdle());
    for (auto _ : state) {
        pt::waitFor(service.refresh());  // list replaced; the derived pass starts behind it
        state.PauseTiming();
        pt::waitFor(service.whenIdle());
        state.ResumeTiming();
    }
    state.counters["items"] = double(service.items().size());
}

void BM_LoadWithDerivedPass(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        auto container = makeContainer(f);  // construction starts the load
        auto& service = static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
        pt::waitFor(service.whenIdle(), 600'000);
        benchmark::DoNotOptimize(service.weakCount());
        state.counters["items"] = double(service.items().size());
        state.counters["weak"] = double(service.weakCount());
    }
}

// One favourite toggle on a loaded vault, until its reload and the derived
// pass behind it have ended.
void BM_SingleWriteReload(benchmark::State& state)
{
    Fixture& f = fixture();
    auto container = makeContainer(f);
    auto& service = static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
    pt::waitFor(service.whenIdle(), 600'000);
    const QString id = service.items()[0].id();
    for (auto _ : state) {
        service.toggleFavorite(id);
        pt::waitFor(service.whenIdle(), 600'000);
    }
    state.counters["items"] = double(service.items().size());
}

} // namespace

BENCHMARK(BM_ListRequestOnly)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadWithDerivedPass)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SingleWriteReload)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    return pelmora::bench::runQtBenchmarks<QCoreApplication>(argc, argv);
}
