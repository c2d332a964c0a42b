// Resident memory of the whole application over the real vault core: the
// main window's UI instance on this process's core, its vault filled with
// realistic logins by import (10 000 and 100 000), unlocked through the
// unlock page by typing the password. Figures in MiB from /proc/self/statm:
// before the window starts (the vault seeded, locked, freed memory handed
// back), once the list's first rows are painted, after 10 s idle, and after
// a lock. Targets: unlocked and idle under 100 MiB at 10 000 items and under
// 350 MiB at 100 000; after a lock back near the figure before unlock.
// A smoke run uses a few items and a short idle wait.
#include "bench_smoke.h"
#include "bench_support.h"

#include "pelmora/app/entry_points.h"
#include "pelmora/app/lifecycle_coordinator.h"
#include "pelmora/app/pelmora_app_view.h"

#include "app_core/services/preference_store.h"
#include "app_core/services/preferences_service.h"
#include "design_system/components/zavix_input.h"
#include "platform/memory/freed_memory.h"
#include "platform/testing/wait.h"
#include "vault_ui/auth/auth_pages.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/router/route_navigator.h"
#include "vault_ui/vault/home/vault_home_page.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <cstdlib>

using namespace pelmora;
using namespace pelmora::ui;

namespace {

const std::string kMemoryMaster = "benchmark master password";

double residentNowMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.size() > 1 ? double(parts[1].toLongLong()) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Whether a list view of the window shows rows.
bool listHasRows(const QWidget& window)
{
    for (const QListView* list : window.findChildren<QListView*>())
        if (list->isVisible() && list->model() && list->model()->rowCount() > 0)
            return true;
    return false;
}

void BM_AppResidentMemory(benchmark::State& state)
{
    const int items = int(state.range(0));
    QTemporaryDir data;
    QTemporaryDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
    bench::seedProcessCoreImported(data.path(), kMemoryMaster, items);
    bench::callProcessCore<wire::ops::LockVault>();
    const QString prefs = data.filePath(QStringLiteral("prefs.ini"));
    {
        PreferencesService preferences(PreferenceStore::openFile(prefs));
        pelmora::testing::waitFor(preferences.setIntroSeen());
    }
    platform::releaseFreedMemory(); // the seeding's buffers are not the app's
    double before = 0, unlocked = 0, idle = 0, locked = 0;
    for (auto _ : state) {
        before = residentNowMiB();
        channels::ChannelHub hub;
        auto shared = std::make_shared<ProcessShared>();
        QWidget window;
        window.resize(1180, 760);
        EntryContext context;
        context.hub = &hub;
        context.window = &window;
        context.shared = shared;
        context.openPreferences = [prefs] { return PreferenceStore::openFile(prefs); };
        context.logSink = [](const QString&) {};
        std::unique_ptr<UiInstance> instance = pelmora::testing::waitFor(pelmora::main(context));
        if (!instance) {
            state.SkipWithError("start-up failed");
            break;
        }
        auto router = instance->container().read(appRouterProvider);
        window.show();
        UnlockPage* page = pelmora::bench::waitForPage<UnlockPage>(router);
        if (!page) {
            state.SkipWithError("no unlock page");
            break;
        }
        QLineEdit* field = page->passwordInput()->lineEdit();
        field->setFocus();
        QTest::keyClicks(field, QString::fromStdString(kMemoryMaster));
        QTest::keyClick(field, Qt::Key_Return);
        if (!QTest::qWaitFor([&] { return listHasRows(window); }, 120000)) {
            state.SkipWithError("the vault never showed its rows");
            break;
        }
        pelmora::testing::drainEvents();
        unlocked = residentNowMiB();
        QTest::qWait(pelmora::bench::smokeRun() ? 200 : 10000);
        idle = residentNowMiB();
        auto* app = static_cast<PelmoraApp*>(instance->view());
        pelmora::testing::waitFor(app->coordinator()->lockNow());
        pelmora::testing::drainEvents();
        locked = residentNowMiB();
        router.reset();
        instance.reset();
        pelmora::testing::drainEvents();
    }
    state.counters["before_MiB"] = before;
    state.counters["unlocked_MiB"] = unlocked;
    state.counters["idle_MiB"] = idle;
    state.counters["locked_MiB"] = locked;
}

} // namespace

BENCHMARK(BM_AppResidentMemory)->Arg(::pelmora::bench::size(10'000))->Arg(::pelmora::bench::size(100'000))->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
