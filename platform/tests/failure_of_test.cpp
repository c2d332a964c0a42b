/*
 * Exercises failureOf, which turns the failure of an asynchronous call into a returned exception
 * pointer, null when the call succeeded. The small coroutines here either finish or throw
 * "refused" after a turn of the event loop, and waitFor drives the wrapped task to its end so that
 * a test can look at the result synchronously. The tests pass failureOf a task, a callable that
 * starts one, or either with a place for the value, which changes on success alone.
 */
#include "platform/async/completer.h"
#include "platform/async/failure_of.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using pelmora::async::failureOf;
using pelmora::async::nextTurn;

// Qualified: QCoro has a waitFor of its own, found through the task's namespace.
std::exception_ptr waitFor(QCoro::Task<pelmora::async::CallFailure> task)
{
    return pelmora::testing::waitFor(std::move(task));
}

// Gets at the message by rethrowing, since an exception_ptr cannot be inspected directly. The
// pointer must not be null: rethrowing a null one is undefined, so callers use this where a
// failure is expected.
std::string whatOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "(not a std::exception)";
    }
}

// Calls that only fail after a turn of the event loop, as a bridge reply does.
QCoro::Task<void> laterVoid(bool fail)
{
    co_await nextTurn();
    if (fail)
        throw std::runtime_error("refused");
}

QCoro::Task<int> laterInt(bool fail)
{
    co_await nextTurn();
    if (fail)
        throw std::runtime_error("refused");
    co_return 7;
}

TEST(FailureOf, HandsBackTheFailureOfATaskInsteadOfThrowing)
{
    struct Case {
        const char* name;
        bool fail;
    };
    for (const Case& c : {Case{"succeeds", false}, Case{"fails", true}}) {
        SCOPED_TRACE(c.name);
        const std::exception_ptr voidFailure = waitFor(failureOf(laterVoid(c.fail)));
        const std::exception_ptr intFailure = waitFor(failureOf(laterInt(c.fail)));
        // An exception_ptr converts to true when it holds an exception, so this compares "failed"
        // with what the case asked for.
        EXPECT_EQ(bool(voidFailure), c.fail);
        EXPECT_EQ(bool(intFailure), c.fail);
        if (c.fail) {
            EXPECT_EQ(whatOf(voidFailure), "refused");
            EXPECT_EQ(whatOf(intFailure), "refused");
        }
    }
}

TEST(FailureOf, StoresTheValueOnlyWhenTheCallSucceeds)
{
    // Starts at -1, which laterInt does not return, so a stored 7 and an untouched value can be
    // told apart.
    std::optional<int> into = -1;
    EXPECT_FALSE(waitFor(failureOf(laterInt(false), into)));
    EXPECT_EQ(into, 7);

    into = -1;
    const std::exception_ptr failure = waitFor(failureOf(laterInt(true), into));
    EXPECT_EQ(whatOf(failure), "refused");
    EXPECT_EQ(into, -1) << "a failed call must not touch the caller's value";
}

TEST(FailureOf, AThrowWhileStartingTheCallIsItsFailureToo)
{
    // A service obtained at the call site may throw before any task exists.
    const auto throwsWhileStarting = []() -> QCoro::Task<int> { throw std::logic_error("no service"); };
    // A plain int serves as the target here, where the test above passes an optional.
    int into = 3;
    const std::exception_ptr failure = waitFor(failureOf(throwsWhileStarting, into));
    EXPECT_EQ(whatOf(failure), "no service");
    EXPECT_EQ(into, 3);

    // Anything thrown, not only std::exception.
    const auto throwsInt = []() -> QCoro::Task<void> { throw 42; };
    EXPECT_EQ(whatOf(waitFor(failureOf(throwsInt))), "(not a std::exception)");
}

TEST(FailureOf, ACoroutineLambdaRunsItsCallsInTurnAndStopsAtTheFirstFailure)
{
    struct Case {
        const char* name;
        bool failFirst;
        bool failSecond;
        std::vector<int> seen;
        bool failed;
    };
    const Case cases[] = {
        {"both succeed", false, false, {7, 7}, false},
        {"first fails", true, false, {}, true},
        {"second fails", false, true, {7}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Captured by reference across suspensions: the lambda must outlive them.
        std::vector<int> seen;
        const std::exception_ptr failure = waitFor(failureOf([&]() -> QCoro::Task<> {
            // The second call is not started until the first has been awaited. With failFirst the
            // await throws before push_back, so seen stays empty; with failSecond the first 7 is
            // already in and stays there.
            QCoro::Task<int> first = laterInt(c.failFirst);
            seen.push_back(co_await first);
            QCoro::Task<int> second = laterInt(c.failSecond);
            seen.push_back(co_await second);
        }));
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(bool(failure), c.failed);
        if (c.failed) {
            EXPECT_EQ(whatOf(failure), "refused");
        }
    }
}

} // namespace
