#pragma once

// Vaults shared between several people, kept by the vault core: listing,
// members, creation, adding members and the user's own sharing identity.
// There is no working default: the entry point installs the vault-core-backed
// service. Three operations the screens call directly are a contract of their
// own (SharedVaultDirectCalls).

#include "app_core/services/common/not_overridden_error.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace pelmora {

struct SharedVaultSummary {
    QString id;
    QString name;
    QString role; // the user's own role: "owner", "admin" or "member"
    qint64 memberCount = 0;
    qint64 version = 0; // the vault's key or membership version
    bool operator==(const SharedVaultSummary&) const = default;
};

struct SharedMember {
    QString userId;
    QString role;
    QString fingerprint;
    bool operator==(const SharedMember&) const = default;
};

struct SharedIdentity {
    QString userId;
    // Handed back unchanged to addSharedMember.
    QString identityKey1;
    QString identityKey2;
    QString fingerprint;
    std::optional<QString> displayName;
    std::optional<QString> pinStatus; // "changed": differs from the identity pinned earlier
    bool operator==(const SharedIdentity&) const = default;
};

// An unsigned count of the core as the app's signed integer: values above
// the largest signed one become that one.
inline qint64 sharedVaultCount(std::uint64_t n)
{
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
    return static_cast<qint64>(n > kMax ? kMax : n);
}

class SharedVaultService {
public:
    virtual ~SharedVaultService() = default;
    virtual QCoro::Task<QList<SharedVaultSummary>> listMySharedVaults() = 0;
    virtual QCoro::Task<QList<SharedMember>> listSharedMembers(QString sharedVaultId) = 0;
    virtual QCoro::Task<SharedVaultSummary> createSharedVault(QString name, QString ownUserId,
                                                              QString masterPassword) = 0;
    // The member's user id and keys as fetchRemoteIdentity returned them.
    virtual QCoro::Task<SharedMember> addSharedMember(QString sharedVaultId, QString ownUserId, QString masterPassword,
                                                      QString role, QString memberUserId, QString identityKey1,
                                                      QString identityKey2, bool fingerprintVerified) = 0;
    virtual QCoro::Task<SharedIdentity> fetchRemoteIdentity(QString userId) = 0;
    virtual QCoro::Task<SharedIdentity> enableSharing(QString ownUserId, QString masterPassword,
                                                      std::optional<QString> displayName) = 0;
    virtual QCoro::Task<SharedIdentity> rotateSelfIdentity(QString masterPassword) = 0;
};

// The operations the shared-vault screens call on the core directly.
class SharedVaultDirectCalls {
public:
    virtual ~SharedVaultDirectCalls() = default;
    // Writes the user's public identity to their sync storage; fails when
    // sync is not set up.
    virtual QCoro::Task<void> publishSelfIdentity(QString masterPassword) = 0;
    // Forgets the identity pinned for userId; the next fetch pins anew.
    virtual QCoro::Task<void> clearIdentityPin(QString userId) = 0;
    // hard: revoke completely (new key, everything re-encrypted); otherwise stop sharing.
    virtual QCoro::Task<void> removeSharedMember(QString ownUserId, QString masterPassword, QString sharedVaultId,
                                                 QString memberUserId, bool hard) = 0;
};

inline const rx::Provider<std::shared_ptr<SharedVaultService>> sharedVaultServiceProvider{
    [](rx::Ref&) -> std::shared_ptr<SharedVaultService> {
        throw NotOverriddenError("sharedVaultServiceProvider must be overridden by host app");
    },
    "sharedVaultServiceProvider"};

inline const rx::Provider<std::shared_ptr<SharedVaultDirectCalls>> sharedVaultDirectCallsProvider{
    [](rx::Ref&) -> std::shared_ptr<SharedVaultDirectCalls> {
        throw NotOverriddenError("sharedVaultDirectCallsProvider must be overridden by host app");
    },
    "sharedVaultDirectCallsProvider"};

// The list page's vaults; the page invalidates it after a dialog may have changed them.
inline const rx::FutureProvider<QList<SharedVaultSummary>> mySharedVaultsProvider{
    [](rx::Ref& ref) -> QCoro::Task<QList<SharedVaultSummary>> {
        std::shared_ptr<SharedVaultService> service = ref.watch(sharedVaultServiceProvider);
        QCoro::Task<QList<SharedVaultSummary>> call = service->listMySharedVaults();
        co_return co_await call;
    },
    rx::AutoDispose, "mySharedVaultsProvider"};

// The members of one shared vault, by its id.
inline const rx::FutureProviderFamily<QList<SharedMember>, QString> sharedVaultMembersProvider{
    [](rx::Ref& ref, const QString& sharedVaultId) -> QCoro::Task<QList<SharedMember>> {
        std::shared_ptr<SharedVaultService> service = ref.watch(sharedVaultServiceProvider);
        QCoro::Task<QList<SharedMember>> call = service->listSharedMembers(sharedVaultId);
        co_return co_await call;
    },
    rx::AutoDispose, "sharedVaultMembersProvider"};

} // namespace pelmora
