/*
 * Puts the application's autofill interface on top of the vault core, through a bridge that the
 * service borrows.
 */
#pragma once

#include "app_core/services/autofill/autofill_bridge_service.h"
#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora {

// Each operation one vault-core call; failures pass through unchanged.
class FfiAutofillBridgeService final : public AutofillBridgeService {
public:
    explicit FfiAutofillBridgeService(bridge::ZavixBridge& bridge) : bridge_(&bridge) {}

    QCoro::Task<std::optional<QString>> activeTabOrigin(QString browser) override;
    QCoro::Task<std::optional<QString>> enqueueAutofill(QString itemId, QString url) override;

private:
    // Borrowed: it must still exist whenever an operation is called.
    bridge::ZavixBridge* bridge_;
};

} // namespace pelmora
