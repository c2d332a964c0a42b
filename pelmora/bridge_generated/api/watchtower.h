// Watchtower family: the password-health scan.
#pragma once

#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora::bridge {

// checkBreaches also asks the core to check passwords against the breach service.
QCoro::Task<wire::WatchtowerReportDto> watchtowerScan(ZavixBridge& bridge, bool checkBreaches);

} // namespace pelmora::bridge
