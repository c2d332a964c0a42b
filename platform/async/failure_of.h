#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <type_traits>
#include <utility>

namespace pelmora::async {

namespace detail {
template<typename T>
struct IsTask : std::false_type {};
template<typename T>
struct IsTask<QCoro::Task<T>> : std::true_type {};

template<typename Call>
auto awaitCall(Call& call)
{
    if constexpr (IsTask<Call>::value)
        return std::move(call);
    else
        return call();
}
} // namespace detail

// What failureOf hands back, read as the failure itself. (A task cannot return
// a bare exception_ptr: QCoro keeps a task's value and its own failure in one
// variant, which would then hold the same type twice.)
struct CallFailure {
    std::exception_ptr error;
    operator std::exception_ptr() const { return error; }
};

// Awaits a call to its end and hands back its failure, null when it succeeded.
// For a caller that must look at its own state first (still shown? still the
// latest request?) and only then report. `call` is a task or a callable that
// starts one; a callable's own throw while starting counts as the failure.
//   const std::exception_ptr failure = co_await async::failureOf([&] { return vault.moveItem(id, to); });
// Several calls that fail as one: a coroutine lambda. It lives in this frame
// until its task ends, so its by-reference captures stay valid; a co_return in
// it leaves the lambda only.
//   const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
//       QCoro::Task<> saving = save();
//       co_await saving;
//       QCoro::Task<> reloading = reload();
//       co_await reloading;
//   });
template<typename Call>
QCoro::Task<CallFailure> failureOf(Call call)
{
    std::exception_ptr failure;
    try {
        co_await detail::awaitCall(call);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return CallFailure{failure};
}

// The same, storing the call's value in `into` when it succeeds; a failing call
// leaves `into` as it was. `into` must outlive the await, as a local of the
// awaiting coroutine does.
template<typename Call, typename Into>
QCoro::Task<CallFailure> failureOf(Call call, Into& into)
{
    std::exception_ptr failure;
    try {
        into = co_await detail::awaitCall(call);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return CallFailure{failure};
}

} // namespace pelmora::async
