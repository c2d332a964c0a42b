/*
 * Turns biometric unlock on and off and performs it, with the state split in two: the core issues
 * and accepts a secret, and the storage item holds it. enable takes the secret from the core and
 * writes it to storage; unlockDetailed reads it back and passes it to the core. A failed write, or
 * a stored secret that is gone or invalidated, leads to disable, which clears both sides. Standard
 * exceptions from the core, storage and prompt are logged and become results.
 */
#include "app_core/services/ffi_biometric_service.h"

namespace pelmora {

namespace {

QString describe(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace

QString biometricAuthCodeName(BiometricAuthCode code)
{
    switch (code) {
    case BiometricAuthCode::userCanceled:
        return QStringLiteral("userCanceled");
    case BiometricAuthCode::canceled:
        return QStringLiteral("canceled");
    case BiometricAuthCode::timeout:
        return QStringLiteral("timeout");
    case BiometricAuthCode::invalidated:
        return QStringLiteral("invalidated");
    case BiometricAuthCode::failed:
        // Shares the return below with any value outside the enumerators.
        break;
    }
    return QStringLiteral("failed");
}

FfiBiometricService::FfiBiometricService(std::shared_ptr<BiometricUnlockCore> core,
                                         std::shared_ptr<BiometricStorage> storage,
                                         std::shared_ptr<BiometricPrompt> prompt, log::Logger logger)
    : core_(std::move(core)), storage_(std::move(storage)), prompt_(std::move(prompt)), logger_(std::move(logger))
{
}

BiometricPromptTexts FfiBiometricService::promptTexts() const
{
    // Asked anew for each prompt; without a hook, or when it returns nothing, the built-in texts
    // are used.
    if (promptTextsHook_) {
        if (std::optional<BiometricPromptTexts> texts = promptTextsHook_())
            return *texts;
    }
    return BiometricPromptTexts::chineseDefault();
}

BiometricItemOptions FfiBiometricService::itemOptions() const
{
    BiometricItemOptions options;
    options.texts = promptTexts();
    return options;
}

QCoro::Task<BiometricCapability> FfiBiometricService::capability(std::optional<QString>)
{
    BiometricCapability result;
    // After the first co_await this coroutine touches only these copies, not the members, so it
    // can finish even if the service is destroyed meanwhile.
    auto storage = storage_;
    auto core = core_;
    const log::Logger logger = logger_;
    try {
        switch (co_await storage->canAuthenticate()) {
        case BiometricDeviceStatus::canAuthenticate:
            result.available = true;
            result.enrolled = true;
            break;
        // The device can do it but nobody is enrolled, so enrolled keeps its default and callers
        // can tell this from no support at all.
        case BiometricDeviceStatus::noneEnrolled:
            result.available = true;
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        logger(QStringLiteral("biometric capability check failed: ") + describe(e));
    }
    // Asked even when the device check failed, so enabled can be true while available is not.
    try {
        result.enabled = co_await core->isBiometricEnabled();
    } catch (const std::exception& e) {
        logger(QStringLiteral("biometric isEnabled failed: ") + describe(e));
        result.enabled = false;
    }
    co_return result;
}

QCoro::Task<bool> FfiBiometricService::enable()
{
    auto storage = storage_;
    auto core = core_;
    const log::Logger logger = logger_;
    QString secret;
    try {
        // The core goes first because it creates the secret. If it throws, nothing has been stored
        // and there is nothing to undo here.
        secret = co_await core->enableBiometricUnlock();
    } catch (const std::exception& e) {
        logger(QStringLiteral("biometric enable (FFI) failed: ") + describe(e));
        co_return false;
    }
    // co_await is not allowed inside a catch block, so the outcome is carried out of the try and
    // the undo runs afterwards.
    bool written = false;
    try {
        co_await storage->write(QString::fromLatin1(kItemName), secret, itemOptions());
        written = true;
    } catch (const BiometricAuthError& e) {
        logger(QStringLiteral("biometric enable: write failed (") + biometricAuthCodeName(e.code()) +
               QStringLiteral("): ") + e.message());
    } catch (const std::exception& e) {
        logger(QStringLiteral("biometric enable keychain write failed: ") + describe(e));
    }
    // Runs for both outcomes and before disable can suspend, so from here on this variable holds
    // only zeros.
    secret.fill(QChar(u'\0'));
    if (written)
        co_return true;
    // Undo the core's half so the two halves never disagree.
    co_await disable();
    co_return false;
}

QCoro::Task<void> FfiBiometricService::disable()
{
    auto storage = storage_;
    auto core = core_;
    const log::Logger logger = logger_;
    // Each half has its own try: a core that throws does not stop the stored item from being
    // removed. Callers get no result, only the log tells of a failure.
    try {
        co_await core->disableBiometricUnlock();
    } catch (const std::exception& e) {
        logger(QStringLiteral("biometric disable (FFI) failed: ") + describe(e));
    }
    try {
        co_await storage->remove(QString::fromLatin1(kItemName), itemOptions());
    } catch (const std::exception& e) {
        logger(QStringLiteral("biometric disable (keychain) failed: ") + describe(e));
    }
}

QCoro::Task<BiometricUnlockResult> FfiBiometricService::unlockDetailed()
{
    auto storage = storage_;
    auto core = core_;
    const log::Logger logger = logger_;
    std::optional<QString> secret;
    bool invalidated = false;
    try {
        secret = co_await storage->read(QString::fromLatin1(kItemName), itemOptions());
    } catch (const BiometricAuthError& e) {
        // A cancel leaves both halves in place, so the next attempt can succeed. Any other
        // BiometricAuthError ends in disable, and the user must enable the feature again.
        if (e.isCancel())
            co_return BiometricUnlockResult::canceled;
        logger(QStringLiteral("biometric unlock: auth failed (") + biometricAuthCodeName(e.code()) +
               QStringLiteral("): ") + e.message() +
               QStringLiteral(" — keychain item invalidated, disabling for re-enrollment"));
        invalidated = true;
    } catch (const std::exception& e) {
        // Other errors say nothing about the stored item, so it is kept and only this attempt
        // fails.
        logger(QStringLiteral("biometric unlock failed: ") + describe(e));
        co_return BiometricUnlockResult::failed;
    }
    if (invalidated) {
        co_await disable();
        co_return BiometricUnlockResult::invalidated;
    }

    // A missing item and an empty one are treated alike: the core is not called, and its half is
    // switched off because no secret is left to match it.
    if (!secret || secret->isEmpty()) {
        logger(QStringLiteral("biometric unlock: no wrapper key in keychain, self-healing"));
        co_await disable();
        co_return BiometricUnlockResult::invalidated;
    }

    // Kept in a variable so that the secret is overwritten on success and on failure alike. A
    // refusal by the core returns failed and, unlike the cases above, leaves biometric unlock
    // enabled.
    BiometricUnlockResult result = BiometricUnlockResult::success;
    try {
        co_await core->unlockWithBiometric(*secret);
    } catch (const std::exception& e) {
        logger(QStringLiteral("biometric unlock failed: ") + describe(e));
        result = BiometricUnlockResult::failed;
    }
    secret->fill(QChar(u'\0'));
    co_return result;
}

QCoro::Task<bool> FfiBiometricService::verify(QString reason)
{
    auto prompt = prompt_;
    const log::Logger logger = logger_;
    try {
        // Only asks the user to confirm: neither the core nor the stored secret is involved, and
        // an error counts as not confirmed.
        co_return co_await prompt->authenticate(reason, promptTexts());
    } catch (const std::exception& e) {
        logger(QStringLiteral("biometric verify failed: ") + describe(e));
        co_return false;
    }
}

} // namespace pelmora
