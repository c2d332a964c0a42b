/*
 * Hands coroutines to runDetached, whose outcome nobody waits for, and collects what reaches the
 * logger. An expected line is the logger's prefix, the caller's text, then the exception's message
 * or "unknown error".
 */
#include "app_core/services/common/run_detached.h"

#include "platform/async/completer.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// The co_return makes this a coroutine, so both throws end up in the task rather than in the
// caller's expression.
QCoro::Task<> ending(int how)
{
    switch (how) {
    case 1:
        throw std::runtime_error("disk full");
    case 2:
        throw 42;  // not a std::exception
    default:
        co_return;
    }
}

} // namespace

TEST(RunDetached, LogsEveryFailureAndNothingElse)
{
    struct Case {
        const char* name;
        int how;
        QStringList expected;
    };
    const Case cases[] = {
        {"finishes", 0, {}},
        {"std_exception", 1, {u"[t] write failed: disk full"_s}},
        {"other_exception", 2, {u"[t] write failed: unknown error"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines;
        runDetached(ending(c.how), log::Logger(u"[t] "_s, [&lines](const QString& l) { lines << l; }),
                    u"write failed: "_s);
        EXPECT_EQ(lines, c.expected);
    }
}

TEST(RunDetached, AFailureAfterTheCallerMovedOnIsStillLogged)
{
    QStringList lines;
    async::Completer<void> gate;
    // The gate is a parameter, not a capture: parameters are copied into the coroutine frame,
    // while the temporary lambda and its captures are gone once this statement ends.
    runDetached(
        [](async::Completer<void> g) -> QCoro::Task<> { co_await g; }(gate),
        log::Logger(u"[t] "_s, [&lines](const QString& l) { lines << l; }), u"late: "_s);
    EXPECT_TRUE(lines.isEmpty());
    // This resumes the coroutine awaiting the copy, and its line is expected as soon as fail()
    // returns.
    gate.fail(std::make_exception_ptr(std::runtime_error("core gone")));
    EXPECT_EQ(lines, QStringList{u"[t] late: core gone"_s});
}
