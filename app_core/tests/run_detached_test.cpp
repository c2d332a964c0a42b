#include "services/run_detached.h"

#include "async/completer.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pelmora;

namespace {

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

TEST(RunDetached, LogsAFailureAsToldAndNothingElse)
{
    struct Case {
        const char* name;
        int how;
        std::optional<QString> otherwise;
        QStringList expected;
    };
    const Case cases[] = {
        {"finishes", 0, QStringLiteral("other"), {}},
        {"std_exception", 1, QStringLiteral("other"), {QStringLiteral("[t] write failed: disk full")}},
        {"other_exception", 2, QStringLiteral("write failed"), {QStringLiteral("[t] write failed")}},
        {"other_exception_unlogged", 2, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines;
        runDetached(ending(c.how), log::Logger(QStringLiteral("[t] "), [&lines](const QString& l) { lines << l; }),
                    QStringLiteral("write failed: "), c.otherwise);
        EXPECT_EQ(lines, c.expected);
    }
}

TEST(RunDetached, AFailureAfterTheCallerMovedOnIsStillLogged)
{
    QStringList lines;
    async::Completer<void> gate;
    runDetached(
        [](async::Completer<void> g) -> QCoro::Task<> { co_await g; }(gate),
        log::Logger(QStringLiteral("[t] "), [&lines](const QString& l) { lines << l; }), QStringLiteral("late: "),
        std::nullopt);
    EXPECT_TRUE(lines.isEmpty());
    gate.fail(std::make_exception_ptr(std::runtime_error("core gone")));
    EXPECT_EQ(lines, QStringList{QStringLiteral("[t] late: core gone")});
}
