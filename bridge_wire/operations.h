// The one list of vault-core operations. Everything else derives from it: the
// client's calls (typed by these structs), the core's dispatch table and the
// content hash both sides compare at start-up.
//
// Ids 1 to 138 are the alphabetical rank of the core's original operation
// names; the ids the client never sends are absent from the list. Operations
// added later take the next free id (139 on). Arguments and results
// are wire types in wire order; `void` is the unit result.
#pragma once

#include "bridge_wire/records.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <tuple>

namespace pelmora::wire {

// The order of the enumerators is significant: familyName uses the numeric value as an array
// index, so a family added or moved here needs the same change in its names. Rows of
// PELMORA_OPERATIONS write the bare enumerator and the declaring macro puts Family:: in front, so
// an unknown family fails to compile. A mix-up of vault and vaults does compile, as both exist:
// CreateVault belongs to vault, CreateNamedVault to vaults.
enum class Family : std::uint8_t { vault, vaults, sync, sharedVault, app, native, biometric, generator, totp, watchtower };

// Gives the text form of a family by position, with no search and no fallback, so the argument
// must be one of the enumerators above and not a number cast to Family. The text is not always the
// enumerator's spelling: sharedVault reads as "shared_vault". Being constexpr, it can also be used
// in compile-time work.
constexpr std::string_view familyName(Family family)
{
    // Entries stand in enumerator order, one for each. The array takes its length from the
    // initializer, so the compiler does not notice a missing or swapped entry by itself. The array
    // is local, but the views returned from it point at string literals, which live as long as the
    // program, so callers may keep them.
    constexpr std::string_view names[] = {"vault",  "vaults", "sync",      "shared_vault", "app",
                                          "native", "biometric", "generator", "totp",         "watchtower"};
    // The cast is needed because a scoped enum does not convert to an index by itself. For example
    // Family::totp has the value 8, and names[8] is "totp"; Family::sharedVault has the value 3
    // and yields "shared_vault".
    return names[static_cast<std::size_t>(family)];
}

// The fifth column of each operation row. The row holds only the word none or ffiError and the
// macro adds ErrorDecoder::, so a misspelt word stops the build. The choice is independent of the
// result type: LockVault returns void and has ffiError, while Ping returns a String and has none.
enum class ErrorDecoder : bool { none = false, ffiError = true };

// Carries one operation's whole signature in its type and holds no data of its own. R is the
// result and A the arguments, in the order the row lists them. CreateItem, for instance, gets
// Result ItemSummary, Args std::tuple<ItemInput, OptString> and Handler
// std::function<ItemSummary(ItemInput, OptString)>; AccountExists has no arguments, so its Args is
// the empty tuple. Operations may share a Handler type: ClearIdentityPin and PublishSelfIdentity
// both have std::function<void(String)>. The Handler type alone therefore does not tell which
// operation it serves; the id does.
template<std::int32_t Id, Family F, ErrorDecoder E, class R, class... A>
struct Operation {
    // A compile-time constant, which is what lets the id lookup in operations.cpp be built as a
    // constant too. Since the id is also a template argument, two operations with the same
    // signature still have different base types.
    static constexpr std::int32_t id = Id;
    // Descriptive only as far as this template goes: it plays no part in Result, Args or Handler.
    // It is copied into OperationInfo, from where familyName can turn it into text.
    static constexpr Family family = F;
    // Reduces the two-valued enum to a plain bool for use at run time and in compile-time
    // branches: true for CreateItem, whose row says ffiError, and false for Ping, whose row says
    // none.
    static constexpr bool hasErrorDecoder = E == ErrorDecoder::ffiError;
    using Result = R;
    using Args = std::tuple<A...>;
    // What the core runs for this operation; it may throw FfiError.
    using Handler = std::function<R(A...)>;
};

// A list that exists only as a type: the operations are its template parameters and no object of
// them is stored. Code that wants to visit each operation has to deduce the pack Op, for example
// through a template that takes an OperationList<Op...>, and then reads the constants and types of
// each member. The order of the pack is the order of the rows.
template<class... Op>
struct OperationList {
    // Counts the operations in the list and is 0 for an empty one. For AllOperations this is the
    // number of rows, not the highest id: ids such as 25 and 34 are absent, so the count is below
    // kMaxOperationId. Use that constant, not this one, to bound an id.
    static constexpr std::size_t size = sizeof...(Op);
};

using String = std::string;
using U32List = std::vector<std::uint32_t>;
using Summaries = std::vector<ItemSummary>;
using StringList = std::vector<std::string>;
using OptBytes = std::optional<Bytes>;
using OptU16 = std::optional<std::uint16_t>;
using OptI64 = std::optional<std::int64_t>;
using OptBool = std::optional<bool>;
using OptCliConfirm = std::optional<CliConfirmRequest>;
using SyncDecisions = std::vector<SyncDecision>;
using HistoryEntries = std::vector<ItemHistoryEntryDto>;
using DamagedItems = std::vector<DamagedItemDto>;
using ItemHealthList = std::vector<ItemHealthDto>;
using VaultRefs = std::vector<VaultRef>;
using SharedVaults = std::vector<SharedVaultSummary>;
using Members = std::vector<MemberInfo>;

// X(Type, id, family, name, error decoder, result, arguments…)
#define PELMORA_OPERATIONS(X)                                                                                         \
    X(AccountExists, 1, vault, accountExists, none, bool)                                                            \
    X(AccountFingerprint, 2, vaults, accountFingerprint, none, OptString)                                            \
    X(AddAttachment, 3, vault, addAttachment, ffiError, AttachmentDto, String, String, String, Bytes, OptString)     \
    X(AddSharedMember, 4, sharedVault, addSharedMember, ffiError, MemberInfo, String, String, String, String, String, \
      String, String, bool)                                                                                           \
    X(AdoptItemConflict, 5, vault, adoptItemConflict, ffiError, ItemSummary, String, std::uint32_t, OptString)       \
    X(AnyVaultExists, 6, vault, anyVaultExists, none, bool)                                                          \
    X(BackfillItemCreatedAt, 7, vault, backfillItemCreatedAt, ffiError, std::uint32_t)                               \
    X(BackfillItemHosts, 8, vault, backfillItemHosts, ffiError, std::uint32_t)                                       \
    X(BootstrapVaultFromSync, 9, sync, bootstrapVaultFromSync, ffiError, BootstrapResult, String, OptString,         \
      OptString, OptString, OptString, OptU16, OptString, OptString, SyncSecrets, String, Reserved, OptString)       \
    X(ChangeMasterPassword, 10, vault, changeMasterPassword, ffiError, void, String, String, Reserved)               \
    X(ClearIdentityPin, 11, sharedVault, clearIdentityPin, ffiError, void, String)                                   \
    X(CloseLanPairing, 12, sync, closeLanPairing, ffiError, void)                                                    \
    X(ConfigureDropbox, 13, sync, configureDropbox, ffiError, void, String, OptString, OptString, Reserved)          \
    X(ConfigureIcloudSync, 14, sync, configureIcloudSync, ffiError, void, String, OptString, Reserved)               \
    X(ConfigureLanSync, 15, sync, configureLanSync, ffiError, void, String, std::uint16_t, String, String, OptString, \
      Reserved)                                                                                                       \
    X(ConfigureLocalSync, 16, sync, configureLocalSync, ffiError, void, String, OptString, Reserved)                 \
    X(ConfigureOnedrive, 17, sync, configureOnedrive, ffiError, void, String, OptString, OptString, Reserved)        \
    X(ConfigureS3, 18, sync, configureS3, ffiError, void, String, String, String, String, OptString, OptString,      \
      Reserved)                                                                                                       \
    X(ConfigureWebdavSync, 19, sync, configureWebdavSync, ffiError, void, String, String, OptString, OptString,      \
      Reserved)                                                                                                       \
    X(CreateItem, 20, vault, createItem, ffiError, ItemSummary, ItemInput, OptString)                                \
    X(CreateNamedVault, 21, vaults, createNamedVault, ffiError, VaultRef, String, String, String)                    \
    X(CreateShareEnvelope, 22, vault, createShareEnvelope, ffiError, ShareEnvelopeDto, String, std::uint64_t)        \
    X(CreateSharedVault, 23, sharedVault, createSharedVault, ffiError, SharedVaultSummary, String, String, String)   \
    X(CreateVault, 24, vault, createVault, ffiError, CreateVaultOutput, String, Reserved)                            \
    X(CurrentVaultId, 26, vaults, currentVaultId, ffiError, String)                                                  \
    X(DeleteItem, 27, vault, deleteItem, ffiError, void, String, OptString)                                          \
    X(DeleteVault, 28, vaults, deleteVault, ffiError, void, String)                                                  \
    X(DisableBiometricUnlock, 29, biometric, disableBiometricUnlock, ffiError, void, Reserved)                       \
    X(DisableSync, 30, sync, disableSync, ffiError, void, Reserved)                                                  \
    X(DiscardItemConflict, 31, vault, discardItemConflict, ffiError, void, String, std::uint32_t, OptString)         \
    X(DropboxOauthCancel, 32, sync, dropboxOauthCancel, none, void)                                                  \
    X(DropboxOauthStart, 33, sync, dropboxOauthStart, ffiError, String)                                              \
    X(DropboxOauthSubmitCode, 35, sync, dropboxOauthSubmitCode, ffiError, String, OptString, OptString, String)     \
    X(DropboxOauthWait, 36, sync, dropboxOauthWait, ffiError, String)                                                \
    X(EnableBiometricUnlock, 37, biometric, enableBiometricUnlock, ffiError, BiometricEnableOutput, Reserved)        \
    X(EnableSharing, 38, sharedVault, enableSharing, ffiError, IdentityInfo, String, String, OptString, Reserved)    \
    X(EnqueueAutofill, 39, native, enqueueAutofill, ffiError, String, String, String)                                \
    X(EvaluatePassword, 40, generator, evaluatePassword, ffiError, PasswordStrengthResult, String)                   \
    X(ExportBootstrapPayload, 41, sync, exportBootstrapPayload, ffiError, BootstrapPayloadDto, Reserved)             \
    X(ExportEncryptedBundle, 42, vault, exportEncryptedBundle, ffiError, String, String)                             \
    X(FetchRemoteIdentity, 43, sharedVault, fetchRemoteIdentity, ffiError, IdentityInfo, String)                     \
    X(GeneratePassphrase, 45, generator, generatePassphrase, ffiError, GeneratedPassword, PassphraseOptions)         \
    X(GeneratePassword, 46, generator, generatePassword, ffiError, GeneratedPassword, PasswordGeneratorOptions)      \
    X(GenerateTotp, 47, totp, generateTotp, ffiError, TotpCode, String, Reserved)                                    \
    X(GetItem, 49, vault, getItem, ffiError, ItemDetail, String, OptString)                                          \
    X(GetItemConflict, 50, vault, getItemConflict, ffiError, ItemDetail, String, std::uint32_t, OptString)           \
    X(GetItemHistory, 51, vault, getItemHistory, ffiError, ItemDetail, String, std::uint32_t, OptString)             \
    X(GetSyncStatus, 53, sync, getSyncStatus, ffiError, SyncStatusDto, Reserved)                                     \
    X(GetVaultInfo, 54, vault, getVaultInfo, ffiError, VaultInfoDto)                                                 \
    X(Import1PifText, 55, vault, import1PifText, ffiError, ImportResultDto, String)                                  \
    X(Import1PuxBundle, 56, vault, import1PuxBundle, ffiError, ImportResultDto, Bytes)                               \
    X(ImportBitwardenJson, 57, vault, importBitwardenJson, ffiError, ImportResultDto, String)                        \
    X(ImportEncryptedBundle, 58, vault, importEncryptedBundle, ffiError, std::uint32_t, String, String)              \
    X(ImportKdbxDatabase, 59, vault, importKdbxDatabase, ffiError, ImportResultDto, Bytes, String, OptBytes)         \
    X(ImportLastpassCsv, 60, vault, importLastpassCsv, ffiError, ImportResultDto, String)                            \
    X(ImportShareEnvelopeToVault, 61, vault, importShareEnvelopeToVault, ffiError, String, String, String)           \
    X(IsBiometricEnabled, 62, biometric, isBiometricEnabled, ffiError, bool, Reserved)                               \
    X(IsUnlocked, 64, vault, isUnlocked, none, bool)                                                                 \
    X(LanSyncServerStatus, 66, sync, lanSyncServerStatus, ffiError, LanServerInfoDto)                                \
    X(ListItemConflicts, 67, vault, listItemConflicts, ffiError, U32List, String, OptString)                         \
    X(ListItemHistory, 68, vault, listItemHistory, ffiError, HistoryEntries, String, OptString)                      \
    X(ListItems, 69, vault, listItems, ffiError, Summaries, ItemFilter)                                              \
    X(ListItemsAll, 70, vault, listItemsAll, ffiError, Summaries, ItemFilter)                                        \
    X(ListMySharedVaults, 72, sharedVault, listMySharedVaults, ffiError, SharedVaults)                               \
    X(ListSharedMembers, 74, sharedVault, listSharedMembers, ffiError, Members, String)                              \
    X(ListVaults, 75, vaults, listVaults, ffiError, VaultRefs)                                                       \
    X(LockVault, 76, vault, lockVault, ffiError, void)                                                               \
    X(MasterPasswordHint, 77, vault, masterPasswordHint, none, OptString)                                            \
    X(MoveAllItems, 78, vault, moveAllItems, ffiError, std::uint32_t, String, String)                                \
    X(MoveItem, 79, vault, moveItem, ffiError, String, String, OptString, String)                                    \
    X(NewVaultId, 80, vaults, newVaultId, none, String)                                                              \
    X(OnedriveOauthCancel, 81, sync, onedriveOauthCancel, none, void)                                                \
    X(OnedriveOauthStart, 82, sync, onedriveOauthStart, ffiError, String)                                            \
    X(OnedriveOauthSubmitCode, 84, sync, onedriveOauthSubmitCode, ffiError, OnedriveTokenPair, OptString, OptString, String) \
    X(OnedriveOauthWait, 85, sync, onedriveOauthWait, ffiError, OnedriveTokenPair)                                   \
    X(OpenShareEnvelope, 86, vault, openShareEnvelope, ffiError, String, String, String)                             \
    X(PermanentlyDeleteItem, 89, vault, permanentlyDeleteItem, ffiError, void, String, OptString)                    \
    X(Ping, 90, app, ping, none, String, String)                                                                     \
    X(PollPendingCliConfirm, 91, native, pollPendingCliConfirm, none, OptCliConfirm)                                 \
    X(PublishSelfIdentity, 92, sharedVault, publishSelfIdentity, ffiError, void, String)                             \
    X(PurgeExpiredTrash, 93, vault, purgeExpiredTrash, ffiError, std::uint32_t, std::uint32_t)                       \
    X(PushLockState, 94, native, pushLockState, none, void, bool)                                                    \
    X(ReadAttachment, 95, vault, readAttachment, ffiError, Bytes, String, String, OptString)                         \
    X(RecordItemUse, 96, vault, recordItemUse, ffiError, void, String, OptString)                                    \
    X(RemoveAttachment, 98, vault, removeAttachment, ffiError, void, String, String, OptString)                      \
    X(RemoveSharedMember, 99, sharedVault, removeSharedMember, ffiError, void, String, String, String, String, bool) \
    X(RenameVault, 100, vaults, renameVault, ffiError, void, String, String)                                         \
    X(RequestActiveTabOrigin, 101, native, requestActiveTabOrigin, none, OptString, OptString, std::uint32_t)        \
    X(ResetLocalData, 102, vault, resetLocalData, ffiError, void)                                                    \
    X(ResetMasterPasswordWithRecoveryKey, 103, vault, resetMasterPasswordWithRecoveryKey, ffiError, void, String,    \
      String)                                                                                                         \
    X(ResolveCliConfirm, 104, native, resolveCliConfirm, none, void, std::uint64_t, bool)                            \
    X(RestoreItem, 105, vault, restoreItem, ffiError, void, String, OptString)                                       \
    X(RestoreItemVersion, 106, vault, restoreItemVersion, ffiError, ItemSummary, String, std::uint32_t, OptString)   \
    X(RotateSelfIdentity, 107, sharedVault, rotateSelfIdentity, ffiError, IdentityInfo, String)                      \
    X(SearchItemsDeep, 110, vault, searchItemsDeep, ffiError, Summaries, String)                                     \
    X(SearchItemsDeepAll, 111, vault, searchItemsDeepAll, ffiError, Summaries, String)                               \
    X(SetActiveVault, 113, vaults, setActiveVault, ffiError, void, String)                                           \
    X(SetArchived, 114, vault, setArchived, ffiError, ItemSummary, String, bool, std::uint32_t, OptString)           \
    X(SetFavorite, 115, vault, setFavorite, ffiError, ItemSummary, String, bool, std::uint32_t, OptString)           \
    X(SetMasterPasswordHint, 116, vault, setMasterPasswordHint, ffiError, void, OptString)                           \
    X(SetTags, 117, vault, setTags, ffiError, ItemSummary, String, StringList, std::uint32_t, OptString)             \
    X(SetWatchtowerIgnored, 118, vault, setWatchtowerIgnored, ffiError, ItemSummary, String, bool, std::uint32_t,    \
      OptString)                                                                                                      \
    X(SetupRecoveryKey, 119, vault, setupRecoveryKey, ffiError, String)                                              \
    X(StartLanSyncServer, 120, sync, startLanSyncServer, ffiError, LanServerInfoDto, String, Reserved)               \
    X(StartNativeSocket, 121, native, startNativeSocket, ffiError, void)                                             \
    X(StopLanSyncServer, 122, sync, stopLanSyncServer, ffiError, void)                                               \
    X(SyncNow, 124, sync, syncNow, ffiError, SyncLogDto, Reserved)                                                   \
    X(SyncNowWithDecisions, 125, sync, syncNowWithDecisions, ffiError, SyncLogDto, Reserved, SyncDecisions)          \
    X(TestWebdavConnection, 127, sync, testWebdavConnection, ffiError, void, String, String, String)                 \
    X(Unlock, 129, vault, unlock, ffiError, void, String, Reserved)                                                  \
    X(UnlockWithBiometric, 130, biometric, unlockWithBiometric, ffiError, void, String, Reserved)                    \
    X(UpdateItem, 131, vault, updateItem, ffiError, ItemSummary, String, std::uint32_t, ItemInput, OptString)        \
    X(VaultItemCount, 134, vault, vaultItemCount, ffiError, std::uint32_t, String)                                   \
    X(VersionInfo, 137, app, versionInfo, none, AppVersionInfo)                                                      \
    X(WatchtowerScan, 138, watchtower, watchtowerScan, ffiError, WatchtowerReportDto, OptI64, OptBool)             \
    X(VerifyMasterPassword, 139, vault, verifyMasterPassword, ffiError, bool, String)                               \
    X(ImportBrowserCsv, 140, vault, importBrowserCsv, ffiError, ImportResultDto, String)                            \
    X(PrepareRecoveryKey, 141, vault, prepareRecoveryKey, ffiError, String)                                         \
    X(CommitRecoveryKey, 142, vault, commitRecoveryKey, ffiError, void, String)                                     \
    X(CliConfirmWaiting, 143, native, cliConfirmWaiting, none, bool, std::uint64_t)                                  \
    X(DenyCliConfirmUntilLock, 144, native, denyCliConfirmUntilLock, none, void, std::uint64_t)                      \
    X(ListDamagedItems, 145, vault, listDamagedItems, ffiError, DamagedItems, bool)                                  \
    X(ListItemHealth, 146, watchtower, listItemHealth, ffiError, ItemHealthList)                                     \
    X(ExportEncryptedBundleToFile, 147, vault, exportEncryptedBundleToFile, ffiError, std::uint32_t, String, String) \
    X(ImportEncryptedBundleFile, 148, vault, importEncryptedBundleFile, ffiError, std::uint32_t, String, String)     \
    X(ListNewestItems, 149, vault, listNewestItems, ffiError, Summaries, bool, std::uint32_t)                         \
    X(RememberFirstRows, 150, vault, rememberFirstRows, ffiError, void, bool, String, StringList, StringList)         \
    X(ListRememberedFirstRows, 151, vault, listRememberedFirstRows, ffiError, Summaries, bool)

namespace ops {
// Makes one struct from each row. The row for id 5 becomes AdoptItemConflict, derived from
// Operation<5, Family::vault, ErrorDecoder::ffiError, ItemSummary, String, std::uint32_t,
// OptString>, with the name "adoptItemConflict". The variable part passes the result and then the
// arguments, so the result must come first in a row. The name sits in the struct because a string
// literal cannot be a template argument. The parameter is called opName since one called name
// would also replace the identifier of the member declared here.
#define PELMORA_DECLARE_OPERATION(Type, id, family, opName, decoder, ...)                                               \
    struct Type : Operation<id, Family::family, ErrorDecoder::decoder, __VA_ARGS__> {                                 \
        static constexpr std::string_view name = #opName;                                                      \
    };
// The types in the rows are looked up here, where the list is expanded, and not where
// PELMORA_OPERATIONS is defined, so each alias and record they use must be declared above this
// point. Lookup starts in ops: an operation named like a wire type, say ItemInput, would hide that
// type from the rows after it. This expansion also has to precede AllOperations, which refers to
// the structs by name.
PELMORA_OPERATIONS(PELMORA_DECLARE_OPERATION)
#undef PELMORA_DECLARE_OPERATION
} // namespace ops

// Keeps only the struct name of a row and puts a comma before it, dropping the other columns. The
// comma comes first because a template argument list may not end with one. The whole expansion
// therefore begins with a comma, which needs something in front of it: the void in AllOperations
// fills that place, giving void, ops::AccountExists, ops::AccountFingerprint and so on.
#define PELMORA_LIST_OPERATION(Type, ...) , ops::Type
// Removes the placeholder that the leading comma made necessary. First is discarded unused and the
// rest become the OperationList, so DropFirst<void, A, B> yields OperationList<A, B>. Without this
// step void would count as an operation, making size one too large and breaking code that reads an
// id from each member. With only the placeholder given, the result is an empty list.
template<class First, class... Rest>
struct DropFirst {
    using type = OperationList<Rest...>;
};
// Every operation in id order.
using AllOperations = DropFirst<void PELMORA_OPERATIONS(PELMORA_LIST_OPERATION)>::type;
#undef PELMORA_LIST_OPERATION

// The highest id the core numbers.
inline constexpr std::int32_t kMaxOperationId = 151;

// What a running program needs to know of one operation.
struct OperationInfo {
    // The table in operations.cpp fills these members by position, in the order id, family, name,
    // hasErrorDecoder, so a change to the order or a new member has to be matched there. The id is
    // signed like the argument of findOperation, which answers null for negative values, for those
    // above kMaxOperationId and for gaps such as 25.
    std::int32_t id;
    // Kept as the enum value; pass it to familyName for the text. It cannot be worked out from the
    // id, as families are mixed throughout the numbering: 145 is vault, 146 watchtower and 147
    // vault again.
    Family family;
    // A view of the string literal made from the row's fourth column, so it owns nothing and stays
    // valid for the whole run, even in a copy of this struct. It is that column's spelling and not
    // the struct's: "createItem" for ops::CreateItem.
    std::string_view name;
    // The run-time copy of the operation's constant of the same name, for code that has only an id
    // and cannot name the operation's type. It says nothing about the result: DeleteItem has true
    // here and returns void.
    bool hasErrorDecoder;
};

// Every operation, in id order.
std::span<const OperationInfo> operations();
// The operation with this id, or null for an id the client never sends.
const OperationInfo* findOperation(std::int32_t id);

} // namespace pelmora::wire
