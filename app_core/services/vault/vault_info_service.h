#pragma once

#include "platform/clock/scheduler.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace pelmora {

// Facts about the active vault.
struct VaultInfo {
    QString vaultId;
    int formatVersion = 0;
    std::optional<QString> name; // none or blank: unnamed
    int itemCount = 0;
    int archivedCount = 0;
    int trashCount = 0;

    // The id itself below 9 characters, else its first 8 and "…".
    QString vaultIdShort() const;
    bool operator==(const VaultInfo&) const = default;
};

// One row of the vault list.
struct VaultListEntry {
    QString id;
    QString name;
    bool operator==(const VaultListEntry&) const = default;
};

// The vault registry and the account operations outside unlocking.
class VaultInfoService {
public:
    virtual ~VaultInfoService() = default;
    virtual QCoro::Task<VaultInfo> get() = 0;
    virtual QCoro::Task<QList<VaultListEntry>> listVaults() = 0;
    virtual QCoro::Task<QString> currentVaultId() = 0;
    virtual QCoro::Task<QString> newVaultId() = 0;
    // `extra` is accepted and not used.
    virtual QCoro::Task<VaultListEntry> createNamedVault(QString name, QString vaultId, QString extra) = 0;
    virtual QCoro::Task<void> renameVault(QString vaultId, QString newName) = 0;
    virtual QCoro::Task<void> deleteVault(QString vaultId) = 0;
    virtual QCoro::Task<void> setActiveVault(QString vaultId) = 0;
    virtual QCoro::Task<int> moveAllItems(QString fromVaultId, QString toVaultId) = 0;
    virtual QCoro::Task<int> vaultItemCount(QString vaultId) = 0;
    virtual QCoro::Task<std::optional<QString>> accountFingerprint() = 0;
    virtual QCoro::Task<QString> setupRecoveryKey() = 0;
    // A new Recovery Key not yet in effect: the old one works until
    // commitRecoveryKey is given this key.
    virtual QCoro::Task<QString> prepareRecoveryKey() = 0;
    // Puts the prepared key in effect, voiding the previous one.
    virtual QCoro::Task<void> commitRecoveryKey(QString key) = 0;
    virtual QCoro::Task<void> resetMasterPasswordWithRecoveryKey(QString newMasterPassword, QString recoveryKey) = 0;
    virtual QCoro::Task<std::optional<QString>> masterPasswordHint() = 0;
    virtual QCoro::Task<void> setMasterPasswordHint(std::optional<QString> hint) = 0;
    virtual QCoro::Task<void> eraseLocalData() = 0;
};

// The operation needs the vault core, which is not installed.
class UnsupportedOperation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Placeholder used when nothing is installed: neutral answers, nothing stored.
class StubVaultInfoService final : public VaultInfoService {
public:
    // The scheduler must outlive the service.
    explicit StubVaultInfoService(platform::Scheduler& scheduler);

    QCoro::Task<VaultInfo> get() override;
    QCoro::Task<QList<VaultListEntry>> listVaults() override;
    QCoro::Task<QString> currentVaultId() override;
    QCoro::Task<QString> newVaultId() override;
    QCoro::Task<VaultListEntry> createNamedVault(QString name, QString vaultId, QString extra) override;
    QCoro::Task<void> renameVault(QString vaultId, QString newName) override;
    QCoro::Task<void> deleteVault(QString vaultId) override;
    QCoro::Task<void> setActiveVault(QString vaultId) override;
    QCoro::Task<int> moveAllItems(QString fromVaultId, QString toVaultId) override;
    QCoro::Task<int> vaultItemCount(QString vaultId) override;
    QCoro::Task<std::optional<QString>> accountFingerprint() override;
    QCoro::Task<QString> setupRecoveryKey() override;
    QCoro::Task<QString> prepareRecoveryKey() override;
    QCoro::Task<void> commitRecoveryKey(QString key) override;
    QCoro::Task<void> resetMasterPasswordWithRecoveryKey(QString newMasterPassword, QString recoveryKey) override;
    QCoro::Task<std::optional<QString>> masterPasswordHint() override;
    QCoro::Task<void> setMasterPasswordHint(std::optional<QString> hint) override;
    QCoro::Task<void> eraseLocalData() override;

private:
    platform::Scheduler* scheduler_;
};

} // namespace pelmora
