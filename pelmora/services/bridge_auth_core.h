/*
 * Implements AuthCore, the interface FfiAuthService works through, by forwarding to a bridge that
 * it borrows.
 */
#pragma once

#include "pelmora/bridge_generated/zavix_bridge.h"
#include "pelmora/services/ffi_auth_service.h"

namespace pelmora {

// The authentication operations of the vault core, over the bridge.
class BridgeAuthCore final : public AuthCore {
public:
    explicit BridgeAuthCore(bridge::ZavixBridge& bridge) : bridge_(&bridge) {}

    QCoro::Task<void> unlock(QString masterPassword) override;
    QCoro::Task<void> createVault(QString masterPassword) override;
    QCoro::Task<void> bootstrapVaultFromSync(BootstrapFromSyncArgs args) override;
    QCoro::Task<void> changeMasterPassword(QString current, QString next) override;
    QCoro::Task<void> lockVault() override;
    QCoro::Task<bool> verifyMasterPassword(QString masterPassword) override;

private:
    // Not owned, and never null since the constructor takes a reference. The bridge must still
    // exist whenever an operation is called.
    bridge::ZavixBridge* bridge_;
};

} // namespace pelmora
