#pragma once

#include "app_core/services/watchtower/watchtower_service.h"
#include "pelmora/bridge_generated/zavix_bridge.h"

#include "bridge_wire/tool_records.h"

namespace pelmora {

// The core's report in the app's terms: the local scan time, counts keyed by
// kind (unrecognised codes share "unknown", the last one winning), findings
// with their kind and severity read from the wire texts.
WatchtowerReport watchtowerReportFromDto(const wire::WatchtowerReportDto& dto);

// Scans through the vault core; failures pass through unchanged.
class FfiWatchtowerService final : public WatchtowerService {
public:
    explicit FfiWatchtowerService(bridge::ZavixBridge& bridge) : bridge_(&bridge) {}
    QCoro::Task<WatchtowerReport> scan(bool checkBreaches) override;

private:
    bridge::ZavixBridge* bridge_;
};

} // namespace pelmora
