#pragma once

// Scripted account services for the onboarding screens' pictures and widget
// tests: answers are fields, every call is counted, and a gate can hold a
// call open to show or test the in-flight state.

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/auth/biometric_service.h"
#include "app_core/services/generator/password_generator_service.h"
#include "app_core/services/vault/vault_info_service.h"
#include "platform/async/completer.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora::ui {

// While closed, every call that passes it waits until released.
struct CallGate {
    bool closed = false;
    std::vector<async::Completer<void>> waiting;
    void close() { closed = true; }
    // Opens the gate and lets every waiting call on, oldest first.
    void open()
    {
        closed = false;
        std::vector<async::Completer<void>> all = std::move(waiting);
        waiting.clear();
        for (const async::Completer<void>& c : all)
            c.complete();
    }
    // Lets one waiting call on (by arrival order), the gate staying closed.
    void release(std::size_t index)
    {
        if (index >= waiting.size())
            return;
        async::Completer<void> c = waiting[index];
        waiting.erase(waiting.begin() + std::ptrdiff_t(index));
        c.complete();
    }
};

struct SampleAccount {
    QString password = QStringLiteral("correct horse battery staple");
    std::optional<QString> fingerprint = QStringLiteral("7F3A-91C2-4E8B-D056");
    std::optional<QString> hint = QStringLiteral("the usual, plus the year");
    QString recoveryKey = QStringLiteral("QZ-7K2MD-9XW4P-3HN8R-TB6QF-2VJ5L");
    bool keyFails = false;
    bool eraseFails = false;
    int keysMade = 0;
    int unlockCalls = 0;
    int createCalls = 0;
    int resetCalls = 0;
    int eraseCalls = 0;
    QStringList ratedTexts;
    std::optional<QString> storedHint;
    std::function<int(const QString&)> rate; // none: by length
    BiometricCapability biometric;          // none of it: a host without biometrics
    QList<BootstrapFromSyncArgs> bootstrapCalls;
    // The core's error for a set-up from sync; none: it succeeds.
    std::function<std::optional<AuthError>(const BootstrapFromSyncArgs&)> bootstrapAnswer;
    CallGate unlockGate, resetGate, eraseGate, rateGate, createGate, keyGate, enableGate;
};

class SampleVaultInfoService final : public VaultInfoService {
public:
    explicit SampleVaultInfoService(std::shared_ptr<SampleAccount> account) : a_(std::move(account)) {}

    QCoro::Task<VaultInfo> get() override { co_return VaultInfo{}; }
    QCoro::Task<QList<VaultListEntry>> listVaults() override { co_return {}; }
    QCoro::Task<QString> currentVaultId() override { co_return QStringLiteral("default"); }
    QCoro::Task<QString> newVaultId() override { co_return QStringLiteral("v1"); }
    QCoro::Task<VaultListEntry> createNamedVault(QString name, QString id, QString) override
    {
        co_return VaultListEntry{id, name};
    }
    QCoro::Task<void> renameVault(QString, QString) override { co_return; }
    QCoro::Task<void> deleteVault(QString) override { co_return; }
    QCoro::Task<void> setActiveVault(QString) override { co_return; }
    QCoro::Task<int> moveAllItems(QString, QString) override { co_return 0; }
    QCoro::Task<int> vaultItemCount(QString) override { co_return 0; }
    QCoro::Task<std::optional<QString>> accountFingerprint() override;
    QCoro::Task<QString> setupRecoveryKey() override;
    QCoro::Task<QString> prepareRecoveryKey() override;
    QCoro::Task<void> commitRecoveryKey(QString key) override;
    QCoro::Task<void> resetMasterPasswordWithRecoveryKey(QString newMasterPassword, QString recoveryKey) override;
    QCoro::Task<std::optional<QString>> masterPasswordHint() override;
    QCoro::Task<void> setMasterPasswordHint(std::optional<QString> hint) override;
    QCoro::Task<void> eraseLocalData() override;

private:
    std::shared_ptr<SampleAccount> a_;
};

// Unlocks with the account's password; a wrong one publishes and throws the
// core's invalid-credentials error.
class SampleAuthService final : public AuthService {
public:
    SampleAuthService(rx::Ref& ref, std::shared_ptr<SampleAccount> account) : AuthService(ref), a_(std::move(account))
    {
    }
    QCoro::Task<void> unlock(QString masterPassword) override;
    QCoro::Task<void> createVault(QString masterPassword) override;
    QCoro::Task<void> bootstrapFromSync(BootstrapFromSyncArgs args) override;
    QCoro::Task<void> changeMasterPassword(QString, QString) override { co_return; }
    QCoro::Task<void> lock() override
    {
        setState(AuthLocked{true});
        co_return;
    }

private:
    std::shared_ptr<SampleAccount> a_;
};

// Biometrics with the account's capability; enabling succeeds once let through.
class SampleBiometricService final : public BiometricService {
public:
    explicit SampleBiometricService(std::shared_ptr<SampleAccount> account) : a_(std::move(account)) {}
    QCoro::Task<BiometricCapability> capability(std::optional<QString> = std::nullopt) override
    {
        co_return a_->biometric;
    }
    QCoro::Task<bool> enable() override;
    QCoro::Task<void> disable() override { co_return; }
    QCoro::Task<BiometricUnlockResult> unlockDetailed() override { co_return BiometricUnlockResult::canceled; }
    QCoro::Task<bool> verify(QString) override { co_return false; }

private:
    std::shared_ptr<SampleAccount> a_;
};

class SamplePasswordGenerator final : public PasswordGeneratorService {
public:
    explicit SamplePasswordGenerator(std::shared_ptr<SampleAccount> account) : a_(std::move(account)) {}
    QCoro::Task<GeneratedPassword> generate(PasswordGenOptions) override { co_return GeneratedPassword{}; }
    QCoro::Task<GeneratedPassword> generatePassphrase(PassphraseGenOptions) override { co_return GeneratedPassword{}; }
    QCoro::Task<int> evaluateScore(QString password) override;

private:
    std::shared_ptr<SampleAccount> a_;
};

} // namespace pelmora::ui
