// Reactive state container: the cost of notifying, of recomputing a long
// chain and of reading. Run: build/ci/bench/pelmora_rx_bench
#include "bench/bench_smoke.h"
#include "platform/rx/rx.h"

#include "platform/clock/virtual_scheduler.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<long> allocations{0};
}

// Counts allocations so the read benchmarks can show they make none.
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
// The library's nothrow form (std::stable_sort's buffer) must pair with the
// delete above, or a sanitizer sees new and free mixed.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

using namespace pelmora;

namespace {

const rx::StateProvider<int> sourceProvider{[](rx::Ref&) { return 0; }, "source"};
const rx::ProviderFamily<int, int> chainProvider{[](rx::Ref& ref, const int& i) {
                                                     return i == 0 ? ref.watch(sourceProvider) + 1
                                                                   : ref.watch(chainProvider(i - 1)) + 1;
                                                 },
                                                 "chain"};
const rx::Provider<int> doubledProvider{[](rx::Ref& ref) { return ref.watch(sourceProvider) * 2; }, "doubled"};
const rx::ProviderFamily<int, QString> lengthProvider{[](rx::Ref&, const QString& s) { return int(s.size()); },
                                                      "length"};

void allocationsPerIteration(benchmark::State& state, long before)
{
    state.counters["allocs/iter"] = benchmark::Counter(double(allocations.load() - before) / double(state.iterations()));
}

// One change of a state provider reaching 1 000 listeners.
void BM_NotifyListeners(benchmark::State& state)
{
    platform::VirtualScheduler scheduler;
    rx::Container c(scheduler);
    long sum = 0;
    std::vector<rx::Subscription> subs;
    for (int i = 0; i < state.range(0); ++i)
        subs.push_back(c.listen(sourceProvider, [&sum](const int*, const int& next) { sum += next; }));
    int value = 0;
    const long before = allocations.load();
    for (auto _ : state) {
        c.set(sourceProvider, ++value);
        benchmark::DoNotOptimize(sum);
    }
    allocationsPerIteration(state, before);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NotifyListeners)->Arg(::pelmora::bench::size(1000));

// A change at the head of a chain of providers, each watching the previous
// one, with a listener on the last: every link is rebuilt once.
void BM_RebuildChain(benchmark::State& state)
{
    platform::VirtualScheduler scheduler;
    rx::Container c(scheduler);
    const int length = int(state.range(0));
    for (int i = 0; i < length; ++i)
        (void)c.read(chainProvider(i));
    long last = 0;
    auto sub = c.listen(chainProvider(length - 1), [&last](const int*, const int& next) { last = next; });
    int value = 0;
    const long before = allocations.load();
    for (auto _ : state) {
        c.set(sourceProvider, ++value);
        benchmark::DoNotOptimize(last);
    }
    if (last != value + length)
        state.SkipWithError("the chain did not settle on the expected value");
    allocationsPerIteration(state, before);
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_RebuildChain)->Arg(::pelmora::bench::size(10000))->Unit(benchmark::kMillisecond);

// Reading values that exist: no allocation, whatever the provider kind.
void BM_ReadExisting(benchmark::State& state)
{
    platform::VirtualScheduler scheduler;
    rx::Container c(scheduler);
    (void)c.read(doubledProvider);
    const long before = allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(c.read(doubledProvider));
    allocationsPerIteration(state, before);
}
BENCHMARK(BM_ReadExisting);

void BM_ReadFamilyMember(benchmark::State& state)
{
    platform::VirtualScheduler scheduler;
    rx::Container c(scheduler);
    const QString key = QStringLiteral("item-0042");
    for (int i = 0; i < 1000; ++i)
        (void)c.read(lengthProvider(QStringLiteral("item-%1").arg(i, 4, 10, QLatin1Char('0'))));
    const long before = allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(c.read(lengthProvider(key)));
    allocationsPerIteration(state, before);
}
BENCHMARK(BM_ReadFamilyMember);

} // namespace
