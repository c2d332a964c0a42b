/*
 * Sample services that answer from the fields of an account object reached through a_ and do no
 * real work. A typical call counts itself or records its arguments, waits at its gate, then
 * succeeds or throws as the fields say. Where a field is read after the wait, a change made while
 * the call is held at the gate still decides its outcome.
 */
#include "vault_ui/screens/auth_samples.h"

#include "vault_ui/auth/create_master_password_page.h"
#include "app_core/services/common/core_failure.h"

#include <stdexcept>

namespace pelmora::ui {

namespace {

// The gate is checked once, on arrival. An open one lets the caller through without suspending; a
// closed one leaves a completer in waiting, and the call goes on once that is completed.
QCoro::Task<> pass(CallGate& gate)
{
    if (gate.closed) {
        async::Completer<void> c;
        gate.waiting.push_back(c);
        co_await c;
    }
}

} // namespace

QCoro::Task<std::optional<QString>> SampleVaultInfoService::accountFingerprint()
{
    const std::optional<QString> fingerprint = a_->fingerprint;
    co_return fingerprint;
}

QCoro::Task<QString> SampleVaultInfoService::setupRecoveryKey()
{
    QCoro::Task<> wait = pass(a_->keyGate);
    co_await wait;
    if (a_->keyFails)
        throw CoreFailureError(CoreErrorKind::internal, "no key");
    // The first call gives the key as it was set; the second ends it in 2, the tenth in 0, the
    // twelfth in 2 again.
    ++a_->keysMade;
    // Each call replaces the key, so a second visit shows another one.
    if (a_->keysMade > 1)
        a_->recoveryKey = a_->recoveryKey.left(a_->recoveryKey.size() - 1) + QString::number(a_->keysMade % 10);
    const QString key = a_->recoveryKey; // a copy: g++ 12 would move from the member
    co_return key;
}

// The sample account keeps one key: a prepared key is the one shown next.
QCoro::Task<QString> SampleVaultInfoService::prepareRecoveryKey()
{
    return setupRecoveryKey();
}

QCoro::Task<void> SampleVaultInfoService::commitRecoveryKey(QString) { co_return; }

QCoro::Task<void> SampleVaultInfoService::resetMasterPasswordWithRecoveryKey(QString newMasterPassword,
                                                                             QString recoveryKey)
{
    ++a_->resetCalls;
    QCoro::Task<> wait = pass(a_->resetGate);
    co_await wait;
    // A wrong key throws before the password is touched, so the old one still unlocks.
    if (recoveryKey != a_->recoveryKey)
        throw CoreFailureError(CoreErrorKind::invalidCredentials);
    a_->password = newMasterPassword;
}

QCoro::Task<std::optional<QString>> SampleVaultInfoService::masterPasswordHint()
{
    const std::optional<QString> hint = a_->hint;
    co_return hint;
}

QCoro::Task<void> SampleVaultInfoService::setMasterPasswordHint(std::optional<QString> hint)
{
    // Kept apart from a_->hint, which masterPasswordHint reads, so storing a hint leaves that
    // answer as it was.
    a_->storedHint = hint;
    co_return;
}

QCoro::Task<void> SampleVaultInfoService::eraseLocalData()
{
    ++a_->eraseCalls;
    QCoro::Task<> wait = pass(a_->eraseGate);
    co_await wait;
    if (a_->eraseFails)
        throw CoreFailureError(CoreErrorKind::io, "disk full");
}

QCoro::Task<void> SampleAuthService::unlock(QString masterPassword)
{
    ++a_->unlockCalls;
    QCoro::Task<> wait = pass(a_->unlockGate);
    co_await wait;
    if (masterPassword != a_->password) {
        AuthError error{QStringLiteral("FfiError.InvalidCredentials"), AuthErrorKind::invalidCredentials};
        // The state is set before the throw, so it already holds the error when the caller catches
        // the exception.
        setState(error);
        throw AuthException(error);
    }
    setState(AuthUnlocked{});
}

QCoro::Task<void> SampleAuthService::createVault(QString masterPassword)
{
    ++a_->createCalls;
    QCoro::Task<> wait = pass(a_->createGate);
    co_await wait;
    a_->password = masterPassword;
    setState(AuthUnlocked{});
}

QCoro::Task<void> SampleAuthService::bootstrapFromSync(BootstrapFromSyncArgs args)
{
    a_->bootstrapCalls.append(args);
    // With no bootstrapAnswer set, or one that returns nothing, the bootstrap succeeds.
    const std::optional<AuthError> error = a_->bootstrapAnswer ? a_->bootstrapAnswer(args) : std::nullopt;
    if (error) {
        setState(*error);
        throw AuthException(*error);
    }
    setState(AuthUnlocked{});
    co_return;
}

QCoro::Task<int> SamplePasswordGenerator::evaluateScore(QString password)
{
    a_->ratedTexts.append(password);
    QCoro::Task<> wait = pass(a_->rateGate);
    co_await wait;
    // An account with no rate function of its own is scored by length alone.
    const int score = a_->rate ? a_->rate(password) : CreateMasterPasswordPage::scoreFromLength(password.size());
    co_return score;
}

QCoro::Task<bool> SampleBiometricService::enable()
{
    QCoro::Task<> wait = pass(a_->enableGate);
    co_await wait;
    co_return a_->biometric.enrolled;
}

} // namespace pelmora::ui
