/*
 * Puts two of the application's sharing interfaces on top of the vault core's bridge and declares
 * the conversions from the bridge's sharing records to the application's models. Both classes keep
 * just a pointer to a bridge supplied by the caller, so neither caches vaults, members or
 * identities between calls. The operations are coroutines whose results arrive on co_await, while
 * the conversions are free functions that need neither a service nor a bridge.
 */
#pragma once

#include "app_core/services/sharing/shared_vault_service.h"
#include "pelmora/bridge_generated/zavix_bridge.h"

#include "bridge_wire/shared_vault_records.h"

namespace pelmora {

// Each operation one vault-core call and a conversion; every failure passes
// through unchanged.
class FfiSharedVaultService final : public SharedVaultService {
public:
    // The bridge is borrowed, not owned: it must outlive the service and the calls still running
    // on it.
    explicit FfiSharedVaultService(bridge::ZavixBridge& bridge) : bridge_(&bridge) {}

    QCoro::Task<QList<SharedVaultSummary>> listMySharedVaults() override;
    QCoro::Task<QList<SharedMember>> listSharedMembers(QString sharedVaultId) override;
    QCoro::Task<SharedVaultSummary> createSharedVault(QString name, QString ownUserId,
                                                      QString masterPassword) override;
    // Strings come by value because a coroutine keeps its parameters in its own frame; a reference
    // could dangle once the call suspends.
    QCoro::Task<SharedMember> addSharedMember(QString sharedVaultId, QString ownUserId, QString masterPassword,
                                              QString role, QString memberUserId, QString identityKey1,
                                              QString identityKey2, bool fingerprintVerified) override;
    QCoro::Task<SharedIdentity> fetchRemoteIdentity(QString userId) override;
    QCoro::Task<SharedIdentity> enableSharing(QString ownUserId, QString masterPassword,
                                              std::optional<QString> displayName) override;
    QCoro::Task<SharedIdentity> rotateSelfIdentity(QString masterPassword) override;

private:
    bridge::ZavixBridge* bridge_;
};

// The screens' direct calls, over the same bridge.
class FfiSharedVaultDirectCalls final : public SharedVaultDirectCalls {
public:
    explicit FfiSharedVaultDirectCalls(bridge::ZavixBridge& bridge) : bridge_(&bridge) {}

    QCoro::Task<void> publishSelfIdentity(QString masterPassword) override;
    QCoro::Task<void> clearIdentityPin(QString userId) override;
    // The user id and password come before the vault id here, unlike in addSharedMember; all are
    // QString, so a swapped pair still compiles.
    QCoro::Task<void> removeSharedMember(QString ownUserId, QString masterPassword, QString sharedVaultId,
                                         QString memberUserId, bool hard) override;

private:
    bridge::ZavixBridge* bridge_;
};

// The conversions of the bridge records.
SharedVaultSummary sharedVaultSummaryOf(const wire::SharedVaultSummary& s);
SharedMember sharedMemberOf(const wire::MemberInfo& m);
SharedIdentity sharedIdentityOf(const wire::IdentityInfo& i);

} // namespace pelmora
