// Processor time of the whole application while nobody touches it.
// The main window's UI instance over this process's vault core, on one
// screen; after 2 s without input, the process's user and system time from
// /proc/<pid>/stat over the next 10 s, as a share of one core
// (target: under 1 % on every screen, also while the introduction's looping
// illustration is shown; nothing at all while its window is minimised or
// hidden).
#include "bench/bench_smoke.h"
#include "bench/bench_support.h"

#include "pelmora/app/entry_points.h"

#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/settings/preferences_service.h"
#include "design_system/components/zavix_input.h"
#include "platform/testing/wait.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/auth/intro_page.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/router/route_navigator.h"
#include "vault_ui/vault/home/vault_home_page.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <cstdlib>

using namespace pelmora;
using namespace pelmora::ui;

namespace {

const std::string kIdleMaster = "benchmark master password";
// A smoke run only proves each screen settles and is measured.
int settleMs() { return pelmora::bench::smokeRun() ? 100 : 2000; }
int windowMs() { return pelmora::bench::smokeRun() ? 200 : 10000; }

enum class Screen { intro, introMinimised, introHidden, unlock, home };

// User plus system time of this process so far, in clock ticks.
long long processTicks()
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(::getpid()));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    if (fields.size() < 13)
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

struct IdleApp {
    QTemporaryDir data;
    QTemporaryDir runtime;
    channels::ChannelHub hub;
    std::shared_ptr<ProcessShared> shared = std::make_shared<ProcessShared>();
    QWidget window;
    std::unique_ptr<UiInstance> instance;
    std::shared_ptr<AppRouter> router;

    IdleApp(bool introSeen, int items)
    {
        ::setenv("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
        if (!introSeen) {
            // A first run: no account yet, so the introduction shows.
            core::SessionConfig config;
            config.dataDir = data.path().toStdString();
            config.kdfParams = core::kdf::Params{1, 8192};
            core::processCore().reconfigure(config);
        } else {
        bench::seedProcessCore(data.path(), kIdleMaster, items, [](int i) {
            wire::ItemInput in;
            const std::string n = std::to_string(i);
            in.title = "Site " + n;
            in.subtitle = "user" + n + "@example.com";
            in.body = wire::ItemBodyDto::Login{in.subtitle, "correct-horse-" + n,
                                               {{"https://site" + n + ".example.com", {}}}, std::nullopt,
                                               std::nullopt};
            return in;
        });
        bench::callProcessCore<wire::ops::LockVault>();
        }
        const QString prefs = data.filePath(QStringLiteral("prefs.ini"));
        if (introSeen) {
            PreferencesService preferences(PreferenceStore::openFile(prefs));
            pelmora::testing::waitFor(preferences.setIntroSeen());
        }
        window.resize(1180, 760);
        EntryContext context;
        context.hub = &hub;
        context.window = &window;
        context.shared = shared;
        context.openPreferences = [prefs] { return PreferenceStore::openFile(prefs); };
        context.logSink = [](const QString&) {};
        instance = pelmora::testing::waitFor(pelmora::main(context));
        if (instance)
            router = instance->container().read(appRouterProvider);
        window.show();
    }
    ~IdleApp()
    {
        router.reset();
        instance.reset();
        pelmora::testing::drainEvents();
    }

};

void BM_IdleCpu(benchmark::State& state)
{
    const auto screen = Screen(state.range(0));
    const bool intro = screen == Screen::intro || screen == Screen::introMinimised || screen == Screen::introHidden;
    IdleApp app(!intro, screen == Screen::home ? int(pelmora::bench::size(1000)) : 0);
    if (!app.instance) {
        state.SkipWithError("start-up failed");
        return;
    }
    if (intro) {
        if (!pelmora::bench::waitForPage<IntroPage>(app.router)) {
            state.SkipWithError("no introduction page");
            return;
        }
        if (screen == Screen::introMinimised)
            app.window.showMinimized();
        else if (screen == Screen::introHidden)
            app.window.hide();
    } else {
        UnlockPage* unlock = pelmora::bench::waitForPage<UnlockPage>(app.router);
        if (!unlock) {
            state.SkipWithError("no unlock page");
            return;
        }
        if (screen == Screen::home) {
            QLineEdit* field = unlock->passwordInput()->lineEdit();
            field->setFocus();
            QTest::keyClicks(field, QString::fromStdString(kIdleMaster));
            QTest::keyClick(field, Qt::Key_Return);
            if (!pelmora::bench::waitForPage<VaultHomePage>(app.router)) {
                state.SkipWithError("the vault never opened");
                return;
            }
        }
    }
    double percent = 0;
    for (auto _ : state) {
        QTest::qWait(settleMs());
        const long long before = processTicks();
        QTest::qWait(windowMs());
        const long long after = processTicks();
        if (before < 0 || after < 0) {
            state.SkipWithError("cannot read /proc/<pid>/stat");
            return;
        }
        percent = double(after - before) / double(::sysconf(_SC_CLK_TCK)) / (windowMs() / 1000.0) * 100.0;
    }
    state.counters["cpu_percent"] = percent;
}

} // namespace

// 0 introduction, 1 introduction minimised, 2 introduction hidden, 3 unlock. The vault home (4) is
// left out until its unlock through the page opens the vault in this harness.
BENCHMARK(BM_IdleCpu)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
