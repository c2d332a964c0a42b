// How soon a lock is answered (goal: within 100 ms, whatever else runs),
// from the moment the dispatcher takes it to the moment its reply is posted,
// as the application's bridge sends it:
// - while four unlocks with a wrong password derive their keys, one on each
//   of the core's workers, the vault unlocked (argument: each derivation's
//   memory in MiB; production settings take 128 MiB to 1 GiB);
// - while the core restores a backup file of about 240 MiB (four files of
//   45 MiB), sent at several moments past the restore's key derivation; the
//   restore must stop and keep nothing.
// Each case reports the median and the worst of its locks and the load
// average of the machine while it ran (the figures mean little above a load
// of the machine's cores).
#include "bench/bench_smoke.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/tests/core_call.h"
#include "vault_core/tests/fast_config.h"
#include "vault_core/tests/temp_dir.h"
#include "vault_core/transfer/bundle_backup.h"

#include "bridge_wire/dispatch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Its helpers live in a namespace of their own: the file shares a unity
// batch with the other core benchmarks.
namespace lock_latency_bench {
namespace {

using namespace pelmora::core;
using testing::TempDir;
namespace ops = pelmora::wire::ops;
namespace wire = pelmora::wire;
using Clock = std::chrono::steady_clock;

const std::string kLockMaster = "benchmark master password";

// Replies by port, with the moment each was posted. The post function is a
// plain C function: it reaches the inbox through a function-local object.
struct Inbox {
    std::mutex mutex;
    std::condition_variable cv;
    std::map<std::int64_t, std::pair<std::string, Clock::time_point>> replies;
    std::int64_t nextPort = 1;
};

Inbox& inbox()
{
    static Inbox box;
    return box;
}

bool postToInbox(std::int64_t port, const PelmoraMessage* m)
{
    const auto at = Clock::now();
    auto& box = inbox();
    {
        std::lock_guard lock(box.mutex);
        box.replies[port] = {std::string(reinterpret_cast<const char*>(m->data), m->len), at};
    }
    box.cv.notify_all();
    return true;
}

std::int64_t newPort()
{
    std::lock_guard lock(inbox().mutex);
    return inbox().nextPort++;
}

// The reply, or none after ten minutes.
std::pair<std::string, Clock::time_point> awaitReply(std::int64_t port)
{
    auto& box = inbox();
    std::unique_lock lock(box.mutex);
    box.cv.wait_for(lock, std::chrono::minutes(10), [&] { return box.replies.count(port) != 0; });
    auto it = box.replies.find(port);
    if (it == box.replies.end())
        return {};
    auto reply = std::move(it->second);
    box.replies.erase(it);
    return reply;
}

template<class Op, class... A>
void send(VaultCore& core, std::int64_t port, const A&... args)
{
    const wire::Bytes bytes = wire::encodeRequest<Op>(args...);
    const auto len = static_cast<std::int32_t>(bytes.size());
    std::uint8_t* p = newByteVector(len);
    std::memcpy(p, bytes.data(), bytes.size());
    core.dispatch(Op::id, port, p, len, len);
}

// Sends a lock and answers how long its reply took, in milliseconds.
double timedLock(VaultCore& core)
{
    const std::int64_t port = newPort();
    const auto sent = Clock::now();
    send<ops::LockVault>(core, port);
    const auto reply = awaitReply(port);
    return std::chrono::duration<double, std::milli>(reply.second - sent).count();
}

bool failedAsLocked(const std::string& reply)
{
    return reply == std::string(1, '\1') + std::string(4, '\0');
}

void reportLocks(benchmark::State& state, std::vector<double> ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["lock_median_ms"] = ms[ms.size() / 2];
    state.counters["lock_worst_ms"] = ms.back();
    state.counters["lock_goal_ms"] = 100;
    double load[1] = {0};
    if (::getloadavg(load, 1) == 1)
        state.counters["load_1min"] = load[0];
}

void BM_LockDuringWrongPasswordUnlocks(benchmark::State& state)
{
    const TempDir dir;
    SessionConfig config = testing::fastConfig(dir.path());
    config.kdfParams = kdf::Params{3, std::uint64_t(::pelmora::bench::size(state.range(0))) << 20};
    VaultCore core{CoreConfig{config, 4}};
    core.addPostFunction(&postToInbox);
    testing::callCore<ops::CreateVault>(core, kLockMaster, wire::Reserved{});
    // One derivation alone, to send the lock while the four are under way.
    testing::callCore<ops::LockVault>(core);
    const auto started = Clock::now();
    testing::callCore<ops::Unlock>(core, kLockMaster, wire::Reserved{});
    const auto derivation = Clock::now() - started;

    std::vector<double> locks;
    for (auto _ : state) {
        std::vector<std::int64_t> unlocks;
        for (int i = 0; i < 4; ++i) {
            unlocks.push_back(newPort());
            send<ops::Unlock>(core, unlocks.back(), std::string("not the master password"), wire::Reserved{});
        }
        std::this_thread::sleep_for(derivation / 3);
        const double ms = timedLock(core);
        state.SetIterationTime(ms / 1000);
        locks.push_back(ms);
        for (const std::int64_t port : unlocks)
            awaitReply(port);
        testing::callCore<ops::Unlock>(core, kLockMaster, wire::Reserved{});
    }
    reportLocks(state, locks);
}
BENCHMARK(BM_LockDuringWrongPasswordUnlocks)
    ->Arg(256)
    ->Arg(1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(::pelmora::bench::iterations(15));

void BM_LockDuringRestore(benchmark::State& state)
{
    const TempDir files;
    const std::string file = (files.path() / "backup.qzvault").string();
    const std::string password = "benchmark backup password";
    const std::size_t fileBytes = std::size_t(::pelmora::bench::size(std::int64_t{45} << 20));
    constexpr int kFiles = 4;
    {
        const TempDir source;
        VaultCore core{CoreConfig{testing::fastConfig(source.path()), 2}};
        testing::callCore<ops::CreateVault>(core, kLockMaster, wire::Reserved{});
        for (int i = 0; i < kFiles; ++i) {
            wire::ItemInput in;
            in.title = "file " + std::to_string(i);
            in.body = wire::ItemBodyDto::SecureNote{"n"};
            const auto item = testing::callCore<ops::CreateItem>(core, in, wire::OptString());
            wire::Bytes bytes(fileBytes);
            for (std::size_t b = 0; b < bytes.size(); ++b)
                bytes[b] = std::uint8_t((b * 2654435761u >> 13) + std::size_t(i)); // does not compress
            testing::callCore<ops::AddAttachment>(core, item.id, std::string("f.bin"),
                                                  std::string("application/octet-stream"), bytes, wire::OptString());
        }
        testing::callCore<ops::ExportEncryptedBundleToFile>(core, file, password);
    }
    // The restore's own derivation, to send the locks past it.
    const auto derived = Clock::now();
    kdf::derive(password, std::string(kdf::kSaltSize, 's'), kBackupKdf);
    const auto derivation = Clock::now() - derived;

    const TempDir target;
    VaultCore core{CoreConfig{testing::fastConfig(target.path()), 4}};
    core.addPostFunction(&postToInbox);
    testing::callCore<ops::CreateVault>(core, kLockMaster, wire::Reserved{});
    std::vector<double> locks;
    int stopped = 0;
    int endedFirst = 0;
    int kept = 0;
    int round = 0;
    for (auto _ : state) {
        // Past the derivation, at a different point of the reading and
        // writing each round.
        const auto after = ::pelmora::bench::smokeRun() ? std::chrono::milliseconds(0)
                                                        : std::chrono::milliseconds(300 * (round++ % 6));
        const std::int64_t restore = newPort();
        send<ops::ImportEncryptedBundleFile>(core, restore, file, password);
        std::this_thread::sleep_for(derivation + after);
        const double ms = timedLock(core);
        state.SetIterationTime(ms / 1000);
        const auto restored = awaitReply(restore);
        testing::callCore<ops::Unlock>(core, kLockMaster, wire::Reserved{});
        const std::size_t items = testing::callCore<ops::ListItemsAll>(core, wire::ItemFilter{}).size();
        if (failedAsLocked(restored.first)) {
            locks.push_back(ms);
            ++stopped;
            kept += items != 0;
        } else {
            ++endedFirst; // the lock came too late to stop it: not counted
        }
        for (const auto& item : testing::callCore<ops::ListItemsAll>(core, wire::ItemFilter{}))
            testing::callCore<ops::PermanentlyDeleteItem>(core, item.id, wire::OptString());
    }
    reportLocks(state, locks);
    state.counters["restores_stopped"] = stopped;
    state.counters["restores_ended_before_the_lock"] = endedFirst;
    state.counters["stopped_restores_kept"] = kept;
    if (kept != 0)
        state.SkipWithError("a restore the lock stopped kept items");
}
BENCHMARK(BM_LockDuringRestore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(12));

} // namespace
} // namespace lock_latency_bench
