// Biometric family: unlocking with a secret kept behind the biometric prompt.
#pragma once

#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora::bridge {

QCoro::Task<void> disableBiometricUnlock(ZavixBridge& bridge);
QCoro::Task<wire::BiometricEnableOutput> enableBiometricUnlock(ZavixBridge& bridge);
QCoro::Task<bool> isBiometricEnabled(ZavixBridge& bridge);
QCoro::Task<void> unlockWithBiometric(ZavixBridge& bridge, std::string unlockSecret);

} // namespace pelmora::bridge
