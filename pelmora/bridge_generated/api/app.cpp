/*
 * Forwards two requests to the core, ping with a fixed text and versionInfo with no arguments,
 * returning each call's task.
 */
#include "pelmora/bridge_generated/api/app.h"

#include "bridge_wire/constants.h"

namespace pelmora::bridge {

using namespace wire;

QCoro::Task<std::string> ping(ZavixBridge& bridge)
{
    return bridge.call<ops::Ping>({std::string(kPingText)});
}

QCoro::Task<AppVersionInfo> versionInfo(ZavixBridge& bridge)
{
    return bridge.call<ops::VersionInfo>({});
}

} // namespace pelmora::bridge
