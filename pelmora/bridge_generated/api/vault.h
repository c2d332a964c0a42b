// Vault family: the account and the vault as a whole, items, history,
// conflicting copies, attachments, backups, importers and share envelopes.
//
// Item operations take the vault id from the item's cached summary, absent
// when the item is not cached or carries none.
#pragma once

#include "pelmora/bridge_generated/zavix_bridge.h"

namespace pelmora::bridge {

using OptString = std::optional<std::string>;

// Account, unlock and lock.
QCoro::Task<bool> accountExists(ZavixBridge& bridge);
QCoro::Task<bool> anyVaultExists(ZavixBridge& bridge);
QCoro::Task<void> changeMasterPassword(ZavixBridge& bridge, std::string currentPassword, std::string newPassword);
QCoro::Task<wire::CreateVaultOutput> createVault(ZavixBridge& bridge, std::string masterPassword);
QCoro::Task<wire::VaultInfoDto> getVaultInfo(ZavixBridge& bridge);
QCoro::Task<bool> isUnlocked(ZavixBridge& bridge);
QCoro::Task<void> lockVault(ZavixBridge& bridge);
QCoro::Task<std::optional<std::string>> masterPasswordHint(ZavixBridge& bridge);
QCoro::Task<std::uint32_t> moveAllItems(ZavixBridge& bridge, std::string sourceVaultId, std::string targetVaultId);
QCoro::Task<void> resetLocalData(ZavixBridge& bridge);
QCoro::Task<void> resetMasterPasswordWithRecoveryKey(ZavixBridge& bridge, std::string recoveryKey,
                                                     std::string newMasterPassword);
QCoro::Task<void> setMasterPasswordHint(ZavixBridge& bridge, OptString hint);
// Issues a new recovery key; the previous one stops working.
QCoro::Task<std::string> setupRecoveryKey(ZavixBridge& bridge);
// A new recovery key that is not in effect until committed; the old one keeps working.
QCoro::Task<std::string> prepareRecoveryKey(ZavixBridge& bridge);
// Puts the prepared key in effect, voiding the previous one.
QCoro::Task<void> commitRecoveryKey(ZavixBridge& bridge, std::string recoveryKey);
QCoro::Task<void> unlock(ZavixBridge& bridge, std::string masterPassword);
// Whether the password is the account's; locks and unlocks nothing.
QCoro::Task<bool> verifyMasterPassword(ZavixBridge& bridge, std::string masterPassword);
QCoro::Task<std::uint32_t> vaultItemCount(ZavixBridge& bridge, std::string vaultId);

// Items. Writes send their security flags all false whatever `input` holds.
QCoro::Task<std::uint32_t> backfillItemCreatedAt(ZavixBridge& bridge);
QCoro::Task<std::uint32_t> backfillItemHosts(ZavixBridge& bridge);
QCoro::Task<wire::ItemSummary> createItem(ZavixBridge& bridge, wire::ItemInput input, OptString vaultId);
QCoro::Task<void> deleteItem(ZavixBridge& bridge, std::string itemId, OptString vaultId);
QCoro::Task<wire::ItemDetail> getItem(ZavixBridge& bridge, std::string itemId, OptString vaultId);
// Every item of the active vault (listItems) or of all vaults (listItemsAll),
// live, archived and trashed alike.
QCoro::Task<std::vector<wire::ItemSummary>> listItems(ZavixBridge& bridge);
QCoro::Task<std::vector<wire::ItemSummary>> listItemsAll(ZavixBridge& bridge);
// The first rows of that list: the `count` newest items by update and by last
// use that are neither archived nor trashed, in the list's own order.
QCoro::Task<std::vector<wire::ItemSummary>> listNewestItems(ZavixBridge& bridge, bool all, std::uint32_t count);
// The first rows of that list in title order, kept sealed with the active
// vault for the next unlock, with the digest (wire::LiveRowsDigest) of the
// live rows they were taken from; each row named by its vault and item.
QCoro::Task<void> rememberFirstRows(ZavixBridge& bridge, bool all, std::string digest,
                                    std::vector<std::string> vaultIds, std::vector<std::string> itemIds);
// Those rows, in that order, when the live rows are still those of the
// digest; else none.
QCoro::Task<std::vector<wire::ItemSummary>> listRememberedFirstRows(ZavixBridge& bridge, bool all);
// The items the last listing of the active vault (or of all vaults) could
// not read.
QCoro::Task<std::vector<wire::DamagedItemDto>> listDamagedItems(ZavixBridge& bridge, bool all);
QCoro::Task<std::string> moveItem(ZavixBridge& bridge, std::string itemId, OptString sourceVaultId,
                                  std::string targetVaultId);
QCoro::Task<void> permanentlyDeleteItem(ZavixBridge& bridge, std::string itemId, OptString vaultId);
// Erases trash older than 30 days.
QCoro::Task<std::uint32_t> purgeExpiredTrash(ZavixBridge& bridge);
QCoro::Task<void> recordItemUse(ZavixBridge& bridge, std::string itemId, OptString vaultId);
QCoro::Task<void> restoreItem(ZavixBridge& bridge, std::string itemId, OptString vaultId);
QCoro::Task<std::vector<wire::ItemSummary>> searchItemsDeep(ZavixBridge& bridge, std::string query);
QCoro::Task<std::vector<wire::ItemSummary>> searchItemsDeepAll(ZavixBridge& bridge, std::string query);
QCoro::Task<wire::ItemSummary> setArchived(ZavixBridge& bridge, std::string itemId, bool archived,
                                           std::uint32_t expectedVersion, OptString vaultId);
QCoro::Task<wire::ItemSummary> setFavorite(ZavixBridge& bridge, std::string itemId, bool favorite,
                                           std::uint32_t expectedVersion, OptString vaultId);
QCoro::Task<wire::ItemSummary> setTags(ZavixBridge& bridge, std::string itemId, std::vector<std::string> tags,
                                       std::uint32_t expectedVersion, OptString vaultId);
QCoro::Task<wire::ItemSummary> setWatchtowerIgnored(ZavixBridge& bridge, std::string itemId, bool ignored,
                                                    std::uint32_t expectedVersion, OptString vaultId);
QCoro::Task<wire::ItemSummary> updateItem(ZavixBridge& bridge, std::string itemId, std::uint32_t expectedVersion,
                                          wire::ItemInput input, OptString vaultId);

// History, conflicting copies and attachments.
QCoro::Task<wire::AttachmentDto> addAttachment(ZavixBridge& bridge, std::string itemId, std::string fileName,
                                               std::string mimeType, wire::Bytes content, OptString vaultId);
QCoro::Task<wire::ItemSummary> adoptItemConflict(ZavixBridge& bridge, std::string itemId,
                                                 std::uint32_t conflictVersion, OptString vaultId);
QCoro::Task<void> discardItemConflict(ZavixBridge& bridge, std::string itemId, std::uint32_t conflictVersion,
                                      OptString vaultId);
QCoro::Task<wire::ItemDetail> getItemConflict(ZavixBridge& bridge, std::string itemId, std::uint32_t conflictVersion,
                                              OptString vaultId);
QCoro::Task<wire::ItemDetail> getItemHistory(ZavixBridge& bridge, std::string itemId, std::uint32_t version,
                                             OptString vaultId);
QCoro::Task<std::vector<std::uint32_t>> listItemConflicts(ZavixBridge& bridge, std::string itemId, OptString vaultId);
QCoro::Task<std::vector<wire::ItemHistoryEntryDto>> listItemHistory(ZavixBridge& bridge, std::string itemId,
                                                                    OptString vaultId);
QCoro::Task<wire::Bytes> readAttachment(ZavixBridge& bridge, std::string itemId, std::string attachmentId,
                                        OptString vaultId);
QCoro::Task<void> removeAttachment(ZavixBridge& bridge, std::string itemId, std::string attachmentId,
                                   OptString vaultId);
QCoro::Task<wire::ItemSummary> restoreItemVersion(ZavixBridge& bridge, std::string itemId, std::uint32_t version,
                                                  OptString vaultId);

// Backups, importers and share envelopes.
QCoro::Task<wire::ShareEnvelopeDto> createShareEnvelope(ZavixBridge& bridge, std::string itemId,
                                                        std::uint64_t lifetimeSeconds);
QCoro::Task<std::string> exportEncryptedBundle(ZavixBridge& bridge, std::string backupPassword);
// The core writes the backup to the file itself (an absolute path).
// Answers how many items could not be read and were left out.
QCoro::Task<std::uint32_t> exportEncryptedBundleToFile(ZavixBridge& bridge, std::string path,
                                                       std::string backupPassword);
QCoro::Task<wire::ImportResultDto> import1PifText(ZavixBridge& bridge, std::string text);
QCoro::Task<wire::ImportResultDto> import1PuxBundle(ZavixBridge& bridge, wire::Bytes archive);
QCoro::Task<wire::ImportResultDto> importBitwardenJson(ZavixBridge& bridge, std::string text);
QCoro::Task<std::uint32_t> importEncryptedBundle(ZavixBridge& bridge, std::string backupText,
                                                 std::string backupPassword);
// The core reads the backup from the file itself (an absolute path).
QCoro::Task<std::uint32_t> importEncryptedBundleFile(ZavixBridge& bridge, std::string path,
                                                     std::string backupPassword);
QCoro::Task<wire::ImportResultDto> importKdbxDatabase(ZavixBridge& bridge, wire::Bytes database, std::string password,
                                                      std::optional<wire::Bytes> keyFile);
QCoro::Task<wire::ImportResultDto> importLastpassCsv(ZavixBridge& bridge, std::string text);
QCoro::Task<wire::ImportResultDto> importBrowserCsv(ZavixBridge& bridge, std::string text);
QCoro::Task<std::string> importShareEnvelopeToVault(ZavixBridge& bridge, std::string envelope, std::string shareKey);
// The shared item as the text of a JSON object.
QCoro::Task<std::string> openShareEnvelope(ZavixBridge& bridge, std::string envelope, std::string shareKey);

} // namespace pelmora::bridge
