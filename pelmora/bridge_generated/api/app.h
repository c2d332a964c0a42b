// App family: the core's liveness and version.
#pragma once

#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora::bridge {

// Liveness check at start-up; always sends "startup".
QCoro::Task<std::string> ping(ZavixBridge& bridge);
QCoro::Task<wire::AppVersionInfo> versionInfo(ZavixBridge& bridge);

} // namespace pelmora::bridge
