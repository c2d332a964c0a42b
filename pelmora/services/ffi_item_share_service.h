/*
 * Declares the item sharing service as a thin layer over the vault core, holding nothing but a
 * borrowed bridge.
 */
#pragma once

#include "app_core/services/sharing/item_share_service.h"
#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora {

// Each operation one vault-core call; every failure passes through unchanged.
class FfiItemShareService final : public ItemShareService {
public:
    explicit FfiItemShareService(bridge::ZavixBridge& bridge) : bridge_(&bridge) {}

    QCoro::Task<ShareEnvelopeOutcome> createEnvelope(QString itemId, qint64 lifetimeSeconds) override;
    QCoro::Task<QString> openEnvelope(QString envelope, QString shareKey) override;
    QCoro::Task<QString> importToVault(QString envelope, QString shareKey) override;

private:
    // Not owned: it must still exist whenever an operation is called, since each one dereferences
    // it.
    bridge::ZavixBridge* bridge_;
};

} // namespace pelmora
