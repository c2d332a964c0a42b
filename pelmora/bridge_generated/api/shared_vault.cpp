/*
 * Turns calls about sharing identities, shared vaults and members into typed bridge requests. A
 * wrapper moves its arguments into a braced request, whose type is fixed by the op in the template
 * argument, and returns the task from bridge.call without awaiting it. None of the wrappers is a
 * coroutine, so their parameters may be gone before the task finishes, and the request has to own
 * its strings. No state is kept between calls.
 */
#include "pelmora/bridge_generated/api/shared_vault.h"

#include "bridge_wire/constants.h"

namespace pelmora::bridge {

using namespace wire;

QCoro::Task<MemberInfo> addSharedMember(ZavixBridge& bridge, std::string ownUserId, std::string masterPassword,
                                        std::string sharedVaultId, std::string memberUserId, std::string identityKey1,
                                        std::string identityKey2, std::string role)
{
    // The braces fill the request by position and the first seven values are strings, so swapping
    // two, such as identityKey1 and identityKey2, would still compile.
    return bridge.call<ops::AddSharedMember>({std::move(ownUserId), std::move(masterPassword),
                                              std::move(sharedVaultId), std::move(memberUserId),
                                              std::move(identityKey1), std::move(identityKey2), std::move(role),
                                              kMemberFingerprintVerified});
}

QCoro::Task<void> clearIdentityPin(ZavixBridge& bridge, std::string userId)
{
    return bridge.call<ops::ClearIdentityPin>({std::move(userId)});
}

QCoro::Task<SharedVaultSummary> createSharedVault(ZavixBridge& bridge, std::string ownUserId,
                                                  std::string masterPassword, std::string name)
{
    return bridge.call<ops::CreateSharedVault>({std::move(ownUserId), std::move(masterPassword), std::move(name)});
}

QCoro::Task<IdentityInfo> enableSharing(ZavixBridge& bridge, std::string ownUserId, std::string masterPassword,
                                        std::optional<std::string> displayName)
{
    // An absent displayName is passed on as absent, which is not the same as an empty name.
    return bridge.call<ops::EnableSharing>(
        {std::move(ownUserId), std::move(masterPassword), std::move(displayName), Reserved{}});
}

QCoro::Task<IdentityInfo> fetchRemoteIdentity(ZavixBridge& bridge, std::string userId)
{
    return bridge.call<ops::FetchRemoteIdentity>({std::move(userId)});
}

QCoro::Task<std::vector<SharedVaultSummary>> listMySharedVaults(ZavixBridge& bridge)
{
    return bridge.call<ops::ListMySharedVaults>({});
}

QCoro::Task<std::vector<MemberInfo>> listSharedMembers(ZavixBridge& bridge, std::string sharedVaultId)
{
    return bridge.call<ops::ListSharedMembers>({std::move(sharedVaultId)});
}

QCoro::Task<void> publishSelfIdentity(ZavixBridge& bridge, std::string masterPassword)
{
    return bridge.call<ops::PublishSelfIdentity>({std::move(masterPassword)});
}

QCoro::Task<void> removeSharedMember(ZavixBridge& bridge, std::string ownUserId, std::string masterPassword,
                                     std::string sharedVaultId, std::string memberUserId, bool hard)
{
    return bridge.call<ops::RemoveSharedMember>({std::move(ownUserId), std::move(masterPassword),
                                                 std::move(sharedVaultId), std::move(memberUserId), hard});
}

// Takes no user id, unlike enableSharing, so the caller cannot name whose identity is rotated.
QCoro::Task<IdentityInfo> rotateSelfIdentity(ZavixBridge& bridge, std::string masterPassword)
{
    return bridge.call<ops::RotateSelfIdentity>({std::move(masterPassword)});
}

} // namespace pelmora::bridge
