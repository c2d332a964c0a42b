#pragma once

#include "platform/log/logger.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace pelmora {

// Runs a task to its end with nobody awaiting it. Every failure is logged as
// `prefix` followed by the failure's text (log::errorText).
void runDetached(QCoro::Task<> task, log::Logger logger, QString prefix);

} // namespace pelmora
