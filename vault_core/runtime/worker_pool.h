// A fixed set of worker threads running queued jobs in arrival order, and a
// lane of its own for urgent jobs (locks), which never wait behind the others.
// Waking a sleeping worker is a system call, paid by whoever wakes it: the
// poster wakes one worker at a time, and a worker that takes a job while more
// are queued wakes the next, so a burst of posts costs the poster one wake.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pelmora::core {

class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool(); // shutdown()
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Jobs must not throw; the dispatcher catches everything before this.
    // False once the pool is shut down: the job was not taken.
    bool post(std::function<void()> job);
    // On the urgent lane, ahead of every queued job and beside running ones.
    bool postUrgent(std::function<void()> job);
    // Blocks until every job posted so far has finished (tests).
    void drain();
    // Takes no more jobs, drops the queued ones that have not started (urgent
    // ones still run), waits for the running ones and joins the threads.
    // Idempotent; never from a job.
    void shutdown();

private:
    void run(bool urgentLane);
    // Under the lock: whether a sleeping worker must be woken for the queued
    // jobs (none is on its way already); if so, it counts as on its way.
    bool claimWakeLocked();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable wakeUrgent_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    std::deque<std::function<void()>> urgent_;
    unsigned busy_ = 0;
    unsigned sleeping_ = 0;    // workers of the ordinary lane waiting for a job
    bool wakePending_ = false; // one of them was woken and has not run yet
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace pelmora::core
