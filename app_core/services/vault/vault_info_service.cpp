/*
 * Answers vault registry and account calls with fixed values, so callers can run without a vault
 * core. Each call finishes without suspending, and none changes what a later call returns. The
 * recovery key calls throw instead, since an invented key would restore nothing.
 */
#include "app_core/services/vault/vault_info_service.h"

namespace pelmora {

QString VaultInfo::vaultIdShort() const
{
    // Sizes are UTF-16 units: 9 is the first length cut, so "abcdefghi" becomes "abcdefgh…".
    if (vaultId.size() < 9)
        return vaultId;
    return vaultId.left(8) + QStringLiteral("…");
}

StubVaultInfoService::StubVaultInfoService(platform::Scheduler& scheduler) : scheduler_(&scheduler) {}

QCoro::Task<VaultInfo> StubVaultInfoService::get()
{
    co_return VaultInfo{QStringLiteral("00000000-0000-0000-0000-000000000000"), 1, std::nullopt, 0, 0, 0};
}

QCoro::Task<QList<VaultListEntry>> StubVaultInfoService::listVaults() { co_return QList<VaultListEntry>{}; }

QCoro::Task<QString> StubVaultInfoService::currentVaultId() { co_return QStringLiteral("default"); }

// The only use of the scheduler: at 1500 ms the id is "v_1500".
QCoro::Task<QString> StubVaultInfoService::newVaultId() { co_return QStringLiteral("v_") + QString::number(scheduler_->nowMs()); }

QCoro::Task<VaultListEntry> StubVaultInfoService::createNamedVault(QString name, QString vaultId, QString)
{
    // Filled by position, id before name, the reverse of the parameters; both are QString, so a
    // swap would still compile.
    co_return VaultListEntry{vaultId, name};
}

QCoro::Task<void> StubVaultInfoService::renameVault(QString, QString) { co_return; }

QCoro::Task<void> StubVaultInfoService::deleteVault(QString) { co_return; }

QCoro::Task<void> StubVaultInfoService::setActiveVault(QString) { co_return; }

QCoro::Task<int> StubVaultInfoService::moveAllItems(QString, QString) { co_return 0; }

QCoro::Task<int> StubVaultInfoService::vaultItemCount(QString) { co_return 0; }

QCoro::Task<std::optional<QString>> StubVaultInfoService::accountFingerprint() { co_return std::nullopt; }

QCoro::Task<QString> StubVaultInfoService::setupRecoveryKey()
{
    throw UnsupportedOperation("StubVaultInfoService cannot make a recovery key: the app must install the core-backed service");
    // Never reached, but it makes this function a coroutine: the exception is kept in the task and
    // rethrown to whoever awaits it, not thrown from the call itself.
    co_return QString();
}

QCoro::Task<QString> StubVaultInfoService::prepareRecoveryKey()
{
    throw UnsupportedOperation("StubVaultInfoService cannot make a recovery key");
    co_return QString();
}

QCoro::Task<void> StubVaultInfoService::commitRecoveryKey(QString)
{
    throw UnsupportedOperation("StubVaultInfoService cannot make a recovery key");
    co_return;
}

QCoro::Task<void> StubVaultInfoService::resetMasterPasswordWithRecoveryKey(QString, QString) { co_return; }

QCoro::Task<std::optional<QString>> StubVaultInfoService::masterPasswordHint() { co_return std::nullopt; }

// The hint is dropped, so masterPasswordHint() still answers none afterwards.
QCoro::Task<void> StubVaultInfoService::setMasterPasswordHint(std::optional<QString>) { co_return; }

QCoro::Task<void> StubVaultInfoService::eraseLocalData() { co_return; }

} // namespace pelmora
