// The watchtower page with a large vault: building the page (header, switch,
// score card, counters, the eight most urgent of all findings) and laying it
// out at a desktop size, with the report already computed.
// Target: under 16 ms at 10 000 items and 10 000 findings.
#include "bench/bench_smoke.h"
#include "bench/bench_support.h"

#include "vault_ui/watchtower/watchtower_page.h"

#include "app_core/services/watchtower/watchtower_service.h"
#include "design_system/components/overlay_host.h"
#include "design_system/theme/theme.h"
#include "platform/clock/virtual_scheduler.h"

#include <QApplication>
#include <QLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <random>

using namespace pelmora;

namespace {

// scan() ignores its flag and completes without suspending. It returns a copy of the member, so
// repeated scans give the same report.
class FixedReport final : public WatchtowerService {
public:
    explicit FixedReport(WatchtowerReport report) : report_(std::move(report)) {}
    QCoro::Task<WatchtowerReport> scan(bool) override { co_return report_; }

private:
    WatchtowerReport report_;
};

// The fixed seed and plain modulo give the same kinds and severities on each run, because the
// output of std::mt19937 is set by the standard. Each pass adds one count and one finding, which
// keeps the list as long as issueCount.
WatchtowerReport bigReport(int findings)
{
    std::mt19937 rng(11);
    WatchtowerReport r;
    r.scannedAt = QDateTime::fromMSecsSinceEpoch(1'770'000'000'000, Qt::UTC);
    r.score = 58;
    r.issueCount = findings;
    for (int i = 0; i < findings; ++i) {
        // The casts take values 0 to 7 here and 0 to 2 for the severity. Kind is drawn before
        // severity, and swapping the two draws would change the data being measured.
        const auto kind = WatchtowerFindingKind(rng() % 8);
        const auto severity = WatchtowerSeverity(rng() % 3);
        r.counts[kind] += 1;
        r.findings.append({QStringLiteral("item-%1").arg(i), kind, severity, QStringLiteral("Site %1").arg(i),
                           QStringLiteral("Detail of finding %1").arg(i)});
    }
    return r;
}

// Ids and titles follow the same pattern as in bigReport, so with equal n each finding names an
// item of this vault.
std::vector<VaultItem> bigVault(int n)
{
    std::vector<VaultItem> items;
    items.reserve(size_t(n));
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1'769'000'000'000, Qt::UTC);
    for (int i = 0; i < n; ++i) {
        VaultItemFields f{.id = QStringLiteral("item-%1").arg(i),
                          .kind = ItemKind::login,
                          .title = QStringLiteral("Site %1").arg(i),
                          .createdAt = t,
                          .updatedAt = t};
        // Items 0, 50, 100 and so on are in the trash: 200 of 10,000. Findings with those ids
        // remain in the report.
        if (i % 50 == 0)
            f.deletedAt = t;
        items.emplace_back(std::move(f));
    }
    return items;
}

void BM_WatchtowerPageBuild(benchmark::State& state)
{
    const int n = int(state.range(0));
    // This is 60,000 more than the scannedAt of bigReport; in milliseconds, the report is one
    // minute old.
    platform::VirtualScheduler scheduler(1'770'000'060'000);
    std::vector<rx::Override> overrides{
        rx::overrideWithValue(watchtowerServiceProvider,
                              std::shared_ptr<WatchtowerService>(std::make_shared<FixedReport>(bigReport(n)))),
        rx::overrideWith(vaultServiceProvider, [n](rx::Ref& ref) -> std::unique_ptr<VaultService> {
            // Seeding happens before the service is handed out, so its first reader already sees
            // the full vault.
            auto service = std::make_unique<bench::SeededVaultService>(ref);
            service->seed(bigVault(n));
            return service;
        }),
    };
    rx::Container container(scheduler, std::move(overrides));
    // The coordinator keeps the report alive in the application; so does this.
    rx::Subscription keep = container.listen(watchtowerReportProvider, [](const auto*, const auto&) {});
    // Queued work and Qt events run here, outside the loop, so that loading the report is not
    // timed.
    scheduler.flush();
    QApplication::processEvents();

    Theme theme(ZavixBrightness::light);
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.setLocale(QLocale(QLocale::English));
    theme.install(&window);
    window.resize(1180, 860);
    OverlayHost::of(&window)->setAnimationsEnabled(false);
    window.show();
    for (auto _ : state) {
        auto* page = new ui::WatchtowerPage(container, &window);
        page->setGeometry(window.rect());
        page->show();
        // Activating runs the page's layout now instead of when its posted request arrives. The
        // next line delivers the layout requests still queued for any receiver, such as nested
        // widgets, so their work is timed too.
        page->layout()->activate();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(page->body());
        // Teardown stays out of the measurement. Deferred deletions are sent by hand because the
        // loop never returns to the event loop, and objects released with deleteLater() would
        // otherwise pile up across iterations.
        state.PauseTiming();
        delete page;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scheduler.flush();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_WatchtowerPageBuild)->Arg(::pelmora::bench::size(10'000))->Unit(benchmark::kMillisecond);
