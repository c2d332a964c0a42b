#pragma once

// Scriptable stand-ins for services (authentication, biometrics, one-time
// codes, password health, sync), shared by the tests of every module above
// app_core. Each option is off unless a
// test turns it on, so a fake answers only what its test looks at.

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/auth/biometric_service.h"
#include "app_core/services/sync/auto_sync.h"
#include "app_core/services/sync/sync_service.h"
#include "app_core/services/totp/totp_service.h"
#include "app_core/services/watchtower/watchtower_service.h"
#include "app_core/services/common/core_failure.h"
#include "platform/async/completer.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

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
            throw AuthException(AuthError{u"FfiError.io(field0: no space)"_s, AuthErrorKind::internal,
                                          coreFailureFromWords(CoreErrorKind::io, "no space")});
        options_.passwordChanges->append(current + u"->"_s + next);
    }
    QCoro::Task<void> lock() override
    {
        if (options_.locks)
            ++*options_.locks;
        if (options_.lockLocks)
            setState(AuthLocked{true});
        if (options_.lockFails && *options_.lockFails)
            throw CoreFailureError(CoreErrorKind::io, "lock file busy");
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
            throw CoreFailureError(CoreErrorKind::io, "disk");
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
            throw CoreFailureError(CoreErrorKind::internal, "keychain gone");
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

// Hands out one-time codes: `next` when it is set, else a run of codes
// (123456, 123457 …, numbered by `answered`) with `remaining` seconds left.
// A secret "BAD", or any while `fail` is on, is refused as the core refuses
// an invalid secret; `transientFailures` requests fail first with another
// error. Every request counts in `calls` and leaves its secret in `secrets`.
class FakeTotp final : public TotpService {
public:
    QCoro::Task<TotpResult> generate(QString secret) override
    {
        ++calls;
        secrets.append(secret);
        if (fail || secret == QLatin1String("BAD"))
            throw CoreFailureError(CoreErrorKind::invalidInput, "the one-time-password secret is not valid Base32");
        if (transientFailures > 0) {
            --transientFailures;
            throw CoreFailureError(CoreErrorKind::io, "core busy");
        }
        TotpResult r;
        if (next) {
            r = *next;
        } else {
            r.code = u"%1"_s.arg(123456 + answered, 6, 10, QLatin1Char('0'));
            r.secondsRemaining = remaining;
            r.period = 30;
        }
        ++answered;
        co_return r;
    }
    std::optional<TotpResult> next;
    int remaining = 30;
    bool fail = false;
    int transientFailures = 0;
    int calls = 0;
    int answered = 0;
    QStringList secrets;
};

// A scan that answers the report it holds, or fails; each scan counts and
// leaves the breach flag it was asked with.
class ScriptedWatchtower final : public WatchtowerService {
public:
    QCoro::Task<WatchtowerReport> scan(bool checkBreaches) override
    {
        ++scans;
        asked.push_back(checkBreaches);
        if (fail)
            throw std::runtime_error("scan failed");
        WatchtowerReport copy = report;
        co_return copy;
    }
    WatchtowerReport report = WatchtowerReport::empty();
    bool fail = false;
    int scans = 0;
    std::vector<bool> asked;
};

// A configured destination whose runs are counted.
class CountingSync final : public UnconfiguredSyncService {
public:
    QCoro::Task<SyncStatus> status() override
    {
        SyncStatus s;
        s.enabled = true;
        s.provider = u"webdav"_s;
        co_return s;
    }
    QCoro::Task<SyncRunResult> syncNow() override
    {
        ++runs;
        co_return SyncRunResult{};
    }
    int runs = 0;
};

// An automatic-sync coordinator that only counts what it is asked to schedule.
class CountingAutoSync final : public AutoSyncCoordinator {
public:
    void schedule() override { ++scheduled; }
    int scheduled = 0;
};

} // namespace pelmora::testing
