// Vault core benchmarks: unlock with the production key derivation, the
// list, full read, deep search and host back-fill passes over a vault of
// 10 000 items, how soon a lock returns while such a pass runs (the target:
// within 50 ms), the
// encrypted backup of those items, and a KeePass database of 10 000 entries
// imported (target: under 3 s beyond its key derivation, measured apart), and
// sync runs to a local folder, over LAN, WebDAV and S3 over that vault, the
// resident memory a health scan of that vault adds at its peak, the peak an
// encrypted backup near its size limit costs to export and to restore, and
// where the vault file's bytes go at 10 000 and 100 000 items; at 100 000
// items, the CPU time of what the application asks after an unlock and one
// item read while a health scan runs.
#include "bench/bench_smoke.h"
#include "bench/bench_logins.h"
#include "bench/peak_memory.h"
#include "vault_core/tests/core_call.h"
#include "vault_core/tests/fast_config.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/session/session.h"
#include "vault_core/transfer/bundle_backup.h"
#include "vault_core/transfer/kdbx_reader.h"
#include "vault_core/tests/temp_dir.h"
#include "vault_core/tests/kdbx/kdbx_writer.h"
#include "vault_core/tests/sync/dav_server.h"
#include "vault_core/tests/sync/s3_server.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace pelmora::core;
using testing::TempDir;

// Unlock as a production run does it: parameters calibrated on this machine
// (at least 64 MiB and 3 passes), then the active vault opened.
void BM_UnlockProductionKdf(benchmark::State& state)
{
    const TempDir dir;
    SessionConfig config;
    config.dataDir = dir.path();
    Session session(config);
    session.createAccount("benchmark master password");
    session.lock();
    for (auto _ : state) {
        session.unlock("benchmark master password");
        state.PauseTiming();
        session.lock();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UnlockProductionKdf)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(5));

namespace ops = pelmora::wire::ops;
namespace wire = pelmora::wire;

const int kItems = int(::pelmora::bench::size(10'000));

// One core over a vault of 10 000 items, made once for the benchmarks below.
struct BigVault {
    TempDir dir;
    VaultCore core{CoreConfig{testing::fastConfig(dir.path()), 2}};
    std::vector<std::string> ids;

    template<class Op, class... A>
    typename Op::Result call(const A&... args)
    {
        return testing::callCore<Op>(core, args...);
    }

    BigVault()
    {
        call<ops::CreateVault>(std::string("benchmark master password"), wire::Reserved{});
        for (int i = 0; i < kItems; ++i) {
            wire::ItemInput in;
            in.title = "Site " + std::to_string(i);
            in.subtitle = "user" + std::to_string(i) + "@example.com";
            in.tags = {i % 3 ? "work" : "home"};
            in.body = wire::ItemBodyDto::Login{in.subtitle, "correct-horse-" + std::to_string(i * 7919),
                                               {{"https://site" + std::to_string(i) + ".example.com/login", {}}},
                                               std::nullopt, "notes for item " + std::to_string(i)};
            in.customFields = {{"Recovery email", "backup" + std::to_string(i) + "@example.org", "email", 1000}};
            ids.push_back(call<ops::CreateItem>(in, std::optional<std::string>()).id);
        }
    }
};

BigVault& bigVault()
{
    static BigVault vault;
    return vault;
}

void BM_ListItemsAll(benchmark::State& state)
{
    auto& v = bigVault();
    for (auto _ : state) {
        auto list = v.call<ops::ListItemsAll>(wire::ItemFilter{});
        if (list.size() != std::size_t(kItems))
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ListItemsAll)->Unit(benchmark::kMillisecond);

// Unlock of the 10 000-item vault with the fast key derivation: what opening
// the vault costs beyond the derivation itself.
template<class Vault>
void unlockEachTime(benchmark::State& state, Vault& v)
{
    for (auto _ : state) {
        v.template call<ops::Unlock>(std::string("benchmark master password"), wire::Reserved{});
        state.PauseTiming();
        v.template call<ops::LockVault>();
        state.ResumeTiming();
    }
    v.template call<ops::Unlock>(std::string("benchmark master password"), wire::Reserved{});
}

void BM_UnlockBigVault(benchmark::State& state)
{
    unlockEachTime(state, bigVault());
}
BENCHMARK(BM_UnlockBigVault)->Unit(benchmark::kMillisecond);

// The service's derived-data pass: every item read in full, one after another.
void BM_GetItemEveryItem(benchmark::State& state)
{
    auto& v = bigVault();
    for (auto _ : state)
        for (const auto& id : v.ids) {
            auto detail = v.call<ops::GetItem>(id, std::optional<std::string>("default"));
            benchmark::DoNotOptimize(detail);
        }
}
BENCHMARK(BM_GetItemEveryItem)->Unit(benchmark::kMillisecond);

void BM_SearchItemsDeepAll(benchmark::State& state)
{
    auto& v = bigVault();
    for (auto _ : state) {
        auto hits = v.call<ops::SearchItemsDeepAll>(std::string("site42 example"));
        if (hits.empty())
            state.SkipWithError("no hits");
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_SearchItemsDeepAll)->Unit(benchmark::kMillisecond);

// The host back-fill each unlock runs, over items that all have their host
// already: what it costs when it has nothing to do.
void BM_BackfillItemHostsNothingToDo(benchmark::State& state)
{
    auto& v = bigVault();
    for (auto _ : state)
        if (v.call<ops::BackfillItemHosts>() != 0)
            state.SkipWithError("items changed");
}
BENCHMARK(BM_BackfillItemHostsNothingToDo)->Unit(benchmark::kMillisecond);

// A lock issued while a full list or a health scan decrypts every row: the
// time until the lock returns (keys wiped, listeners run), not the pass's.
template<class Op, class... A>
void lockDuringPass(benchmark::State& state, const A&... args)
{
    auto& v = bigVault();
    for (auto _ : state) {
        std::thread pass([&] {
            try {
                v.call<Op>(args...);
            } catch (...) {
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // well inside the pass
        const auto begun = std::chrono::steady_clock::now();
        v.call<ops::LockVault>();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
        pass.join();
        v.call<ops::Unlock>(std::string("benchmark master password"), wire::Reserved{});
    }
}

void BM_LockDuringListItemsAll(benchmark::State& state)
{
    lockDuringPass<ops::ListItemsAll>(state, wire::ItemFilter{});
}
BENCHMARK(BM_LockDuringListItemsAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(20));

void BM_LockDuringHealthScan(benchmark::State& state)
{
    lockDuringPass<ops::WatchtowerScan>(state, wire::OptI64(), wire::OptBool(false));
}
BENCHMARK(BM_LockDuringHealthScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(20));

using ::pelmora::bench::peakMarkReset;
using ::pelmora::bench::statusKiB;

// How much resident memory a health scan of the 10 000 items adds at its
// peak, over what the unlocked core holds (the peak mark is reset first).
// The scan takes one item at a time; before, it held every item's record,
// password included, until the report was made.
void BM_HealthScanPeakMemory(benchmark::State& state)
{
    auto& v = bigVault();
    double added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = peakMarkReset();
        state.ResumeTiming();
        auto report = v.call<ops::WatchtowerScan>(wire::OptI64(), wire::OptBool(false));
        state.PauseTiming();
        added = std::max(added, statusKiB("VmHWM") - before);
        benchmark::DoNotOptimize(report);
        state.ResumeTiming();
    }
    state.counters["peak_added_MiB"] = added / 1024;
    state.counters["rss_after_MiB"] = statusKiB("VmRSS") / 1024;
}
BENCHMARK(BM_HealthScanPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(5));

// The resident memory an encrypted backup near its 256 MiB limit costs at
// its peak: the export of a vault whose attachments make a backup of about
// 240 MiB, and the restore of that backup into an empty account, each over
// what the unlocked core held before (the peak mark reset first), the
// restore's request vector included there. Both go through the core's call
// framing, whose reply decoded stands for the client's copy; the whole
// application's path is BM_BackupNearTheLimitWholeAppPeakMemory. The goal
// for the whole app is under twice the backup's size; the counters give the
// added peak, the backup's size and their ratio. The backup's key derivation
// alone takes its 256 MiB, which the peak includes.

// 4 attachments of 45 MiB: a backup of about 240 MiB once sealed and in text.
constexpr int kBackupMemFiles = 4;
const std::size_t kBackupMemFileBytes = std::size_t(::pelmora::bench::size(std::int64_t{45} << 20));
const std::string kBackupMemPassword = "benchmark backup password";

void addBackupMemFiles(VaultCore& core)
{
    for (int i = 0; i < kBackupMemFiles; ++i) {
        wire::ItemInput in;
        in.title = "file " + std::to_string(i);
        in.body = wire::ItemBodyDto::SecureNote{"n"};
        const auto item = testing::callCore<ops::CreateItem>(core, in, wire::OptString());
        wire::Bytes bytes(kBackupMemFileBytes);
        for (std::size_t b = 0; b < bytes.size(); ++b)
            bytes[b] = std::uint8_t(b * 2654435761u >> 13); // does not compress
        testing::callCore<ops::AddAttachment>(core, item.id, std::string("f.bin"),
                                              std::string("application/octet-stream"), bytes, wire::OptString());
    }
}

// The backup's size in MiB, and each peak (KiB) in MiB and over that size.
void setBackupMemCounters(benchmark::State& state, double backupBytes, double exportAdded, double restoreAdded)
{
    state.counters["backup_MiB"] = backupBytes / (1 << 20);
    state.counters["export_peak_added_MiB"] = exportAdded / 1024;
    state.counters["restore_peak_added_MiB"] = restoreAdded / 1024;
    state.counters["export_x_backup"] = exportAdded * 1024 / backupBytes;
    state.counters["restore_x_backup"] = restoreAdded * 1024 / backupBytes;
}

void BM_BackupNearTheLimitPeakMemory(benchmark::State& state)
{
    double exportAdded = 0;
    double restoreAdded = 0;
    double backupBytes = 0;
    for (auto _ : state) {
        std::string text;
        {
            const TempDir dir;
            VaultCore core{CoreConfig{testing::fastConfig(dir.path()), 2}};
            testing::callCore<ops::CreateVault>(core, std::string("benchmark master password"), wire::Reserved{});
            addBackupMemFiles(core);
            const double before = peakMarkReset();
            text = testing::callCore<ops::ExportEncryptedBundle>(core, kBackupMemPassword);
            exportAdded = statusKiB("VmHWM") - before;
        }
        backupBytes = double(text.size());
        {
            const TempDir dir;
            VaultCore core{CoreConfig{testing::fastConfig(dir.path()), 2}};
            testing::callCore<ops::CreateVault>(core, std::string("another master password"), wire::Reserved{});
            // As the dispatcher has it: the request vector the client wrote,
            // of its final size, resident already, and let go once decoded.
            wire::ByteBuffer encoding(std::uint32_t(text.size() + kBackupMemPassword.size() + 9));
            wire::encode(encoding.writer(), text);
            wire::encode(encoding.writer(), kBackupMemPassword);
            wire::Bytes request = encoding.take();
            std::string().swap(text);
            const double before = peakMarkReset();
            const std::string reply = core.call(
                ops::ImportEncryptedBundle::id,
                std::string_view(reinterpret_cast<const char*>(request.data()), request.size()),
                CallInfo{core.session().lockEpoch(), [&request] { wire::Bytes().swap(request); }});
            restoreAdded = statusKiB("VmHWM") - before;
            const auto restored = wire::decodeReply<ops::ImportEncryptedBundle>(
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
            if (restored != std::uint32_t(kBackupMemFiles))
                state.SkipWithError("not every item came back");
        }
    }
    setBackupMemCounters(state, backupBytes, exportAdded, restoreAdded);
}
BENCHMARK(BM_BackupNearTheLimitPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same backup written to a file and restored from it by the core itself,
// as the application does: the path crosses the bridge, the bytes never do.
void BM_BackupFileNearTheLimitPeakMemory(benchmark::State& state)
{
    double exportAdded = 0;
    double restoreAdded = 0;
    double backupBytes = 0;
    const TempDir files;
    const std::string file = (files.path() / "backup.qzvault").string();
    for (auto _ : state) {
        {
            const TempDir dir;
            VaultCore core{CoreConfig{testing::fastConfig(dir.path()), 2}};
            testing::callCore<ops::CreateVault>(core, std::string("benchmark master password"), wire::Reserved{});
            addBackupMemFiles(core);
            const double before = peakMarkReset();
            testing::callCore<ops::ExportEncryptedBundleToFile>(core, file, kBackupMemPassword);
            exportAdded = statusKiB("VmHWM") - before;
        }
        backupBytes = double(std::filesystem::file_size(file));
        {
            const TempDir dir;
            VaultCore core{CoreConfig{testing::fastConfig(dir.path()), 2}};
            testing::callCore<ops::CreateVault>(core, std::string("another master password"), wire::Reserved{});
            const double before = peakMarkReset();
            const auto restored = testing::callCore<ops::ImportEncryptedBundleFile>(core, file, kBackupMemPassword);
            restoreAdded = statusKiB("VmHWM") - before;
            if (restored != std::uint32_t(kBackupMemFiles))
                state.SkipWithError("not every item came back");
        }
    }
    setBackupMemCounters(state, backupBytes, exportAdded, restoreAdded);
}
BENCHMARK(BM_BackupFileNearTheLimitPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);


// Where the bytes of a vault file go: the file and its write-ahead log while
// open, each table and index (pages, of which unused, and the rows' payload),
// the items' columns and the manifest's bodies before SQLite's overhead, the
// free pages, and the files once the vault is locked. Counters in bytes;
// per_item is the main file over the items.
template<class Vault>
void vaultFileBytes(benchmark::State& state, Vault& v, int items)
{
    const std::filesystem::path db = v.dir.path() / "vaults" / "default.db";
    std::filesystem::path wal = db;
    wal += "-wal";
    auto sizeOf = [](const std::filesystem::path& p) {
        std::error_code ec;
        const auto n = std::filesystem::file_size(p, ec);
        return ec ? 0.0 : double(n);
    };
    for (auto _ : state) {
        state.counters["file"] = sizeOf(db);
        state.counters["wal"] = sizeOf(wal);
        state.counters["per_item"] = sizeOf(db) / items;
        sqlite3* conn = nullptr;
        if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            const char* const perTable =
                "SELECT name, sum(pgsize), sum(unused), sum(payload) FROM dbstat GROUP BY name";
            if (sqlite3_prepare_v2(conn, perTable, -1, &s, nullptr) == SQLITE_OK) {
                while (sqlite3_step(s) == SQLITE_ROW) {
                    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
                    state.counters[name] = double(sqlite3_column_int64(s, 1));
                    state.counters[name + "_unused"] = double(sqlite3_column_int64(s, 2));
                    // What the rows hold; the rest of the used bytes is SQLite's cell and page framing.
                    state.counters[name + "_payload"] = double(sqlite3_column_int64(s, 3));
                }
            }
            sqlite3_finalize(s);
            // The items' own bytes by column, before SQLite's cell and page overhead.
            if (sqlite3_prepare_v2(conn, "SELECT sum(length(id)), sum(length(meta)), sum(length(content)) FROM items",
                                   -1, &s, nullptr) == SQLITE_OK
                && sqlite3_step(s) == SQLITE_ROW) {
                state.counters["col_id"] = double(sqlite3_column_int64(s, 0));
                state.counters["col_meta"] = double(sqlite3_column_int64(s, 1));
                state.counters["col_content"] = double(sqlite3_column_int64(s, 2));
            }
            sqlite3_finalize(s);
            if (sqlite3_prepare_v2(conn, "SELECT sum(length(body)) FROM manifest", -1, &s, nullptr) == SQLITE_OK
                && sqlite3_step(s) == SQLITE_ROW)
                state.counters["col_manifest"] = double(sqlite3_column_int64(s, 0));
            sqlite3_finalize(s);
            if (sqlite3_prepare_v2(conn, "PRAGMA freelist_count", -1, &s, nullptr) == SQLITE_OK
                && sqlite3_step(s) == SQLITE_ROW)
                state.counters["free_pages"] = double(sqlite3_column_int64(s, 0));
            sqlite3_finalize(s);
        }
        sqlite3_close(conn);
        v.template call<ops::LockVault>();
        state.counters["locked_file"] = sizeOf(db);
        state.counters["locked_wal"] = sizeOf(wal);
        v.template call<ops::Unlock>(std::string("benchmark master password"), wire::Reserved{});
    }
}

// The 10 000 logins, each written by its own CreateItem.
void BM_VaultFileBytes(benchmark::State& state)
{
    vaultFileBytes(state, bigVault(), kItems);
}
BENCHMARK(BM_VaultFileBytes)->Unit(benchmark::kMillisecond)->Iterations(1);

// 100 000 of the same logins, written as a Bitwarden import in batches of
// 10 000 (one transaction each): one CreateItem at a time takes about 25
// minutes. Built on first use: only the benchmarks below pay for it.
const int kLargeItems = int(::pelmora::bench::size(100'000));

struct LargeVault {
    TempDir dir;
    VaultCore core{CoreConfig{testing::fastConfig(dir.path()), 2}};

    template<class Op, class... A>
    typename Op::Result call(const A&... args)
    {
        return testing::callCore<Op>(core, args...);
    }

    LargeVault()
    {
        call<ops::CreateVault>(std::string("benchmark master password"), wire::Reserved{});
        const int batch = 10'000;
        for (int first = 0; first < kLargeItems; first += batch)
            call<ops::ImportBitwardenJson>(
                ::pelmora::bench::bitwardenLogins(first, std::min(batch, kLargeItems - first)));
    }
};

LargeVault& largeVault()
{
    static LargeVault vault;
    return vault;
}

void BM_VaultFileBytesLarge(benchmark::State& state)
{
    vaultFileBytes(state, largeVault(), kLargeItems);
}
BENCHMARK(BM_VaultFileBytesLarge)->Unit(benchmark::kMillisecond)->Iterations(1);

// Unlock, a full list and one recorded use (a write that reseals the item's
// record) of the 100 000 logins.
void BM_UnlockLargeVault(benchmark::State& state)
{
    unlockEachTime(state, largeVault());
}
BENCHMARK(BM_UnlockLargeVault)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));

void BM_ListItemsAllLarge(benchmark::State& state)
{
    auto& v = largeVault();
    for (auto _ : state) {
        auto list = v.call<ops::ListItemsAll>(wire::ItemFilter{});
        if (list.size() != std::size_t(kLargeItems))
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ListItemsAllLarge)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));

void BM_RecordItemUseLarge(benchmark::State& state)
{
    auto& v = largeVault();
    const auto list = v.call<ops::ListItemsAll>(wire::ItemFilter{});
    std::size_t i = 0;
    for (auto _ : state)
        v.call<ops::RecordItemUse>(list[(i++ * 7919) % list.size()].id, std::optional<std::string>());
}
BENCHMARK(BM_RecordItemUseLarge)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(200));

// CPU time of this process so far (every thread), in seconds.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// What the application asks of the core after every unlock at 100 000
// logins: the list, the trash purge, the two back-fills, the items' health
// data and the first health scan, each in CPU-seconds of every thread, with
// nothing changed since the last unlock (0) and with one item changed (1).
// Goal: at most 2 CPU-seconds in all with nothing changed.
void BM_AfterUnlockWorkLarge(benchmark::State& state)
{
    auto& v = largeVault();
    const bool oneChanged = state.range(0) == 1;
    std::map<std::string, double> spent;
    double total = 0;
    // The unlock before judged every item once and kept its verdict (timed apart).
    const double firstBegun = processCpuSeconds();
    v.call<ops::ListItemHealth>();
    benchmark::DoNotOptimize(v.call<ops::WatchtowerScan>(wire::OptI64(), wire::OptBool(false)));
    v.call<ops::BackfillItemHosts>();
    state.counters["first_judging_cpu_s"] = processCpuSeconds() - firstBegun;
    const auto list = v.call<ops::ListItemsAll>(wire::ItemFilter{});
    std::size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (oneChanged) {
            const auto& changed = list[(next++ * 7919) % list.size()];
            const auto item = v.call<ops::GetItem>(changed.id, std::optional<std::string>());
            wire::ItemInput in{item.summary.title, item.summary.subtitle, item.summary.favorite, item.summary.tags,
                               {}, item.body, item.customFields};
            if (const auto* login = item.body.as<wire::ItemBodyDto::Login>()) {
                auto changedLogin = *login;
                changedLogin.password = "changed " + std::to_string(next);
                in.body = wire::ItemBodyDto(std::move(changedLogin));
            }
            v.call<ops::UpdateItem>(changed.id, item.summary.version, in, std::optional<std::string>());
        }
        v.call<ops::LockVault>();
        v.call<ops::Unlock>(std::string("benchmark master password"), wire::Reserved{});
        state.ResumeTiming();
        const double begun = processCpuSeconds();
        double at = begun;
        const auto step = [&](const char* name, auto&& call) {
            call();
            const double now = processCpuSeconds();
            spent[name] += now - at;
            at = now;
        };
        step("list_cpu_s", [&] { benchmark::DoNotOptimize(v.call<ops::ListItemsAll>(wire::ItemFilter{})); });
        step("purge_cpu_s", [&] { v.call<ops::PurgeExpiredTrash>(std::uint32_t(30)); });
        step("hosts_cpu_s", [&] { v.call<ops::BackfillItemHosts>(); });
        step("created_cpu_s", [&] { v.call<ops::BackfillItemCreatedAt>(); });
        step("health_cpu_s", [&] { benchmark::DoNotOptimize(v.call<ops::ListItemHealth>()); });
        step("scan_cpu_s", [&] {
            benchmark::DoNotOptimize(v.call<ops::WatchtowerScan>(wire::OptI64(), wire::OptBool(false)));
        });
        total += at - begun;
    }
    const double n = double(state.iterations());
    for (const auto& [name, s] : spent)
        state.counters[name] = s / n;
    state.counters["total_cpu_s"] = total / n;
    state.counters["goal_cpu_s"] = 2;
}
BENCHMARK(BM_AfterUnlockWorkLarge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(2));

// One item read at a time while a health scan runs over the 100 000 logins,
// against the same reads with nothing else running: the 99th percentile of
// each, in milliseconds. Goal: the reads during the scan within 2x of alone.
void BM_ReadDuringHealthScanLarge(benchmark::State& state)
{
    auto& v = largeVault();
    const auto list = v.call<ops::ListItemsAll>(wire::ItemFilter{});
    std::size_t next = 0;
    const auto readOne = [&] {
        const auto begun = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(v.call<ops::GetItem>(list[(next++ * 7919) % list.size()].id, std::optional<std::string>()));
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
    };
    std::vector<double> alone, during;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i)
            alone.push_back(readOne());
        std::atomic<bool> scanning{true};
        std::thread scan([&] {
            benchmark::DoNotOptimize(v.call<ops::WatchtowerScan>(wire::OptI64(), wire::OptBool(false)));
            scanning = false;
        });
        // Reads spread over the whole scan; a read that ended after it is not counted.
        while (scanning) {
            const double ms = readOne();
            if (scanning)
                during.push_back(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        scan.join();
    }
    const double a = percentile(alone, 0.99), d = percentile(during, 0.99);
    state.counters["alone_p99_ms"] = a;
    state.counters["during_p99_ms"] = d;
    state.counters["reads_during"] = double(during.size());
    state.counters["ratio"] = a > 0 ? d / a : 0;
    state.counters["goal_ratio"] = 2;
}
BENCHMARK(BM_ReadDuringHealthScanLarge)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(1));

// The encrypted backup of the 10 000 items, written and restored into an
// empty account (target: each under 5 s beyond the key derivation, which is
// measured on its own).
void BM_BackupKeyDerivation(benchmark::State& state)
{
    const std::string salt = kdf::randomSalt();
    for (auto _ : state)
        benchmark::DoNotOptimize(kdf::derive("benchmark backup password", salt, kBackupKdf));
}
BENCHMARK(BM_BackupKeyDerivation)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));

std::string& bigBackup()
{
    static std::string text =
        bigVault().call<ops::ExportEncryptedBundle>(std::string("benchmark backup password"));
    return text;
}

void BM_ExportBackupBigVault(benchmark::State& state)
{
    BigVault& v = bigVault();
    for (auto _ : state)
        benchmark::DoNotOptimize(v.call<ops::ExportEncryptedBundle>(std::string("benchmark backup password")));
    state.counters["bytes"] = static_cast<double>(bigBackup().size());
}
BENCHMARK(BM_ExportBackupBigVault)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));

void BM_RestoreBackupIntoEmptyAccount(benchmark::State& state)
{
    const std::string& text = bigBackup();
    for (auto _ : state) {
        state.PauseTiming();
        {
            const TempDir dir;
            VaultCore core{CoreConfig{testing::fastConfig(dir.path()), 2}};
            testing::callCore<ops::CreateVault>(core, std::string("another master password"), wire::Reserved{});
            state.ResumeTiming();
            const auto restored =
                testing::callCore<ops::ImportEncryptedBundle>(core, text, std::string("benchmark backup password"));
            state.PauseTiming();
            if (restored != static_cast<std::uint32_t>(kItems))
                state.SkipWithError("not every item came back");
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RestoreBackupIntoEmptyAccount)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));
// A 4.x database: every entry with a protected password, a one-time code, a
// custom field, a tag and one earlier version.
std::string kdbxOf(int entries, const testing::KdbxOptions& options)
{
    std::string xml = "<KeePassFile><Root><Group><Name>Root</Name><Group><Name>Imported</Name>";
    const auto field = [](const std::string& key, const std::string& value, bool hidden = false) {
        return "<String><Key>" + key + "</Key><Value" + (hidden ? " Protected=\"True\"" : "") + ">" + value +
               "</Value></String>";
    };
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        const std::string version = field("Title", "Site " + n) + field("UserName", "user" + n + "@example.com") +
                                    field("Password", "correct-horse-" + n, true) +
                                    field("URL", "https://site" + n + ".example.com/login") +
                                    field("Notes", "notes for entry " + n);
        xml += "<Entry><Tags>imported</Tags>" + version + field("otp", "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP", true) +
               field("Recovery email", "backup" + n + "@example.org") + "<History><Entry>" + version +
               "</Entry></History></Entry>";
    }
    xml += "</Group></Group></Root></KeePassFile>";
    return testing::writeKdbx(xml, {}, options);
}

// The import alone: the cheapest key derivation, a fresh vault each time.
void BM_ImportKdbx10k(benchmark::State& state)
{
    testing::KdbxOptions options;
    options.aesRounds = 1;
    options.blockSize = 1 << 20;
    const std::string file = kdbxOf(kItems, options);
    const wire::Bytes bytes(file.begin(), file.end());
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<TempDir>();
        auto core = std::make_unique<VaultCore>(CoreConfig{testing::fastConfig(dir->path()), 2});
        testing::callCore<ops::CreateVault>(*core, std::string("benchmark master password"), wire::Reserved{});
        state.ResumeTiming();
        const auto result =
            testing::callCore<ops::ImportKdbxDatabase>(*core, bytes, std::string("secret"), wire::OptBytes{});
        if (result.imported != std::uint32_t(kItems))
            state.SkipWithError("wrong count");
        state.PauseTiming();
        core.reset();
        dir.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportKdbx10k)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));

// The key derivation apart, with KeePassXC's usual Argon2d memory (64 MiB,
// two lanes) and ten passes, over a one-entry database.
void BM_KdbxKeyDerivationArgon2d(benchmark::State& state)
{
    testing::KdbxOptions options;
    options.kdf = testing::KdbxKdf::argon2d;
    options.argonMemory = 64 << 20;
    options.argonIterations = 10;
    const std::string file = kdbxOf(1, options);
    for (auto _ : state) {
        auto batch = kdbx::readDatabase(file, {std::string_view("secret"), std::nullopt});
        benchmark::DoNotOptimize(batch);
    }
}
BENCHMARK(BM_KdbxKeyDerivationArgon2d)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));
// Sync to a local folder over the same 10 000 items (targets: first push
// under 10 s, a run with nothing to do under 0.5 s, 100 changed items under 2 s).
void configureSyncFolder(BigVault& v, const TempDir& folder)
{
    v.call<ops::ConfigureLocalSync>(folder.path().string(), std::optional<std::string>("lww"), wire::Reserved{});
}

void BM_SyncFirstPushLocal(benchmark::State& state)
{
    BigVault& v = bigVault();
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<TempDir>();
        configureSyncFolder(v, *folder); // a new destination: everything is pushed
        state.ResumeTiming();
        const auto log = v.call<ops::SyncNow>(wire::Reserved{});
        state.PauseTiming();
        if (log.uploaded != static_cast<std::uint32_t>(kItems))
            state.SkipWithError("not every item was pushed");
        // Removing the 20 000 files and folders again is no part of the push,
        // and can take longer than it on a busy disk.
        folder.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SyncFirstPushLocal)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(1));

// A folder the big vault has been pushed to once.
const TempDir& syncedFolder()
{
    static const TempDir folder;
    static const bool pushed = [] {
        BigVault& v = bigVault();
        configureSyncFolder(v, folder);
        v.call<ops::SyncNow>(wire::Reserved{});
        return true;
    }();
    (void)pushed;
    return folder;
}

void BM_SyncNoChangesLocal(benchmark::State& state)
{
    syncedFolder();
    BigVault& v = bigVault();
    for (auto _ : state) {
        const auto log = v.call<ops::SyncNow>(wire::Reserved{});
        if (!log.noChanges)
            state.SkipWithError("a run with nothing to do changed something");
    }
}
BENCHMARK(BM_SyncNoChangesLocal)->Unit(benchmark::kMillisecond);

void BM_Sync100ChangedLocal(benchmark::State& state)
{
    syncedFolder();
    BigVault& v = bigVault();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 100; ++i) {
            const std::string& id = v.ids[static_cast<std::size_t>((round * 100 + i) % kItems)];
            const auto current = v.call<ops::GetItem>(id, std::optional<std::string>());
            wire::ItemInput in;
            in.title = current.summary.title + " *";
            in.body = current.body;
            v.call<ops::UpdateItem>(id, current.summary.version, in, std::optional<std::string>());
        }
        ++round;
        state.ResumeTiming();
        const auto log = v.call<ops::SyncNow>(wire::Reserved{});
        benchmark::DoNotOptimize(log.uploaded);
    }
}
BENCHMARK(BM_Sync100ChangedLocal)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(3));

// LAN sync over loopback with the same 10 000 items (target: a first sync
// under 20 s): the big vault pushing everything to another core's source,
// then a new device joining through that source and pulling everything.
struct LanSourceCore {
    TempDir dir;
    TempDir folder;
    VaultCore core{CoreConfig{testing::fastConfig(dir.path()), 2}};
    wire::LanServerInfoDto info;

    LanSourceCore()
    {
        ::setenv("PELMORA_LAN_BIND_ADDRESS", "127.0.0.1", 1);
        testing::callCore<ops::CreateVault>(core, std::string("source master password"), wire::Reserved{});
        info = testing::callCore<ops::StartLanSyncServer>(core, folder.path().string(), wire::Reserved{});
    }
};

LanSourceCore& lanSource()
{
    static LanSourceCore source;
    return source;
}

// The big vault's LAN configuration, and its first push when no benchmark did it yet.
void pushToLanSource(BigVault& v, LanSourceCore& source)
{
    v.call<ops::ConfigureLanSync>(std::string("127.0.0.1"), source.info.port, source.info.certificateId,
                                  source.info.pairingCode, std::optional<std::string>("lww"), wire::Reserved{});
    v.call<ops::SyncNow>(wire::Reserved{});
}

bool lanSourceFilled = false;

void BM_LanSyncFirstPush(benchmark::State& state)
{
    BigVault& v = bigVault();
    LanSourceCore& source = lanSource();
    for (auto _ : state) {
        state.PauseTiming();
        v.call<ops::ConfigureLanSync>(std::string("127.0.0.1"), source.info.port, source.info.certificateId,
                                      source.info.pairingCode, std::optional<std::string>("lww"), wire::Reserved{});
        state.ResumeTiming();
        const auto log = v.call<ops::SyncNow>(wire::Reserved{});
        if (log.uploaded != static_cast<std::uint32_t>(kItems))
            state.SkipWithError("not every item was pushed");
    }
    lanSourceFilled = true;
}
BENCHMARK(BM_LanSyncFirstPush)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(1));

// A new device joining the vault the source holds, from nothing to every
// item in its vault; join makes the bootstrap call for it.
template<class Join>
void joinNewDevice(benchmark::State& state, Join join)
{
    LanSourceCore& source = lanSource();
    if (!std::exchange(lanSourceFilled, true))
        pushToLanSource(bigVault(), source);
    for (auto _ : state) {
        state.PauseTiming();
        const TempDir dir;
        VaultCore device{CoreConfig{testing::fastConfig(dir.path()), 2}};
        state.ResumeTiming();
        join(device, source);
        state.PauseTiming();
        if (testing::callCore<ops::GetVaultInfo>(device).itemCount != static_cast<std::uint32_t>(kItems))
            state.SkipWithError("not every item arrived");
        state.ResumeTiming();
    }
}

void BM_LanSyncFirstPullNewDevice(benchmark::State& state)
{
    joinNewDevice(state, [](VaultCore& device, const LanSourceCore& source) {
        testing::callCore<ops::BootstrapVaultFromSync>(
            device, std::string("lan"), std::optional<std::string>(), std::optional<std::string>(),
            std::optional<std::string>(), std::optional<std::string>("127.0.0.1"),
            std::optional<std::uint16_t>(source.info.port), std::optional<std::string>(source.info.certificateId),
            std::optional<std::string>(source.info.pairingCode), wire::SyncSecrets{},
            std::string("benchmark master password"), wire::Reserved{}, std::optional<std::string>());
    });
}
BENCHMARK(BM_LanSyncFirstPullNewDevice)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(1));

// The same join from the source's folder directly: what the engine costs without the network.
void BM_SyncFirstPullLocalNewDevice(benchmark::State& state)
{
    joinNewDevice(state, [](VaultCore& device, const LanSourceCore& source) {
        testing::callCore<ops::BootstrapVaultFromSync>(
            device, std::string("local_folder"), std::optional<std::string>(source.folder.path().string()),
            std::optional<std::string>(), std::optional<std::string>(), std::optional<std::string>(),
            std::optional<std::uint16_t>(), std::optional<std::string>(), std::optional<std::string>(),
            wire::SyncSecrets{}, std::string("benchmark master password"), wire::Reserved{},
            std::optional<std::string>());
    });
}
BENCHMARK(BM_SyncFirstPullLocalNewDevice)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(1));

// Sync over WebDAV (Debian's apache2 with mod_dav, over TLS) and S3 (the
// tests' signature-checking stand-in) on loopback, with the same 10 000 items
// (targets: a first push to WebDAV under 60 s; a run with no changes under
// 2 s on either). Both servers are local stand-ins, so what is measured is our
// side and the server's own work, without network latency.
enum class RemoteKind { webdav, s3 };

testing::DavServer* benchDavServer()
{
    static const std::unique_ptr<testing::DavServer> server =
        testing::DavServer::unavailable().empty() ? std::make_unique<testing::DavServer>() : nullptr;
    return server.get();
}

testing::S3Server* benchS3Server()
{
    static const std::unique_ptr<testing::S3Server> server =
        testing::S3Server::unavailable().empty() ? std::make_unique<testing::S3Server>(S3_SERVER_SCRIPT, 1000)
                                                 : nullptr;
    return server.get();
}

// Points the big vault at the server; false when it cannot run here.
bool configureRemote(BigVault& v, RemoteKind kind)
{
    if (kind == RemoteKind::webdav) {
        testing::DavServer* dav = benchDavServer();
        if (dav == nullptr || !dav->up())
            return false;
        v.call<ops::ConfigureWebdavSync>(dav->url(), std::string(testing::DavServer::kUser),
                                         std::optional<std::string>(testing::DavServer::kPassword),
                                         std::optional<std::string>("lww"), wire::Reserved{});
        return true;
    }
    testing::S3Server* s3 = benchS3Server();
    if (s3 == nullptr || !s3->up())
        return false;
    v.call<ops::ConfigureS3>(std::string(testing::S3Server::kBucket), std::string("us-east-1"),
                             std::string(testing::S3Server::kKeyId), std::string(testing::S3Server::kSecret),
                             std::optional<std::string>(s3->endpoint()), std::optional<std::string>("lww"),
                             wire::Reserved{});
    return true;
}

// Which server the big vault's sync points at and holds everything, if any.
std::optional<RemoteKind> remoteFilled;

void remoteFirstPush(benchmark::State& state, RemoteKind kind)
{
    BigVault& v = bigVault();
    for (auto _ : state) {
        state.PauseTiming();
        if (!configureRemote(v, kind)) {
            state.SkipWithError("the server cannot run here");
            break;
        }
        state.ResumeTiming();
        const auto log = v.call<ops::SyncNow>(wire::Reserved{});
        if (log.uploaded != static_cast<std::uint32_t>(kItems))
            state.SkipWithError("not every item was pushed");
        remoteFilled = kind;
    }
}

void remoteNoChanges(benchmark::State& state, RemoteKind kind)
{
    BigVault& v = bigVault();
    if (remoteFilled != kind) {
        if (!configureRemote(v, kind)) {
            state.SkipWithError("the server cannot run here");
            return;
        }
        v.call<ops::SyncNow>(wire::Reserved{});
        remoteFilled = kind;
    }
    v.call<ops::SyncNow>(wire::Reserved{}); // settles what the push left to check
    for (auto _ : state) {
        const auto log = v.call<ops::SyncNow>(wire::Reserved{});
        if (!log.noChanges)
            state.SkipWithError("a run with nothing to do changed something");
    }
}

void BM_SyncFirstPushWebdav(benchmark::State& state) { remoteFirstPush(state, RemoteKind::webdav); }
BENCHMARK(BM_SyncFirstPushWebdav)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(1))->UseRealTime();
void BM_SyncNoChangesWebdav(benchmark::State& state) { remoteNoChanges(state, RemoteKind::webdav); }
BENCHMARK(BM_SyncNoChangesWebdav)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(5))->UseRealTime();
void BM_SyncFirstPushS3(benchmark::State& state) { remoteFirstPush(state, RemoteKind::s3); }
BENCHMARK(BM_SyncFirstPushS3)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(1))->UseRealTime();
void BM_SyncNoChangesS3(benchmark::State& state) { remoteNoChanges(state, RemoteKind::s3); }
BENCHMARK(BM_SyncNoChangesS3)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(5))->UseRealTime();

} // namespace
