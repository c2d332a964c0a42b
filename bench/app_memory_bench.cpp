// Resident memory of the whole application over the real vault core: the
// main window's UI instance on this process's core, its vault filled with
// realistic logins by import (10 000 and 100 000), unlocked through the
// unlock page by typing the password. Figures in MiB, VmRSS from
// /proc/self/status: before the window starts (the vault seeded, locked,
// freed memory handed back), once the list's first rows are painted, after
// 10 s idle, and a second after a lock. Beside each, what it is made of:
// anonymous pages (heap, stacks; the rest is mapped files: code, fonts) and
// the heap handed out, so a figure over goal says where to look. Targets: unlocked
// and idle under 100 MiB at 10 000 items and under 350 MiB at 100 000; after
// a lock back near the figure before unlock. Run one size per process
// (--benchmark_filter=BM_AppResidentMemory/100000/): the second size would
// start from what the first left mapped.
// A smoke run uses a few items and a short idle wait.
#include "bench/bench_smoke.h"
#include "bench/bench_support.h"
#include "bench/unlock_wait.h"

#include "pelmora/app/entry_points.h"
#include "pelmora/app/lifecycle_coordinator.h"
#include "pelmora/app/pelmora_app_view.h"

#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/zavix_input.h"
#include "platform/memory/freed_memory.h"
#include "platform/testing/wait.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/router/route_navigator.h"
#include "vault_ui/vault/home/vault_home_page.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>

using namespace pelmora;
using namespace pelmora::ui;

namespace {

const std::string kMemoryMaster = "benchmark master password";

// A field of /proc/self/status ("VmRSS", "RssAnon"), in MiB.
double statusMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

struct Resident {
    double rss = 0;
    double anonymous = 0;
    double heapInUse = 0;
};

Resident residentNow()
{
    Resident r;
    r.rss = statusMiB("VmRSS");
    r.anonymous = statusMiB("RssAnon");
#if defined(__GLIBC__)
    const struct mallinfo2 heap = ::mallinfo2();
    r.heapInUse = double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
#endif
    return r;
}

void report(benchmark::State& state, const char* name, const Resident& r)
{
    state.counters[std::string(name) + "_MiB"] = r.rss;
    state.counters[std::string(name) + "_anon_MiB"] = r.anonymous;
    state.counters[std::string(name) + "_heap_MiB"] = r.heapInUse;
}

void BM_AppResidentMemory(benchmark::State& state)
{
    platform::limitRetainedMemory(); // as the executable's main() does first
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
    Resident before, unlocked, idle, locked;
    for (auto _ : state) {
        before = residentNow();
        channels::ChannelHub hub;
        QWidget window;
        window.resize(1180, 760);
        bench::MainInstance started = bench::startMainInstance(hub, window, prefs);
        std::unique_ptr<UiInstance>& instance = started.instance;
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
        if (!pelmora::bench::waitUntilReadyToUnlock(*instance)) {
            state.SkipWithError("no first frame");
            break;
        }
        auto* app = static_cast<PelmoraApp*>(instance->view());
        QLineEdit* field = page->passwordInput()->lineEdit();
        field->setFocus();
        QTest::keyClicks(field, QString::fromStdString(kMemoryMaster));
        QTest::keyClick(field, Qt::Key_Return);
        if (!QTest::qWaitFor([&] { return bench::windowShowsRows(window); }, 120000)) {
            state.SkipWithError("the vault never showed its rows");
            break;
        }
        pelmora::testing::drainEvents();
        unlocked = residentNow();
        QTest::qWait(pelmora::bench::smokeRun() ? 200 : 10000);
        idle = residentNow();
        pelmora::testing::waitFor(app->coordinator()->lockNow());
        // A moment after the lock, as a person would look: the screens have
        // let go of the list and the app has handed its pages back.
        QTest::qWait(1000);
        locked = residentNow();
        router.reset();
        instance.reset();
        pelmora::testing::drainEvents();
    }
    report(state, "before", before);
    report(state, "unlocked", unlocked);
    report(state, "idle", idle);
    report(state, "locked", locked);
}

} // namespace

BENCHMARK(BM_AppResidentMemory)->Arg(::pelmora::bench::size(10'000))->Arg(::pelmora::bench::size(100'000))->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
