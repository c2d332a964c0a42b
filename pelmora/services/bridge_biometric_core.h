#pragma once

#include "app_core/services/auth/biometric_platform.h"
#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora {

// The biometric operations of the vault core, over the bridge.
class BridgeBiometricCore final : public BiometricUnlockCore {
public:
    explicit BridgeBiometricCore(bridge::ZavixBridge& bridge) : bridge_(&bridge) {}

    QCoro::Task<QString> enableBiometricUnlock() override;
    QCoro::Task<void> disableBiometricUnlock() override;
    QCoro::Task<bool> isBiometricEnabled() override;
    QCoro::Task<void> unlockWithBiometric(QString secret) override;

private:
    bridge::ZavixBridge* bridge_;
};

} // namespace pelmora
