/*
 * Wraps the four biometric operations as functions, each returning the task of its bridge call as
 * it is.
 */
#include "pelmora/bridge_generated/api/biometric.h"

namespace pelmora::bridge {

using namespace wire;

QCoro::Task<void> disableBiometricUnlock(ZavixBridge& bridge)
{
    return bridge.call<ops::DisableBiometricUnlock>({Reserved{}});
}

QCoro::Task<BiometricEnableOutput> enableBiometricUnlock(ZavixBridge& bridge)
{
    return bridge.call<ops::EnableBiometricUnlock>({Reserved{}});
}

QCoro::Task<bool> isBiometricEnabled(ZavixBridge& bridge)
{
    return bridge.call<ops::IsBiometricEnabled>({Reserved{}});
}

QCoro::Task<void> unlockWithBiometric(ZavixBridge& bridge, std::string unlockSecret)
{
    // The request's fields are filled by position, so the secret must stay ahead of the reserved
    // field.
    return bridge.call<ops::UnlockWithBiometric>({std::move(unlockSecret), Reserved{}});
}

} // namespace pelmora::bridge
