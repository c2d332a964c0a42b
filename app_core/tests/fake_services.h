#pragma once

// Scriptable stand-ins for the authentication and biometric services, shared
// by the tests of every module above app_core. Each option is off unless a
// test turns it on, so a fake answers only what its test looks at.

#include "app_core/services/contracts/auth_service.h"
#include "app_core/services/contracts/biometric_service.h"
#include "platform/async/completer.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace pelmora::testing {

using namespace Qt::StringLiterals;

// Pointers lead to the test's own state: the container builds the fake,
// and the test changes its answers afterwards.
struct FakeAuthOptions {
    // unlock() takes only the right password and reports either outcome in the state.
    bool checkUnlock = false;
    // lock() moves the state to locked (as the real service does before the core answers).
    bool lockLocks = false;
    // lock() still locks, then throws the core's error.
    const bool* lockFails = nullptr;
    // Counts lock() calls.
    int* locks = nullptr;
    // changeMasterPassword() checks the current password, fails on a full disk
    // ("disk full" as the new one) and records "current->next".
    QStringList* passwordChanges = nullptr;
    // verifyMasterPassword() records each try, waits on the gate when one is
    // set, and fails in the core for "core down".
    QStringList* verifyTries = nullptr;
    std::optional<async::Completer<void>>* verifyGate = nullptr;
};

class FakeAuth final : public AuthService {
public:
    // The one password the fake accepts wherever it checks one.
    static QString rightPassword() { return u"right horse"_s; }

    using Options = FakeAuthOptions;

    explicit FakeAuth(rx::Ref& ref, Options options = {}) : AuthService(ref), options_(options) {}

    QCoro::Task<void> unlock(QString password) override
    {
        if (!options_.checkUnlock)
            co_return;
        if (password != rightPassword()) {
            const AuthError error{u"FfiError.invalidCredentials"_s, AuthErrorKind::invalidCredentials};
            setState(error);
            throw AuthException(error);
        }
        setState(AuthUnlocked{});
    }
    QCoro::Task<void> createVault(QString) override { co_return; }
    QCoro::Task<void> bootstrapFromSync(BootstrapFromSyncArgs) override { co_return; }
    QCoro::Task<void> changeMasterPassword(QString current, QString next) override
    {
        if (!options_.passwordChanges)
            co_return;
        if (current != rightPassword())
            throw AuthException(
                AuthError{u"FfiError.invalidCredentials()"_s, AuthErrorKind::invalidCredentials});
        if (next == u"disk full"_s)
            throw AuthException(AuthError{u"FfiError.io(field0: no space)"_s, AuthErrorKind::internal});
        options_.passwordChanges->append(current + u"->"_s + next);
    }
    QCoro::Task<void> lock() override
    {
        if (options_.locks)
            ++*options_.locks;
        if (options_.lockLocks)
            setState(AuthLocked{true});
        if (options_.lockFails && *options_.lockFails)
            throw std::runtime_error("FfiError.io(field0: lock file busy)");
        co_return;
    }
    QCoro::Task<bool> verifyMasterPassword(QString password) override
    {
        if (!options_.verifyTries)
            co_return co_await AuthService::verifyMasterPassword(password);
        options_.verifyTries->append(password);
        if (options_.verifyGate && *options_.verifyGate) {
            async::Completer<void> gate = **options_.verifyGate;
            co_await gate;
        }
        if (password == u"core down"_s)
            throw std::runtime_error("FfiError.io(field0: disk)");
        co_return password == rightPassword();
    }

private:
    Options options_;
};

// Set its fields at any time; the next call reads them.
class FakeBiometrics final : public BiometricService {
public:
    QCoro::Task<BiometricCapability> capability(std::optional<QString>) override
    {
        if (capabilityFails)
            throw std::runtime_error("keychain unavailable");
        BiometricCapability copy = cap;
        co_return copy;
    }
    QCoro::Task<bool> enable() override
    {
        const bool enabled = enableAnswer;
        if (enabled)
            cap.enabled = true;
        co_return enabled;
    }
    QCoro::Task<void> disable() override
    {
        ++disables;
        cap.enabled = false;
        co_return;
    }
    QCoro::Task<BiometricUnlockResult> unlockDetailed() override
    {
        ++prompts;
        if (hold) {
            async::Completer<void> wait = gate;
            co_await wait;
        }
        if (throws)
            throw std::runtime_error("FfiError.internal(field0: keychain gone)");
        co_return answer;
    }
    QCoro::Task<bool> verify(QString reason) override
    {
        reasons.append(reason);
        if (verifyFails)
            throw std::runtime_error("prompt failed");
        const bool answer = verifyAnswer;
        co_return answer;
    }

    BiometricCapability cap;
    bool capabilityFails = false;
    bool enableAnswer = true;
    int disables = 0;
    // unlockDetailed(): counted; held on the gate while hold is set.
    BiometricUnlockResult answer = BiometricUnlockResult::canceled;
    bool throws = false;
    bool hold = false;
    async::Completer<void> gate;
    int prompts = 0;
    // verify(): each reason asked for is kept.
    bool verifyFails = false;
    bool verifyAnswer = true;
    QStringList reasons;
};

} // namespace pelmora::testing
