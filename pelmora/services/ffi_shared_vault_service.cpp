/*
 * Carries shared vault and identity operations to the vault core and converts its records for the
 * application. The three converters at the top serve the FfiSharedVaultService methods, for single
 * replies and for lists. FfiSharedVaultDirectCalls holds operations that return no record, so
 * finishing without an exception is their only sign of success. Nothing is cached between calls: a
 * changed vault or member shows up in a list only when that list is fetched again.
 */
#include "pelmora/services/ffi_shared_vault_service.h"

#include "pelmora/bridge_generated/api/shared_vault.h"
#include "pelmora/services/bridge_text.h"

namespace pelmora {

using bridgetext::qt;
using bridgetext::utf8;

SharedVaultSummary sharedVaultSummaryOf(const wire::SharedVaultSummary& s)
{
    // The fields are filled by position. The first three are all texts, so exchanging name and
    // role here would compile and show wrong data. The two numbers pass through sharedVaultCount
    // rather than a plain cast.
    return SharedVaultSummary{qt(s.id), qt(s.name), qt(s.role), sharedVaultCount(s.memberCount),
                              sharedVaultCount(s.version)};
}

SharedMember sharedMemberOf(const wire::MemberInfo& m) { return SharedMember{qt(m.userId), qt(m.role), qt(m.fingerprint)}; }

// Six texts in a row, matched to SharedIdentity by position alone: the compiler cannot notice two
// exchanged keys, or a key in the fingerprint's place. Check the order whenever either record
// changes.
SharedIdentity sharedIdentityOf(const wire::IdentityInfo& i)
{
    return SharedIdentity{qt(i.userId),      qt(i.identityKey1), qt(i.identityKey2), qt(i.fingerprint),
                          qt(i.displayName), qt(i.pinStatus)};
}

QCoro::Task<QList<SharedVaultSummary>> FfiSharedVaultService::listMySharedVaults()
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<std::vector<wire::SharedVaultSummary>> call = bridge::listMySharedVaults(b);
    const std::vector<wire::SharedVaultSummary> list = co_await call;
    // Converted in the core's order, without sorting or filtering. No shared vaults gives an empty
    // list, not an error.
    QList<SharedVaultSummary> out;
    out.reserve(static_cast<qsizetype>(list.size()));
    for (const auto& s : list)
        out.append(sharedVaultSummaryOf(s));
    co_return out;
}

QCoro::Task<QList<SharedMember>> FfiSharedVaultService::listSharedMembers(QString sharedVaultId)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<std::vector<wire::MemberInfo>> call = bridge::listSharedMembers(b, utf8(sharedVaultId));
    // The whole reply is held in a local, so the loop below works on data that outlives the await.
    const std::vector<wire::MemberInfo> list = co_await call;
    QList<SharedMember> out;
    out.reserve(static_cast<qsizetype>(list.size()));
    for (const auto& m : list)
        out.append(sharedMemberOf(m));
    co_return out;
}

QCoro::Task<SharedVaultSummary> FfiSharedVaultService::createSharedVault(QString name, QString ownUserId,
                                                                         QString masterPassword)
{
    bridge::ZavixBridge& b = *bridge_;
    // The argument order differs from this method's own: the name comes first there but last here.
    // All three are texts, so a mix-up would compile and could send the master password as the
    // vault's name.
    QCoro::Task<wire::SharedVaultSummary> call =
        bridge::createSharedVault(b, utf8(ownUserId), utf8(masterPassword), utf8(name));
    const wire::SharedVaultSummary s = co_await call;
    co_return sharedVaultSummaryOf(s);
}

QCoro::Task<SharedMember> FfiSharedVaultService::addSharedMember(QString sharedVaultId, QString ownUserId,
                                                                 QString masterPassword, QString role,
                                                                 QString memberUserId, QString identityKey1,
                                                                 QString identityKey2, bool)
{
    // The dialog calls only once the fingerprint was verified; the bridge
    // sends that flag as true whatever is passed here.
    bridge::ZavixBridge& b = *bridge_;
    // The order changes here too: the user id and password lead, the vault and member ids follow,
    // and the role moves behind the two identity keys. All seven are texts, so only care keeps
    // them in place.
    QCoro::Task<wire::MemberInfo> call =
        bridge::addSharedMember(b, utf8(ownUserId), utf8(masterPassword), utf8(sharedVaultId), utf8(memberUserId),
                                utf8(identityKey1), utf8(identityKey2), utf8(role));
    const wire::MemberInfo m = co_await call;
    co_return sharedMemberOf(m);
}

QCoro::Task<SharedIdentity> FfiSharedVaultService::fetchRemoteIdentity(QString userId)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<wire::IdentityInfo> call = bridge::fetchRemoteIdentity(b, utf8(userId));
    const wire::IdentityInfo i = co_await call;
    co_return sharedIdentityOf(i);
}

QCoro::Task<SharedIdentity> FfiSharedVaultService::enableSharing(QString ownUserId, QString masterPassword,
                                                                 std::optional<QString> displayName)
{
    bridge::ZavixBridge& b = *bridge_;
    // displayName uses the optional overload of utf8: nullopt stays nullopt, while an empty name
    // is sent as an empty text.
    QCoro::Task<wire::IdentityInfo> call =
        bridge::enableSharing(b, utf8(ownUserId), utf8(masterPassword), utf8(displayName));
    const wire::IdentityInfo i = co_await call;
    co_return sharedIdentityOf(i);
}

// Unlike enableSharing, takes no user id; the new identity is read from the reply.
QCoro::Task<SharedIdentity> FfiSharedVaultService::rotateSelfIdentity(QString masterPassword)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<wire::IdentityInfo> call = bridge::rotateSelfIdentity(b, utf8(masterPassword));
    const wire::IdentityInfo i = co_await call;
    co_return sharedIdentityOf(i);
}

QCoro::Task<void> FfiSharedVaultDirectCalls::publishSelfIdentity(QString masterPassword)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<void> call = bridge::publishSelfIdentity(b, utf8(masterPassword));
    co_await call;
}

QCoro::Task<void> FfiSharedVaultDirectCalls::clearIdentityPin(QString userId)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<void> call = bridge::clearIdentityPin(b, utf8(userId));
    co_await call;
}

QCoro::Task<void> FfiSharedVaultDirectCalls::removeSharedMember(QString ownUserId, QString masterPassword,
                                                                QString sharedVaultId, QString memberUserId, bool hard)
{
    bridge::ZavixBridge& b = *bridge_;
    // Here the vault id comes before the member id, as in addSharedMember. The hard flag goes to
    // the core unchanged.
    QCoro::Task<void> call = bridge::removeSharedMember(b, utf8(ownUserId), utf8(masterPassword),
                                                        utf8(sharedVaultId), utf8(memberUserId), hard);
    co_await call;
}

} // namespace pelmora
