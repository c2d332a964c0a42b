#include "platform/memory/drop_aside.h"

#include <gtest/gtest.h>

#include <QThread>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <memory>
#include <mutex>
#include <vector>

namespace {

using pelmora::platform::dropAside;
using pelmora::platform::runAside;

// Notes on which thread it was destroyed, and in what turn.
struct Noted {
    struct Log {
        std::mutex mutex;
        std::vector<int> order;
        std::vector<QThread*> threads;
    };
    std::shared_ptr<Log> log;
    int id = 0;
    Noted(std::shared_ptr<Log> l, int i) : log(std::move(l)), id(i) {}
    Noted(Noted&& other) noexcept : log(std::move(other.log)), id(other.id) {}
    ~Noted()
    {
        if (!log)
            return;  // moved from
        std::lock_guard lock(log->mutex);
        log->order.push_back(id);
        log->threads.push_back(QThread::currentThread());
    }
};

// Runs the calling thread and the freeing thread on one processor while it
// lives, so that handing a job over may switch to the freeing thread at once
// and run the job before the hand-over returns, as it does on a loaded
// machine.
class OneProcessor {
public:
    OneProcessor()
    {
        sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
        onFreeingThread([one] { sched_setaffinity(0, sizeof one, &one); });
    }
    ~OneProcessor()
    {
        const cpu_set_t before = before_;
        onFreeingThread([before] { sched_setaffinity(0, sizeof before, &before); });
        sched_setaffinity(0, sizeof before_, &before_);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    static void onFreeingThread(std::function<void()> job)
    {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> ran = done->get_future();
        runAside([job = std::move(job), done] {
            job();
            done->set_value();
        });
        ran.wait();
    }
    cpu_set_t before_;
};

// What is handed over is destroyed, on another thread than the caller's, in
// the order it was handed over, plain jobs in the same line: also when the
// job runs before the hand-over has returned.
TEST(DropAside, DestroysOffTheCallingThreadInOrder)
{
    constexpr int kRounds = 2000;
    const OneProcessor pinned;
    auto log = std::make_shared<Noted::Log>();
    std::vector<int> expected;
    for (int i = 0; i < kRounds; ++i) {
        dropAside(Noted(log, i));
        runAside([log, i] {
            std::lock_guard lock(log->mutex);
            log->order.push_back(kRounds + i);
            log->threads.push_back(QThread::currentThread());
        });
        expected.insert(expected.end(), {i, kRounds + i});
    }
    // The jobs need no event loop: waiting here is waiting for the thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto allDone = [&] {
        std::lock_guard lock(log->mutex);
        return log->order.size() == expected.size();
    };
    while (!allDone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(allDone());
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->order, expected);
    EXPECT_EQ(std::count(log->threads.begin(), log->threads.end(), QThread::currentThread()), 0)
        << "values destroyed on the calling thread";
}

} // namespace
