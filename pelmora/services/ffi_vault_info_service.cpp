/*
 * Gives the application its view of the vaults held by the core: information and counts, creating,
 * renaming, switching and deleting vaults, the recovery key, the password hint and erasing local
 * data. Each method starts one bridge call, awaits it and converts the answer to Qt types; nothing
 * is cached, so a changed vault shows at the next call. Failures pass to the caller as exceptions.
 * The methods that handle a recovery key also clear some of their working copies, which makes the
 * order of their lines matter.
 */
#include "pelmora/services/ffi_vault_info_service.h"

#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "bridge_wire/wipe.h"
#include "pelmora/services/bridge_text.h"

namespace pelmora {

using bridgetext::count;
using bridgetext::qt;
using bridgetext::utf8;

// Copies the record field by field, so a field added to VaultInfo keeps its default until it is
// filled here too. The three counts go through count, which yields the int the model uses.
QCoro::Task<VaultInfo> FfiVaultInfoService::get()
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<wire::VaultInfoDto> call = bridge::getVaultInfo(b);
    const wire::VaultInfoDto dto = co_await call;
    VaultInfo info;
    info.vaultId = qt(dto.vaultId);
    info.formatVersion = dto.formatVersion;
    info.name = qt(dto.name);
    info.itemCount = count(dto.itemCount);
    info.archivedCount = count(dto.archivedCount);
    info.trashCount = count(dto.trashCount);
    co_return info;
}

QCoro::Task<QList<VaultListEntry>> FfiVaultInfoService::listVaults()
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<std::vector<wire::VaultRef>> call = bridge::listVaults(b);
    const std::vector<wire::VaultRef> refs = co_await call;
    QList<VaultListEntry> entries;
    // The size is known beforehand, so the list grows once; entries keep the core's order.
    entries.reserve(static_cast<qsizetype>(refs.size()));
    for (const wire::VaultRef& ref : refs)
        entries.append(VaultListEntry{qt(ref.id), qt(ref.name)});
    co_return entries;
}

QCoro::Task<QString> FfiVaultInfoService::currentVaultId()
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<std::string> call = bridge::currentVaultId(b);
    const std::string id = co_await call;
    co_return qt(id);
}

QCoro::Task<QString> FfiVaultInfoService::newVaultId()
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<std::string> call = bridge::newVaultId(b);
    const std::string id = co_await call;
    co_return qt(id);
}

// The third parameter is unnamed and unused: its value never reaches the core. The bridge takes
// the id before the name, the reverse of this signature, and both are text, so a mix-up would
// compile.
QCoro::Task<VaultListEntry> FfiVaultInfoService::createNamedVault(QString name, QString vaultId, QString)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<wire::VaultRef> call = bridge::createNamedVault(b, utf8(vaultId), utf8(name));
    const wire::VaultRef ref = co_await call;
    // Built from the core's answer, not from the arguments, so the caller sees the id and name the
    // core reports.
    co_return VaultListEntry{qt(ref.id), qt(ref.name)};
}

QCoro::Task<void> FfiVaultInfoService::renameVault(QString vaultId, QString newName)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<void> call = bridge::renameVault(b, utf8(vaultId), utf8(newName));
    co_await call;
}

QCoro::Task<void> FfiVaultInfoService::deleteVault(QString vaultId)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<void> call = bridge::deleteVault(b, utf8(vaultId));
    co_await call;
}

QCoro::Task<void> FfiVaultInfoService::setActiveVault(QString vaultId)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<void> call = bridge::setActiveVault(b, utf8(vaultId));
    co_await call;
}

// Source first, then destination, in the same order as the bridge call. The answer is the number
// the core reports as moved.
QCoro::Task<int> FfiVaultInfoService::moveAllItems(QString fromVaultId, QString toVaultId)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<std::uint32_t> call = bridge::moveAllItems(b, utf8(fromVaultId), utf8(toVaultId));
    const std::uint32_t moved = co_await call;
    co_return count(moved);
}

QCoro::Task<int> FfiVaultInfoService::vaultItemCount(QString vaultId)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<std::uint32_t> call = bridge::vaultItemCount(b, utf8(vaultId));
    const std::uint32_t n = co_await call;
    co_return count(n);
}

// No fingerprint is an ordinary answer and comes back as an empty optional, not as a failure.
QCoro::Task<std::optional<QString>> FfiVaultInfoService::accountFingerprint()
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<std::optional<std::string>> call = bridge::accountFingerprint(b);
    const std::optional<std::string> fingerprint = co_await call;
    co_return qt(fingerprint);
}

QCoro::Task<QString> FfiVaultInfoService::setupRecoveryKey()
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<std::string> call = bridge::setupRecoveryKey(b);
    // Not const, because the wipe below overwrites it once the QString has been made.
    std::string key = co_await call;
    QString out = qt(key);
    // Must come after the conversion, or the caller would get a blanked key. The returned QString
    // is a separate copy and stays readable.
    wire::wipe(key);
    co_return out;
}

// Hands out a key in the same way as setupRecoveryKey, but through a different core call;
// commitRecoveryKey is the counterpart that takes a key back.
QCoro::Task<QString> FfiVaultInfoService::prepareRecoveryKey()
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<std::string> call = bridge::prepareRecoveryKey(b);
    std::string key = co_await call;
    QString out = qt(key);
    wire::wipe(key);
    co_return out;
}

QCoro::Task<void> FfiVaultInfoService::commitRecoveryKey(QString key)
{
    bridge::ZavixBridge& b = *bridge_;
    // The UTF-8 copy has to be taken before the fill on the next line, which overwrites this
    // parameter's characters with zeros; the other way round the core would receive only zeros.
    std::string sent = utf8(key);
    key.fill(QLatin1Char('\0'));
    // The copy is moved into the call, so sent must not be used afterwards.
    QCoro::Task<void> call = bridge::commitRecoveryKey(b, std::move(sent));
    co_await call;
}

QCoro::Task<void> FfiVaultInfoService::resetMasterPasswordWithRecoveryKey(QString newMasterPassword,
                                                                         QString recoveryKey)
{
    bridge::ZavixBridge& b = *bridge_;
    // The core takes the recovery key first.
    QCoro::Task<void> call = bridge::resetMasterPasswordWithRecoveryKey(b, utf8(recoveryKey), utf8(newMasterPassword));
    co_await call;
}

QCoro::Task<std::optional<QString>> FfiVaultInfoService::masterPasswordHint()
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<std::optional<std::string>> call = bridge::masterPasswordHint(b);
    const std::optional<std::string> hint = co_await call;
    co_return qt(hint);
}

// An absent hint is passed on too and still makes the call; what it does to a stored hint is up to
// the core.
QCoro::Task<void> FfiVaultInfoService::setMasterPasswordHint(std::optional<QString> hint)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<void> call = bridge::setMasterPasswordHint(b, utf8(hint));
    co_await call;
}

// The core's name for this operation is resetLocalData. No confirmation is asked for here, so that
// belongs to the caller.
QCoro::Task<void> FfiVaultInfoService::eraseLocalData()
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<void> call = bridge::resetLocalData(b);
    co_await call;
}

} // namespace pelmora
