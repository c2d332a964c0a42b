#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelmora::async {

namespace detail {
template<typename T>
struct CompleterState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    bool done = false;
};
} // namespace detail

// A one-shot result filled in by a callback and awaited by one coroutine:
//   Completer<int> c; start(..., [c](int v) mutable { c.complete(v); }); int v = co_await c;
// Copies share the same state. The first complete() or fail() wins; later ones
// are ignored. The waiting coroutine is resumed inline by complete()/fail().
template<typename T>
class Completer {
public:
    Completer() : state_(std::make_shared<detail::CompleterState<T>>()) {}

    template<typename U = T>
        requires(!std::is_void_v<U>)
    void complete(U value) const
    {
        if (state_->done)
            return;
        state_->value.emplace(std::move(value));
        finish();
    }

    template<typename U = T>
        requires std::is_void_v<U>
    void complete() const
    {
        if (state_->done)
            return;
        state_->value.emplace(true);
        finish();
    }

    void fail(std::exception_ptr error) const
    {
        if (state_->done)
            return;
        state_->error = std::move(error);
        finish();
    }

    template<typename E>
    void failWith(E error) const
    {
        fail(std::make_exception_ptr(std::move(error)));
    }


    auto operator co_await() const noexcept
    {
        struct Awaiter {
            std::shared_ptr<detail::CompleterState<T>> s;
            bool await_ready() const noexcept { return s->done; }
            void await_suspend(std::coroutine_handle<> h) noexcept { s->waiter = h; }
            T await_resume()
            {
                if (s->error)
                    std::rethrow_exception(s->error);
                if constexpr (!std::is_void_v<T>)
                    return std::move(*s->value);
            }
        };
        return Awaiter{state_};
    }

private:
    void finish() const
    {
        state_->done = true;
        if (auto h = std::exchange(state_->waiter, {}))
            h.resume();
    }

    std::shared_ptr<detail::CompleterState<T>> state_;
};

// Suspends the awaiting coroutine until a later turn of the Qt event loop.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

inline NextTurn nextTurn() { return {}; }

} // namespace pelmora::async
