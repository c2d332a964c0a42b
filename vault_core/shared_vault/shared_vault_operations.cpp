/*
 * Connects the sharing operations of the wire interface to one SharedVaults object.
 * registerSharedVaultOperations creates the object, and each handler is a thin lambda that
 * forwards its arguments to it and hands back any result, so rules and state belong in
 * SharedVaults and not here. Locking the core reaches the same instance through a callback.
 */
#include "vault_core/shared_vault/shared_vault_operations.h"

#include "vault_core/ops/wire_glue.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/shared_vault/shared_vaults.h"

#include "bridge_wire/operations.h"

#include <memory>

namespace pelmora::core {

void registerSharedVaultOperations(OperationRegistry& r, CoreRuntime& core)
{
    namespace ops = wire::ops;
    using wire::OptString;
    auto shared = std::make_shared<shared::SharedVaults>(core);
    core.keepAlive(shared);
    // The handlers and the lock callback hold only this raw pointer, so the object has to outlive
    // them; they rely on the shared_ptr given to core.keepAlive, since the local one ends with
    // this function.
    shared::SharedVaults* s = shared.get();
    // A lock ends shared-vault transfers under way, as it does a sync run's.
    core.onLocked([s] { s->stopTransfers(); });

    addOperation<ops::EnableSharing>(
        r, [s](const std::string& userId, const std::string& password, const OptString& displayName, wire::Reserved) {
            return s->enableSharing(userId, password, displayName);
        });
    addOperation<ops::PublishSelfIdentity>(r, [s](const std::string& password) { s->publishSelfIdentity(password); });
    addOperation<ops::RotateSelfIdentity>(r,
                                          [s](const std::string& password) { return s->rotateSelfIdentity(password); });
    addOperation<ops::FetchRemoteIdentity>(r,
                                           [s](const std::string& userId) { return s->fetchRemoteIdentity(userId); });
    addOperation<ops::ClearIdentityPin>(r, [s](const std::string& userId) { s->clearIdentityPin(userId); });
    addOperation<ops::CreateSharedVault>(
        r, [s](const std::string& userId, const std::string& password, const std::string& name) {
            return s->createSharedVault(userId, password, name);
        });
    addOperation<ops::ListMySharedVaults>(r, [s] { return s->listMySharedVaults(); });
    addOperation<ops::ListSharedMembers>(r, [s](const std::string& id) { return s->listSharedMembers(id); });
    // Seven strings in a row are passed on, so the compiler cannot catch two that are swapped;
    // keep the order in step with addSharedMember.
    addOperation<ops::AddSharedMember>(
        r, [s](const std::string& userId, const std::string& password, const std::string& vaultId,
               const std::string& memberId, const std::string& key1, const std::string& key2, const std::string& role,
               bool verified) {
            return s->addSharedMember(userId, password, vaultId, memberId, key1, key2, role, verified);
        });
    addOperation<ops::RemoveSharedMember>(r, [s](const std::string& userId, const std::string& password,
                                                 const std::string& vaultId, const std::string& memberId, bool hard) {
        s->removeSharedMember(userId, password, vaultId, memberId, hard);
    });
}

} // namespace pelmora::core
