// The longest the GUI thread went without running its event loop (probe
// timer every 2 ms; goal: under 100 ms) while an import from another password
// manager reads the chosen file, at the largest file each kind accepts: a
// browser CSV at the text limit (read and checked as UTF-8) and a 1Password
// archive at the binary limit. The flow is the settings page's own, from the
// chosen path to the importer, which here answers at once: what is timed is
// the reading, not the core's import.
#include "bench/bench_smoke.h"
#include "bench/bench_support.h"
#include "bench/stall_probe.h"

#include "vault_ui/incoming/import_files.h"
#include "vault_ui/settings/import_flow.h"

#include "app_core/services/import_export/import_service.h"
#include "platform/clock/scheduler.h"
#include "platform/memory/drop_aside.h"
#include "platform/rx/rx.h"
#include "platform/testing/wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace {

using namespace pelmora;

// Counts what reached it and answers at once. What it was handed is let go
// off the GUI thread: the importer's own handling of it (a real one copies
// it into its request) is not what this measures.
class CountingImports final : public ImportService {
public:
    int calls = 0;
    qint64 size = 0;
    QCoro::Task<ImportOutcome> importKdbx(QByteArray database, std::optional<QByteArray>, QString) override
    {
        return answer(std::move(database));
    }
    QCoro::Task<ImportOutcome> importLastPassCsv(QString csv) override { return answer(std::move(csv)); }
    QCoro::Task<ImportOutcome> importBrowserCsv(QString csv) override { return answer(std::move(csv)); }
    QCoro::Task<ImportOutcome> importBitwardenJson(QString json) override { return answer(std::move(json)); }
    QCoro::Task<ImportOutcome> import1Pif(QString text) override { return answer(std::move(text)); }
    QCoro::Task<ImportOutcome> import1Pux(QByteArray archive) override { return answer(std::move(archive)); }

private:
    template<class Content>
    QCoro::Task<ImportOutcome> answer(Content content)
    {
        ++calls;
        size = content.size();
        platform::dropAside(std::move(content));
        co_return ImportOutcome{};
    }
};

// A file of exactly `bytes` bytes: CSV lines of ASCII, or bytes of every value.
QString writeFile(const QTemporaryDir& dir, const QString& name, qint64 bytes, bool text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray chunk(1 << 20, '\0');
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = text ? (i % 64 == 63 ? '\n' : char('a' + i % 26)) : char(i * 131 % 251);
    for (qint64 left = bytes; left > 0; left -= chunk.size())
        file.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    return path;
}

// 0: a browser CSV at the text limit, 1: a 1Password archive at the binary limit.
void BM_ImportFileReadStall(benchmark::State& state)
{
    const bool binary = state.range(0) == 1;
    const qint64 limit = binary ? ui::kBinaryImportLimit : ui::kTextImportLimit;
    const qint64 bytes = bench::smokeRun() ? 4096 : limit;
    QTemporaryDir dir;
    const QString path = writeFile(dir, binary ? QStringLiteral("export.1pux") : QStringLiteral("export.csv"), bytes, !binary);
    auto imports = std::make_shared<CountingImports>();
    platform::QtScheduler scheduler;
    rx::Container container(
        scheduler,
        {rx::overrideWithValue(importServiceProvider, std::shared_ptr<ImportService>(imports)),
         rx::overrideWithValue(ui::openLocationPickerProvider,
                               ui::OpenLocationPicker([path](QWidget*, QString, QStringList, bool)
                                                          -> QCoro::Task<std::optional<QString>> {
                                   std::optional<QString> chosen = path;
                                   co_return chosen;
                               }))});
    QWidget host;
    qint64 stall = 0;
    for (auto _ : state) {
        ui::ImportFlow flow(container, &host);
        bench::StallProbe probe;
        // Started from the event loop, as the page's row starts it, so the
        // probe sees whatever the start holds the thread for.
        std::optional<QCoro::Task<void>> running;
        QTimer::singleShot(10, [&] { running.emplace(flow.run(binary ? ui::ImportSource::onePux : ui::ImportSource::chromeCsv)); });
        if (!QTest::qWaitFor([&] { return running.has_value(); }, 10000)) {
            state.SkipWithError("the import never started");
            return;
        }
        pelmora::testing::waitFor(std::move(*running), 120000);
        QTest::qWait(20);
        stall = std::max(stall, probe.worstMs());
    }
    if (imports->size != bytes) {
        state.SkipWithError("the importer did not get the whole file");
        return;
    }
    state.counters["read_stall_ms"] = double(stall);
    state.counters["file_MiB"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["stall_goal_ms"] = 100;
}

} // namespace

BENCHMARK(BM_ImportFileReadStall)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(::pelmora::bench::iterations(3));
