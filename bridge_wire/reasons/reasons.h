// Every reason the vault core and the command-line tool give in words has an
// id here, with its English wording. The core throws by id and arguments; the
// wording, filled in, is the error's text on the wire (so logs and peers see
// what they always saw), and the client finds the id and arguments again with
// identifyReason() so that screens decide by id and translate by id, never by
// the words. The tool prints its reasons the same way, on its own streams.
//
// To add a reason:
//   1. add a line X(yourId, "english wording with {name} for each argument")
//      to PELMORA_REASONS below, in the group of its area;
//   2. throw it by id, the arguments in the order their names first appear:
//        throw CoreError::invalidInput<R::yourId>(name);   // vault core
//        throw ToolError::invalidInput<R::yourId>(name);   // core tools
//        refuse<R::yourId>(name);                          // command-line tool
//      (the argument count is checked when it compiles);
//   3. give it its Chinese (and English) text in vault_ui/l10n/reason_table.cpp;
//      a test over every id fails until it has both.
// A wording never holds a literal brace, and no two wordings may read alike
// (a test formats every reason and checks it is found again).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::wire {

// clang-format off
#define PELMORA_REASONS(X) \
    /* The core itself and its requests */ \
    X(attachmentNameInvalid, "the attachment needs a file name of at most 1024 bytes") \
    X(attachmentTooLarge, "attachments are limited to 50 MiB") \
    X(attachmentTypeTooLong, "the attachment's type is too long") \
    X(coreLocked, "vault is locked") \
    X(credentialsMismatch, "credentials do not match") \
    X(formatVersionUnsupported, "unsupported format version {version}") \
    X(invalidAttachmentId, "invalid attachment id") \
    X(invalidItemId, "invalid item id") \
    X(invalidVaultId, "invalid vault id") \
    X(itemDamaged, "item {item} is damaged") \
    X(malformedRequest, "malformed request: {detail}") \
    X(operationNotInCore, "{operation} is not available in this core") \
    X(operationNotInVersion, "{operation} is not available in this version yet") \
    X(outOfMemory, "out of memory") \
    X(sharedVaultsNotInVersion, "shared vaults are not available in this version yet") \
    X(syncNotInVersion, "sync is not available in this version yet") \
    X(tagImitatesMark, "the tag \"{tag}\" looks like a reserved tag but is not one") \
    X(transferNotInVersion, "import, export and item sharing are not available in this version yet") \
    X(unexpectedFailure, "unexpected failure") \
    X(unknownFailure, "unknown failure") \
    X(versionConflict, "version conflict: stored {stored}, expected {expected}") \
    /* The account, its vaults and its master password */ \
    X(accountAlreadyExistsDevice, "an account already exists on this device") \
    X(accountKdfOutOfBounds, "account key-derivation settings are outside the accepted bounds") \
    X(activeVaultUndeletable, "the active vault cannot be deleted; switch to another vault first") \
    X(alreadyRunning, "Pelmora is already running with this data directory") \
    X(invalidKindId, "invalid {kind} id") \
    X(lastVaultUndeletable, "the last vault cannot be deleted") \
    X(newMasterPasswordEmpty, "the new master password is empty") \
    X(noAccountHere, "there is no account on this device") \
    X(noRecoveryKeyWaiting, "no recovery key is waiting to be put in effect") \
    X(notTheRecoveryKeyPrepared, "not the recovery key last prepared") \
    X(noVaultHere, "there is no vault on this device") \
    X(passwordHintTooLong, "the password hint is too long") \
    X(recoveryKeyRecordDamaged, "the recovery key record is damaged") \
    X(registryNotSetAside, "cannot set the damaged vault registry aside: {detail}") \
    X(sameSourceAndTarget, "source and target vault are the same") \
    X(vaultExists, "vault {vault} already exists") \
    X(vaultExistsOnDevice, "a vault already exists on this device") \
    X(vaultFileMissing, "the file of vault {vault} is missing") \
    X(vaultKeyNotForAccount, "the key of vault {vault} does not open with this account") \
    X(vaultMissing, "vault {vault} does not exist") \
    X(vaultNameEmpty, "the vault name is empty") \
    X(vaultNameTooLong, "the vault name is too long") \
    X(vaultRolledBack, "vault {vault} was rolled back: its file is older than the one this account last wrote") \
    X(vaultVersionsMissing, "the account record's versions of its vaults are missing: a vault put back from an older copy could not be told apart") \
    X(vaultsNotListable, "cannot list the vaults: {detail}") \
    X(vaultsNotRemovable, "cannot remove the vaults: {detail}") \
    /* Sealed data */ \
    X(accountKdfDamaged, "account key-derivation settings are damaged") \
    X(accountKeyCheckDamaged, "the account record's key check is damaged") \
    X(kdfOutOfMemory, "key derivation ran out of memory") \
    X(keyWrongSize, "key has the wrong size") \
    X(sealedIntegrity, "{what} failed its integrity check") \
    X(sodiumUnavailable, "libsodium failed to initialise") \
    /* Stored files and databases */ \
    X(accountKdfUnknown, "account record names an unknown key derivation") \
    X(accountRecordDamaged, "account record is damaged") \
    X(attachmentNotFound, "attachment not found") \
    X(cannotPackItemRecords, "cannot pack item records") \
    X(cannotUnpackItemRecord, "cannot unpack an item record") \
    X(cannotUnpackItemRecords, "cannot unpack item records") \
    X(conflictingCopyNotFound, "conflicting copy not found") \
    X(databaseFailure, "{action} in {database}: {detail}") \
    X(databaseMissing, "database {database} does not exist") \
    X(databaseNotOpened, "cannot open database {database}: {detail}") \
    X(databaseNotReadable, "database {database} is not a readable vault ({detail})") \
    X(directoryNotCreated, "cannot create directory {directory}: {detail}") \
    X(directoryNotProtected, "cannot protect directory {directory}: {detail}") \
    X(fileNotCreated, "cannot create {file}: {detail}") \
    X(fileNotFlushed, "cannot flush {file}: {detail}") \
    X(fileNotInspected, "cannot inspect {file}: {detail}") \
    X(fileNotLocked, "cannot lock {file}: {detail}") \
    X(fileNotOpened, "cannot open {file}: {detail}") \
    X(fileNotRead, "cannot read {file}: {detail}") \
    X(fileNotRemoved, "cannot remove {file}: {detail}") \
    X(fileNotReplaced, "cannot replace {file}: {detail}") \
    X(fileNotWritable, "cannot write {file}: {detail}") \
    X(itemMissingFromVault, "item {item} is missing from vault {vault}") \
    X(itemNotFound, "item not found") \
    X(itemNotInManifest, "item {item} differs from the vault's manifest") \
    X(itemNotListed, "item {item} is not listed in the manifest of vault {vault}") \
    X(itemRecordDamaged, "item record is damaged") \
    X(itemRecordMalformed, "item record is malformed") \
    X(itemRolledBack, "item {item} does not match the manifest of vault {vault}: it was rolled back or edited") \
    X(itemVersionDamaged, "item {item} has a damaged version") \
    X(itemVersionExhausted, "item version is exhausted") \
    X(manifestMismatch, "the manifest of vault {vault} does not match its record") \
    X(notAVaultDatabase, "the file of vault {vault} is not a vault database") \
    X(recordDamaged, "{what} is damaged") \
    X(recordIncomplete, "{what} is incomplete") \
    X(recordMalformed, "{what} is malformed") \
    X(recordMismatch, "{what} does not match its record") \
    X(recordMissing, "{what} is missing") \
    X(targetHoldsItem, "the target vault already holds this item") \
    X(vaultFailure, "vault {vault}: {detail}") \
    X(vaultFileForeign, "vault file does not belong to vault {vault}") \
    X(vaultHasNoFormat, "vault {vault} has no format record") \
    X(vaultHasNoKey, "vault {vault} has no key") \
    X(vaultLockFailed, "vault lock: {detail}") \
    X(vaultRegistryDamaged, "vault registry is damaged") \
    X(vaultUnreadable, "vault {vault} cannot be read: {detail}") \
    X(versionNotFound, "version not found") \
    /* Sharing identities and shared vaults */ \
    X(displayNameTooLong, "the display name is too long") \
    X(identityKdfImplausible, "sharing identity has implausible key settings") \
    X(identityRecordDamaged, "sharing identity record is damaged") \
    X(identityRotationKeysWrongSize, "identity rotation has keys of the wrong size") \
    X(identityRotationUnknownFormat, "identity rotation has an unknown format") \
    X(identityRotationUnsigned, "identity rotation is not signed by the old key") \
    X(identitySecretsWrongSize, "sharing identity secrets have the wrong size") \
    X(identityUnknownFormat, "sharing identity has an unknown format") \
    X(invalidSharedVaultId, "invalid shared vault id") \
    X(masterPasswordEmpty, "the master password is empty") \
    X(memberFingerprintUnverified, "the member's fingerprint must be verified first") \
    X(memberKeysMalformed, "the member's identity keys are malformed") \
    X(memberListChangedDuringWrite, "the shared vault's member list changed during the write; try again") \
    X(memberListEndsEarly, "the member list at the sync destination ends before version {version}, which this device has seen: versions were removed or damaged there") \
    X(memberListForged, "member list version {version} at the sync destination is damaged or forged: the members cannot change until it is removed there") \
    X(memberListMalformed, "member list is malformed") \
    X(memberListNotPutBack, "member list version {version} is missing or damaged at the sync destination and this device's copy could not be put back ({detail}): the vault is read under it, and changes wait until it is back") \
    X(memberListPutBack, "member list version {version} was missing or damaged at the sync destination: this device put back its copy") \
    X(memberListReplaced, "member list version {version} at the sync destination is not the one this device has seen: it was replaced there") \
    X(memberListRolledBack, "the member list at the sync destination goes back to a key older than this device has seen") \
    X(memberListUnknownFormat, "member list has an unknown format") \
    X(memberRoleUnknown, "a member's role is \"admin\" or \"member\"") \
    X(membersChangedFirst, "another change to this shared vault's members landed first; try again") \
    X(membersChangeUnderWay, "another change to this shared vault's members is under way; try again") \
    X(noAccountOnDevice, "no account on this device") \
    X(noIdentityPublished, "no identity is published for that user id") \
    X(noSuchSharedVault, "no such shared vault at the sync destination") \
    X(notAMember, "you are not a member of that shared vault") \
    X(onlyOwnerAdminAddMembers, "only the owner or an admin can add members") \
    X(onlyOwnerAdminRemoveMembers, "only the owner or an admin can remove members") \
    X(ownerMembershipFixed, "the owner's membership cannot be changed") \
    X(ownerUnremovable, "the owner cannot be removed") \
    X(publishedIdentityForeign, "the published identity belongs to another user id") \
    X(publishedIdentityKeysWrongSize, "identity record has keys of the wrong size") \
    X(publishedIdentityUnknownFormat, "identity record has an unknown format") \
    X(publishedIdentityUnsigned, "identity record is not signed by its key") \
    X(sharedItemUnknownFormat, "shared item has an unknown format") \
    X(sharedVaultKeyDoesNotOpen, "your copy of this shared vault's key does not open") \
    X(sharedVaultNameInvalid, "the shared vault's name is empty or too long") \
    X(sharedVaultOutOfEpochs, "this shared vault has run out of key epochs") \
    X(sharingNeedsSync, "sync not configured: shared vaults and identities travel through the sync destination") \
    X(sharingNotTurnedOn, "sharing is not turned on on this device") \
    X(sharingOnForAnotherUser, "sharing is already turned on for another user id on this device") \
    X(syncCredentialsMissing, "sync_credentials_missing:{provider}") \
    X(userIdEmpty, "the user id is empty") \
    X(userIdHasControls, "the user id holds control characters") \
    X(userIdNotOwnIdentity, "that user id is not this device's sharing identity") \
    X(userIdTooLong, "the user id is too long") \
    X(userNotAMember, "that user is not a member of this shared vault") \
    /* Sync destinations, their sign-ins and sync runs */ \
    X(cannotStartHttpClient, "cannot start an HTTP client") \
    X(cannotStartHttpRequest, "cannot start an HTTP request") \
    X(destinationCannotCreateOnly, "this sync destination cannot create an object only if it is absent") \
    X(destinationCreatesTwice, "the sync destination does not refuse to create an object that already exists, so two member changes made at once could undo one another: members cannot change through it") \
    X(destinationMissingAttachment, "sync destination is missing an attachment of item {item}") \
    X(destinationMissingVersion, "sync destination is missing a version of item {item}") \
    X(dropboxListingDoesNotEnd, "dropbox listing does not end") \
    X(dropboxListingTooLarge, "dropbox listing names too many entries") \
    X(dropboxNamedNoAccount, "dropbox did not name the account") \
    X(httpRequestNested, "an HTTP request waited inside another's reply") \
    X(httpStopped, "HTTP requests stopped") \
    X(invalidAccountFolder, "invalid account folder") \
    X(invalidId, "invalid id") \
    X(keyringKdfWeak, "the set-up keyring's key-derivation settings are weaker than unlocking's: not written where others can read it") \
    X(lanCannotListen, "the LAN sync source cannot listen on {address}") \
    X(lanCertificateDamaged, "the LAN certificate is damaged") \
    X(lanCertificateDoesNotLoad, "the LAN sync source's certificate does not load") \
    X(lanCertificateFailure, "LAN certificate: {detail}") \
    X(lanHttpFailed, "LAN sync {action} failed: HTTP {status}") \
    X(lanListingMalformed, "LAN sync listing is malformed") \
    X(lanPairingAnswerMalformed, "LAN sync pairing answer is malformed") \
    X(lanPairingRefused, "the LAN sync source refused the pairing code") \
    X(lanRefusedDevice, "the LAN sync source refused this device ({action})") \
    X(lanSourceRecordGone, "the LAN source record is gone") \
    X(lanSourceRecordMalformed, "the LAN source record is malformed") \
    X(multipleVaults, "MULTIPLE_VAULTS:{vaults}") \
    X(noKeyringAtDestination, "no keyring for that vault at the sync destination") \
    X(noKeyringReadable, "no keyring at the sync destination could be read ({count} skipped)") \
    X(notAvailableOnPlatform, "not available on this platform") \
    X(noVaultAtDestination, "no vault at the sync destination") \
    X(onedriveGaveNoDownload, "onedrive gave no download address") \
    X(onedriveListingDoesNotEnd, "onedrive listing does not end") \
    X(onedriveListingTooLarge, "onedrive listing names too many entries") \
    X(onedriveListingElsewhere, "onedrive listing points elsewhere") \
    X(onedriveNamedNoDrive, "onedrive did not name the drive") \
    X(peerCertificateMismatch, "the {peer}'s certificate does not match its certificate id") \
    X(peerReplyTooLarge, "the {peer} sent a reply larger than any the app reads") \
    X(peerTooSlow, "the {peer} answered too slowly: {detail}") \
    X(peerUnreachable, "{peer} unreachable: {detail}") \
    X(plainHttpRefused, "{setting}: plain http is only allowed to this computer; use https") \
    X(providerAnswerUnexpected, "{provider} answered something unexpected") \
    X(providerHttpFailed, "{provider} {action} failed: HTTP {status}") \
    X(providerNotInVersion, "sync provider {provider} is not available in this version yet") \
    X(s3BucketNotFound, "S3 bucket not found") \
    X(s3HttpFailed, "S3 {action} failed: HTTP {status}") \
    X(s3ListingContinuationRepeats, "S3 listing does not end: a continuation came back") \
    X(s3ListingDoesNotEnd, "S3 listing does not end") \
    X(s3ListingMalformed, "S3 listing is malformed") \
    X(s3ListingTooLarge, "the S3 listing is larger than any vault's") \
    X(s3ListingTooManyKeys, "the S3 listing names more keys than any vault holds") \
    X(s3ListingTruncated, "S3 listing is truncated without a continuation") \
    X(settingAccessKeyId, "accessKeyId") \
    X(settingApiUrl, "apiUrl") \
    X(settingAuthorizeUrl, "authorizeUrl") \
    X(settingBucket, "bucket") \
    X(settingCertificateId, "certificateId") \
    X(settingCode, "code") \
    X(settingConflictPolicy, "conflictPolicy") \
    X(settingContentUrl, "contentUrl") \
    X(settingDecision, "decision") \
    X(settingDownloadUrl, "downloadUrl") \
    X(settingEndpoint, "endpoint") \
    X(settingFolder, "folder") \
    X(settingHost, "host") \
    X(settingItemId, "itemId") \
    X(settingPairingCode, "pairingCode") \
    X(settingPort, "port") \
    X(settingProvider, "provider") \
    X(settingRegion, "region") \
    X(settingSecretAccessKey, "secretAccessKey") \
    X(settingTargetVaultId, "targetVaultId") \
    X(settingTokenUrl, "tokenUrl") \
    X(settingUrl, "url") \
    X(settingUser, "user") \
    X(signInAnswerUnexpected, "the {provider} sign-in answered something unexpected") \
    X(signInCancelled, "the {provider} sign-in was cancelled") \
    X(signInCancelledInBrowser, "the {provider} sign-in was cancelled in the browser") \
    X(signInHttpFailed, "the {provider} sign-in failed: HTTP {status}") \
    X(signInLinkForeign, "this {provider} sign-in link does not belong to the pending sign-in") \
    X(signInListenerFailed, "cannot open the sign-in listener") \
    X(signInNotPending, "no {provider} sign-in is pending") \
    X(signInNotSetUp, "{provider} sign-in is not set up on this computer: set its client id in {setting}") \
    X(signInRenewalFailed, "the {provider} sign-in could not be renewed: HTTP {status}") \
    X(signInRevoked, "sync_credentials_missing:{provider} (the sign-in was revoked: sign in again)") \
    X(signInTimedOut, "the {provider} sign-in timed out: connect the account again") \
    X(syncCancelledByLock, "sync cancelled: the vault was locked") \
    X(syncConfigurationMalformed, "sync configuration is malformed") \
    X(syncCredentialsMissingLan, "sync_credentials_missing:lan") \
    X(syncCredentialsMissingS3, "sync_credentials_missing:s3") \
    X(syncCredentialsMissingWebdav, "sync_credentials_missing:webdav") \
    X(syncedItemBadAttachment, "synced item names an invalid attachment") \
    X(syncedItemUnknownFormat, "synced item has an unknown format") \
    X(syncEntryBadAttachment, "sync entry names an invalid attachment") \
    X(syncFolderHoldsLink, "the sync folder holds a link or something other than a file or folder at {path}") \
    X(syncFolderListingTooLarge, "the sync folder lists more objects than any vault holds") \
    X(syncFolderNotFlushed, "cannot flush the sync folder: {detail}") \
    X(syncFolderNotFound, "sync folder not found: {path}") \
    X(syncFolderNotListed, "cannot list the sync folder: {detail}") \
    X(syncFolderNotRead, "cannot read from the sync folder: {detail}") \
    X(syncFolderNotWritten, "cannot write to the sync folder: {detail}") \
    X(syncFolderObjectTooLarge, "the sync folder holds an object larger than any the app writes: {path}") \
    X(syncFolderSubfolderNotCreated, "cannot create a folder in the sync folder: {detail}") \
    X(syncFolderSubfolderNotOpened, "cannot open a folder in the sync folder: {detail}") \
    X(syncKeyringForAnotherVault, "sync keyring does not belong to this vault") \
    X(syncKeyringKdfOutOfBounds, "sync keyring key-derivation settings are outside the accepted bounds") \
    X(syncKeyringKeyDoesNotOpen, "sync keyring vault key does not open") \
    X(syncKeyringUnknownFormat, "sync keyring has an unknown format") \
    X(syncKeyringVaultInvalid, "sync keyring names an invalid vault") \
    X(syncManifestBadId, "sync manifest names an invalid id") \
    X(syncManifestSkipped, "sync manifest of device {device} does not open with this vault's key and was skipped") \
    X(syncManifestUnknownFormat, "sync manifest has an unknown format") \
    X(syncNotConfigured, "sync not configured") \
    X(syncStateRebuilt, "sync state was unreadable and was rebuilt") \
    X(syncStateUnknownFormat, "sync state has an unknown format") \
    X(transferCancelled, "the transfer with the {peer} was cancelled") \
    X(unknownSetting, "the setting {setting} is not known") \
    X(unsafeSyncPath, "unsafe sync path") \
    X(vaultIdExistsOnDevice, "a vault with that id already exists on this device") \
    X(vaultKeyDoesNotOpen, "vault key does not open") \
    X(vaultNotAtDestination, "that vault is not at the sync destination") \
    X(webdavFolderNotFound, "WebDAV folder not found") \
    X(webdavHttpFailed, "WebDAV {method} failed: HTTP {status}") \
    X(webdavListingMalformed, "WebDAV listing is malformed") \
    X(webdavListingTooLarge, "the WebDAV listing is larger than any vault's") \
    X(webdavListingTooManyEntries, "the WebDAV listing names more entries than any vault holds") \
    /* What an import left out, and why: warnings, not failures */ \
    X(importAttachmentNotInArchive, "\"{title}\": the attachment \"{file}\" is not in the archive") \
    X(importAttachmentTooLarge, "\"{title}\": the attachment \"{file}\" is larger than {size} MiB and was left out") \
    X(importCsvMissingColumns, "The CSV is missing required columns (name and password)") \
    X(importEmptyLineSkipped, "Skipped \"line {line}\": an empty entry") \
    X(importEntryNotAnItem, "Skipped \"entry\": not an item record") \
    X(importPasskeyLeftOut, "\"{title}\": its passkey was not imported") \
    X(importSkippedEmpty, "Skipped \"{title}\": it holds no content") \
    X(importSkippedInTrash, "Skipped \"{title}\": it is in the trash") \
    X(importSkippedNoType, "Skipped \"{title}\": no item type") \
    X(importSkippedNotAnItem, "Skipped \"{title}\": not an item record") \
    X(importSkippedUnknownType, "Skipped \"{title}\": unsupported item type {type}") \
    X(importUnnamedNoteSkipped, "Skipped \"line {line}\": a secure note without a name") \
    X(importUnreadableRecordSkipped, "Skipped \"record {record}\": not a readable record") \
    X(kdbxEntryAttachmentMissing, "KeePass entry \"{title}\": attachment \"{file}\" is missing from the database and was left out") \
    X(kdbxEntryAttachmentTooLarge, "KeePass entry \"{title}\": attachment \"{file}\" is larger than {size} and was left out") \
    X(kdbxEntryEmpty, "KeePass entry \"{title}\" has no content: skipped") \
    X(kdbxEntryInRecycleBin, "KeePass entry \"{title}\" is in the recycle bin: skipped") \
    X(kdbxUntitledAttachmentMissing, "KeePass entry with id {uuid}: attachment \"{file}\" is missing from the database and was left out") \
    X(kdbxUntitledAttachmentTooLarge, "KeePass entry with id {uuid}: attachment \"{file}\" is larger than {size} and was left out") \
    X(kdbxUntitledEmpty, "KeePass entry with id {uuid} has no content: skipped") \
    X(kdbxUntitledInRecycleBin, "KeePass entry with id {uuid} is in the recycle bin: skipped") \
    /* Imports, backups and shares */ \
    X(aesDecryptionFailed, "AES decryption failed") \
    X(aesKeyDerivationFailed, "AES key derivation failed") \
    X(archiveTooLarge, "the archive is larger than 256 MiB") \
    X(backupDamagedIncomplete, "the backup is damaged or incomplete") \
    X(backupNeedsPassword, "the backup needs a password") \
    X(backupPathRefused, "a backup is read from and written to a file at an absolute path, never through a link or into a folder") \
    X(backupTooLarge, "the backup is larger than 256 MiB") \
    X(backupWouldBeTooLarge, "the backup would be larger than 256 MiB, more than a restore reads") \
    X(bitwardenEncrypted, "this Bitwarden export is encrypted: export the vault again as unencrypted .json to import it") \
    X(bitwardenExportHasNoItems, "not a Bitwarden JSON export: it has no item list") \
    X(cipherKeyWrongSize, "cipher key of the wrong size") \
    X(digestFailed, "digest failed") \
    X(importTooLargeInMemory, "the import would take more than 256 MiB of memory") \
    X(incompleteShareKey, "this is not a complete share key") \
    X(itemMissing, "item {item}") \
    X(jsonInvalid, "{format} is not valid JSON: {detail}") \
    X(jsonTooDeep, "{format} is nested too deeply") \
    X(kdbxAesRoundsTooMany, "the KeePass database asks for {rounds} AES key derivation rounds; at most {max} are accepted") \
    X(kdbxArcFour, "the KeePass database protects its fields with ArcFour, which this application does not support: save it again with a current KeePass") \
    X(kdbxArgon2Invalid, "the database's Argon2 parameters are invalid: {detail}") \
    X(kdbxArgon2IterationsTooMany, "the KeePass database asks for {iterations} Argon2 iterations; at most {max} are accepted") \
    X(kdbxArgon2MemoryTooLarge, "the KeePass database asks for {memory} MiB of Argon2 memory; at most {max} MiB are accepted") \
    X(kdbxArgon2ParallelismTooHigh, "the KeePass database asks for Argon2 parallelism {parallelism}; at most {max} is accepted") \
    X(kdbxAttachmentDamaged, "an attachment of the KeePass database is damaged") \
    X(kdbxBlockIntegrity, "a block of the KeePass database fails its integrity check") \
    X(kdbxBlockSize, "a block of the KeePass database has an invalid size") \
    X(kdbxBlocksOutOfOrder, "the KeePass database's blocks are out of order") \
    X(kdbxChachaNonceSize, "the database's ChaCha20 nonce is not 12 bytes") \
    X(kdbxCipherUnsupported, "the KeePass database uses a cipher this application does not support") \
    X(kdbxCompressedDamaged, "the database's compressed content is damaged") \
    X(kdbxCompressedTruncated, "the database's compressed content is truncated") \
    X(kdbxContentMalformed, "the KeePass database's content is malformed: {detail}") \
    X(kdbxContentNotKeepass, "the KeePass database's content is not a KeePass document") \
    X(kdbxContentTooLarge, "the KeePass database's content is too large") \
    X(kdbxDatabasePayloadDamaged, "the database's encrypted payload is damaged") \
    X(kdbxGroupsTooDeep, "the KeePass database's groups are nested too deeply") \
    X(kdbxHeaderDamaged, "the KeePass header is damaged") \
    X(kdbxHeaderFieldSize, "the KeePass header field {field} has the wrong size") \
    X(kdbxHeaderHashMismatch, "the KeePass header does not match its recorded hash") \
    X(kdbxHeaderIntegrity, "the KeePass header fails its integrity check") \
    X(kdbxHeaderMissing, "the KeePass header has no {field}") \
    X(kdbxKdfLayoutUnknown, "the KeePass key derivation parameters have an unknown layout") \
    X(kdbxKdfOutOfMemory, "not enough memory for the database's key derivation") \
    X(kdbxKdfParameterMissing, "the KeePass key derivation has no parameter {name}") \
    X(kdbxKdfParametersDamaged, "the database's key derivation parameters are damaged") \
    X(kdbxKdfUnsupported, "the KeePass database uses a key derivation this application does not support") \
    X(kdbxLastBlockDamaged, "the KeePass database's last block is damaged") \
    X(kdbxNoRootGroup, "the KeePass database has no root group") \
    X(kdbxPayloadDamaged, "the KeePass database's encrypted payload is damaged") \
    X(kdbxProtectedValueDamaged, "a protected value of the KeePass database is damaged") \
    X(kdbxStreamUnsupported, "the KeePass database protects its fields with a stream this application does not support") \
    X(kdbxTooLarge, "KeePass databases larger than {size} MiB are not imported") \
    X(kdbxTruncated, "the KeePass database is truncated") \
    X(kdbxUnknownArgon2Version, "the KeePass database names an unknown Argon2 version") \
    X(kdbxUnknownCompression, "the KeePass database names an unknown compression") \
    X(kdbxUnpackedTooLarge, "the database's content is larger than {size} MiB when unpacked") \
    X(kdbxVersionUnsupported, "KeePass database version {major}.{minor} is not supported") \
    X(keepass1NotSupported, "KeePass 1 databases (.kdb) are not supported: save it as KDBX first") \
    X(keyFileChecksumMismatch, "the key file is damaged: its checksum does not match") \
    X(keyFileHasNoKey, "the key file has no key data") \
    X(keyFileKeyDamaged, "the key file's key data is damaged") \
    X(keyFileVersionUnsupported, "the key file's version is not supported") \
    X(lastpassMalformed, "LastPass CSV is malformed at {detail}") \
    X(notA1pifExport, "not a 1PIF export: no record could be read") \
    X(notA1puxArchive, "not a 1PUX archive: export.data is missing") \
    X(notABackup, "this is not a Pelmora backup") \
    X(notABitwardenExport, "not a Bitwarden JSON export") \
    X(notAKdbxFile, "the file is not a KeePass database") \
    X(notALastpassExport, "not a LastPass CSV export: the url and name columns are missing") \
    X(notAShare, "this is not a Pelmora share") \
    X(notAZip, "{archive}: not a zip archive") \
    X(onepuxDataTooLarge, "1PUX export.data is larger than 256 MiB") \
    X(onepuxListsNoAccounts, "not a 1PUX archive: export.data lists no accounts") \
    X(shareDamaged, "the share is damaged") \
    X(shareExpired, "this share has expired — ask the sender for a new one") \
    X(shareKeyPrefix, "a share key begins with {prefix}") \
    X(shareLifetimeUnknown, "a share lasts 15 minutes, 1 hour, 1 day or 7 days") \
    X(twofishUnavailable, "the Twofish cipher is not available") \
    X(zipCompressionUnsupported, "{archive}: unsupported compression") \
    X(zipDamaged, "{archive}: the archive is damaged ({detail})") \
    X(zipEncrypted, "{archive}: encrypted archives are not supported") \
    X(zipEntryEncrypted, "{entry}: encrypted entries are not supported") \
    X(zipOutOfMemory, "{archive}: out of memory") \
    X(zipTooLargeUnpacked, "zip: unpacks to more than {size} MiB") \
    X(zipTooManyEntries, "zip: more than {count} entries") \
    X(zlibUnavailable, "zlib is not available") \
    /* The core tools: one-time passwords, the generator, the breach check, autofill, the socket */ \
    X(autofillOnlyHttp, "only http and https addresses can be filled") \
    X(biometricKeyDamaged, "the stored biometric key is damaged") \
    X(biometricSecretInvalid, "the biometric unlock secret is not valid") \
    X(biometricUnlockNotEnabled, "biometric unlock is not enabled") \
    X(breachAddressHasQuery, "the breach service address must not carry a query, fragment or spaces") \
    X(breachAddressInvalid, "the breach service address is not a valid URL") \
    X(breachAddressNoScheme, "the breach service address has no scheme") \
    X(breachAddressNotHttps, "the breach service address must use https") \
    X(breachCheckFailed, "could not check passwords against the breach service: {detail}") \
    X(coreShuttingDown, "the core is shutting down") \
    X(customSetNotPrintable, "the custom character set must be printable ASCII") \
    X(customSetTooSmall, "the custom character set needs at least two distinct characters") \
    X(generatorDidNotConverge, "the password generator did not converge") \
    X(hmacFailed, "HMAC failed") \
    X(noAccountKeyToWrap, "no account key to wrap") \
    X(noCharacterClass, "choose at least one character class") \
    X(notASha1Digest, "not a SHA-1 digest") \
    X(notAValidItemId, "not a valid item id") \
    X(otpAlgorithmUnsupported, "unsupported one-time-password algorithm '{algorithm}'") \
    X(otpHotpUnsupported, "counter-based (HOTP) one-time passwords are not supported") \
    X(otpSecretEmpty, "the one-time-password secret is empty") \
    X(otpSecretNotBase32, "the one-time-password secret is not valid Base32") \
    X(otpSettingEmpty, "the one-time-password setting is empty") \
    X(otpSettingUnreadable, "the one-time-password setting is neither Base32 nor an otpauth URI") \
    X(otpSettingUnsupported, "unsupported one-time-password {setting} '{value}' (allowed {min} to {max})") \
    X(otpUriBadParameter, "the otpauth URI has a malformed parameter") \
    X(otpUriHasNoSecret, "the otpauth URI has no secret") \
    X(otpUriNotTotp, "the otpauth URI is not of the totp type") \
    X(passphraseHasNoWords, "a passphrase needs at least one word") \
    X(passphraseTooLong, "a passphrase has at most {max} words") \
    X(passwordLengthTooShort, "the password length must be at least 1") \
    X(passwordTooLong, "the password length must be at most {max}") \
    X(separatorTooLong, "the separator is too long") \
    X(sha1Failed, "SHA-1 failed") \
    X(socketAlreadyServed, "another instance already serves the socket") \
    X(socketDirectoryForeign, "the socket directory belongs to another user") \
    X(socketDirectoryNotAbsolute, "the socket directory must be an absolute path") \
    X(socketDirectoryNotCreated, "cannot create the socket directory: {detail}") \
    X(socketDirectoryNotDirectory, "the socket directory is not a directory") \
    X(socketDirectoryNotInspected, "cannot inspect the socket directory: {detail}") \
    X(socketDirectoryNotRestricted, "cannot restrict the socket directory: {detail}") \
    X(socketNeedsGate, "the socket needs a key-state gate") \
    X(socketNotCreated, "cannot create the socket: {detail}") \
    X(socketNotListening, "cannot listen on the socket: {detail}") \
    X(socketPathTaken, "a file that is not a socket stands where the socket goes") \
    X(socketPathTooLong, "the socket path is too long") \
    X(tooFewForClasses, "a password of length {length} cannot hold all {count} chosen character classes") \
    X(unsupportedOptionalArgument, "unsupported optional argument") \
    X(vaultLocked, "the vault is locked") \
    X(wakeEventNotCreated, "cannot create the wake-up event: {detail}") \
    X(xdgRuntimeDirNotAbsolute, "XDG_RUNTIME_DIR is not set to an absolute path") \
    /* The command-line tool setting up the browser's and the assistant's hosts: what it wrote and why it stopped */ \
    X(toolChromeIdInvalid, "\"{id}\" is not a Chrome extension id (32 letters a-p)") \
    X(toolConfigNotObject, "{file} is not a JSON object; fix or move it, then try again") \
    X(toolFileNotRead, "cannot read {file}") \
    X(toolFileTooLarge, "{file} is too large") \
    X(toolFirefoxIdInvalid, "\"{id}\" is not a Firefox extension id (name@domain, or a UUID in braces)") \
    X(toolFolderNotWritable, "cannot write in {folder}: {detail}") \
    X(toolHomeNotAbsolute, "HOME is not set to an absolute path") \
    X(toolMcpServersNotObject, "\"mcpServers\" in {file} is not an object; fix it, then try again") \
    X(toolNoExtensionNamed, "no browser extension is named; pass --chrome-extension-id <id> or --firefox-extension-id <id>. Nothing was written") \
    X(toolNotAFile, "{file} is not a file") \
    X(toolOwnPathUnknown, "the tool's own path is unknown") \
    X(toolWritableByOthers, "{file} may be changed by other users; fix its permissions (chmod go-w) first") \
    X(toolWrote, "Wrote {file}") \
    X(toolWroteRestartAssistant, "Wrote {file}; restart Claude Desktop to apply")

// clang-format on

enum class ReasonId : std::uint16_t {
    // This must stay the first enumerator, so that its value is 0. kWordings and kNames both open
    // with a row for it, kAll starts at 1 to leave it out, and indexOf() turns a value of
    // kReasonCount or more into 0, so reasonName(), reasonWording() and Reason::text() treat an id
    // cast from an out-of-range number as none instead of reading past a table. identifyReason()
    // does not return a Reason with this id: for a text that matches no wording it returns an
    // empty optional, and a caller that wants none has to put it in itself.
    none, // a text the catalogue does not know (an old core, a foreign failure)
// Takes the id of each pair and drops the wording. The enumerators get no explicit values, so they
// count up from none in list order: attachmentNameInvalid is 1, attachmentTooLarge 2,
// attachmentTypeTooLong 3. A line added in the middle of the list therefore moves every id below
// it up by one. Code built together stays in step, but a number stored or sent by one build can
// name a different reason in the next; the name from reasonName() does not move with the order.
#define PELMORA_REASON_ID(id, wording) id,
    // The same list is expanded here, in kWordings below and in kNames in reasons.cpp, and that
    // shared order is what lets an id's value index both tables. Lists edited by hand would drift
    // apart. Inside the list the headings have to be block comments: the backslashes join all its
    // lines into one before comments are removed, so a // would swallow every entry after it. For
    // the same reason a new entry at the very end needs a backslash added to the line before it.
    // The comma left after the last enumerator is allowed.
    PELMORA_REASONS(PELMORA_REASON_ID)
#undef PELMORA_REASON_ID
};
using R = ReasonId;

namespace reason_detail {
// Indexed by the value of a ReasonId, with the row for none written by hand so that the rows from
// the list start at 1. It stands in the header, and is constexpr, because reason() reads a wording
// while compiling; inline makes it one array for the whole program. The views point at string
// literals, which live as long as the program, so reasonWording(), reasonArgumentNames() and the
// cut pieces kept in allPieces() can hand out views into them without copying. Commas in a wording
// do not split the macro's arguments, because they stand inside the literal.
inline constexpr std::string_view kWordings[] = {
    "",
#define PELMORA_REASON_WORDING(id, wording) wording,
    PELMORA_REASONS(PELMORA_REASON_WORDING)
#undef PELMORA_REASON_WORDING
};

// Gives the number of arguments a wording takes, from its opening braces alone, so that reason()
// can check a call while compiling. The result has to equal the number of slots piecesOf() cuts at
// run time, and piecesOf() also wants a closing brace: for a "{" with no "}" after it this would
// count 1 while piecesOf() makes no slot, and text() would then leave out the argument the check
// had demanded. Every slot counts, even one that repeats a name, which agrees with text(), where
// each slot takes the next argument.
constexpr std::size_t argumentCount(std::string_view wording)
{
    // Unsigned and of the same type as sizeof...(A), so the comparison in reason() mixes no signs.
    // Zero is an ordinary result: "vault is locked" has no slot, and coreLocked is made with no
    // arguments.
    std::size_t n = 0;
    // Looks at single bytes and does not care what stands between the braces. A wording may hold
    // text outside ASCII, such as the dash in shareExpired: in UTF-8 every byte of such a
    // character is 0x80 or above, so none of them can be taken for a brace. The comparison adds 1
    // or 0 for each byte.
    for (char c : wording)
        n += c == '{';
    // For "version conflict: stored {stored}, expected {expected}" the loop meets two opening
    // braces and this returns 2; for "the {peer}'s certificate does not match its certificate id"
    // it returns 1, the apostrophe and the words after the slot making no difference.
    return n;
}

// These overloads turn whatever a caller passes to reason() into a string the Reason owns. This
// one copies the viewed characters, because the buffer behind a view may be gone by the time the
// reason is formatted or compared. The view's length is kept, so a zero byte inside it is copied
// like any other. An empty view is accepted and gives an empty argument; see Reason::args for what
// that does to finding the reason again.
inline std::string argumentText(std::string_view text) { return std::string(text); }
// Needed for string literals. A literal converts equally well to a string_view and to a
// std::string, so with only the other two text overloads the call would be ambiguous and would not
// compile; this one matches it directly. The pointer must not be null and must lead to a
// zero-terminated text, since the length is found by searching for the terminator. Anything after
// the first zero byte is therefore dropped, unlike in the other two text overloads.
inline std::string argumentText(const char* text) { return std::string(text); }
// The exact match for a std::string, so it is copied straight away instead of being turned into a
// view first. The caller's string is left as it was: reason() takes its arguments by const
// reference, so a temporary passed in is copied too, not moved from.
inline std::string argumentText(const std::string& text) { return text; }
// Takes whole numbers such as an HTTP status, a count or a version. char and bool are integral
// types as well and are shut out on purpose: to_string would write them as numbers, 'A' as "65"
// and true as "1". No other overload accepts them either, so passing one stops the compile and the
// caller must choose the words. The same goes for floating-point values and for scoped enums,
// which need an explicit conversion first. signed char and unsigned char are types apart from
// char, so std::uint8_t, where it is unsigned char, is taken as a number.
template<std::integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
std::string argumentText(T n)
{
    // Plain decimal digits with a minus sign for negatives and no grouping, whatever the locale:
    // 404 gives "404" and -1 gives "-1". Types narrower than int are widened first, so an unsigned
    // char of 7 gives "7". The result has at least one character, zero being "0", so a number
    // satisfies the rule in matchFrom() that a slot is not empty.
    return std::to_string(n);
}
} // namespace reason_detail

// One more than the number of lines in the list, and the limit for every index made from an id:
// valid values run from 0 to kReasonCount - 1. With a list of two reasons it would be 3, and kAll,
// which leaves none out, would have 3 - 1 = 2 entries. reasons.cpp asserts that kNames has this
// many rows, allPieces() cuts this many wordings, and indexOf() tests against it. Being computed
// from kWordings, it needs no change when a reason is added.
inline constexpr std::size_t kReasonCount = std::size(reason_detail::kWordings); // with none

// A reason with its arguments, in the order their names first appear.
struct Reason {
    // The members are filled by position, as Reason{id, args}, both in reason() and in
    // identifyReason(), so the order of these two matters and the type has to stay an aggregate: a
    // constructor declared here, or a member put between them, would break both places. The
    // default makes a plain Reason{} stand for an unknown text. Nothing checks a value assigned
    // here; text() maps one outside the catalogue to none through indexOf(), while the comparison
    // below still sees the raw value.
    ReasonId id = ReasonId::none;
    // Matched to the slots by position, not by name. Only reason() checks the count. For a Reason
    // filled in by hand, text() puts nothing in a slot that has no argument and ignores arguments
    // beyond the last slot. An empty argument can be formatted but not found again, because
    // matchFrom() wants at least one character in a slot: itemDamaged with "" reads "item  is
    // damaged", 16 characters where that wording needs 17, and identifyReason() settles on
    // recordDamaged with "item " as its argument.
    std::vector<std::string> args;

    // The English wording with the arguments in place.
    std::string text() const;
    // Equal means the same id and the same arguments, in number, order and exact text, so a
    // version given as 7 differs from one given as "07". Two reasons with the same text() can
    // still be unequal. databaseFailure with "write in batch", "db" and "x" reads "write in batch
    // in db: x"; identifyReason() ends the first slot at the earliest " in " and gets back
    // "write", "batch in db" and "x". Comparing a reason with its identified text is therefore
    // reliable only while no argument holds the words that follow its slot.
    bool operator==(const Reason&) const = default;
};

// Builds a Reason with its arguments already turned into text. The id is a template argument, not
// a function argument, because the wording must be known while compiling for the count to be
// checked; an id known only at run time has to go through Reason{id, args} and has no such check.
// The types in A are deduced from the call, so a caller names only the id:
// reason<R::versionConflict>(3, 5) holds "3" and "5", and its text() is "version conflict: stored
// 3, expected 5".
template<ReasonId id, class... A>
Reason reason(const A&... args)
{
    // With versionConflict and a single argument this compares 1 with 2 and the build stops with
    // the message below. Left to run time, the same slip would only show as a gap in the text,
    // since text() fills a slot without an argument with nothing. Just the number is checked:
    // stored and expected given the wrong way round compile and read wrongly, so the order at the
    // call is the caller's to keep. An id cast from a number past the end of kWordings does not
    // compile either, as a constant expression may not read outside an array.
    static_assert(sizeof...(A) == reason_detail::argumentCount(reason_detail::kWordings[static_cast<std::size_t>(id)]),
                  "give the reason one argument for each {name} in its wording");
    // The pack expands to one argumentText() call per argument, each choosing its overload by that
    // argument's own type, so texts and numbers can be mixed in one call. Inside braces the calls
    // run from left to right and fill the vector in the same order, which is the order text()
    // reads it in. As each call returns a std::string, the braces are a list of elements whatever
    // the caller passed. With no arguments the inner braces are empty and so is the vector. The
    // Reason keeps no reference to anything of the caller's.
    return Reason{id, {reason_detail::argumentText(args)...}};
}

// "invalidItemId"; "none" for none.
std::string_view reasonName(ReasonId id);
// The English wording with its {name}s.
std::string_view reasonWording(ReasonId id);
// The names of the arguments, in order.
std::vector<std::string_view> reasonArgumentNames(ReasonId id);
// Every id but none.
std::span<const ReasonId> allReasons();

// The reason a core's text was made from: of the wordings that match the
// whole text, the one with the most characters of its own words, less those
// its first slot takes before them (so an outer reason wins over one whose
// words stand inside its argument); none for a text of no known wording.
std::optional<Reason> identifyReason(std::string_view text);

} // namespace pelmora::wire
