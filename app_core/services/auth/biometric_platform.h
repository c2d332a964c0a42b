#pragma once

#include "app_core/services/auth/biometric_service.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace pelmora {

// What the device says about biometric authentication.
enum class BiometricDeviceStatus {
    canAuthenticate,
    noneEnrolled, // hardware present, no finger or face enrolled
    noHardware,
    hardwareUnavailable,
    noDevicePassword,
    undetermined,
    unsupported,
};

enum class BiometricAuthCode { userCanceled, canceled, timeout, invalidated, failed };

QString biometricAuthCodeName(BiometricAuthCode code);

// The protected storage refused access: the check failed or was dismissed.
class BiometricAuthError : public std::runtime_error {
public:
    BiometricAuthError(BiometricAuthCode code, QString message)
        : std::runtime_error(message.toStdString()), code_(code), message_(std::move(message))
    {
    }
    BiometricAuthCode code() const { return code_; }
    const QString& message() const { return message_; }
    bool isCancel() const { return code_ == BiometricAuthCode::userCanceled || code_ == BiometricAuthCode::canceled; }

private:
    BiometricAuthCode code_;
    QString message_;
};

// How a protected item is opened: every access asks, biometrics only.
struct BiometricItemOptions {
    bool authenticationRequired = true;
    int validitySeconds = -1; // no window: every read asks
    bool biometricOnly = true;
    BiometricPromptTexts texts;
};

// Storage that releases an item only after a biometric check.
class BiometricStorage {
public:
    virtual ~BiometricStorage() = default;
    virtual QCoro::Task<BiometricDeviceStatus> canAuthenticate() = 0;
    // Each may fail with BiometricAuthError or any other error.
    virtual QCoro::Task<void> write(QString name, QString value, BiometricItemOptions options) = 0;
    virtual QCoro::Task<std::optional<QString>> read(QString name, BiometricItemOptions options) = 0;
    virtual QCoro::Task<void> remove(QString name, BiometricItemOptions options) = 0;
};

// The system's biometric prompt.
class BiometricPrompt {
public:
    virtual ~BiometricPrompt() = default;
    // Biometrics only, no device-password fallback; survives the application
    // moving to the background.
    virtual QCoro::Task<bool> authenticate(QString reason, BiometricPromptTexts texts) = 0;
};

// A host without biometrics (Linux): nothing can authenticate and nothing is
// stored, so no unlock secret ever rests where another process could read it.
class UnavailableBiometricStorage final : public BiometricStorage {
public:
    QCoro::Task<BiometricDeviceStatus> canAuthenticate() override { co_return BiometricDeviceStatus::unsupported; }
    QCoro::Task<void> write(QString, QString, BiometricItemOptions) override
    {
        throw BiometricAuthError(BiometricAuthCode::failed, QStringLiteral("biometrics are not available"));
        co_return;
    }
    QCoro::Task<std::optional<QString>> read(QString, BiometricItemOptions) override
    {
        throw BiometricAuthError(BiometricAuthCode::failed, QStringLiteral("biometrics are not available"));
        co_return std::nullopt;
    }
    QCoro::Task<void> remove(QString, BiometricItemOptions) override { co_return; }
};

class UnavailableBiometricPrompt final : public BiometricPrompt {
public:
    QCoro::Task<bool> authenticate(QString, BiometricPromptTexts) override { co_return false; }
};

// The four biometric operations of the vault core.
class BiometricUnlockCore {
public:
    virtual ~BiometricUnlockCore() = default;
    // The unlock secret to keep behind the biometric check.
    virtual QCoro::Task<QString> enableBiometricUnlock() = 0;
    virtual QCoro::Task<void> disableBiometricUnlock() = 0;
    virtual QCoro::Task<bool> isBiometricEnabled() = 0;
    virtual QCoro::Task<void> unlockWithBiometric(QString secret) = 0;
};

} // namespace pelmora
