// Test-only: run the event loop until a task finishes. The application itself
// never nests event loops.
#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace pelmora::testing {

// Waits for the task, rethrowing its failure. Fails after timeoutMs of real time.
// The task keeps running after a timeout; what it finishes into is shared,
// so it never writes into this call's finished frame.
template<typename T>
T waitFor(QCoro::Task<T> task, int timeoutMs = 30000)
{
    struct State {
        bool done = false;
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        QEventLoop* loop = nullptr;
    };
    auto state = std::make_shared<State>();
    auto runner = [](QCoro::Task<T> waited, std::shared_ptr<State> st) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await waited;
                st->value.emplace(true);
            } else {
                st->value.emplace(co_await waited);
            }
        } catch (...) {
            st->error = std::current_exception();
        }
        st->done = true;
        if (st->loop)
            st->loop->quit();
    };
    auto running = runner(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.quit(); });
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done)
        throw std::runtime_error("waitFor: the task did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// Processes pending events (posted calls, zero-delay timers) a few times over.
inline void drainEvents(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace pelmora::testing
