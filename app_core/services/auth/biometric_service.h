#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace pelmora {

struct BiometricCapability {
    bool available = false; // the device has biometrics, enrolled or not
    bool enrolled = false;  // the device can authenticate with biometrics now
    bool enabled = false;   // the vault core has biometric unlock switched on
    bool operator==(const BiometricCapability&) const = default;
};

enum class BiometricUnlockResult {
    success,
    canceled,    // the user or the system dismissed the prompt
    invalidated, // the stored secret is gone or unusable; biometric unlock was switched off
    failed,
};

struct BiometricPromptTexts {
    QString enableTitle;
    QString unlockTitle;
    QString promptTitle;
    QString promptSubtitle;
    QString cancelLabel;
    QString continueReason;
    bool operator==(const BiometricPromptTexts&) const = default;

    // The Chinese set, used whenever no hook supplies texts.
    static BiometricPromptTexts chineseDefault();
    static BiometricPromptTexts english();
};

class BiometricService {
public:
    virtual ~BiometricService() = default;
    // `vaultName` is accepted and not used.
    virtual QCoro::Task<BiometricCapability> capability(std::optional<QString> vaultName = std::nullopt) = 0;
    virtual QCoro::Task<bool> enable() = 0;
    virtual QCoro::Task<void> disable() = 0;
    virtual QCoro::Task<BiometricUnlockResult> unlockDetailed() = 0;
    virtual QCoro::Task<bool> verify(QString reason) = 0;
};

// The placeholder, and what a host without biometrics gets: nothing is available.
class UnsupportedBiometricService final : public BiometricService {
public:
    QCoro::Task<BiometricCapability> capability(std::optional<QString> = std::nullopt) override
    {
        co_return BiometricCapability{};
    }
    QCoro::Task<bool> enable() override { co_return false; }
    QCoro::Task<void> disable() override { co_return; }
    QCoro::Task<BiometricUnlockResult> unlockDetailed() override { co_return BiometricUnlockResult::failed; }
    QCoro::Task<bool> verify(QString) override { co_return false; }
};

} // namespace pelmora
