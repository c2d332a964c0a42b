#pragma once

#include "log/logger.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace pelmora {

// Runs a task to its end with nobody awaiting it. A failure is logged as
// `prefix` followed by the exception's text; an exception that is not a
// std::exception as `otherwise`, or not at all without it.
void runDetached(QCoro::Task<> task, log::Logger logger, QString prefix, std::optional<QString> otherwise);

} // namespace pelmora
