// Shared-vault family: sharing identities, shared vaults and their members.
#pragma once

#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora::bridge {

// Called only after the user checked the fingerprint out of band, so the
// verified flag is always sent true.
QCoro::Task<wire::MemberInfo> addSharedMember(ZavixBridge& bridge, std::string ownUserId, std::string masterPassword,
                                              std::string sharedVaultId, std::string memberUserId,
                                              std::string identityKey1, std::string identityKey2, std::string role);
QCoro::Task<void> clearIdentityPin(ZavixBridge& bridge, std::string userId);
QCoro::Task<wire::SharedVaultSummary> createSharedVault(ZavixBridge& bridge, std::string ownUserId,
                                                        std::string masterPassword, std::string name);
QCoro::Task<wire::IdentityInfo> enableSharing(ZavixBridge& bridge, std::string ownUserId, std::string masterPassword,
                                              std::optional<std::string> displayName);
QCoro::Task<wire::IdentityInfo> fetchRemoteIdentity(ZavixBridge& bridge, std::string userId);
QCoro::Task<std::vector<wire::SharedVaultSummary>> listMySharedVaults(ZavixBridge& bridge);
QCoro::Task<std::vector<wire::MemberInfo>> listSharedMembers(ZavixBridge& bridge, std::string sharedVaultId);
QCoro::Task<void> publishSelfIdentity(ZavixBridge& bridge, std::string masterPassword);
// hard: revoke completely (rotate the vault key); otherwise stop sharing.
QCoro::Task<void> removeSharedMember(ZavixBridge& bridge, std::string ownUserId, std::string masterPassword,
                                     std::string sharedVaultId, std::string memberUserId, bool hard);
QCoro::Task<wire::IdentityInfo> rotateSelfIdentity(ZavixBridge& bridge, std::string masterPassword);

} // namespace pelmora::bridge
