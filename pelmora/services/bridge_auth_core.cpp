/*
 * Carries the authentication operations to the vault core: texts become UTF-8, the bridge is
 * called, and the awaited result or exception goes back to the caller. Each method reads bridge_
 * before it suspends and touches no member afterwards, so the resumed part does not depend on this
 * object. Each call is held in a named task before the await, which keeps its temporaries from
 * living across the suspension.
 */
#include "pelmora/services/bridge_auth_core.h"

#include "pelmora/bridge_generated/api/sync.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/core_call_error.h"
#include "pelmora/services/bridge_text.h"

#include <limits>
#include <stdexcept>

namespace pelmora {

using bridgetext::utf8;

QCoro::Task<void> BridgeAuthCore::unlock(QString masterPassword)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<void> call = bridge::unlock(b, utf8(masterPassword));
    co_await call;
}

QCoro::Task<void> BridgeAuthCore::createVault(QString masterPassword)
{
    bridge::ZavixBridge& b = *bridge_;
    // The output is dropped: AuthCore reports a creation only by finishing or throwing.
    QCoro::Task<wire::CreateVaultOutput> call = bridge::createVault(b, utf8(masterPassword));
    co_await call;
}

QCoro::Task<void> BridgeAuthCore::bootstrapVaultFromSync(BootstrapFromSyncArgs args)
{
    bridge::ZavixBridge& b = *bridge_;
    std::optional<std::uint16_t> port;
    if (args.lanPort) {
        // Checked before the cast, which would wrap silently: 65536 would become 0 and -1 would
        // become 65535. Both ends, 0 and 65535, pass. An absent port skips the check and reaches
        // the core as nullopt.
        if (*args.lanPort < 0 || *args.lanPort > std::numeric_limits<std::uint16_t>::max())
            // Refused as the core refuses a port it cannot use.
            throw bridge::CoreCallError(wire::FfiError::invalidInput(wire::reason<wire::R::settingPort>().text()));
        port = static_cast<std::uint16_t>(*args.lanPort);
    }
    wire::SyncSecrets secrets;
    secrets.webdavPassword = utf8(args.webdavPassword);
    secrets.dropboxToken = utf8(args.dropboxToken);
    QCoro::Task<wire::BootstrapResult> call = bridge::bootstrapVaultFromSync(
        b, utf8(args.provider), utf8(args.folder), utf8(args.webdavUrl), utf8(args.webdavUser), utf8(args.lanHost),
        port, utf8(args.lanCertificateId), utf8(args.lanPairingCode), std::move(secrets), utf8(args.masterPassword),
        utf8(args.targetVaultId));
    co_await call;
}

QCoro::Task<void> BridgeAuthCore::changeMasterPassword(QString current, QString next)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<void> call = bridge::changeMasterPassword(b, utf8(current), utf8(next));
    co_await call;
}

QCoro::Task<bool> BridgeAuthCore::verifyMasterPassword(QString masterPassword)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<bool> call = bridge::verifyMasterPassword(b, utf8(masterPassword));
    // A false answer is an ordinary result, not an exception; only a failed call throws.
    const bool verified = co_await call;
    co_return verified;
}

QCoro::Task<void> BridgeAuthCore::lockVault()
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<void> call = bridge::lockVault(b);
    co_await call;
}

} // namespace pelmora
