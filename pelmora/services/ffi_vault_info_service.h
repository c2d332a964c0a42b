/*
 * Adapts the app's VaultInfoService interface to the bridge it is given, with one coroutine per
 * operation. Its only state is a borrowed bridge pointer, so vault and account data are not cached
 * here.
 */
#pragma once

#include "app_core/services/vault/vault_info_service.h"
#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora {

// The vault registry and account operations, each forwarded to one vault-core
// operation; results and errors pass through unchanged.
class FfiVaultInfoService final : public VaultInfoService {
public:
    // The bridge is borrowed, not owned: it must outlive this object, since the address taken here
    // is kept.
    explicit FfiVaultInfoService(bridge::ZavixBridge& bridge) : bridge_(&bridge) {}

    QCoro::Task<VaultInfo> get() override;
    QCoro::Task<QList<VaultListEntry>> listVaults() override;
    QCoro::Task<QString> currentVaultId() override;
    QCoro::Task<QString> newVaultId() override;
    // Text arguments are taken by value throughout, because a coroutine keeps its own copies in
    // its frame; a reference to a caller's temporary could dangle after the first suspension.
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
    bridge::ZavixBridge* bridge_;
};

} // namespace pelmora
