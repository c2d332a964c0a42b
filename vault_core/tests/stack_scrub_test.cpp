// A worker's stack keeps what finished calls left on it; short strings keep
// their text inside the object, so a password passes onto the stack itself.
#include "vault_core/crypto/stack_scrub.h"
#include "vault_core/runtime/worker_pool.h"
#include "vault_core/tests/memory_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <functional>
#include <semaphore>
#include <string>
#include <thread>

using namespace pelmora::core;
using namespace pelmora::core::testing;

namespace {

// Unmasks the value into a short string in a frame of its own and returns.
[[gnu::noinline]] void holdBriefly(const Planted& p)
{
    std::string s(p.masked.size(), '\0');
    for (std::size_t i = 0; i < p.masked.size(); ++i)
        s[i] = static_cast<char>(p.masked[i] ^ kMask);
    asm volatile("" : : "r"(s.data()) : "memory");
}

// The same, `depth` bytes further down the stack.
[[gnu::noinline]] void holdBrieflyAt(std::size_t depth, const Planted& p)
{
    auto* below = static_cast<volatile char*>(__builtin_alloca(depth + 16));
    below[0] = 0;
    holdBriefly(p);
    asm volatile("" : : "r"(below) : "memory");
}

// Runs `work` on a thread of its own that then waits, alive with its stack as
// the work left it, until the test has looked.
class ParkedThread {
public:
    explicit ParkedThread(std::function<void()> work)
        : thread_([this, work = std::move(work)] {
              stack_ = threadStack();
              work();
              done_.release();
              leave_.acquire();
          })
    {
        done_.acquire();
    }
    ~ParkedThread()
    {
        leave_.release();
        thread_.join();
    }
    StackRange stack() const { return stack_; }

private:
    StackRange stack_;
    std::binary_semaphore done_{0};
    std::binary_semaphore leave_{0};
    std::thread thread_;
};

struct Depth {
    const char* name;
    std::size_t bytes;
};

void PrintTo(const Depth& d, std::ostream* os) { *os << d.name; }

class StackScrubTest : public ::testing::TestWithParam<Depth> {
protected:
    // The probe runs once first: in its first run the dynamic linker binds
    // the calls it makes on the way out, on the stack right where the value
    // lay, so the control would find nothing.
    static void SetUpTestSuite()
    {
        const std::vector<Planted> planted{plantShort(15)};
        ParkedThread thread([&] { holdBrieflyAt(1 << 20, planted[0]); });
    }
};

} // namespace

TEST_P(StackScrubTest, WithoutAScrubAShortStringStaysOnTheStack)
{
    const std::vector<Planted> planted{plantShort(15)};
    ParkedThread thread([&] { holdBrieflyAt(GetParam().bytes, planted[0]); });
    EXPECT_THAT(findOnStack(planted, thread.stack()), ::testing::SizeIs(1));
}

TEST_P(StackScrubTest, APooledJobLeavesNoShortStringOnItsWorkersStack)
{
    const std::vector<Planted> planted{plantShort(15), plantShort(5)};
    WorkerPool pool(1);
    StackRange stack;
    pool.post([&] { stack = threadStack(); });
    for (const Planted& p : planted)
        pool.post([&, depth = GetParam().bytes] { holdBrieflyAt(depth, p); });
    pool.drain();
    EXPECT_THAT(findOnStack(planted, stack), ::testing::IsEmpty());
}

TEST_P(StackScrubTest, AScrubKeepsTheCallersFrameAndGivesBackPagesFarBelow)
{
    const std::vector<Planted> planted{plantShort(13)};
    bool callerIntact = false;
    std::size_t residentFarBelow = 0;
    ParkedThread thread([&] {
        volatile char mine[64];
        for (std::size_t i = 0; i < sizeof mine; ++i)
            mine[i] = static_cast<char>(i);
        holdBrieflyAt(GetParam().bytes, planted[0]);
        scrubThreadStack();
        callerIntact = true;
        for (std::size_t i = 0; i < sizeof mine; ++i)
            callerIntact = callerIntact && mine[i] == static_cast<char>(i);
        // More than a quarter mebibyte down, nothing stays resident.
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto from = (threadStack().begin + page - 1) & ~(page - 1);
        const auto to = (reinterpret_cast<std::uintptr_t>(&mine[0]) - (256 << 10)) & ~(page - 1);
        std::vector<unsigned char> resident((to - from) / page);
        if (mincore(reinterpret_cast<void*>(from), to - from, resident.data()) != 0)
            residentFarBelow = resident.size();
        for (const unsigned char r : resident)
            residentFarBelow += r & 1;
    });
    EXPECT_TRUE(callerIntact);
    EXPECT_EQ(residentFarBelow, 0u);
    EXPECT_THAT(findOnStack(planted, thread.stack()), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Depths, StackScrubTest,
                         ::testing::Values(Depth{"AFewFramesDown", 16 << 10}, Depth{"SixtyFourKiBDown", 64 << 10},
                                           Depth{"OneMiBDown", 1 << 20}),
                         [](const auto& row) { return std::string(row.param.name); });

// Every "nothing is left after a lock" test stands on the scan: it must find
// a copy that is still there, on the heap as UTF-8 and UTF-16 and inside a
// short string, and nothing once the copies are wiped.
TEST(MemoryScanTest, FindsTheCopiesStillInMemoryAndNoneOnceWiped)
{
    const Planted longValue = plant("long value", "scan-");
    const Planted shortValue = plantShort(5);
    const std::vector<Planted> planted{longValue, asUtf16(longValue), shortValue};
    auto* utf8 = new std::string(longValue.plain());
    auto* utf16 = new std::u16string(longValue.masked.size(), u'\0');
    for (std::size_t i = 0; i < longValue.masked.size(); ++i)
        (*utf16)[i] = static_cast<char16_t>(longValue.masked[i] ^ kMask);
    auto* inside = new std::string(shortValue.plain());

    const std::vector<std::string> hits = findInWritableMemory(planted);
    for (const Planted& p : planted)
        EXPECT_THAT(hits, ::testing::Contains(::testing::StartsWith(p.name + " at "))) << p.name;

    sodium_memzero(utf8->data(), utf8->size());
    sodium_memzero(utf16->data(), utf16->size() * sizeof(char16_t));
    sodium_memzero(inside->data(), inside->size());
    delete utf8;
    delete utf16;
    delete inside;
    EXPECT_THAT(findInWritableMemory(planted), ::testing::IsEmpty());
}
