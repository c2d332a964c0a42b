// A lock always wins: over an unlock in any phase, over passes that decrypt
// every row, and over work queued ahead of it in the worker pool.
#include "bridge_wire/core_abi.h"
#include "vault_core/tests/core_call.h"
#include "vault_core/core_error.h"
#include "vault_core/tests/fast_config.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/tests/held_memory_map.h"
#include "vault_core/tests/test_support.h"
#include "vault_core/transfer/bundle_backup.h"

#include "bridge_wire/dispatch.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace ops = pelmora::wire::ops;
namespace wire = pelmora::wire;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kMaster[] = "lock test master password";

// Replies by port with the time they arrived. The post function is a plain C
// function: the inbox it fills is reached through a function-local object.
struct Inbox {
    std::mutex mutex;
    std::condition_variable cv;
    std::map<std::int64_t, std::pair<std::string, Clock::time_point>> replies;
};

Inbox& inbox()
{
    static Inbox box;
    return box;
}

bool postToInbox(int64_t port, const PelmoraMessage* m)
{
    auto& box = inbox();
    {
        std::lock_guard lock(box.mutex);
        box.replies[port] = {std::string(reinterpret_cast<const char*>(m->data), m->len), Clock::now()};
    }
    box.cv.notify_all();
    return true;
}

// The reply, or none after 30 s (a hang, not a speed bound).
std::pair<std::string, Clock::time_point> await(std::int64_t port)
{
    auto& box = inbox();
    std::unique_lock lock(box.mutex);
    box.cv.wait_for(lock, std::chrono::seconds(30), [&] { return box.replies.count(port) != 0; });
    const auto reply = box.replies.find(port);
    return reply != box.replies.end() ? reply->second : std::pair<std::string, Clock::time_point>{};
}

template<class Op, class... A>
void send(CoreRuntime& core, std::int64_t port, const A&... args)
{
    const wire::Bytes bytes = wire::encodeRequest<Op>(args...);
    const auto len = static_cast<std::int32_t>(bytes.size());
    std::uint8_t* p = newByteVector(len);
    std::memcpy(p, bytes.data(), bytes.size());
    core.dispatch(Op::id, port, p, len, len);
}

const std::string kSuccess(1, '\0');
const std::string kNotUnlocked = std::string(1, '\1') + std::string(4, '\0');

// Slow enough that a lock can land while the key is derived (about 0.1 s).
constexpr kdf::Params kSlowKdf{2, 32u << 20};

SessionConfig slowConfig(const std::filesystem::path& dir, kdf::Params kdf = kSlowKdf)
{
    SessionConfig c = fastConfig(dir);
    c.kdfParams = kdf;
    return c;
}

CoreConfig lockConfig(const std::filesystem::path& dir, unsigned workers, kdf::Params kdf)
{
    CoreConfig c{slowConfig(dir, kdf), workers};
    c.nativeHost = std::filesystem::read_symlink("/proc/self/exe"); // the tests play the extension
    return c;
}

class LockTest : public ::testing::Test {
protected:
    explicit LockTest(unsigned workers = 3, kdf::Params kdf = kSlowKdf) : core(lockConfig(dir.path(), workers, kdf))
    {
        core.addPostFunction(&postToInbox);
        callCore<ops::CreateVault>(core, std::string(kMaster), wire::Reserved{});
    }

    template<class Op, class... A>
    typename Op::Result call(const A&... args)
    {
        return callCore<Op>(core, args...);
    }

    std::int64_t nextPort()
    {
        static std::int64_t port = 1;
        return port++;
    }

    TempDir dir;
    VaultCore core;
};

} // namespace

// Lock before, during and after the key derivation of an unlock: the core
// always ends locked, and an unlock the lock overtook says so.
TEST_F(LockTest, ALockDuringAnyPhaseOfAnUnlockEndsLocked)
{
    call<ops::LockVault>();
    const auto started = Clock::now();
    call<ops::Unlock>(std::string(kMaster), wire::Reserved{});
    const auto derivation = Clock::now() - started;
    call<ops::LockVault>();

    struct Phase {
        const char* name;
        double atFractionOfDerivation; // negative: after the unlock answered
    };
    const Phase phases[] = {{"before", 0.0}, {"early", 0.2}, {"middle", 0.5}, {"late", 0.8}, {"after", -1}};
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        const std::int64_t unlockPort = nextPort(), lockPort = nextPort();
        send<ops::Unlock>(core, unlockPort, std::string(kMaster), wire::Reserved{});
        if (phase.atFractionOfDerivation < 0)
            await(unlockPort);
        else
            std::this_thread::sleep_for(
                std::chrono::duration_cast<Clock::duration>(derivation * phase.atFractionOfDerivation));
        send<ops::LockVault>(core, lockPort);
        EXPECT_EQ(await(lockPort).first, kSuccess);
        const std::string unlockReply = await(unlockPort).first;
        if (phase.atFractionOfDerivation == 0.0)
            EXPECT_EQ(unlockReply, kNotUnlocked) << "the lock came first: never a silent unlock";
        else
            EXPECT_TRUE(unlockReply == kSuccess || unlockReply == kNotUnlocked);
        EXPECT_FALSE(call<ops::IsUnlocked>());
    }
}

// The reverse order: a lock sent before an unlock must not undo it, even
// though the lock runs on a lane of its own and the unlock on another thread.
TEST_F(LockTest, AnUnlockSentAfterALockEndsUnlocked)
{
    core.reconfigure(fastConfig(dir.path())); // fast derivation: the tightest race
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::int64_t lockPort = nextPort(), unlockPort = nextPort();
        send<ops::LockVault>(core, lockPort);
        send<ops::Unlock>(core, unlockPort, std::string(kMaster), wire::Reserved{});
        EXPECT_EQ(await(lockPort).first, kSuccess);
        EXPECT_EQ(await(unlockPort).first, kSuccess);
        EXPECT_TRUE(call<ops::IsUnlocked>());
    }
}

// A pass over every row stops at the next row once a lock is requested; the
// lock does not wait for the pass to finish. So does the health verdicts'
// pass, the second time from verdicts kept, opening no content.
TEST_F(LockTest, ALockStopsARunningPassAtItsNextRow)
{
    wire::ItemInput in;
    in.title = "row";
    in.body = wire::ItemBodyDto::Password{"secret", std::nullopt};
    for (int i = 0; i < 200; ++i)
        call<ops::CreateItem>(in, wire::OptString());

    struct Pass {
        const char* name;
        std::function<void(const std::function<void()>&)> run;
    };
    const Pass passes[] = {
        {"items", [&](const std::function<void()>& row) { core.forEachListedItem([&](const wire::ItemDetail&) { row(); }); }},
        {"verdicts",
         [&](const std::function<void()>& row) {
             core.forEachListedVerdict([&](const wire::ItemSummary&, const std::optional<SecretBytes>&,
                                           const std::function<const wire::ItemDetail&()>&) {
                 row();
                 return std::optional<SecretBytes>(SecretBytes(std::string("kept")));
             });
         }},
        {"kept verdicts",
         [&](const std::function<void()>& row) {
             core.forEachListedVerdict([&](const wire::ItemSummary& s, const std::optional<SecretBytes>& kept,
                                           const std::function<const wire::ItemDetail&()>&) {
                 EXPECT_TRUE(kept) << s.id;
                 row();
                 return std::optional<SecretBytes>();
             });
         }},
        {"kept verdicts by id",
         [&](const std::function<void()>& row) {
             core.forEachLiveVerdict(
                 [&](const std::string&, const std::string&, std::uint32_t, const SecretBytes&) {
                     row();
                     return true;
                 },
                 [](const wire::ItemDetail& d) {
                     ADD_FAILURE() << "judged although kept: " << d.summary.id;
                     return std::optional<SecretBytes>();
                 });
         }},
        {"verdicts by id, judged",
         [&](const std::function<void()>& row) {
             core.forEachLiveVerdict([](const std::string&, const std::string&, std::uint32_t,
                                        const SecretBytes&) { return false; },
                                     [&](const wire::ItemDetail&) {
                                         row();
                                         return std::optional<SecretBytes>(SecretBytes(std::string("kept")));
                                     });
         }},
    };
    for (const Pass& p : passes) {
        SCOPED_TRACE(p.name);
        if (!call<ops::IsUnlocked>())
            call<ops::Unlock>(std::string(kMaster), wire::Reserved{});
        std::mutex m;
        std::condition_variable cv;
        bool started = false;
        int visited = 0;
        std::optional<CoreError::Kind> passFailure;
        std::thread pass([&] {
            try {
                p.run([&] {
                    {
                        std::lock_guard lock(m);
                        started = true;
                        ++visited;
                    }
                    cv.notify_all();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // 200 rows: 4 s in all
                });
            } catch (const CoreError& e) {
                passFailure = e.kind();
            }
        });
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return started; });
        }
        call<ops::LockVault>();
        int visitedWhenLocked;
        {
            std::lock_guard lock(m);
            visitedWhenLocked = visited;
        }
        pass.join();

        EXPECT_EQ(passFailure, CoreError::Kind::NotUnlocked);
        // Counted in rows, not time: a lock that waited for the pass would
        // answer only once all 200 rows were visited.
        EXPECT_LT(visitedWhenLocked, 200) << "the lock waited for the whole pass";
        // The row in hand when the lock came, and the one it may have begun.
        EXPECT_LE(visited, visitedWhenLocked + 2) << "the pass went on after the lock";

        if (std::string_view(p.name) == "verdicts") {
            // Nothing of the stopped pass was kept: keep them all for the next case.
            call<ops::Unlock>(std::string(kMaster), wire::Reserved{});
            core.forEachListedVerdict([](const wire::ItemSummary&, const std::optional<SecretBytes>& kept,
                                         const std::function<const wire::ItemDetail&()>&) {
                EXPECT_FALSE(kept);
                return std::optional<SecretBytes>(SecretBytes(std::string("kept")));
            });
        }
    }
}

// The same through the dispatcher: a health scan and a full list both end
// with notUnlocked when a lock arrives while they run, and the lock answers
// first.
TEST_F(LockTest, ScansRunningWhenALockArrivesEndNotUnlocked)
{
    core.reconfigure(fastConfig(dir.path()));
    call<ops::Unlock>(std::string(kMaster), wire::Reserved{});
    for (int i = 0; i < 3000; ++i) {
        wire::ItemInput in;
        in.title = "Site " + std::to_string(i);
        in.body = wire::ItemBodyDto::Login{"user", "correct-horse-" + std::to_string(i * 7919), {}, std::nullopt,
                                           "notes " + std::to_string(i)};
        call<ops::CreateItem>(in, wire::OptString());
    }
    struct Scan {
        const char* name;
        std::function<void(std::int64_t)> send;
    };
    const Scan scans[] = {
        {"health scan",
         [&](std::int64_t port) { send<ops::WatchtowerScan>(core, port, wire::OptI64(), wire::OptBool(false)); }},
        {"list", [&](std::int64_t port) { send<ops::ListItemsAll>(core, port, wire::ItemFilter{}); }},
    };
    for (const Scan& scan : scans) {
        SCOPED_TRACE(scan.name);
        // How long the pass takes unhindered.
        const std::int64_t timed = nextPort();
        const auto begun = Clock::now();
        scan.send(timed);
        ASSERT_EQ(await(timed).first[0], '\0');
        const auto passTook = Clock::now() - begun;

        // Timing decides whether the lock lands inside the pass (a pass that
        // finished first may succeed): retried sooner until one is caught,
        // which a lock that waits for the pass never achieves.
        bool caughtRunning = false;
        auto delay = passTook / 5;
        for (int attempt = 0; attempt < 8 && !caughtRunning; ++attempt, delay /= 2) {
            const std::int64_t scanPort = nextPort(), lockPort = nextPort();
            scan.send(scanPort);
            std::this_thread::sleep_for(delay);
            const auto lockSent = Clock::now();
            send<ops::LockVault>(core, lockPort);
            const auto lockReply = await(lockPort);
            const auto scanReply = await(scanPort);
            EXPECT_EQ(lockReply.first, kSuccess);
            // Only a lock stuck for good: the benchmark holds the real figure,
            // and a lock that waits for the pass never catches it running.
            EXPECT_LT(lockReply.second - lockSent, std::chrono::seconds(10)) << "the lock waited for the pass";
            caughtRunning = scanReply.first == kNotUnlocked;
            if (!caughtRunning) {
                EXPECT_EQ(scanReply.first[0], '\0');
            }
            call<ops::Unlock>(std::string(kMaster), wire::Reserved{});
        }
        EXPECT_TRUE(caughtRunning);
    }
}

namespace {

// A core with two workers, its local socket in a directory of the test's own.
class LockLaneTest : public LockTest {
protected:
    // Derivations long beside a lock's own work, also on a loaded machine.
    LockLaneTest() : LockTest(2, kdf::Params{6, 64u << 20}) {}

    static std::string runtimeDir()
    {
        const char* v = std::getenv("XDG_RUNTIME_DIR");
        return v ? v : "";
    }
};

int connectExtension(const std::filesystem::path& socketDir)
{
    std::filesystem::path path;
    for (const auto& entry : std::filesystem::directory_iterator(socketDir))
        if (entry.is_socket())
            path = entry.path();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    const std::string body = R"({"type":"hello","version":1,"role":"extension","browser":"chrome"})";
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i)
        frame[i] = static_cast<char>((body.size() >> (8 * i)) & 0xff);
    frame += body;
    ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    char head[4];
    ::recv(fd, head, 4, MSG_WAITALL); // the greeting's length; enough to know it was taken
    return fd;
}

} // namespace

// Every worker is held by a tab-origin wait that an extension never answers
// (up to 30 s), and an unlock waits behind them: a lock still runs at once,
// ends the waits, and the queued unlock, which arrived before it, does not
// open the vault afterwards. The waits are long so that even a loaded
// machine answers the lock in a fraction of them.
TEST_F(LockLaneTest, ALockRunsAheadOfTabWaitsAndKeyDerivations)
{
    const std::string savedRuntime = runtimeDir();
    const TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    call<ops::StartNativeSocket>();
    const int extension = connectExtension(runtime.path() / "pelmora");
    ASSERT_GE(extension, 0);

    const std::int64_t wait1 = nextPort(), wait2 = nextPort(), unlock = nextPort(), lock = nextPort();
    const auto begun = Clock::now();
    constexpr std::uint32_t kWaitMs = 30'000;
    constexpr auto kWellBeforeTheWaitsEnd = std::chrono::milliseconds(kWaitMs / 2);
    send<ops::RequestActiveTabOrigin>(core, wait1, wire::OptString("chrome"), kWaitMs);
    send<ops::RequestActiveTabOrigin>(core, wait2, wire::OptString("chrome"), kWaitMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // both workers now wait
    send<ops::Unlock>(core, unlock, std::string(kMaster), wire::Reserved{});
    send<ops::LockVault>(core, lock);

    const auto lockReply = await(lock);
    EXPECT_EQ(lockReply.first, kSuccess);
    EXPECT_LT(lockReply.second - begun, kWellBeforeTheWaitsEnd) << "the lock queued behind the waits";
    EXPECT_LT(await(wait1).second - begun, kWellBeforeTheWaitsEnd) << "the lock ends tab waits";
    EXPECT_LT(await(wait2).second - begun, kWellBeforeTheWaitsEnd);
    EXPECT_EQ(await(unlock).first, kNotUnlocked);
    EXPECT_FALSE(call<ops::IsUnlocked>());

    ::close(extension);
    core.shutdown();
    if (savedRuntime.empty())
        ::unsetenv("XDG_RUNTIME_DIR");
    else
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}

// Four unlocks with a wrong password derive their keys on every worker and
// queue behind each other; a lock sent then answers before any derivation
// ends. Unlocks still queued give way to the counted lock at once, so their
// answers may come before the lock's own.
TEST_F(LockLaneTest, ALockNeverWaitsBehindWrongPasswordDerivations)
{
    std::vector<std::int64_t> unlocks;
    for (int i = 0; i < 4; ++i) {
        unlocks.push_back(nextPort());
        send<ops::Unlock>(core, unlocks.back(), std::string("not the master password"), wire::Reserved{});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // two derive, two wait
    const std::int64_t lock = nextPort();
    send<ops::LockVault>(core, lock);
    const auto locked = await(lock);
    EXPECT_EQ(locked.first, kSuccess);
    for (const std::int64_t port : unlocks) {
        const auto reply = await(port);
        EXPECT_NE(reply.first, kSuccess);
        if (reply.first != kNotUnlocked) {
            EXPECT_LT(locked.second, reply.second) << "the lock waited for a derivation";
        }
    }
    EXPECT_FALSE(call<ops::IsUnlocked>());
}

// Giving memory back to the system waits while another thread maps or
// unmaps a large region, as the wrong-password unlocks' derivations do over
// and over: the lock wipes every key where it lies and answers before it
// gives anything back, so it is answered while the memory map stays held.
TEST_F(LockLaneTest, ALockIsAnsweredWhileTheMemoryMapIsHeld)
{
    std::vector<std::int64_t> unlocks;
    const std::int64_t lock = nextPort();
    {
        HeldMemoryMap held;
        for (int i = 0; i < 4; ++i) {
            unlocks.push_back(nextPort());
            send<ops::Unlock>(core, unlocks.back(), std::string("not the master password"), wire::Reserved{});
        }
        // Both workers' derivations are under way, waiting on the map.
        ASSERT_TRUE(HeldMemoryMap::awaitWaiting(2));
        send<ops::LockVault>(core, lock);
        EXPECT_EQ(await(lock).first, kSuccess) << "the lock waited for the memory map";
    }
    for (const std::int64_t port : unlocks)
        EXPECT_NE(await(port).first, kSuccess);
    EXPECT_FALSE(call<ops::IsUnlocked>());
}

namespace {

std::uintmax_t sizeOf(const std::filesystem::path& p)
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(p, ec);
    return ec ? 0 : n;
}

} // namespace

// A restore holds the vault for all of its reading and writing: a lock
// requested meanwhile stops it at the next record, nothing of it stays, and
// the items are not there at the next unlock.
TEST_F(LockTest, ALockStopsARestoreAtItsNextRecordAndNothingOfItStays)
{
    const std::string backupPassword = "backup password";
    // The backup, made in another account: 64 items of a 256 KiB file each.
    const TempDir source;
    const std::filesystem::path file = source.path() / "backup.qzvault";
    core.reconfigure(fastConfig(source.path() / "data"));
    call<ops::CreateVault>(std::string(kMaster), wire::Reserved{});
    for (int i = 0; i < 64; ++i) {
        wire::ItemInput in;
        in.title = "Filed " + std::to_string(i);
        in.body = wire::ItemBodyDto::Password{"secret " + std::to_string(i), std::nullopt};
        const auto item = call<ops::CreateItem>(in, wire::OptString());
        wire::Bytes bytes(std::size_t{256} << 10);
        for (std::size_t b = 0; b < bytes.size(); ++b)
            bytes[b] = std::uint8_t((b * 2654435761u >> 13) + std::size_t(i));
        call<ops::AddAttachment>(item.id, std::string("f.bin"), std::string("application/octet-stream"), bytes,
                                 wire::OptString());
    }
    exportBackupToFile(core.session(), file.string(), backupPassword, kdf::kProductionFloor);

    core.reconfigure(fastConfig(dir.path()));
    call<ops::Unlock>(std::string(kMaster), wire::Reserved{});
    const auto itemsNow = [&] { return call<ops::ListItemsAll>(wire::ItemFilter{}).size(); };
    ASSERT_EQ(itemsNow(), 0u);
    std::filesystem::path wal;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "vaults"))
        if (entry.path().extension() == ".db")
            wal = entry.path().string() + "-wal";
    const std::uintmax_t walBefore = sizeOf(wal);

    // A record a batch: each goes into the vault as soon as it is read.
    std::atomic<bool> ended{false};
    std::optional<std::uint32_t> restored;
    std::optional<CoreError::Kind> failure;
    std::thread restore([&] {
        try {
            restored = restoreBackupFromFile(core.session(), file.string(), backupPassword, kMaxBackupBytes, 1);
        } catch (const CoreError& e) {
            failure = e.kind();
        }
        ended = true;
    });
    // Records are going in once the log has grown past what the cache holds.
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!ended && sizeOf(wal) < walBefore + (std::uintmax_t{3} << 20) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(ended.load()) << "the restore ended before the test saw it write";
    const std::int64_t lock = nextPort();
    send<ops::LockVault>(core, lock);
    EXPECT_EQ(await(lock).first, kSuccess);
    restore.join();

    EXPECT_EQ(failure, CoreError::Kind::NotUnlocked);
    EXPECT_EQ(restored, std::nullopt) << "the restore went on after the lock";
    call<ops::Unlock>(std::string(kMaster), wire::Reserved{});
    EXPECT_EQ(itemsNow(), 0u) << "the restore was kept";
}

// After shutdown the core takes no calls: the vector is freed and nothing is
// posted; calls queued then are dropped, never answered later.
TEST_F(LockTest, ShutdownAnswersNothingAfterwards)
{
    call<ops::LockVault>();
    for (int i = 0; i < 6; ++i)
        send<ops::Unlock>(core, 9000 + i, std::string("wrong"), wire::Reserved{});
    core.shutdown();
    std::size_t answeredBefore;
    {
        std::lock_guard lock(inbox().mutex);
        answeredBefore = inbox().replies.size();
    }
    send<ops::IsUnlocked>(core, 9100);
    core.shutdown(); // again: nothing happens
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(inbox().mutex);
    EXPECT_EQ(inbox().replies.size(), answeredBefore);
    EXPECT_EQ(inbox().replies.count(9100), 0u);
}
