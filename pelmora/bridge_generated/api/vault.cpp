/*
 * Forwards account, item, history, attachment, backup and import calls to the bridge as typed
 * requests. A wrapper names an op, moves its arguments into that op's request by position and
 * returns the resulting task unawaited. Three kinds of value are fixed here and not left to the
 * caller: the security flags of written items, the list filter and the trash retention period. The
 * wrappers share no state, so ids, versions and recovery keys returned by one call have to be kept
 * by the caller and passed to the next.
 */
#include "pelmora/bridge_generated/api/vault.h"

#include "bridge_wire/constants.h"

namespace pelmora::bridge {

using namespace wire;

namespace {
// Takes the input by value so that its security field can be overwritten without touching the
// caller's object, then returns it, which moves the other fields along unchanged. createItem and
// updateItem both pass through here; a new op that writes an ItemInput needs the same step, or the
// caller's own flags would go out.
ItemInput withFixedSecurity(ItemInput input)
{
    input.security = kSecurityFlags;
    return input;
}
} // namespace

QCoro::Task<bool> accountExists(ZavixBridge& bridge)
{
    return bridge.call<ops::AccountExists>({});
}

QCoro::Task<bool> anyVaultExists(ZavixBridge& bridge)
{
    return bridge.call<ops::AnyVaultExists>({});
}

QCoro::Task<void> changeMasterPassword(ZavixBridge& bridge, std::string currentPassword, std::string newPassword)
{
    // Both passwords are strings, so the order, current before new, is what tells them apart.
    return bridge.call<ops::ChangeMasterPassword>({std::move(currentPassword), std::move(newPassword), Reserved{}});
}

QCoro::Task<CreateVaultOutput> createVault(ZavixBridge& bridge, std::string masterPassword)
{
    return bridge.call<ops::CreateVault>({std::move(masterPassword), Reserved{}});
}

QCoro::Task<VaultInfoDto> getVaultInfo(ZavixBridge& bridge)
{
    return bridge.call<ops::GetVaultInfo>({});
}

QCoro::Task<bool> isUnlocked(ZavixBridge& bridge)
{
    return bridge.call<ops::IsUnlocked>({});
}

QCoro::Task<void> lockVault(ZavixBridge& bridge)
{
    return bridge.call<ops::LockVault>({});
}

// An optional result keeps a missing hint distinct from an empty one.
QCoro::Task<std::optional<std::string>> masterPasswordHint(ZavixBridge& bridge)
{
    return bridge.call<ops::MasterPasswordHint>({});
}

QCoro::Task<std::uint32_t> moveAllItems(ZavixBridge& bridge, std::string sourceVaultId, std::string targetVaultId)
{
    // Swapping the two ids would still compile and would reverse the direction of the move.
    return bridge.call<ops::MoveAllItems>({std::move(sourceVaultId), std::move(targetVaultId)});
}

// Takes no argument and asks nothing, so the user must have confirmed before this is called.
QCoro::Task<void> resetLocalData(ZavixBridge& bridge)
{
    return bridge.call<ops::ResetLocalData>({});
}

QCoro::Task<void> resetMasterPasswordWithRecoveryKey(ZavixBridge& bridge, std::string recoveryKey,
                                                     std::string newMasterPassword)
{
    // The recovery key stands where changeMasterPassword has the current password, and this
    // request has no reserved slot.
    return bridge.call<ops::ResetMasterPasswordWithRecoveryKey>({std::move(recoveryKey), std::move(newMasterPassword)});
}

QCoro::Task<void> setMasterPasswordHint(ZavixBridge& bridge, OptString hint)
{
    return bridge.call<ops::SetMasterPasswordHint>({std::move(hint)});
}

QCoro::Task<std::string> setupRecoveryKey(ZavixBridge& bridge)
{
    return bridge.call<ops::SetupRecoveryKey>({});
}

QCoro::Task<std::string> prepareRecoveryKey(ZavixBridge& bridge)
{
    return bridge.call<ops::PrepareRecoveryKey>({});
}

// Second half of a two-step change: the caller keeps the string that prepareRecoveryKey answered
// with and passes it back here. Nothing in between is held by these wrappers, so losing that
// string means preparing again.
QCoro::Task<void> commitRecoveryKey(ZavixBridge& bridge, std::string recoveryKey)
{
    return bridge.call<ops::CommitRecoveryKey>({std::move(recoveryKey)});
}

// The task carries no value, unlike verifyMasterPassword, which answers a mismatch with a bool.
QCoro::Task<void> unlock(ZavixBridge& bridge, std::string masterPassword)
{
    return bridge.call<ops::Unlock>({std::move(masterPassword), Reserved{}});
}

QCoro::Task<bool> verifyMasterPassword(ZavixBridge& bridge, std::string masterPassword)
{
    return bridge.call<ops::VerifyMasterPassword>({std::move(masterPassword)});
}

QCoro::Task<std::uint32_t> vaultItemCount(ZavixBridge& bridge, std::string vaultId)
{
    return bridge.call<ops::VaultItemCount>({std::move(vaultId)});
}

QCoro::Task<std::uint32_t> backfillItemCreatedAt(ZavixBridge& bridge)
{
    return bridge.call<ops::BackfillItemCreatedAt>({});
}

QCoro::Task<std::uint32_t> backfillItemHosts(ZavixBridge& bridge)
{
    return bridge.call<ops::BackfillItemHosts>({});
}

QCoro::Task<ItemSummary> createItem(ZavixBridge& bridge, ItemInput input, OptString vaultId)
{
    // The flags are replaced while the request is being built, so no path through this function
    // sends the caller's own.
    return bridge.call<ops::CreateItem>({withFixedSecurity(std::move(input)), std::move(vaultId)});
}

// Has the same parameters as permanentlyDeleteItem and restoreItem, so the op in the template
// argument is all that separates them; check it when copying one of the three.
QCoro::Task<void> deleteItem(ZavixBridge& bridge, std::string itemId, OptString vaultId)
{
    return bridge.call<ops::DeleteItem>({std::move(itemId), std::move(vaultId)});
}

QCoro::Task<ItemDetail> getItem(ZavixBridge& bridge, std::string itemId, OptString vaultId)
{
    return bridge.call<ops::GetItem>({std::move(itemId), std::move(vaultId)});
}

QCoro::Task<std::vector<ItemSummary>> listItems(ZavixBridge& bridge)
{
    // Uses the same filter constant as listItemsAll, so a change to it alters both lists together.
    return bridge.call<ops::ListItems>({kListFilter});
}

QCoro::Task<std::vector<ItemSummary>> listItemsAll(ZavixBridge& bridge)
{
    return bridge.call<ops::ListItemsAll>({kListFilter});
}

QCoro::Task<std::vector<ItemSummary>> listNewestItems(ZavixBridge& bridge, bool all, std::uint32_t count)
{
    // The count is sent as given, with no upper or lower limit applied here.
    return bridge.call<ops::ListNewestItems>({all, count});
}

QCoro::Task<void> rememberFirstRows(ZavixBridge& bridge, bool all, std::string digest,
                                    std::vector<std::string> vaultIds, std::vector<std::string> itemIds)
{
    // The two vectors run in parallel: row i is vaultIds[i] with itemIds[i]. For example, {v1, v2}
    // and {a, b} name the rows v1/a and v2/b. The caller must keep them equally long and in list
    // order, and as they share a type, swapping them would compile.
    return bridge.call<ops::RememberFirstRows>({all, std::move(digest), std::move(vaultIds), std::move(itemIds)});
}

// An empty answer can mean that the live rows have changed since the digest was taken, so the
// caller should then list afresh and not take the vault for empty.
QCoro::Task<std::vector<ItemSummary>> listRememberedFirstRows(ZavixBridge& bridge, bool all)
{
    return bridge.call<ops::ListRememberedFirstRows>({all});
}

// Reports on a listing that has already run, so call listItems first for false, or listItemsAll
// first for true.
QCoro::Task<std::vector<DamagedItemDto>> listDamagedItems(ZavixBridge& bridge, bool all)
{
    return bridge.call<ops::ListDamagedItems>({all});
}

// The source may be absent but the target may not, in contrast to moveAllItems, which needs both.
QCoro::Task<std::string> moveItem(ZavixBridge& bridge, std::string itemId, OptString sourceVaultId,
                                  std::string targetVaultId)
{
    return bridge.call<ops::MoveItem>({std::move(itemId), std::move(sourceVaultId), std::move(targetVaultId)});
}

QCoro::Task<void> permanentlyDeleteItem(ZavixBridge& bridge, std::string itemId, OptString vaultId)
{
    return bridge.call<ops::PermanentlyDeleteItem>({std::move(itemId), std::move(vaultId)});
}

QCoro::Task<std::uint32_t> purgeExpiredTrash(ZavixBridge& bridge)
{
    // The period comes from the constant and callers cannot change it; the days stated in the
    // header must be kept in step with it.
    return bridge.call<ops::PurgeExpiredTrash>({kTrashRetentionDays});
}

QCoro::Task<void> recordItemUse(ZavixBridge& bridge, std::string itemId, OptString vaultId)
{
    return bridge.call<ops::RecordItemUse>({std::move(itemId), std::move(vaultId)});
}

QCoro::Task<void> restoreItem(ZavixBridge& bridge, std::string itemId, OptString vaultId)
{
    return bridge.call<ops::RestoreItem>({std::move(itemId), std::move(vaultId)});
}

QCoro::Task<std::vector<ItemSummary>> searchItemsDeep(ZavixBridge& bridge, std::string query)
{
    // The query goes out as typed, with no trimming or case folding.
    return bridge.call<ops::SearchItemsDeep>({std::move(query)});
}

QCoro::Task<std::vector<ItemSummary>> searchItemsDeepAll(ZavixBridge& bridge, std::string query)
{
    return bridge.call<ops::SearchItemsDeepAll>({std::move(query)});
}

QCoro::Task<ItemSummary> setArchived(ZavixBridge& bridge, std::string itemId, bool archived,
                                     std::uint32_t expectedVersion, OptString vaultId)
{
    // In this and the other set calls, expectedVersion follows the new value and is forwarded
    // without being compared with anything here. The caller supplies the version it last saw.
    return bridge.call<ops::SetArchived>({std::move(itemId), archived, expectedVersion, std::move(vaultId)});
}

QCoro::Task<ItemSummary> setFavorite(ZavixBridge& bridge, std::string itemId, bool favorite,
                                     std::uint32_t expectedVersion, OptString vaultId)
{
    return bridge.call<ops::SetFavorite>({std::move(itemId), favorite, expectedVersion, std::move(vaultId)});
}

QCoro::Task<ItemSummary> setTags(ZavixBridge& bridge, std::string itemId, std::vector<std::string> tags,
                                 std::uint32_t expectedVersion, OptString vaultId)
{
    // Sends the whole tag list as one value; there is no separate argument for adding or removing
    // a single tag.
    return bridge.call<ops::SetTags>({std::move(itemId), std::move(tags), expectedVersion, std::move(vaultId)});
}

QCoro::Task<ItemSummary> setWatchtowerIgnored(ZavixBridge& bridge, std::string itemId, bool ignored,
                                              std::uint32_t expectedVersion, OptString vaultId)
{
    return bridge.call<ops::SetWatchtowerIgnored>({std::move(itemId), ignored, expectedVersion, std::move(vaultId)});
}

QCoro::Task<ItemSummary> updateItem(ZavixBridge& bridge, std::string itemId, std::uint32_t expectedVersion,
                                    ItemInput input, OptString vaultId)
{
    // expectedVersion comes before the input here, unlike in the set calls, where it follows the
    // value. The input passes through withFixedSecurity just as in createItem.
    return bridge.call<ops::UpdateItem>(
        {std::move(itemId), expectedVersion, withFixedSecurity(std::move(input)), std::move(vaultId)});
}

QCoro::Task<AttachmentDto> addAttachment(ZavixBridge& bridge, std::string itemId, std::string fileName,
                                         std::string mimeType, Bytes content, OptString vaultId)
{
    // The content is held in memory as a whole, so moving it matters more than for the short
    // strings: a copy would double the memory used for a large file. fileName and mimeType are
    // told apart by order only.
    return bridge.call<ops::AddAttachment>(
        {std::move(itemId), std::move(fileName), std::move(mimeType), std::move(content), std::move(vaultId)});
}

QCoro::Task<ItemSummary> adoptItemConflict(ZavixBridge& bridge, std::string itemId, std::uint32_t conflictVersion,
                                           OptString vaultId)
{
    return bridge.call<ops::AdoptItemConflict>({std::move(itemId), conflictVersion, std::move(vaultId)});
}

QCoro::Task<void> discardItemConflict(ZavixBridge& bridge, std::string itemId, std::uint32_t conflictVersion,
                                      OptString vaultId)
{
    // conflictVersion is meant to come from listItemConflicts: if that answers {4, 7}, pass 7 to
    // act on the second copy. getItemConflict reads a copy under the same number, so a caller can
    // show it before adopting or discarding it.
    return bridge.call<ops::DiscardItemConflict>({std::move(itemId), conflictVersion, std::move(vaultId)});
}

QCoro::Task<ItemDetail> getItemConflict(ZavixBridge& bridge, std::string itemId, std::uint32_t conflictVersion,
                                        OptString vaultId)
{
    return bridge.call<ops::GetItemConflict>({std::move(itemId), conflictVersion, std::move(vaultId)});
}

QCoro::Task<ItemDetail> getItemHistory(ZavixBridge& bridge, std::string itemId, std::uint32_t version,
                                       OptString vaultId)
{
    // This version counts through the item's history and is not a conflictVersion; both are
    // std::uint32_t, so the compiler will not notice a mix-up.
    return bridge.call<ops::GetItemHistory>({std::move(itemId), version, std::move(vaultId)});
}

QCoro::Task<std::vector<std::uint32_t>> listItemConflicts(ZavixBridge& bridge, std::string itemId, OptString vaultId)
{
    return bridge.call<ops::ListItemConflicts>({std::move(itemId), std::move(vaultId)});
}

QCoro::Task<std::vector<ItemHistoryEntryDto>> listItemHistory(ZavixBridge& bridge, std::string itemId,
                                                              OptString vaultId)
{
    return bridge.call<ops::ListItemHistory>({std::move(itemId), std::move(vaultId)});
}

QCoro::Task<Bytes> readAttachment(ZavixBridge& bridge, std::string itemId, std::string attachmentId,
                                  OptString vaultId)
{
    // Item id first, then attachment id; both are plain strings, and the whole content comes back
    // in one buffer.
    return bridge.call<ops::ReadAttachment>({std::move(itemId), std::move(attachmentId), std::move(vaultId)});
}

QCoro::Task<void> removeAttachment(ZavixBridge& bridge, std::string itemId, std::string attachmentId,
                                   OptString vaultId)
{
    return bridge.call<ops::RemoveAttachment>({std::move(itemId), std::move(attachmentId), std::move(vaultId)});
}

QCoro::Task<ItemSummary> restoreItemVersion(ZavixBridge& bridge, std::string itemId, std::uint32_t version,
                                            OptString vaultId)
{
    return bridge.call<ops::RestoreItemVersion>({std::move(itemId), version, std::move(vaultId)});
}

QCoro::Task<ShareEnvelopeDto> createShareEnvelope(ZavixBridge& bridge, std::string itemId,
                                                  std::uint64_t lifetimeSeconds)
{
    // The lifetime is a length in seconds and not a point in time, so one day is 86400. No vault
    // id is sent, unlike in most item calls.
    return bridge.call<ops::CreateShareEnvelope>({std::move(itemId), lifetimeSeconds});
}

QCoro::Task<std::string> exportEncryptedBundle(ZavixBridge& bridge, std::string backupPassword)
{
    // The backup comes back as a string in memory, while exportEncryptedBundleToFile sends only a
    // path and gets a number back.
    return bridge.call<ops::ExportEncryptedBundle>({std::move(backupPassword)});
}

QCoro::Task<std::uint32_t> exportEncryptedBundleToFile(ZavixBridge& bridge, std::string path,
                                                       std::string backupPassword)
{
    // The number answered counts items left out, not items written: with 3 unreadable items out of
    // 50 it is 3, and 0 means that none was skipped.
    return bridge.call<ops::ExportEncryptedBundleToFile>({std::move(path), std::move(backupPassword)});
}

QCoro::Task<ImportResultDto> import1PifText(ZavixBridge& bridge, std::string text)
{
    // The op alone decides how the text is read. The text importers share one signature and
    // nothing here inspects the format, so the caller has to pick the right one.
    return bridge.call<ops::Import1PifText>({std::move(text)});
}

QCoro::Task<ImportResultDto> import1PuxBundle(ZavixBridge& bridge, Bytes archive)
{
    // Takes bytes and not text, because an archive is binary data.
    return bridge.call<ops::Import1PuxBundle>({std::move(archive)});
}

QCoro::Task<ImportResultDto> importBitwardenJson(ZavixBridge& bridge, std::string text)
{
    return bridge.call<ops::ImportBitwardenJson>({std::move(text)});
}

QCoro::Task<std::uint32_t> importEncryptedBundle(ZavixBridge& bridge, std::string backupText,
                                                 std::string backupPassword)
{
    return bridge.call<ops::ImportEncryptedBundle>({std::move(backupText), std::move(backupPassword)});
}

QCoro::Task<std::uint32_t> importEncryptedBundleFile(ZavixBridge& bridge, std::string path,
                                                     std::string backupPassword)
{
    return bridge.call<ops::ImportEncryptedBundleFile>({std::move(path), std::move(backupPassword)});
}

QCoro::Task<ImportResultDto> importKdbxDatabase(ZavixBridge& bridge, Bytes database, std::string password,
                                                std::optional<Bytes> keyFile)
{
    // An absent key file stays distinct from an empty one. The password is a plain string, so a
    // database without a password can only be expressed by an empty one.
    return bridge.call<ops::ImportKdbxDatabase>({std::move(database), std::move(password), std::move(keyFile)});
}

QCoro::Task<ImportResultDto> importLastpassCsv(ZavixBridge& bridge, std::string text)
{
    return bridge.call<ops::ImportLastpassCsv>({std::move(text)});
}

QCoro::Task<ImportResultDto> importBrowserCsv(ZavixBridge& bridge, std::string text)
{
    return bridge.call<ops::ImportBrowserCsv>({std::move(text)});
}

QCoro::Task<std::string> importShareEnvelopeToVault(ZavixBridge& bridge, std::string envelope, std::string shareKey)
{
    // Takes the same two strings as openShareEnvelope, envelope before key, and has no argument
    // for choosing a target vault.
    return bridge.call<ops::ImportShareEnvelopeToVault>({std::move(envelope), std::move(shareKey)});
}

QCoro::Task<std::string> openShareEnvelope(ZavixBridge& bridge, std::string envelope, std::string shareKey)
{
    return bridge.call<ops::OpenShareEnvelope>({std::move(envelope), std::move(shareKey)});
}

} // namespace pelmora::bridge
