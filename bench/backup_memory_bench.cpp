// The resident memory an encrypted backup near its 256 MiB limit costs the
// whole application at its peak, core and app together over the real bridge:
// the export through the vault service until its file is written, and the
// restore from reading that file until the service has the core's answer,
// each over what the process held before (the peak mark reset first). The
// vault's 4 attachments of 45 MiB make a backup of about 240 MiB; its key
// derivation alone takes 256 MiB. Goal: under twice the backup's size.
// Counters in MiB and as multiples of the backup's size.
// Argument 1: the path the app takes, the core writing and reading the file
// itself (the export staged, then moved where the person chose); argument 0:
// the text handed across the bridge both ways, for comparison.
#include "bench/bench_smoke.h"
#include "bench/bench_support.h"
#include "bench/peak_memory.h"

#include "pelmora/services/ffi_vault_service.h"

#include "platform/clock/scheduler.h"
#include "platform/testing/wait.h"
#include "vault_ui/incoming/import_files.h"
#include "vault_ui/utils/save_file.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <string>

namespace {

using namespace pelmora;
namespace pt = pelmora::testing;

using bench::peakMarkReset;
using bench::statusKiB;

constexpr int kFiles = 4;
const std::string kMaster = "benchmark master password";
const QString kBackupPassword = QStringLiteral("benchmark backup password");

void BM_BackupNearTheLimitWholeAppPeakMemory(benchmark::State& state)
{
    const std::size_t fileBytes = std::size_t(bench::size(std::int64_t{45} << 20));
    bridge::ZavixBridge bridge;
    platform::QtScheduler scheduler;
    QTemporaryDir from;
    QTemporaryDir to;
    bench::seedProcessCore(from.path(), kMaster, 0, {});
    for (int i = 0; i < kFiles; ++i) {
        wire::ItemInput in;
        in.title = "file " + std::to_string(i);
        in.body = wire::ItemBodyDto::SecureNote{"n"};
        const auto item = bench::callProcessCore<wire::ops::CreateItem>(in, wire::OptString());
        wire::Bytes bytes(fileBytes);
        for (std::size_t b = 0; b < bytes.size(); ++b)
            bytes[b] = std::uint8_t(b * 2654435761u >> 13); // does not compress
        bench::callProcessCore<wire::ops::AddAttachment>(item.id, std::string("f.bin"),
                                                        std::string("application/octet-stream"), bytes,
                                                        wire::OptString());
    }
    pt::waitFor(bridge.init(bridge::CoreLibrary::process()));
    rx::Container container(scheduler, {rx::overrideWith(vaultServiceProvider, [&bridge](rx::Ref& ref) {
                                return std::make_unique<FfiVaultService>(ref, bridge, [] {}, [] {}, log::Logger());
                            })});
    auto& service = static_cast<FfiVaultService&>(container.notifier(vaultServiceProvider));
    pt::waitFor(service.whenIdle(), 600'000);
    const QString file = from.filePath(QStringLiteral("backup.qzvault"));

    const bool throughFile = state.range(0) != 0;
    const QString staged = from.filePath(QStringLiteral(".staged.qzvault"));
    double exportAdded = 0;
    double restoreAdded = 0;
    double readAdded = 0; // reading the file
    double callAdded = 0; // the service's call, over the file read
    for (auto _ : state) {
        double before = peakMarkReset();
        if (throughFile) {
            pt::waitFor(service.exportEncryptedBundleToFile(kBackupPassword, staged), 600'000);
            ui::moveFilePrivately(staged, file);
        } else {
            QByteArray bytes = pt::waitFor(service.exportEncryptedBundle(kBackupPassword), 600'000);
            ui::writeFilePrivately(file, bytes);
        }
        exportAdded = statusKiB("VmHWM") - before;

        bench::seedProcessCore(to.path(), "another master password", 0, {});
        before = peakMarkReset();
        QByteArray read;
        if (throughFile)
            ui::checkImportFile(file, ui::kBackupImportLimit);
        else
            read = ui::readImportFile(file, ui::kBackupImportLimit);
        readAdded = statusKiB("VmHWM") - before;
        const double held = peakMarkReset();
        const int restored = throughFile
            ? pt::waitFor(service.importEncryptedBundleFile(file, kBackupPassword), 600'000)
            : pt::waitFor(service.importEncryptedBundle(std::move(read), kBackupPassword), 600'000);
        const double peak = statusKiB("VmHWM");
        restoreAdded = std::max(readAdded, peak - before);
        callAdded = peak - held;
        if (restored != kFiles)
            state.SkipWithError("not every item came back");
        // The list the restore reloads, and its derived data, before the
        // service goes: a pass left running at the end never finishes.
        pt::waitFor(service.whenIdle(), 600'000);
    }
    const double backupBytes = double(QFileInfo(file).size());
    state.counters["backup_MiB"] = backupBytes / (1 << 20);
    state.counters["export_peak_added_MiB"] = exportAdded / 1024;
    state.counters["restore_peak_added_MiB"] = restoreAdded / 1024;
    state.counters["restore_read_added_MiB"] = readAdded / 1024;
    state.counters["restore_call_added_MiB"] = callAdded / 1024;
    state.counters["export_x_backup"] = exportAdded * 1024 / backupBytes;
    state.counters["restore_x_backup"] = restoreAdded * 1024 / backupBytes;
    state.counters["goal_x_backup"] = 2;
}

} // namespace

BENCHMARK(BM_BackupNearTheLimitWholeAppPeakMemory)
    ->ArgName("through_file")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
