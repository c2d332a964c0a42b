// Onboarding and unlock.
// - One frame of each introduction illustration, the whole cost of a
//   carousel frame (target: under 4 ms each).
// - Unlock: from Enter on the unlock page of the main window's UI instance,
//   over this process's vault core with cheap key derivation, to the first
//   frame of the vault home and to the first painted list rows; beside it the
//   core's own unlock call, which the app's share is judged without
//   (targets: first vault frame under 50 ms beyond the core's unlock; first
//   rows under 300 ms beyond it at 10 000 items); and the way to the first
//   rows at 1 000 to 100 000 items split into the key derivation and the
//   rest (target: the rest under 100 ms at 100 000). The list's own order
//   is by title: its first rows come from those the core kept from the
//   last whole list, so `rows_ms` times the unlocks after the first and
//   `first_unlock_rows_ms` the first, which has none kept.
#include "bench/bench_smoke.h"
#include "bench/bench_support.h"
#include "bench/unlock_wait.h"

#include "pelmora/app/entry_points.h"
#include "pelmora/app/lifecycle_coordinator.h"
#include "pelmora/app/pelmora_app_view.h"
#include "pelmora/services/ffi_vault_loader.h"

#include "bridge_wire/constants.h"

#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/settings/preferences_service.h"
#include "design_system/components/zavix_input.h"
#include "platform/testing/wait.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/auth/intro_page.h"
#include "vault_ui/common/sidebar_selection.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/router/route_navigator.h"
#include "vault_ui/vault/home/vault_home_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <optional>

using namespace pelmora;
using namespace pelmora::ui;

namespace {

void BM_IntroHeroFrame(benchmark::State& state)
{
    const int slide = int(state.range(0));
    const IntroPalette palette{QColor(0x3b, 0x6c, 0xf6), QColor(Qt::white)};
    QImage canvas(320, 320, QImage::Format_ARGB32_Premultiplied);
    qreal loop = 0;
    for (auto _ : state) {
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        paintIntroHero(p, slide, QRectF(20, 20, 280, 280), 1.0, loop, palette);
        loop = loop >= 0.99 ? 0 : loop + 0.01; // every phase of the loop
    }
}

const std::string kBenchMaster = "benchmark master password";

// Notes the first paint of the vault home and of a list viewport with rows.
class UnlockPaintWatch : public QObject {
public:
    QElapsedTimer clock;
    std::optional<qint64> homeFrameNs;
    std::optional<qint64> rowsFrameNs;

    void arm()
    {
        homeFrameNs.reset();
        rowsFrameNs.reset();
        clock.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !clock.isValid())
            return false;
        if (!homeFrameNs && qobject_cast<VaultHomePage*>(watched))
            homeFrameNs = clock.nsecsElapsed();
        if (!rowsFrameNs) {
            auto* viewport = qobject_cast<QWidget*>(watched);
            auto* list = viewport ? qobject_cast<QListView*>(viewport->parentWidget()) : nullptr;
            if (list && list->viewport() == viewport && list->model() && list->model()->rowCount() > 0)
                rowsFrameNs = clock.nsecsElapsed();
        }
        return false;
    }
};

struct UnlockBenchVault {
    QTemporaryDir data;
    QTemporaryDir runtime;
    channels::ChannelHub hub;
    std::shared_ptr<ProcessShared> shared = std::make_shared<ProcessShared>();
    QWidget window;
    std::unique_ptr<UiInstance> instance;
    std::shared_ptr<AppRouter> router;

    // imported: the realistic logins of bench_logins.h, written as imports
    // (fast enough for 100 000).
    explicit UnlockBenchVault(int items, bool imported = false)
    {
        ::setenv("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
        if (imported)
            bench::seedProcessCoreImported(data.path(), kBenchMaster, items);
        else
            bench::seedProcessCore(data.path(), kBenchMaster, items, [](int i) {
                wire::ItemInput in;
                const std::string n = std::to_string(i);
                in.title = (i % 3 == 0 ? "招商银行 " : "Site ") + n;
                in.subtitle = "user" + n + "@example.com";
                in.body = wire::ItemBodyDto::Login{in.subtitle, "correct-horse-" + n,
                                                   {{"https://site" + n + ".example.com", {}}}, std::nullopt,
                                                   std::nullopt};
                return in;
            });
        bench::callProcessCore<wire::ops::LockVault>();
        const QString prefs = data.filePath(QStringLiteral("prefs.ini"));
        PreferencesService preferences(PreferenceStore::openFile(prefs));
        pelmora::testing::waitFor(preferences.setIntroSeen());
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
    ~UnlockBenchVault()
    {
        router.reset();
        instance.reset();
        pelmora::testing::drainEvents();
    }

    UnlockPage* unlockPage() const { return pelmora::bench::waitForPage<UnlockPage>(router); }
};

// The steps after the derivation, each timed alone over the core: the
// core's opening of the vault, its whole list and its first rows, and the
// app's reading of a list reply into items and their orders.
void splitTheRest(benchmark::State& state, double kdfMs)
{
    auto coreCall = [](std::int32_t id, const wire::Bytes& request) {
        return core::processCore().call(
            id, std::string_view(reinterpret_cast<const char*>(request.data()), request.size()));
    };
    QElapsedTimer t;
    bench::callProcessCore<wire::ops::LockVault>();
    t.start();
    bench::callProcessCore<wire::ops::Unlock>(kBenchMaster, wire::Reserved{});
    state.counters["open_ms"] = double(t.nsecsElapsed()) / 1e6 - kdfMs;
    t.start();
    const std::string reply =
        coreCall(wire::ops::ListItemsAll::id, wire::encodeRequest<wire::ops::ListItemsAll>(wire::kListFilter));
    state.counters["list_ms"] = double(t.nsecsElapsed()) / 1e6;
    t.start();
    benchmark::DoNotOptimize(coreCall(wire::ops::ListNewestItems::id,
                                      wire::encodeRequest<wire::ops::ListNewestItems>(true, VaultListLoader::kFirstRows)));
    state.counters["first_rows_core_ms"] = double(t.nsecsElapsed()) / 1e6;
    t.start();
    benchmark::DoNotOptimize(coreCall(wire::ops::ListRememberedFirstRows::id,
                                      wire::encodeRequest<wire::ops::ListRememberedFirstRows>(true)));
    state.counters["title_rows_core_ms"] = double(t.nsecsElapsed()) / 1e6;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size());
    t.start();
    const std::vector<VaultItem> items = VaultListLoader::itemsOfReply(bytes, {});
    state.counters["decode_ms"] = double(t.nsecsElapsed()) / 1e6;
    t.start();
    benchmark::DoNotOptimize(listOrdersOf(items));
    state.counters["orders_ms"] = double(t.nsecsElapsed()) / 1e6;
    bench::callProcessCore<wire::ops::LockVault>();
}

// Enter to the first frame of the vault home and of its rows; with
// `split`, the key derivation of the unlock timed apart (the floor) and the
// rest of the way to the rows beside the goal.
void unlockToFirstFrame(benchmark::State& state, bool imported, bool split, bool recent = false)
{
    const int items = int(state.range(0));
    UnlockBenchVault vault(items, imported);
    if (!vault.instance) {
        state.SkipWithError("start-up failed");
        return;
    }
    UnlockPaintWatch watch;
    qApp->installEventFilter(&watch);
    double homeMs = 0;
    double rowsMs = 0;
    // The first unlock of a list never shown has no first rows kept by title;
    // the later ones have, as a person's every unlock after the first.
    std::optional<double> firstRowsMs;
    for (auto _ : state) {
        state.PauseTiming();
        UnlockPage* page = vault.unlockPage();
        if (!page) {
            state.SkipWithError("no unlock page");
            break;
        }
        if (!pelmora::bench::waitUntilReadyToUnlock(*vault.instance)) {
            state.SkipWithError("no first frame");
            break;
        }
        QLineEdit* field = page->passwordInput()->lineEdit();
        // The Recent slice lists by last use: its first rows come ahead of the rest.
        if (recent)
            vault.instance->container().set(sidebarSelectionProvider, SidebarSelection(SidebarSection::recent));
        field->setFocus();
        QTest::keyClicks(field, QString::fromStdString(kBenchMaster));
        pelmora::testing::drainEvents();
        state.ResumeTiming();

        watch.arm();
        QTest::keyClick(field, Qt::Key_Return);
        const bool painted =
            bench::waitAwake([&] { return watch.homeFrameNs && (watch.rowsFrameNs || items == 0); }, 60000);

        state.PauseTiming();
        if (!painted) {
            state.SkipWithError("the vault never painted its rows");
            break;
        }
        homeMs += double(*watch.homeFrameNs) / 1e6;
        if (!firstRowsMs)
            firstRowsMs = double(watch.rowsFrameNs.value_or(0)) / 1e6;
        else
            rowsMs += double(watch.rowsFrameNs.value_or(0)) / 1e6;
        watch.clock.invalidate();
        auto* app = static_cast<PelmoraApp*>(vault.instance->view());
        // Locked once the whole list has loaded and the core keeps its first
        // rows by title, as after a person's use: the next unlock starts from them.
        pelmora::testing::waitFor(vault.instance->container().notifier(vaultServiceProvider).whenIdle());
        if (items > 0 && !bench::waitAwake([] {
                return !bench::callProcessCore<wire::ops::ListRememberedFirstRows>(true).empty()
                    || !bench::callProcessCore<wire::ops::ListRememberedFirstRows>(false).empty();
            }, 60000)) {
            state.SkipWithError("the first rows by title were never kept");
            break;
        }
        pelmora::testing::waitFor(app->coordinator()->lockNow());
        pelmora::testing::drainEvents();
        state.ResumeTiming();
    }
    qApp->removeEventFilter(&watch);
    const double n = double(state.iterations());
    state.counters["home_ms"] = n > 0 ? homeMs / n : 0;
    state.counters["first_unlock_rows_ms"] = firstRowsMs.value_or(0);
    // Later unlocks; with one iteration, the first.
    state.counters["rows_ms"] = n > 1 ? rowsMs / (n - 1) : firstRowsMs.value_or(0);
    rowsMs = state.counters["rows_ms"];
    if (split) {
        // The same derivation the unlock ran: the account's parameters and a salt.
        const std::string salt(16, 's');
        QElapsedTimer kdf;
        kdf.start();
        for (int i = 0; i < 5; ++i)
            benchmark::DoNotOptimize(core::kdf::derive(kBenchMaster, salt, core::kdf::Params{1, 8192}));
        const double kdfMs = double(kdf.nsecsElapsed()) / 5e6;
        state.counters["kdf_ms"] = kdfMs;
        state.counters["rest_ms"] = n > 0 ? rowsMs - kdfMs : 0;
        state.counters["goal_rest_ms"] = 100;
        splitTheRest(state, kdfMs);
    }
}

void BM_UnlockToFirstVaultFrame(benchmark::State& state)
{
    unlockToFirstFrame(state, false, false);
}

// Unlock to first rows at 1 000, 10 000 and 100 000 imported logins, split
// into the key derivation (the same cheap one here; BM_UnlockProductionKdf
// times the production one) and everything after it (goal: under 100 ms at
// 100 000).
void BM_UnlockToFirstRowsSplit(benchmark::State& state)
{
    unlockToFirstFrame(state, true, true);
}

// The same with the Recent slice chosen, whose order (by last use) the
// core's first rows are the top of: the rows come before the whole list.
void BM_UnlockToFirstRowsSplitRecent(benchmark::State& state)
{
    unlockToFirstFrame(state, true, true, true);
}

// The core's unlock call alone (key derivation and opening the vault), the
// part the app's figure is judged without.
void BM_CoreUnlockOnly(benchmark::State& state)
{
    QTemporaryDir data;
    bench::seedProcessCore(data.path(), kBenchMaster, int(state.range(0)), [](int i) {
        wire::ItemInput in;
        in.title = "Site " + std::to_string(i);
        in.body = wire::ItemBodyDto::Password{"pw", std::nullopt};
        return in;
    });
    for (auto _ : state) {
        state.PauseTiming();
        bench::callProcessCore<wire::ops::LockVault>();
        state.ResumeTiming();
        bench::callProcessCore<wire::ops::Unlock>(kBenchMaster, wire::Reserved{});
    }
}

} // namespace

BENCHMARK(BM_IntroHeroFrame)->DenseRange(0, kIntroSlideCount - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CoreUnlockOnly)->Arg(::pelmora::bench::size(0))->Arg(::pelmora::bench::size(10'000))->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(10));
BENCHMARK(BM_UnlockToFirstVaultFrame)->Arg(::pelmora::bench::size(0))->Arg(::pelmora::bench::size(10'000))->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(5));
BENCHMARK(BM_UnlockToFirstRowsSplit)->Arg(::pelmora::bench::size(1'000))->Arg(::pelmora::bench::size(10'000))->Arg(::pelmora::bench::size(100'000))->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));
BENCHMARK(BM_UnlockToFirstRowsSplitRecent)->Arg(::pelmora::bench::size(1'000))->Arg(::pelmora::bench::size(10'000))->Arg(::pelmora::bench::size(100'000))->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));
