// The longest the GUI thread went without running its event loop (probe
// timer every 2 ms; goal: under 100 ms each) while the whole application
// unlocks and locks a large vault: the main window's UI instance on this
// process's core, its vault filled with realistic logins by import, unlocked
// through the unlock page by typing the password. Four stretches, each with
// its own probe: the unlock (Return until the first rows are painted), the
// list coming in (until the whole list is loaded and the derived pass done),
// the password-health data applied (the first scan, due 5 s after the
// unlock, until the vault service holds its report and the screens have
// counted), and the lock (lockNow and a second after it). The vault's
// passwords are either all sound or all weak, when the report names every
// item.
#include "bench/bench_smoke.h"
#include "bench/bench_support.h"
#include "bench/stall_probe.h"
#include "bench/unlock_wait.h"

#include "pelmora/app/entry_points.h"
#include "pelmora/app/lifecycle_coordinator.h"
#include "pelmora/app/pelmora_app_view.h"

#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/zavix_input.h"
#include "platform/testing/wait.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/router/app_router.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace {

using namespace pelmora;

const std::string kLockStallMaster = "benchmark master password";

void BM_UnlockLockStall(benchmark::State& state)
{
    const int items = int(state.range(0));
    const bool weak = state.range(1) == 1;
    QTemporaryDir data;
    QTemporaryDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
    if (weak) {
        // Every login's password is short: the health report names each item.
        bench::seedProcessCore(data.path(), kLockStallMaster, 0, {});
        bench::callProcessCore<wire::ops::ImportBrowserCsv>(bench::browserCsvLogins(items).toStdString());
    } else {
        bench::seedProcessCoreImported(data.path(), kLockStallMaster, items);
    }
    bench::callProcessCore<wire::ops::LockVault>();
    const QString prefs = data.filePath(QStringLiteral("prefs.ini"));
    {
        PreferencesService preferences(PreferenceStore::openFile(prefs));
        pelmora::testing::waitFor(preferences.setIntroSeen());
    }
    qint64 unlock = 0;
    qint64 listIn = 0;
    qint64 health = 0;
    qint64 lock = 0;
    qsizetype findings = 0;
    for (auto _ : state) {
        channels::ChannelHub hub;
        QWidget window;
        window.resize(1180, 760);
        bench::MainInstance started = bench::startMainInstance(hub, window, prefs);
        std::unique_ptr<UiInstance>& instance = started.instance;
        if (!instance) {
            state.SkipWithError("start-up failed");
            break;
        }
        auto router = instance->container().read(ui::appRouterProvider);
        window.show();
        ui::UnlockPage* page = bench::waitForPage<ui::UnlockPage>(router);
        if (!page || !bench::waitUntilReadyToUnlock(*instance)) {
            state.SkipWithError("no unlock page");
            break;
        }
        auto* app = static_cast<PelmoraApp*>(instance->view());
        VaultService& vault = instance->container().notifier(vaultServiceProvider);
        QLineEdit* field = page->passwordInput()->lineEdit();
        field->setFocus();
        QTest::keyClicks(field, QString::fromStdString(kLockStallMaster));
        {
            bench::StallProbe probe;
            QTest::keyClick(field, Qt::Key_Return);
            if (!QTest::qWaitFor([&] { return bench::windowShowsRows(window); }, 120000)) {
                state.SkipWithError("the vault never showed its rows");
                break;
            }
            unlock = std::max(unlock, probe.worstMs());
        }
        {
            bench::StallProbe probe;
            if (!QTest::qWaitFor([&] { return vault.hasLoaded() && vault.items().size() == items; }, 120000)) {
                state.SkipWithError("the list never came in whole");
                break;
            }
            pelmora::testing::waitFor(vault.whenIdle(), 120000);
            pelmora::testing::drainEvents();
            listIn = std::max(listIn, probe.worstMs());
        }
        {
            bench::StallProbe probe;
            if (!QTest::qWaitFor([&] { return vault.healthReport().has_value(); }, 120000)) {
                state.SkipWithError("no password-health report");
                break;
            }
            findings = vault.healthReport()->findings.size();
            // The screens count again on the turns after the report.
            QTest::qWait(500);
            health = std::max(health, probe.worstMs());
        }
        {
            bench::StallProbe probe;
            pelmora::testing::waitFor(app->coordinator()->lockNow());
            QTest::qWait(1000);
            lock = std::max(lock, probe.worstMs());
        }
        router.reset();
        instance.reset();
        pelmora::testing::drainEvents();
    }
    state.counters["unlock_stall_ms"] = double(unlock);
    state.counters["list_in_stall_ms"] = double(listIn);
    state.counters["health_stall_ms"] = double(health);
    state.counters["lock_stall_ms"] = double(lock);
    state.counters["health_findings"] = double(findings);
    state.counters["stall_goal_ms"] = 100;
}

} // namespace

// Arguments: items, and whether every password is weak (1) or none (0).
BENCHMARK(BM_UnlockLockStall)
    ->Args({::pelmora::bench::size(10'000), 0})
    ->Args({::pelmora::bench::size(100'000), 0})
    ->Args({::pelmora::bench::size(100'000), 1})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
