#pragma once

#include "pelmora/bridge_generated/zavix_bridge.h"
#include "platform/log/logger.h"

#include <QCoro/QCoroTask>

namespace pelmora {

// Whether any vault exists on this device; a failure is logged
// ("_detectExistingVault failed: …") and counts as none.
QCoro::Task<bool> detectExistingVault(bridge::ZavixBridge& bridge, log::Logger logger);
// Whether this device holds an account; a failure is logged
// ("_detectExistingAccount failed: …") and counts as none.
QCoro::Task<bool> detectExistingAccount(bridge::ZavixBridge& bridge, log::Logger logger);

} // namespace pelmora
