/*
 * Awaits the task inside a wrapper coroutine whose frame owns the task, logger and prefix by
 * value, so the caller's own copies may go while the work is still running.
 */
#include "app_core/services/common/run_detached.h"

#include "platform/log/error_text.h"

#include <exception>

namespace pelmora {

namespace {

QCoro::Task<> runToEnd(QCoro::Task<> task, log::Logger logger, QString prefix)
{
    try {
        co_await std::move(task);
    } catch (...) {
        logger(prefix + log::errorText(std::current_exception()));
    }
}

} // namespace

void runDetached(QCoro::Task<> task, log::Logger logger, QString prefix)
{
    runToEnd(std::move(task), std::move(logger), std::move(prefix));
}

} // namespace pelmora
