#pragma once

#include "platform/async/completer.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelmora::async {

// A pool of its own for work that must not queue behind the global pool
// (the search index takes all of it). Kept for the process's life: never
// destroyed, so no static destructor waits on a job still running at exit.
inline QThreadPool* newKeptPool(int threads)
{
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    return pool;
}

// Runs `work` on a thread of `pool` and resumes the awaiting coroutine with
// its result (or its throw) on a later turn of the application's event loop,
// so long work leaves the GUI thread free. `work` must own what it reads: the
// caller's frame may have moved on by the time it runs.
//   std::vector<VaultItem> items = co_await async::onWorker(pool, [rows = std::move(rows)] { return build(rows); });
template<typename Work>
QCoro::Task<std::invoke_result_t<Work&>> onWorker(QThreadPool& pool, Work work)
{
    using T = std::invoke_result_t<Work&>;
    using Slot = std::conditional_t<std::is_void_v<T>, bool, T>;
    const Completer<T> done;
    pool.start([work = std::move(work), done]() mutable {
        // Shared so the hop back needs no copy of a large result.
        auto result = std::make_shared<std::optional<Slot>>();
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                result->emplace(true);
            } else {
                result->emplace(work());
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // No application left (the process is ending): nobody to resume.
        QCoreApplication* const home = QCoreApplication::instance();
        if (!home)
            return;
        QMetaObject::invokeMethod(
            home,
            [done, result, failure] {
                if (failure)
                    done.fail(failure);
                else if constexpr (std::is_void_v<T>)
                    done.complete();
                else
                    done.complete(std::move(**result));
            },
            Qt::QueuedConnection);
    });
    if constexpr (std::is_void_v<T>)
        co_await done;
    else
        co_return co_await done;
}

} // namespace pelmora::async
