#include "pelmora/services/ffi_auth_service.h"

#include "pelmora/bridge_generated/core_call_error.h"
#include "platform/async/failure_of.h"
#include "platform/memory/drop_aside.h"
#include "platform/memory/freed_memory.h"

#include <QTimer>

#include <chrono>

namespace pelmora {

AuthErrorKind authErrorKindOf(const wire::FfiError& error)
{
    switch (error.kind()) {
    case wire::FfiError::Kind::invalidCredentials:
        return AuthErrorKind::invalidCredentials;
    case wire::FfiError::Kind::notFound:
        return AuthErrorKind::notFound;
    case wire::FfiError::Kind::alreadyExists:
        return AuthErrorKind::alreadyExists;
    case wire::FfiError::Kind::corrupted:
        return AuthErrorKind::corrupted;
    case wire::FfiError::Kind::unsupportedSchema:
        return AuthErrorKind::unsupportedSchema;
    case wire::FfiError::Kind::notUnlocked:
    case wire::FfiError::Kind::versionConflict:
    case wire::FfiError::Kind::syncConflict:
    case wire::FfiError::Kind::invalidInput:
    case wire::FfiError::Kind::io:
    case wire::FfiError::Kind::internal:
        break;
    }
    return AuthErrorKind::internal;
}

FfiAuthService::FfiAuthService(rx::Ref& ref, std::shared_ptr<AuthCore> core, std::function<void()> beforeLock)
    : AuthService(ref), core_(std::move(core)), beforeLock_(std::move(beforeLock))
{
}

QCoro::Task<void> FfiAuthService::run(QCoro::Task<void> call, AuthState onSuccess)
{
    const std::weak_ptr<const void> alive = lifetime();
    const std::shared_ptr<const std::uint64_t> locks = locks_;
    const std::uint64_t locksBefore = *locks;
    const bool opening = std::holds_alternative<AuthUnlocked>(onSuccess);
    std::optional<AuthError> failure;
    try {
        co_await call;
    } catch (const wire::FfiError& e) {
        failure = AuthError{QString::fromStdString(e.toString()), authErrorKindOf(e), bridge::coreFailureOf(e)};
    }
    // A service replaced while the call was out publishes nothing.
    if (alive.expired())
        co_return;
    // The lock published its state after this call began: it stands, and the
    // caller must not open the vault screen behind it.
    if (opening && *locks != locksBefore)
        throw bridge::CoreCallError(wire::FfiError::notUnlocked());
    if (failure) {
        setState(*failure);
        throw AuthException(*failure);
    }
    setState(std::move(onSuccess));
}

QCoro::Task<void> FfiAuthService::unlock(QString masterPassword)
{
    auto core = core_;
    // Kept out of one larger expression: g++ 12 mishandles temporaries
    // that live across a suspension.
    QCoro::Task<void> call = core->unlock(std::move(masterPassword));
    QCoro::Task<void> outcome = run(std::move(call), AuthUnlocked{});
    co_await outcome;
}

QCoro::Task<void> FfiAuthService::createVault(QString masterPassword)
{
    auto core = core_;
    QCoro::Task<void> call = core->createVault(std::move(masterPassword));
    QCoro::Task<void> outcome = run(std::move(call), AuthUnlocked{});
    co_await outcome;
}

QCoro::Task<void> FfiAuthService::bootstrapFromSync(BootstrapFromSyncArgs args)
{
    auto core = core_;
    QCoro::Task<void> call = core->bootstrapVaultFromSync(std::move(args));
    QCoro::Task<void> outcome = run(std::move(call), AuthUnlocked{});
    co_await outcome;
}

QCoro::Task<void> FfiAuthService::changeMasterPassword(QString current, QString next)
{
    auto core = core_;
    const std::shared_ptr<std::uint64_t> locks = locks_;
    QCoro::Task<void> call = core->changeMasterPassword(std::move(current), std::move(next));
    QCoro::Task<void> outcome = run(std::move(call), AuthLocked{true});
    co_await outcome;
    // A successful change locked the core: unlocks still out give way.
    ++*locks;
}

QCoro::Task<bool> FfiAuthService::verifyMasterPassword(QString masterPassword)
{
    auto core = core_;
    QCoro::Task<bool> call = core->verifyMasterPassword(std::move(masterPassword));
    const bool verified = co_await call;
    co_return verified;
}

QCoro::Task<void> FfiAuthService::lock()
{
    auto core = core_;
    const std::weak_ptr<const void> alive = lifetime();
    // Counted before anything else: an unlock answering from here on loses.
    ++*locks_;
    if (beforeLock_)
        beforeLock_();
    const std::exception_ptr failure = co_await async::failureOf([&] { return core->lockVault(); });
    if (!alive.expired())
        setState(AuthLocked{true});
    // The item list, its search texts and the core's rows went with the lock:
    // give their pages back rather than keep the unlocked size while locked.
    // Once more after the screens have rebuilt: until then they still hold
    // their copies of the list, so most of its pages could not go yet. On
    // the thread that frees large lists, after them: walking a large heap
    // held the GUI thread for up to a third of a second.
    platform::runAside(platform::releaseFreedMemory);
    QTimer::singleShot(std::chrono::milliseconds(200), [] { platform::runAside(platform::releaseFreedMemory); });
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace pelmora
