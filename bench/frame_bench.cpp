// The lock side effects of the main window's coordinator, the part that runs
// at once when the flag drops (timers stopped, caches and selection emptied,
// the background calls started), over a cached list of 10 000 items read from
// the real vault core.
#include "bench/bench_smoke.h"
#include "bench/bench_support.h"

#include "pelmora/app/ffi_coordinator_core.h"
#include "pelmora/app/lifecycle_coordinator.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "pelmora/services/ffi_vault_service.h"
#include "platform/channels/method_channel.h"
#include "platform/clock/scheduler.h"
#include "platform/testing/wait.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

namespace {

using namespace pelmora;
namespace pt = pelmora::testing;

const int kFrameBenchItems = int(::pelmora::bench::size(10'000));

struct FrameBenchFixture {
    QTemporaryDir dir;
    bridge::ZavixBridge bridge;
    platform::QtScheduler scheduler;

    FrameBenchFixture()
    {
        // Fills the process-wide core before the bridge is initialised below, so the vault service
        // finds the items on its first refresh.
        bench::seedProcessCore(dir.path(), "benchmark master password", kFrameBenchItems, [](int i) {
            wire::ItemInput in;
            const std::string n = std::to_string(i);
            in.title = "Site " + n;
            in.subtitle = "user" + n + "@example.com";
            // Only 50 different passwords occur: items 7 and 57 both get "pw7", and with 10 000
            // items each password is used 200 times.
            in.body = wire::ItemBodyDto::Password{"pw" + std::to_string(i % 50), std::nullopt};
            return in;
        });
        pt::waitFor(bridge.init(bridge::CoreLibrary::process()));
    }
};

void BM_LockSideEffects(benchmark::State& state)
{
    // The fixture is declared first because the providers below hold references to its bridge and
    // scheduler. Locals are destroyed in reverse order, so the coordinator and container go before
    // it.
    FrameBenchFixture f;
    channels::ChannelHub hub;
    channels::Endpoint endpoint(hub, QStringLiteral("main"));
    rx::Container container(
        f.scheduler,
        {rx::overrideWith(vaultServiceProvider,
                          [&f](rx::Ref& ref) {
                              return std::make_unique<FfiVaultService>(ref, f.bridge, [] {}, [] {},
                                                                       log::Logger(QString(), [](const QString&) {}));
                          }),
         rx::overrideWithValue(loggerProvider, log::Logger(QString(), [](const QString&) {})),
         rx::overrideWith(autoLockServiceProvider, [&f](rx::Ref&) {
             // The lock callback finishes without locking anything and the probe reports no value,
             // so the auto-lock service has no real effect on the vault here.
             auto lock = [](LockReason) -> QCoro::Task<void> { co_return; };
             auto probe = []() -> QCoro::Task<std::optional<double>> { co_return std::nullopt; };
             return std::make_shared<AutoLockService>(lock, probe, f.scheduler);
         })});
    LifecycleCoordinator coordinator(container, std::make_shared<FfiCoordinatorCore>(f.bridge), endpoint,
                                     [] { return nullptr; });
    // Called once before the loop, so whatever it starts is not counted as part of a lock.
    coordinator.onFirstFrame();
    auto& vault = static_cast<FfiVaultService&>(container.notifier(vaultServiceProvider));
    std::size_t cached = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each lock empties the list and the selection, so both are restored, untimed, before the
        // next one. Otherwise later iterations would measure a lock with nothing to clear.
        container.set(isUnlockedProvider, true);
        pt::waitFor(vault.refresh(), 600'000);
        // Read while the list is still full, because the counter is reported after the last lock
        // has emptied it.
        cached = vault.items().size();
        // Taking the first item requires the refresh to have finished and the list not to be
        // empty.
        container.set(selectedItemIdProvider, vault.items()[0].id());
        state.ResumeTiming();

        // The only timed statement. Changing the flag runs the coordinator's immediate reaction;
        // background calls are started here, but their completion is waited for below, outside the
        // timing.
        container.set(isUnlockedProvider, false);

        state.PauseTiming();
        benchmark::DoNotOptimize(vault.items().size());
        // Lets the calls started by this lock finish and their events be delivered, so they do not
        // run into the next refresh or the next measurement.
        pt::waitFor(vault.whenIdle(), 600'000);
        pt::drainEvents();
        state.ResumeTiming();
    }
    state.counters["items"] = double(cached);
}

} // namespace

BENCHMARK(BM_LockSideEffects)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(10));
