// A browser-CSV import of 10 000 and 100 000 logins as the application lives
// it, beside the core's own import of the same file: the core's import alone
// (one call into an empty vault), then the whole of it through the import
// service and the vault service over the real bridge, until the list holds
// every row and the work behind it (the derived pass) is done. Counters: both
// times, their ratio (goal: at most 1.3) and the longest the GUI thread went
// without running its event loop meanwhile (goal: under 100 ms), read by a
// probe timer that fires every 2 ms. The same ratio in the process's CPU time
// (every thread), which a loaded machine skews less than the wall clock. Beside it the same longest stall while a
// large vault is backed up, restored and has its master password changed.
#include "bench/bench_smoke.h"
#include "bench/bench_support.h"
#include "bench/stall_probe.h"

#include "pelmora/services/ffi_import_service.h"
#include "pelmora/services/ffi_vault_service.h"
#include "pelmora/bridge_generated/api/vault.h"

#include "platform/clock/scheduler.h"
#include "platform/testing/wait.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace {

using namespace pelmora;
namespace pt = pelmora::testing;

// An empty unlocked vault in a fresh directory of the process core.
void freshVault(const QTemporaryDir& dir)
{
    bench::seedProcessCore(dir.path(), "benchmark master password", 0, {});
}

// The process's CPU time so far, every thread's, in milliseconds.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

using bench::StallProbe;

void BM_ImportAsSeenBesideTheCore(benchmark::State& state)
{
    const int items = int(state.range(0));
    const QString csv = bench::browserCsvLogins(items);
    bridge::ZavixBridge bridge;
    platform::QtScheduler scheduler;
    std::vector<std::unique_ptr<QTemporaryDir>> dirs; // the core keeps using the last one
    {
        QTemporaryDir& seedDir = *dirs.emplace_back(std::make_unique<QTemporaryDir>());
        freshVault(seedDir);
        pt::waitFor(bridge.init(bridge::CoreLibrary::process()));
    }
    double coreMs = 0;
    double wholeMs = 0;
    double coreCpuMs = 0;
    double wholeCpuMs = 0;
    qint64 stall = 0;
    for (auto _ : state) {
        freshVault(*dirs.emplace_back(std::make_unique<QTemporaryDir>()));
        const auto coreStart = std::chrono::steady_clock::now();
        const double coreCpuStart = processCpuMs();
        const wire::ImportResultDto core = bench::callProcessCore<wire::ops::ImportBrowserCsv>(csv.toStdString());
        coreMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - coreStart).count();
        coreCpuMs += processCpuMs() - coreCpuStart;
        if (core.imported != std::uint32_t(items)) {
            state.SkipWithError("the core did not import every row");
            return;
        }

        freshVault(*dirs.emplace_back(std::make_unique<QTemporaryDir>()));
        rx::Container container(scheduler, {rx::overrideWith(vaultServiceProvider, [&bridge](rx::Ref& ref) {
                                    return std::make_unique<FfiVaultService>(ref, bridge, [] {}, [] {}, log::Logger());
                                })});
        auto& service = static_cast<FfiVaultService&>(container.notifier(vaultServiceProvider));
        pt::waitFor(service.whenIdle(), 600'000);
        FfiImportService importer(bridge);
        StallProbe probe;
        const auto wholeStart = std::chrono::steady_clock::now();
        const double wholeCpuStart = processCpuMs();
        const ImportOutcome outcome = pt::waitFor(importer.importBrowserCsv(csv), 600'000);
        pt::waitFor(service.refresh(), 600'000);
        pt::waitFor(service.whenIdle(), 600'000);
        wholeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wholeStart).count();
        wholeCpuMs += processCpuMs() - wholeCpuStart;
        stall = std::max(stall, probe.worstMs());
        if (outcome.imported != items || service.items().size() != items) {
            state.SkipWithError("not every row reached the list");
            return;
        }
    }
    const double runs = double(state.iterations());
    state.counters["core_ms"] = coreMs / runs;
    state.counters["whole_ms"] = wholeMs / runs;
    state.counters["ratio"] = wholeMs / std::max(coreMs, 1.0);
    state.counters["ratio_goal"] = 1.3;
    state.counters["core_cpu_ms"] = coreCpuMs / runs;
    state.counters["whole_cpu_ms"] = wholeCpuMs / runs;
    state.counters["cpu_ratio"] = wholeCpuMs / std::max(coreCpuMs, 1.0);
    state.counters["stall_ms"] = double(stall);
    state.counters["stall_goal_ms"] = 100;
}

// The longest the GUI thread went without its event loop while a large
// vault is backed up, restored from that backup (until its list is in and
// the derived pass done) and has its master password changed, each through
// the vault service and the real bridge as the settings pages run them
// (goal: under 100 ms each). The pages go through the backup file; the
// text operations are timed beside them.
void BM_LongWorkStall(benchmark::State& state)
{
    const int items = int(state.range(0));
    const std::string master = "benchmark master password";
    QTemporaryDir dir;
    bench::seedProcessCoreImported(dir.path(), master, items);
    bridge::ZavixBridge bridge;
    platform::QtScheduler scheduler;
    pt::waitFor(bridge.init(bridge::CoreLibrary::process()));
    rx::Container container(scheduler, {rx::overrideWith(vaultServiceProvider, [&bridge](rx::Ref& ref) {
                                return std::make_unique<FfiVaultService>(ref, bridge, [] {}, [] {}, log::Logger());
                            })});
    auto& service = static_cast<FfiVaultService&>(container.notifier(vaultServiceProvider));
    pt::waitFor(service.whenIdle(), 600'000);
    if (service.items().size() != items) {
        state.SkipWithError("the vault did not list every item");
        return;
    }
    const QString backupPassword = QStringLiteral("backup password");
    // The pages back up to and restore from a file the core reads and writes
    // itself; the text operations stay for callers that hold the text.
    const QString backupPath = dir.filePath(QStringLiteral("vault backup.json"));
    std::string current = master;
    qint64 backup = 0;
    qint64 restore = 0;
    qint64 textBackup = 0;
    qint64 textRestore = 0;
    qint64 change = 0;
    for (auto _ : state) {
        {
            StallProbe probe;
            pt::waitFor(service.exportEncryptedBundleToFile(backupPassword, backupPath), 600'000);
            backup = std::max(backup, probe.worstMs());
        }
        {
            StallProbe probe;
            pt::waitFor(service.importEncryptedBundleFile(backupPath, backupPassword), 600'000);
            pt::waitFor(service.whenIdle(), 600'000);
            restore = std::max(restore, probe.worstMs());
        }
        QByteArray bundle;
        {
            StallProbe probe;
            bundle = pt::waitFor(service.exportEncryptedBundle(backupPassword), 600'000);
            textBackup = std::max(textBackup, probe.worstMs());
        }
        {
            StallProbe probe;
            pt::waitFor(service.importEncryptedBundle(std::move(bundle), backupPassword), 600'000);
            pt::waitFor(service.whenIdle(), 600'000);
            textRestore = std::max(textRestore, probe.worstMs());
        }
        {
            const std::string next = current == master ? master + " changed" : master;
            StallProbe probe;
            pt::waitFor(bridge::changeMasterPassword(bridge, current, next), 600'000);
            change = std::max(change, probe.worstMs());
            current = next;
        }
    }
    state.counters["backup_stall_ms"] = double(backup);
    state.counters["restore_stall_ms"] = double(restore);
    state.counters["text_backup_stall_ms"] = double(textBackup);
    state.counters["text_restore_stall_ms"] = double(textRestore);
    state.counters["password_change_stall_ms"] = double(change);
    state.counters["stall_goal_ms"] = 100;
}

} // namespace

BENCHMARK(BM_ImportAsSeenBesideTheCore)
    ->Arg(::pelmora::bench::size(10'000))
    ->Arg(::pelmora::bench::size(100'000))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(::pelmora::bench::iterations(2));
BENCHMARK(BM_LongWorkStall)
    ->Arg(::pelmora::bench::size(10'000))
    ->Arg(::pelmora::bench::size(100'000))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
