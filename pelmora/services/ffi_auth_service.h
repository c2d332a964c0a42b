#pragma once

#include "app_core/services/auth/auth_service.h"
#include "bridge_wire/ffi_error.h"

#include <functional>
#include <memory>

namespace pelmora {

// The vault-core operations behind the authentication service.
class AuthCore {
public:
    virtual ~AuthCore() = default;
    virtual QCoro::Task<void> unlock(QString masterPassword) = 0;
    virtual QCoro::Task<void> createVault(QString masterPassword) = 0;
    virtual QCoro::Task<void> bootstrapVaultFromSync(BootstrapFromSyncArgs args) = 0;
    virtual QCoro::Task<void> changeMasterPassword(QString current, QString next) = 0;
    virtual QCoro::Task<void> lockVault() = 0;
    virtual QCoro::Task<bool> verifyMasterPassword(QString masterPassword) = 0;
};

AuthErrorKind authErrorKindOf(const wire::FfiError& error);

// The authentication service over the vault core. A core error is published
// as AuthError (its text form and mapped kind) and raised as AuthException;
// any other failure passes through and leaves the state alone.
//
// A lock always wins: an unlock, creation or join that finishes after a lock
// (or a master-password change) began publishes nothing and fails with
// FfiError::notUnlocked, whatever the core answered.
class FfiAuthService final : public AuthService {
public:
    // beforeLock: app-side effects that must happen even when the core's lock
    // fails (emptying the item cache); run before the core is asked.
    FfiAuthService(rx::Ref& ref, std::shared_ptr<AuthCore> core, std::function<void()> beforeLock = {});

    QCoro::Task<void> unlock(QString masterPassword) override;
    QCoro::Task<void> createVault(QString masterPassword) override;
    QCoro::Task<void> bootstrapFromSync(BootstrapFromSyncArgs args) override;
    QCoro::Task<void> changeMasterPassword(QString current, QString next) override;
    QCoro::Task<void> lock() override;
    // The core's answer, passed on as it is; a core error is raised and
    // leaves the authentication state alone.
    QCoro::Task<bool> verifyMasterPassword(QString masterPassword) override;

private:
    // Runs one core call and publishes its outcome. An opening call (one
    // that publishes AuthUnlocked) gives way to a lock begun meanwhile.
    QCoro::Task<void> run(QCoro::Task<void> call, AuthState onSuccess);

    std::shared_ptr<AuthCore> core_;
    std::function<void()> beforeLock_;
    // Locks begun so far, shared with the calls in flight.
    std::shared_ptr<std::uint64_t> locks_ = std::make_shared<std::uint64_t>(0);
};

} // namespace pelmora
