// The quick-access panel at 10 000 items, measured on the real dialog:
//   open:      show() to the search field holding the focus   (target < 150 ms)
//   keystroke: one typed character to the repainted results   (target < 16 ms)
//   enter:     Enter on the active row to the dialog gone     (target < 100 ms)
#include "bench/bench_smoke.h"
#include "bench/bench_support.h"

#include "vault_ui/quick_access/quick_access_dialog.h"

#include "app_core/services/clipboard/clipboard_adapter.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/favicon/favicon_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/impl/memory_vault_service.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/theme/theme.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/rx/rx.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace pelmora;
using namespace pelmora::ui;

namespace {

class SeededVault : public MemoryVaultService {
public:
    using MemoryVaultService::MemoryVaultService;
    void seed(std::vector<VaultItem> items) { publish(std::move(items)); }
};

// No site icon is fetched: the cost measured is the panel's own.
const char* const kWords[] = {"Mail", "GitHub", "Amazon", "Bank", "Server", "Router",
                              "Work", "Home", "Cloud", "Office", "Steam", "Backup"};

std::vector<VaultItem> makeQaItems(int n)
{
    std::vector<VaultItem> items;
    items.reserve(size_t(n));
    // Equal to the start of the fixture's clock, so item 0 is stamped "now" and later items lie
    // one minute further back each; none is in the future.
    const qint64 base = 1'770'000'000'000;
    for (int i = 0; i < n; ++i) {
        // Widened before multiplying: as a 32-bit int the product would overflow from i = 35 792.
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(base - qint64(i) * 60'000);
        VaultItemFields f{.id = QStringLiteral("item-%1").arg(i),
                          .kind = ItemKind::login,
                          .title = QString::fromLatin1(kWords[i % std::size(kWords)]) + QLatin1Char(' ') +
                                   QString::number(i),
                          .username = QStringLiteral("user%1@example.com").arg(i % 977),
                          .password = QStringLiteral("pw-%1").arg(i),
                          .urls = {QStringLiteral("https://www.site%1.com/login").arg(i % 501)},
                          .host = QStringLiteral("www.site%1.com").arg(i % 501),
                          .createdAt = t,
                          .updatedAt = t,
                          .vaultId = QStringLiteral("default")};
        items.emplace_back(std::move(f));
    }
    return items;
}

// One window with the panel's container over n items.
struct QaBench {
    // The vault factory captures n by value because the container keeps the factory, which may run
    // after the constructor's parameter is gone.
    explicit QaBench(int n)
        : container(clock, {rx::overrideWith(vaultServiceProvider,
                                             [n](rx::Ref& ref) -> std::unique_ptr<VaultService> {
                                                 auto vault = std::make_unique<SeededVault>(ref);
                                                 vault->seed(makeQaItems(n));
                                                 return vault;
                                             }),
                            rx::overrideWithValue(clipboardAdapterProvider,
                                                  std::shared_ptr<ClipboardAdapter>(
                                                      std::make_shared<MemoryClipboardAdapter>())),
                            rx::overrideWithValue(faviconServiceProvider,
                                                  std::shared_ptr<FaviconService>(std::make_shared<bench::NoSiteIcons>()))})
    {
        container.set(isUnlockedProvider, true);
        theme.install(&window);
        window.resize(900, 620);
        window.show();
        // A widget has focus only in the active window, and open() waits for exactly that.
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowExposed(&window);
        OverlayHost* host = OverlayHost::of(&window);
        host->setScheduler(&clock);
        host->setAnimationsEnabled(false);
        container.notifier(vaultServiceProvider); // the items are in before any timing
    }
    // Closes the dialog and delivers its deferred deletions while the window, theme and container
    // still exist.
    ~QaBench()
    {
        QuickAccessDialog::close(&window);
        settle();
    }

    // Looked up afresh on each call, since the bar belongs to the dialog currently shown; null
    // while there is none.
    QLineEdit* search() const
    {
        auto* bar = window.findChild<ZavixSearchBar*>(QStringLiteral("qaSearch"));
        return bar ? bar->lineEdit() : nullptr;
    }
    void open()
    {
        running = QuickAccessDialog::show(&window, container);
        while (!search() || !search()->hasFocus())
            QApplication::processEvents();
    }
    // processEvents() alone does not deliver deferred deletions here, so they are sent explicitly.
    // Several rounds let events posted by one deletion be handled in the next.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Members are destroyed in reverse order: the window goes before the theme and container it
    // uses, and the clock outlives the container built on it.
    platform::VirtualScheduler clock{1'770'000'000'000};
    rx::Container container;
    Theme theme{ZavixBrightness::light};
    QWidget window;
    QCoro::Task<void> running;
};

void BM_QaShortcutToFocusedSearch(benchmark::State& state)
{
    QaBench b(int(state.range(0)));
    for (auto _ : state) {
        b.open();
        state.PauseTiming();
        QuickAccessDialog::close(&b.window);
        b.settle();
        state.ResumeTiming();
    }
}
// Wall time, so waiting in the event loop counts as well as CPU time.
BENCHMARK(BM_QaShortcutToFocusedSearch)->Arg(::pelmora::bench::size(10'000))->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QaKeystrokeToRepaintedResults(benchmark::State& state)
{
    QaBench b(int(state.range(0)));
    b.open();
    // Looked up once: the dialog stays open for the whole run.
    QWidget* list = b.window.findChild<QWidget*>(QStringLiteral("qaList"));
    const char keys[] = {'s', 'e', 'r', 'v'};
    int k = 0;
    for (auto _ : state) {
        // After "serv" the field is emptied untimed, so the fifth iteration types "s" into an
        // empty field again. Of 10 000 titles, 833 contain the full word typed.
        if (k == int(std::size(keys))) {
            state.PauseTiming();
            b.search()->clear();
            b.settle();
            k = 0;
            state.ResumeTiming();
        }
        QTest::keyClick(b.search(), keys[k++]);
        // repaint() paints before it returns, whereas update() would only queue the painting
        // outside the measured step.
        list->repaint();
    }
}
BENCHMARK(BM_QaKeystrokeToRepaintedResults)->Arg(::pelmora::bench::size(10'000))->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QaEnterToHidden(benchmark::State& state)
{
    QaBench b(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        b.open();
        // Work left over from opening is finished here, so it is not charged to Enter.
        b.settle();
        state.ResumeTiming();
        QTest::keyClick(b.search(), Qt::Key_Return);
        while (QuickAccessDialog::isOpen(&b.window))
            QApplication::processEvents();
        state.PauseTiming();
        // Deletion of the closed dialog is kept out of the time, and is done before the next
        // open() searches by name.
        b.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QaEnterToHidden)->Arg(::pelmora::bench::size(10'000))->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
