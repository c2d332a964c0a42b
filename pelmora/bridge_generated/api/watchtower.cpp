#include "pelmora/bridge_generated/api/watchtower.h"

namespace pelmora::bridge {

using namespace wire;

QCoro::Task<WatchtowerReportDto> watchtowerScan(ZavixBridge& bridge, bool checkBreaches)
{
    // The i64 option is the core's and always absent; the flag always present.
    return bridge.call<ops::WatchtowerScan>({std::nullopt, checkBreaches});
}

QCoro::Task<std::vector<ItemHealthDto>> listItemHealth(ZavixBridge& bridge)
{
    return bridge.call<ops::ListItemHealth>({});
}

} // namespace pelmora::bridge
