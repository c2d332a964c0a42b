/*
 * Wraps the vault operations of the core as free functions, one wire operation each. A function
 * moves its arguments into that operation's Args and hands back the task from ZavixBridge::call as
 * it is, so nothing is checked, cached or translated here.
 */
#include "pelmora/bridge_generated/api/vaults.h"

#include "bridge_wire/constants.h"

namespace pelmora::bridge {

using namespace wire;

QCoro::Task<std::optional<std::string>> accountFingerprint(ZavixBridge& bridge)
{
    return bridge.call<ops::AccountFingerprint>({});
}

QCoro::Task<VaultRef> createNamedVault(ZavixBridge& bridge, std::string vaultId, std::string name)
{
    return bridge.call<ops::CreateNamedVault>({std::move(vaultId), std::move(name), std::string(kNamedVaultThirdText)});
}

QCoro::Task<std::string> currentVaultId(ZavixBridge& bridge)
{
    return bridge.call<ops::CurrentVaultId>({});
}

QCoro::Task<void> deleteVault(ZavixBridge& bridge, std::string vaultId)
{
    return bridge.call<ops::DeleteVault>({std::move(vaultId)});
}

QCoro::Task<std::vector<VaultRef>> listVaults(ZavixBridge& bridge)
{
    return bridge.call<ops::ListVaults>({});
}

QCoro::Task<std::string> newVaultId(ZavixBridge& bridge)
{
    return bridge.call<ops::NewVaultId>({});
}

QCoro::Task<void> renameVault(ZavixBridge& bridge, std::string vaultId, std::string newName)
{
    // Args is filled by position and both values are strings, so swapping them would still
    // compile.
    return bridge.call<ops::RenameVault>({std::move(vaultId), std::move(newName)});
}

QCoro::Task<void> setActiveVault(ZavixBridge& bridge, std::string vaultId)
{
    return bridge.call<ops::SetActiveVault>({std::move(vaultId)});
}

} // namespace pelmora::bridge
