/*
 * Pairs two halves that have to agree: the vault core's biometric switch and the secret kept in
 * storage. Enabling takes the secret from the core and writes it to storage; unlocking reads it
 * back and hands it to the core. When the write fails, or the read shows the secret missing or
 * unusable, both paths run the same disabling helper, which switches the core off and removes the
 * item. Prompt wording is looked up anew for each operation that needs it.
 */
#include "app_core/services/auth/impl/ffi_biometric_service.h"

namespace pelmora {

namespace {

QString describe(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Both halves of switching biometric unlock off. Takes copies of all it needs,
// so it finishes even if the service is gone when a call returns.
QCoro::Task<void> disableWith(std::shared_ptr<BiometricUnlockCore> core, std::shared_ptr<BiometricStorage> storage,
                              BiometricItemOptions options, log::Logger logger)
{
    // The two halves have separate try blocks, so a core that throws does not keep the stored item
    // from being removed.
    try {
        QCoro::Task<void> call = core->disableBiometricUnlock();
        co_await call;
    } catch (const std::exception& e) {
        logger(QStringLiteral("biometric disable (FFI) failed: ") + describe(e));
    }
    try {
        QCoro::Task<void> call = storage->remove(QString::fromLatin1(FfiBiometricService::kItemName), options);
        co_await call;
    } catch (const std::exception& e) {
        logger(QStringLiteral("biometric disable (keychain) failed: ") + describe(e));
    }
}

} // namespace

// Gives the codes stable names for log lines. The switch has no default, so a compiler can warn
// about a new enumerator; failed shares the final return with values outside the enum.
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
    // Two cases lead to the default: no hook installed, and a hook that answers nullopt.
    if (promptTextsHook_) {
        if (std::optional<BiometricPromptTexts> texts = promptTextsHook_())
            return *texts;
    }
    return BiometricPromptTexts::chineseDefault();
}

BiometricItemOptions FfiBiometricService::itemOptions() const
{
    // Apart from the texts, the options keep the defaults of BiometricItemOptions.
    BiometricItemOptions options;
    options.texts = promptTexts();
    return options;
}

QCoro::Task<BiometricCapability> FfiBiometricService::capability(std::optional<QString>)
{
    // All three flags start false and the two checks are independent, so an exception in one
    // leaves the other's answer intact. Example: noneEnrolled from the device and true from the
    // core give available=true, enrolled=false, enabled=true.
    BiometricCapability result;
    auto storage = storage_;
    auto core = core_;
    const log::Logger logger = logger_;
    try {
        QCoro::Task<BiometricDeviceStatus> check = storage->canAuthenticate();
        switch (co_await check) {
        case BiometricDeviceStatus::canAuthenticate:
            result.available = true;
            result.enrolled = true;
            break;
        case BiometricDeviceStatus::noneEnrolled:
            result.available = true;
            break;
        // Any other device status counts as no biometrics: available and enrolled both stay false.
        default:
            break;
        }
    } catch (const std::exception& e) {
        logger(QStringLiteral("biometric capability check failed: ") + describe(e));
    }
    try {
        QCoro::Task<bool> enabled = core->isBiometricEnabled();
        result.enabled = co_await enabled;
    } catch (const std::exception& e) {
        logger(QStringLiteral("biometric isEnabled failed: ") + describe(e));
        result.enabled = false;
    }
    co_return result;
}

// The coroutines below copy what they need from the service before their first
// suspension: the service may be gone when a call returns.
QCoro::Task<bool> FfiBiometricService::enable()
{
    auto storage = storage_;
    auto core = core_;
    const log::Logger logger = logger_;
    const BiometricItemOptions options = itemOptions();
    QString secret;
    // The core goes first because it produces the secret. If it throws, nothing has been written
    // yet, so this path returns without an undo.
    try {
        QCoro::Task<QString> call = core->enableBiometricUnlock();
        secret = co_await call;
    } catch (const std::exception& e) {
        logger(QStringLiteral("biometric enable (FFI) failed: ") + describe(e));
        co_return false;
    }
    // C++ does not allow co_await inside a catch handler, so the handlers leave this flag false
    // and the undo runs after the try block.
    bool written = false;
    try {
        QCoro::Task<void> write = storage->write(QString::fromLatin1(kItemName), secret, options);
        co_await write;
        written = true;
    } catch (const BiometricAuthError& e) {
        logger(QStringLiteral("biometric enable: write failed (") + biometricAuthCodeName(e.code()) +
               QStringLiteral("): ") + e.message());
    } catch (const std::exception& e) {
        logger(QStringLiteral("biometric enable keychain write failed: ") + describe(e));
    }
    secret.fill(QChar(u'\0'));
    if (written)
        co_return true;
    // Undo the core's half so the two halves never disagree.
    QCoro::Task<void> undo = disableWith(core, storage, options, logger);
    co_await undo;
    co_return false;
}

QCoro::Task<void> FfiBiometricService::disable()
{
    // The helper takes its arguments by value, so the members are copied into its coroutine frame
    // and are not read again after this call.
    QCoro::Task<void> done = disableWith(core_, storage_, itemOptions(), logger_);
    co_await done;
}

QCoro::Task<BiometricUnlockResult> FfiBiometricService::unlockDetailed()
{
    auto storage = storage_;
    auto core = core_;
    const log::Logger logger = logger_;
    const BiometricItemOptions options = itemOptions();
    std::optional<QString> secret;
    // Carries the outcome out of the handler, since the disabling below has to be awaited and a
    // catch block cannot do that.
    bool invalidated = false;
    try {
        QCoro::Task<std::optional<QString>> read = storage->read(QString::fromLatin1(kItemName), options);
        secret = co_await read;
    } catch (const BiometricAuthError& e) {
        // A dismissed prompt says nothing about the secret, so both halves stay enabled and the
        // next unlock can ask again.
        if (e.isCancel())
            co_return BiometricUnlockResult::canceled;
        logger(QStringLiteral("biometric unlock: auth failed (") + biometricAuthCodeName(e.code()) +
               QStringLiteral("): ") + e.message() +
               QStringLiteral(" — keychain item invalidated, disabling for re-enrollment"));
        invalidated = true;
    } catch (const std::exception& e) {
        // Errors other than BiometricAuthError leave the enrollment alone and report failed, so a
        // later attempt can still use the stored item.
        logger(QStringLiteral("biometric unlock failed: ") + describe(e));
        co_return BiometricUnlockResult::failed;
    }
    if (invalidated) {
        QCoro::Task<void> heal = disableWith(core, storage, options, logger);
        co_await heal;
        co_return BiometricUnlockResult::invalidated;
    }

    // A read can succeed without yielding a usable secret. Absent and empty are treated alike: the
    // core's half is switched off too, and the user has to enable biometric unlock again.
    if (!secret || secret->isEmpty()) {
        logger(QStringLiteral("biometric unlock: no wrapper key in keychain, self-healing"));
        QCoro::Task<void> heal = disableWith(core, storage, options, logger);
        co_await heal;
        co_return BiometricUnlockResult::invalidated;
    }

    BiometricUnlockResult result = BiometricUnlockResult::success;
    try {
        QCoro::Task<void> call = core->unlockWithBiometric(*secret);
        co_await call;
    } catch (const std::exception& e) {
        // A refusal by the core gives failed, not invalidated: the stored item and the core's
        // switch remain as they were.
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
        // promptTexts() reads the hook through this, so it is evaluated here, before the co_await.
        // Neither the core nor the storage is involved: the answer tells whether the user was
        // confirmed and unlocks nothing.
        QCoro::Task<bool> asked = prompt->authenticate(reason, promptTexts());
        const bool confirmed = co_await asked;
        co_return confirmed;
    } catch (const std::exception& e) {
        logger(QStringLiteral("biometric verify failed: ") + describe(e));
        co_return false;
    }
}

} // namespace pelmora
