#include "platform/memory/drop_aside.h"

#include <QCoreApplication>
#include "platform/async/on_worker.h"

#include <QThreadPool>

namespace pelmora::platform {

void runAside(std::function<void()> job)
{
    if (!QCoreApplication::instance()) {
        job();
        return;
    }
    // One thread of its own: a free never queues behind the search index,
    // which takes every thread of the global pool, and frees keep their order.
    static QThreadPool* const pool = async::newKeptPool(1);
    pool->start(std::move(job));
}

} // namespace pelmora::platform
