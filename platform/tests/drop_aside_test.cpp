#include "platform/memory/drop_aside.h"

#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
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

// What is handed over is destroyed, on another thread than the caller's, in
// the order it was handed over, plain jobs in the same line.
TEST(DropAside, DestroysOffTheCallingThreadInOrder)
{
    auto log = std::make_shared<Noted::Log>();
    for (int i = 0; i < 5; ++i) {
        dropAside(Noted(log, i));
        runAside([log, i] {
            std::lock_guard lock(log->mutex);
            log->order.push_back(100 + i);
            log->threads.push_back(QThread::currentThread());
        });
    }
    // The jobs need no event loop: waiting here is waiting for the thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto allDone = [&] {
        std::lock_guard lock(log->mutex);
        return log->order.size() == 10;
    };
    while (!allDone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(allDone());
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->order, (std::vector<int>{0, 100, 1, 101, 2, 102, 3, 103, 4, 104}));
    for (QThread* thread : log->threads)
        EXPECT_NE(thread, QThread::currentThread());
}

} // namespace
