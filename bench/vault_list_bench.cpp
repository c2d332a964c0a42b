// The item list's work per keystroke at 10 000 items: slice + text filter,
// order and grouping (what the pane computes before it swaps its model).
// Targets: under 8 ms; the first keystroke after loading 100 000 items under 16 ms.
//
// "warm": the records' search texts and group letters are memoised (later
// keystrokes); "firstAfterLoad": fresh records, the first keystroke after a load.
//
// The pane itself at 10 000 items, at a desktop size: a keystroke from the
// debounce firing to the repainted rows (filter, order, group, model swap and
// paint: one 16 ms frame), one scroll step repainted (target under 4 ms), and
// the process's resident memory with the pane built (target under 150 MB).
//
// The same keystroke while rows enter: each query brings rows never shown
// before, which start their entrance; the time covers the keystroke's
// repaint and the next frame of the motion. Target: under 16 ms.
//
// The phone layout's search tab at 10 000 items: a keystroke in its field to
// the filtered rows laid out, on real widgets. Target: under 16 ms.
#include "bench/bench_smoke.h"
#include "bench/bench_support.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/mobile/mobile_home_page.h"
#include "vault_ui/vault/list/item_list_logic.h"
#include "vault_ui/vault/list/item_list_panel.h"
#include "vault_ui/vault/list/row_entrance.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/favicon/favicon_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_search_focus_node.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/theme/theme.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/virtual_animations.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QWidget>

#include <unistd.h>

#include <random>

using namespace pelmora;
using namespace pelmora::ui;

namespace {

const char16_t* const kChineseWords[] = {u"招商银行", u"工商银行", u"支付宝", u"微信", u"淘宝", u"京东",
                                         u"百度网盘", u"网易邮箱", u"公司", u"服务器", u"路由器", u"信用卡"};
const char* const kLatinWords[] = {"Mail", "GitHub", "Amazon", "Bank", "Server", "Router",
                                   "Work", "Home", "Cloud", "Office", "Steam", "Backup"};

std::vector<VaultItem> makeItems(int n)
{
    std::mt19937 rng(7);
    auto pick = [&](size_t size) { return size_t(rng() % unsigned(size)); };
    std::vector<VaultItem> items;
    items.reserve(size_t(n));
    const qint64 base = 1'770'000'000'000;
    for (int i = 0; i < n; ++i) {
        QString title = i % 2 == 0 ? QString::fromUtf16(kChineseWords[pick(std::size(kChineseWords))])
                                   : QString::fromLatin1(kLatinWords[pick(std::size(kLatinWords))]) +
                                         QLatin1Char(' ') + QString::number(i);
        // In UTC, as the app maps the core's rows.
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(base - qint64(rng() % 40'000'000'000ULL), Qt::UTC);
        VaultItemFields f{.id = QStringLiteral("item-%1").arg(i),
                          .kind = ItemKind::login,
                          .title = title,
                          .username = QStringLiteral("user%1@example.com").arg(i % 977),
                          .host = QStringLiteral("www.site%1.com").arg(i % 501),
                          .favorite = i % 13 == 0,
                          .createdAt = t,
                          .updatedAt = t,
                          .vaultId = QStringLiteral("default")};
        if (i % 5 == 0)
            f.lastUsedAt = t.addSecs(3600);
        items.emplace_back(std::move(f));
    }
    return items;
}

std::vector<VaultItem> freshCopies(const std::vector<VaultItem>& items)
{
    std::vector<VaultItem> out;
    out.reserve(items.size());
    for (const VaultItem& item : items)
        out.emplace_back(item.fields());
    return out;
}

const char* const kQueries[] = {"", "b", "ba", "zsyh", "site12"};

const AppLocalizations& english()
{
    static const std::unique_ptr<AppLocalizations> marker = lookupAppLocalizations(QLocale(QLocale::English));
    return *marker;
}

// One keystroke: filter + order + group, as the pane does it.
size_t keystroke(const VaultService& service, const QString& query, SidebarSection section)
{
    ListQuery q;
    q.selection = SidebarSelection(section);
    q.query = query;
    q.chosenSort = query.isEmpty() ? std::nullopt : std::optional<SortMode>(SortMode::title);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'770'000'000'000);
    const ListRows rows = groupedRows(english(), listQueryRows(service, q, {}),
                                      effectiveSortMode(q.chosenSort, q.selection), now);
    return rows.rows.size();
}

void BM_KeystrokeWarm(benchmark::State& state)
{
    platform::VirtualScheduler scheduler;
    bench::SeededVaultService service(scheduler);
    service.seed(makeItems(int(state.range(0))));
    const QString query = QString::fromLatin1(kQueries[state.range(1)]);
    keystroke(service, query, SidebarSection::all);
    size_t rows = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rows = keystroke(service, query, SidebarSection::all));
    state.SetLabel("'" + std::string(kQueries[state.range(1)]) + "' rows=" + std::to_string(rows));
}

void BM_KeystrokeRecentSlice(benchmark::State& state)
{
    platform::VirtualScheduler scheduler;
    bench::SeededVaultService service(scheduler);
    service.seed(makeItems(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(keystroke(service, QString(), SidebarSection::recent));
}

// After a load the pane first shows the whole list (empty query, title order;
// it needs no search text, and the records' group letters are computed here
// unless the worker already did); the timed keystroke comes next. `waitForIndex` 0: the key arrives at once, while the worker may
// still be building the search index (the keystroke waits for the rest of it);
// 1 ("index built"): the key arrives after the background build finished, as
// it does for a person, who needs longer than the build to see the list and type.
void BM_FirstKeystrokeAfterLoad(benchmark::State& state)
{
    platform::VirtualScheduler scheduler;
    bench::SeededVaultService service(scheduler);
    const std::vector<VaultItem> base = makeItems(int(state.range(0)));
    const bool waitForIndex = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        service.seed(freshCopies(base));
        keystroke(service, QString(), SidebarSection::all);
        if (waitForIndex)
            service.awaitSearchIndex();
        state.ResumeTiming();
        benchmark::DoNotOptimize(keystroke(service, QStringLiteral("b"), SidebarSection::all));
    }
    state.SetLabel(waitForIndex ? "index built" : "index may be building");
}

// Showing the list right after a load: the empty query over fresh records.
void BM_ListShownAfterLoad(benchmark::State& state)
{
    platform::VirtualScheduler scheduler;
    bench::SeededVaultService service(scheduler);
    const std::vector<VaultItem> base = makeItems(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        service.seed(freshCopies(base));
        state.ResumeTiming();
        benchmark::DoNotOptimize(keystroke(service, QString(), SidebarSection::all));
        state.PauseTiming();
        service.awaitSearchIndex();
        state.ResumeTiming();
    }
}

// A window holding the list pane over a seeded vault.
// Site icons never reach the network here: every row keeps its letter tile,
// and no lookup is left in flight when the process ends.
struct ListPaneBench {
    platform::VirtualScheduler scheduler{1'770'000'000'000};
    rx::Container container;
    Theme theme{ZavixBrightness::light};
    QWidget window;
    ItemListPanel* panel = nullptr;

    explicit ListPaneBench(int n)
        : container(scheduler, {rx::overrideWith(vaultServiceProvider, [n](rx::Ref& ref) -> std::unique_ptr<VaultService> {
              auto service = std::make_unique<bench::SeededVaultService>(ref);
              service->seed(makeItems(n));
              return service;
          }),
                                rx::overrideWithValue(faviconServiceProvider,
                                                      std::shared_ptr<FaviconService>(std::make_shared<bench::NoSiteIcons>()))})
    {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.setLocale(QLocale(QLocale::English));
        theme.install(&window);
        window.resize(1180, 800);
        panel = new ItemListPanel(container, {}, {}, &window);
        panel->setGeometry(0, 0, 300, 800);
        window.show();
        scheduler.flush();
        QApplication::processEvents();
        panel->listView()->viewport()->repaint();
    }
};

void BM_PaneKeystrokeToRepaintedRows(benchmark::State& state)
{
    ListPaneBench b(int(state.range(0)));
    const QString queries[] = {QStringLiteral("b"), QStringLiteral("ba"), QStringLiteral("zsyh"), QString()};
    int at = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.panel->search(queries[at++ % 4]);
        state.ResumeTiming();
        b.scheduler.advance(ItemListPanel::kDebounceMs);
        b.panel->listView()->viewport()->repaint();
    }
    state.counters["rows"] = double(b.panel->visibleItems().size());
}

void BM_PaneKeystrokeWithEntrance(benchmark::State& state)
{
    ListPaneBench b(int(state.range(0)));
    // The motion moves one 16 ms frame when told, so every case sees the same frame.
    pelmora::testing::VirtualAnimations frames(b.scheduler);
    int next = 100;
    int64_t moving = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A number not typed before: its rows were never on screen.
        b.panel->search(QString::number(next++));
        if (next > 999)
            next = 100;
        state.ResumeTiming();
        b.scheduler.advance(ItemListPanel::kDebounceMs);
        b.panel->listView()->viewport()->repaint();
        frames.advance(pelmora::testing::VirtualAnimations::kFrameMs);
        b.panel->listView()->viewport()->repaint();
        state.PauseTiming();
        moving += b.panel->rowEntrance().isMoving() ? 1 : 0;
        frames.advance(1000); // the entrance ends before the next key
        state.ResumeTiming();
    }
    state.counters["rows"] = double(b.panel->visibleItems().size());
    state.counters["moving"] = double(moving) / double(std::max<int64_t>(1, state.iterations()));
}

void BM_PaneScrollRepaint(benchmark::State& state)
{
    ListPaneBench b(int(state.range(0)));
    QScrollBar* bar = b.panel->listView()->verticalScrollBar();
    const int step = 3 * 53;
    for (auto _ : state) {
        bar->setValue(bar->value() + step > bar->maximum() ? 0 : bar->value() + step);
        b.panel->listView()->viewport()->repaint();
    }
}

// Resident set of this process, in MiB.
double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.size() > 1 ? double(parts[1].toLongLong()) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

void BM_PaneResidentMemory(benchmark::State& state)
{
    double rss = 0;
    for (auto _ : state) {
        ListPaneBench b(int(state.range(0)));
        b.panel->search(QStringLiteral("b"));
        b.scheduler.advance(ItemListPanel::kDebounceMs);
        b.panel->listView()->viewport()->repaint();
        rss = residentMiB();
    }
    state.counters["rss_mib"] = rss;
}

// Site tiles keep their letters: the bench reaches no network.
class ListBenchNoIcons final : public FaviconService {
public:
    QCoro::Task<FaviconBytes> fetch(QString) override { co_return std::nullopt; }
    FaviconBytes peek(const QString&) const override { return std::nullopt; }
};

// One keystroke in the phone search tab's field: the tab filters the cached
// list again and builds its first rows; the event loop then lays them out.
void BM_PhoneSearchKeystroke(benchmark::State& state)
{
    platform::VirtualScheduler scheduler(1'770'000'000'000);
    const std::vector<VaultItem> items = makeItems(int(state.range(0)));
    rx::Container container(
        scheduler, {rx::overrideWith(vaultServiceProvider,
                                     [&items](rx::Ref& ref) -> std::unique_ptr<VaultService> {
                                         auto service = std::make_unique<bench::SeededVaultService>(ref);
                                         service->seed(items);
                                         return service;
                                     }),
                    rx::overrideWithValue(faviconServiceProvider,
                                          std::shared_ptr<FaviconService>(std::make_shared<ListBenchNoIcons>()))});
    container.set(isUnlockedProvider, true);
    container.notifier(vaultServiceProvider); // the items are in before any timing
    Theme theme(ZavixBrightness::light);
    QWidget window;
    window.setLocale(QLocale(QLocale::English));
    theme.install(&window);
    window.resize(390, 844);
    auto* query = new ZavixTextController(QString(), &window);
    auto* focus = new SearchFocusNode(QStringLiteral("benchSearch"), &window);
    auto* tab = new MobileSearchTab(container, query, focus, std::nullopt, false, &window);
    tab->setGeometry(window.rect());
    window.show();
    QApplication::processEvents();

    // Typing a word letter by letter, then clearing the field.
    const QStringList typed = {QStringLiteral("s"), QStringLiteral("si"), QStringLiteral("sit"),
                               QStringLiteral("site"), QStringLiteral("site1"), QStringLiteral("z"),
                               QStringLiteral("zs"), QStringLiteral("zsy"), QStringLiteral("zsyh"), QString()};
    qsizetype next = 0;
    size_t results = 0;
    for (auto _ : state) {
        query->setText(typed[next]);
        QApplication::sendPostedEvents(); // the layout of the new rows
        results += tab->results().size();
        next = (next + 1) % typed.size();
    }
    state.SetLabel("rows shown " + std::to_string(tab->rows().size()) + ", mean results "
                   + std::to_string(results / size_t(std::max<int64_t>(1, state.iterations()))));
}

} // namespace

// First, so the figure holds only what the pane itself needs.
BENCHMARK(BM_PaneResidentMemory)->Arg(::pelmora::bench::size(10'000))->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(1));
BENCHMARK(BM_KeystrokeWarm)->ArgsProduct({{::pelmora::bench::size(10'000), ::pelmora::bench::size(100'000)}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeRecentSlice)->Arg(::pelmora::bench::size(10'000))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneKeystrokeToRepaintedRows)->Arg(::pelmora::bench::size(10'000))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneKeystrokeWithEntrance)->Arg(::pelmora::bench::size(10'000))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneScrollRepaint)->Arg(::pelmora::bench::size(10'000))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstKeystrokeAfterLoad)
    ->ArgsProduct({{::pelmora::bench::size(10'000), ::pelmora::bench::size(100'000)}, {0, 1}})
    ->ArgNames({"items", "indexBuilt"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(::pelmora::bench::iterations(5));
BENCHMARK(BM_ListShownAfterLoad)->Arg(::pelmora::bench::size(100'000))->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(5));
BENCHMARK(BM_PhoneSearchKeystroke)->Arg(::pelmora::bench::size(10'000))->Unit(benchmark::kMillisecond)->UseRealTime();
