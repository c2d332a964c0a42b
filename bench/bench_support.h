// What the Qt benchmarks share: the runner inside an offscreen application,
// a memory vault filled in one go, a vault of many items in this process's
// vault core (fast key derivation) with typed calls into it, and the wait
// for a page of a running UI instance.
#pragma once

#include "bench/bench_smoke.h"
#include "bench/bench_logins.h"

#include "app_core/services/favicon/favicon_service.h"
#include "app_core/services/vault/impl/memory_vault_service.h"
#include "bridge_wire/dispatch.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/crypto/kdf.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/router/route_navigator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::bench {

// Site icons that never arrive: a benchmark measures the app, not the
// network, and a lookup still running at exit would be reported as a leak.
class NoSiteIcons final : public FaviconService {
public:
    QCoro::Task<FaviconBytes> fetch(QString) override { co_return std::nullopt; }
    FaviconBytes peek(const QString&) const override { return std::nullopt; }
};

// main() of a benchmark that needs an application object of type App.
template<class App>
int runQtBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const int status = runBenchmarksGuarded();
    benchmark::Shutdown();
    return status;
}

// The in-memory vault service with a whole list published at once.
class SeededVaultService : public MemoryVaultService {
public:
    using MemoryVaultService::MemoryVaultService;
    void seed(std::vector<VaultItem> items) { publish(std::move(items)); }
    // Waits for the search index the seed started building in the background.
    void awaitSearchIndex() const { store().awaitSearchIndex(); }
};

// One operation of this process's vault core, called as the bridge would.
template<class Op, class... A>
typename Op::Result callProcessCore(const A&... args)
{
    const wire::Bytes request = wire::encodeRequest<Op>(args...);
    const std::string reply = core::processCore().call(
        Op::id, std::string_view(reinterpret_cast<const char*>(request.data()), request.size()));
    return wire::decodeReply<Op>(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
}

// Points the process core at a fresh data directory with cheap key
// derivation, creates the default vault under the password and fills it
// with `items` items made by `make` (unlocked afterwards).
inline void seedProcessCore(const QString& dataDir, const std::string& masterPassword, int items,
                            const std::function<wire::ItemInput(int)>& make)
{
    core::SessionConfig config;
    config.dataDir = dataDir.toStdString();
    config.kdfParams = core::kdf::Params{1, 8192};
    core::processCore().reconfigure(config);
    callProcessCore<wire::ops::SetActiveVault>(std::string("default"));
    callProcessCore<wire::ops::CreateVault>(masterPassword, wire::Reserved{});
    for (int i = 0; i < items; ++i)
        callProcessCore<wire::ops::CreateItem>(make(i), std::optional<std::string>());
}

// As seedProcessCore, with the realistic logins of bench_logins.h written as
// imports of 10 000 each: fast enough for 100 000 items (unlocked afterwards).
inline void seedProcessCoreImported(const QString& dataDir, const std::string& masterPassword, int items)
{
    seedProcessCore(dataDir, masterPassword, 0, {});
    const int batch = 10'000;
    for (int first = 0; first < items; first += batch)
        callProcessCore<wire::ops::ImportBitwardenJson>(bitwardenLogins(first, batch < items - first ? batch : items - first));
}

// A browser's CSV export of `items` logins, each with a comma in its
// password and a note of two lines.
inline QString browserCsvLogins(int items)
{
    QString csv = QStringLiteral("name,url,username,password,note\n");
    for (int i = 0; i < items; ++i) {
        const QString n = QString::number(i);
        csv += QStringLiteral("Site ") + n + QStringLiteral(",https://site") + n +
               QStringLiteral(".example/login,user") + n + QStringLiteral(",\"pa,ss") + n +
               QStringLiteral("\",\"note\n") + n + QStringLiteral("\"\n");
    }
    return csv;
}

// Runs the event loop until `done` holds or `timeoutMs` pass, whether it
// holds at the end. Unlike QTest::qWaitFor, it never sleeps between events:
// each hop of a chain of replies is served as soon as it is posted, as the
// application's own loop serves it, so a timed wait adds nothing of its own.
template<class Done>
bool waitAwake(Done done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake; // the loop's wait ends at the deadline even with nothing posted
    wake.setSingleShot(true);
    wake.start(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// Waits (up to 20 s) until the router's navigator shows a visible Page;
// null when it never does.
template<class Page>
Page* waitForPage(const std::shared_ptr<ui::AppRouter>& router)
{
    Page* page = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            auto* nav = router ? qobject_cast<ui::RouteNavigator*>(router->navigatorContext()) : nullptr;
            page = nav ? qobject_cast<Page*>(nav->currentPage()) : nullptr;
            return page != nullptr && page->isVisible();
        },
        20000);
    return page;
}

} // namespace pelmora::bench
