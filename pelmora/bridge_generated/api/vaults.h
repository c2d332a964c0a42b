// Vaults family: the vault registry of this device and the account fingerprint.
#pragma once

#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora::bridge {

QCoro::Task<std::optional<std::string>> accountFingerprint(ZavixBridge& bridge);
// The core's third text is always sent empty.
QCoro::Task<wire::VaultRef> createNamedVault(ZavixBridge& bridge, std::string vaultId, std::string name);
QCoro::Task<std::string> currentVaultId(ZavixBridge& bridge);
QCoro::Task<void> deleteVault(ZavixBridge& bridge, std::string vaultId);
QCoro::Task<std::vector<wire::VaultRef>> listVaults(ZavixBridge& bridge);
QCoro::Task<std::string> newVaultId(ZavixBridge& bridge);
QCoro::Task<void> renameVault(ZavixBridge& bridge, std::string vaultId, std::string newName);
QCoro::Task<void> setActiveVault(ZavixBridge& bridge, std::string vaultId);

} // namespace pelmora::bridge
