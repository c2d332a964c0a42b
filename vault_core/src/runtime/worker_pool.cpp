/*
 * Runs posted jobs on a fixed set of threads that share one queue, one mutex and two condition
 * variables. A post wakes one worker, and the last job to finish with an empty queue wakes those
 * waiting in drain.
 */
#include "vault_core/runtime/worker_pool.h"

namespace pelmora::core {

WorkerPool::WorkerPool(unsigned threads)
{
    if (threads == 0)
        threads = 1;
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
}

void WorkerPool::post(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::drain()
{
    std::unique_lock lock(mutex_);
    // A job being run has already left the queue, so an empty queue alone does not mean the work
    // is done.
    idle_.wait(lock, [this] { return jobs_.empty() && busy_ == 0; });
}

void WorkerPool::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping alone does not end a worker: it keeps taking jobs until the queue is empty.
            if (jobs_.empty())
                return; // stopping and nothing left
            job = std::move(jobs_.front());
            jobs_.pop_front();
            ++busy_;
        }
        // Run without the lock, so other workers can take jobs and this job may itself post more.
        job();
        {
            std::lock_guard lock(mutex_);
            --busy_;
            if (jobs_.empty() && busy_ == 0)
                idle_.notify_all();
        }
    }
}

} // namespace pelmora::core
