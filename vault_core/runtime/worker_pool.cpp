#include "vault_core/runtime/worker_pool.h"

#include "vault_core/crypto/stack_scrub.h"

namespace pelmora::core {

WorkerPool::WorkerPool(unsigned threads)
{
    if (threads == 0)
        threads = 1;
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] { run(false); });
    threads_.emplace_back([this] { run(true); });
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::shutdown()
{
    std::deque<std::function<void()>> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
        threads.swap(threads_);
        if (jobs_.empty() && urgent_.empty() && busy_ == 0)
            idle_.notify_all();
    }
    // Destroyed outside the lock: a dropped job's request is wiped as it goes.
    dropped.clear();
    wake_.notify_all();
    wakeUrgent_.notify_all();
    for (auto& t : threads)
        t.join();
}

bool WorkerPool::claimWakeLocked()
{
    if (jobs_.empty() || sleeping_ == 0 || wakePending_)
        return false;
    wakePending_ = true;
    return true;
}

bool WorkerPool::post(std::function<void()> job)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        jobs_.push_back(std::move(job));
        wake = claimWakeLocked();
    }
    if (wake)
        wake_.notify_one();
    return true;
}

bool WorkerPool::postUrgent(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        urgent_.push_back(std::move(job));
    }
    wakeUrgent_.notify_one();
    return true;
}

void WorkerPool::drain()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && urgent_.empty() && busy_ == 0; });
}

void WorkerPool::run(bool urgentLane)
{
    auto& queue = urgentLane ? urgent_ : jobs_;
    for (;;) {
        std::function<void()> job;
        bool wakeAnother = false;
        {
            std::unique_lock lock(mutex_);
            if (urgentLane) {
                wakeUrgent_.wait(lock, [&] { return stopping_ || !queue.empty(); });
            } else {
                while (!stopping_ && queue.empty()) {
                    ++sleeping_;
                    wake_.wait(lock);
                    --sleeping_;
                    // Whoever wakes (also spuriously) sees to the queue from
                    // here, so a wake lost on the way strands no job.
                    wakePending_ = false;
                }
            }
            if (queue.empty())
                return; // stopping and nothing left
            job = std::move(queue.front());
            queue.pop_front();
            ++busy_;
            if (!urgentLane)
                wakeAnother = claimWakeLocked();
        }
        if (wakeAnother)
            wake_.notify_one();
        job();
        job = nullptr; // the captured request goes before the pool counts the job done
        // Requests and replies carry passwords, and short ones sit inside
        // string objects on this stack: none outlives the job (nor a lock).
        scrubThreadStack();
        {
            std::lock_guard lock(mutex_);
            --busy_;
            if (jobs_.empty() && urgent_.empty() && busy_ == 0)
                idle_.notify_all();
        }
    }
}

} // namespace pelmora::core
