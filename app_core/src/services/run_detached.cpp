/*
 * Lets a coroutine run with no awaiter: the wrapper awaits it and turns whatever it throws into a
 * log line.
 */
#include "services/run_detached.h"

#include <exception>

namespace pelmora {

namespace {

QCoro::Task<> runToEnd(QCoro::Task<> task, log::Logger logger, QString prefix, std::optional<QString> otherwise)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        logger(prefix + QString::fromUtf8(e.what()));
    } catch (...) {
        if (otherwise)
            logger(*otherwise);
    }
}

} // namespace

void runDetached(QCoro::Task<> task, log::Logger logger, QString prefix, std::optional<QString> otherwise)
{
    // The arguments are moved into the wrapper's coroutine frame, which keeps them alive after
    // this call returns.
    runToEnd(std::move(task), std::move(logger), std::move(prefix), std::move(otherwise));
}

} // namespace pelmora
