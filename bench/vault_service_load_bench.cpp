// Loading the cached item list through the real vault core and the real
// bridge over 10 000 items: the list request alone, the whole first load with
// the derived pass (one full read per item, several in flight), and one write
// with the reload and derived pass that follow it. Then the transfers over
// the same path: the plain CSV export of the 10 000 items (target: under 2 s),
// and 10 000 browser-CSV rows imported through the import service into an
// empty vault, every write confirmed by the core before the list is reloaded
// (target: under 10 s).
#include "bench/bench_smoke.h"
#include "bench/bench_support.h"

#include "app_core/services/import_export/plain_csv_export.h"
#include "pelmora/services/ffi_import_service.h"
#include "pelmora/services/ffi_vault_service.h"

#include "platform/clock/scheduler.h"
#include "platform/testing/wait.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

using namespace pelmora;
namespace pt = pelmora::testing;

const int kItems = int(::pelmora::bench::size(10'000));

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

// Every item's full record read in turn, as the export does it.
void BM_ExportPlainCsv(benchmark::State& state)
{
    Fixture& f = fixture();
    auto container = makeContainer(f);
    auto& service = static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
    pt::waitFor(service.whenIdle(), 600'000);
    for (auto _ : state) {
        const PlainCsvExport out = pt::waitFor(exportPlainCsv(service), 600'000);
        if (out.rows != kItems)
            state.SkipWithError("not every item was exported");
        state.counters["bytes"] = double(out.text.size());
    }
}

// Runs last: the process core moves to a new, empty vault for each import.
void BM_ImportBrowserCsvThroughService(benchmark::State& state)
{
    const QString csv = bench::browserCsvLogins(kItems);
    Fixture& f = fixture();
    std::vector<std::unique_ptr<QTemporaryDir>> dirs; // the core keeps using the last one
    for (auto _ : state) {
        state.PauseTiming();
        const QTemporaryDir& dir = *dirs.emplace_back(std::make_unique<QTemporaryDir>());
        core::SessionConfig config;
        config.dataDir = dir.path().toStdString();
        config.kdfParams = core::kdf::Params{1, 8192};
        core::processCore().reconfigure(config);
        bench::callProcessCore<wire::ops::SetActiveVault>(std::string("default"));
        bench::callProcessCore<wire::ops::CreateVault>(std::string("benchmark master password"), wire::Reserved{});
        auto container = makeContainer(f);
        auto& service = static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
        pt::waitFor(service.whenIdle(), 600'000);
        FfiImportService importer(f.bridge);
        state.ResumeTiming();
        const ImportOutcome outcome = pt::waitFor(importer.importBrowserCsv(csv), 600'000);
        pt::waitFor(service.refresh(), 600'000);
        state.PauseTiming();
        if (outcome.imported != kItems || service.items().size() != kItems)
            state.SkipWithError("not every row reached the vault");
        pt::waitFor(service.whenIdle(), 600'000);
        container.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_ListRequestOnly)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(5));
BENCHMARK(BM_LoadWithDerivedPass)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));
BENCHMARK(BM_SingleWriteReload)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(5));
BENCHMARK(BM_ExportPlainCsv)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));
BENCHMARK(BM_ImportBrowserCsvThroughService)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));
