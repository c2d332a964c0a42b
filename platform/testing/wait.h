// Test-only: run the event loop until a task finishes. The application itself
// never nests event loops.
#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>

namespace pelmora::testing {

// Waits for the task, rethrowing its failure. Fails after timeoutMs of real time.
template<typename T>
T waitFor(QCoro::Task<T> task, int timeoutMs = 30000)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                value.emplace(true);
            } else {
                value.emplace(co_await task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.quit(); });
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("waitFor: the task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// Processes pending events (posted calls, zero-delay timers) a few times over.
inline void drainEvents(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace pelmora::testing
