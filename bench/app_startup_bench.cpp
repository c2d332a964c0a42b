// Start-up of the main window's UI instance in this process: from
// pelmora::main over a fresh data directory (no vault, so no key derivation)
// to the first frame of its window. Target: under 400 ms.
#include "bench/bench_smoke.h"
#include "bench/bench_support.h"

#include "pelmora/app/entry_points.h"
#include "pelmora/app/pelmora_app_view.h"

#include "app_core/services/settings/impl/preference_store.h"
#include "platform/testing/wait.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/crypto/kdf.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdlib>

namespace {

using namespace pelmora;

void BM_MainToFirstFrame(benchmark::State& state)
{
    // The runtime directory, hub and shared state serve all iterations; the data directory, window
    // and preferences file are new in each one.
    QTemporaryDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
    channels::ChannelHub hub;
    const auto shared = std::make_shared<ProcessShared>();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir data;
        core::SessionConfig config;
        config.dataDir = data.path().toStdString();
        config.kdfParams = core::kdf::Params{1, 8192};
        // Must come before pelmora::main, so that start-up finds the core pointed at this
        // iteration's empty directory.
        core::processCore().reconfigure(config);
        QWidget window;
        window.resize(1180, 760);
        EntryContext context;
        context.hub = &hub;
        context.window = &window;
        context.shared = shared;
        const QString prefs = data.filePath(QStringLiteral("prefs.ini"));
        // Captures the path by value, so the callback doesn't depend on the local string.
        context.openPreferences = [prefs] { return PreferenceStore::openFile(prefs); };
        context.logSink = [](const QString&) {};
        state.ResumeTiming();

        std::unique_ptr<UiInstance> instance = pelmora::testing::waitFor(pelmora::main(context));
        if (!instance) {
            state.SkipWithError("start-up failed");
            break;
        }
        window.show();
        auto* app = static_cast<PelmoraApp*>(instance->view());
        // The wait runs the event loop, which painting needs, and gives up after 10 seconds.
        if (!QTest::qWaitFor([app] { return app->firstFrameDone(); }, 10000)) {
            state.SkipWithError("no first frame");
            break;
        }

        // Destroying the instance and draining its leftover events is kept out of the figure, and
        // nothing queued spills into the next start-up. Timing resumes at the end because the next
        // pass begins by pausing it.
        state.PauseTiming();
        instance.reset();
        window.hide();
        pelmora::testing::drainEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MainToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(20));

} // namespace
