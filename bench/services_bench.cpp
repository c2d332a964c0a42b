// Application services on their hot paths: a use recorded (the whole usage
// record rewritten; flushed on the store's writer thread), scores read for
// ranking, and the auto-lock poke that runs on every key press.
#include "app_core/services/lock/auto_lock_service.h"
#include "app_core/services/vault/usage_stats_service.h"
#include "bench/bench_smoke.h"
#include "platform/clock/virtual_scheduler.h"

#include "platform/testing/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace pelmora;

namespace {

std::shared_ptr<UsageStatsService> usageWith(const QTemporaryDir& dir, int records,
                                             platform::VirtualScheduler& scheduler)
{
    auto stats = UsageStatsService::load(PreferenceStore::openFile(dir.filePath(QStringLiteral("p.ini"))), scheduler);
    for (int i = 0; i < records; ++i) {
        pelmora::testing::waitFor(stats->recordUse(QStringLiteral("item-%1").arg(i)));
        scheduler.setNow(scheduler.nowMs() + 1000);
    }
    return stats;
}

// What the calling (GUI) thread spends on one use; the disk write happens on
// the store's writer, waited for outside the timing, its whole time until the
// use is on disk reported as saved_ms.
void BM_UsageRecordUse(benchmark::State& state)
{
    QTemporaryDir dir;
    platform::VirtualScheduler scheduler;
    auto stats = usageWith(dir, static_cast<int>(state.range(0)), scheduler);
    int i = 0;
    double savedMs = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        auto t = stats->recordUse(QStringLiteral("item-%1").arg(i++ % state.range(0)));
        state.PauseTiming();
        pelmora::testing::waitFor(std::move(t));
        savedMs += double(clock.nsecsElapsed()) / 1e6;
        scheduler.setNow(scheduler.nowMs() + 1000);
        state.ResumeTiming();
    }
    state.counters["saved_ms"] = state.iterations() ? savedMs / double(state.iterations()) : 0;
}
BENCHMARK(BM_UsageRecordUse)->Arg(::pelmora::bench::size(10))->Arg(::pelmora::bench::size(200))->Arg(::pelmora::bench::size(1000))->Unit(benchmark::kMicrosecond);

void BM_UsageScoreOfAll(benchmark::State& state)
{
    QTemporaryDir dir;
    platform::VirtualScheduler scheduler;
    const int n = static_cast<int>(state.range(0));
    auto stats = usageWith(dir, n, scheduler);
    QStringList ids;
    for (int i = 0; i < n; ++i)
        ids.append(QStringLiteral("item-%1").arg(i));
    for (auto _ : state) {
        double sum = 0;
        for (const QString& id : ids)
            sum += stats->scoreOf(id);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_UsageScoreOfAll)->Arg(::pelmora::bench::size(1000))->Unit(benchmark::kMicrosecond);

void BM_AutoLockPoke(benchmark::State& state)
{
    platform::VirtualScheduler scheduler;
    AutoLockService service([](LockReason) -> QCoro::Task<void> { co_return; },
                            []() -> QCoro::Task<std::optional<double>> { co_return std::nullopt; }, scheduler);
    service.start(std::chrono::minutes(5));
    for (auto _ : state)
        service.poke();
}
BENCHMARK(BM_AutoLockPoke);

} // namespace
