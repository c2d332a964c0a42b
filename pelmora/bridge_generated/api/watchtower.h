// Watchtower family: the password-health scan.
#pragma once

#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora::bridge {

// checkBreaches also asks the core to check passwords against the breach service.
QCoro::Task<wire::WatchtowerReportDto> watchtowerScan(ZavixBridge& bridge, bool checkBreaches);
// What the health checks need of each listed item outside the trash, from
// the verdicts the core keeps per item version.
QCoro::Task<std::vector<wire::ItemHealthDto>> listItemHealth(ZavixBridge& bridge);

} // namespace pelmora::bridge
