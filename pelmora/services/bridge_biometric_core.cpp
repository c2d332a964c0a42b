/*
 * Forwards the biometric operations to the vault core, converting the unlock secret between
 * QString and std::string on the way. Enabling hands out a secret that the caller passes back to
 * unlock later; nothing is kept here between the two.
 */
#include "pelmora/services/bridge_biometric_core.h"

#include "pelmora/bridge_generated/api/biometric.h"
#include "bridge_wire/wipe.h"

namespace pelmora {

QCoro::Task<QString> BridgeBiometricCore::enableBiometricUnlock()
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<wire::BiometricEnableOutput> call = bridge::enableBiometricUnlock(b);
    wire::BiometricEnableOutput out = co_await call;
    QString secret = QString::fromStdString(out.unlockSecret);
    // The QString must be made first, as wiping destroys the text. That is also why out is not
    // const.
    wire::wipe(out.unlockSecret);
    co_return secret;
}

QCoro::Task<void> BridgeBiometricCore::disableBiometricUnlock()
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<void> call = bridge::disableBiometricUnlock(b);
    co_await call;
}

QCoro::Task<bool> BridgeBiometricCore::isBiometricEnabled()
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<bool> call = bridge::isBiometricEnabled(b);
    const bool enabled = co_await call;
    co_return enabled;
}

QCoro::Task<void> BridgeBiometricCore::unlockWithBiometric(QString secret)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<void> call = bridge::unlockWithBiometric(b, secret.toStdString());
    co_await call;
}

} // namespace pelmora
