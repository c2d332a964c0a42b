// Every operation through the client: its id, the exact request of a
// representative call, and whether an error reply decodes as FfiError.
#include "pelmora/bridge_generated/api/app.h"
#include "pelmora/bridge_generated/api/biometric.h"
#include "pelmora/bridge_generated/api/generator.h"
#include "pelmora/bridge_generated/api/native.h"
#include "pelmora/bridge_generated/api/shared_vault.h"
#include "pelmora/bridge_generated/api/sync.h"
#include "pelmora/bridge_generated/api/totp.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "pelmora/bridge_generated/api/watchtower.h"
#include "pelmora/tests/fake_core.h"
#include "bridge_wire/tests/wire_bytes.h"

#include "platform/testing/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>

using namespace pelmora;
using namespace pelmora::bridge;
using namespace pelmora::testing;
using ::testing::HasSubstr;
namespace w = pelmora::wire;

namespace {

// Turns a task of any result into one without, so that operations of different result types fit
// the single Call type. An exception from the operation passes through the co_await unchanged. The
// task is taken by value and so lives in this coroutine's frame until it completes.
template<class T>
QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

using Call = std::function<QCoro::Task<void>(ZavixBridge&)>;

// Wraps a call expression so that it runs only when a test hands it a bridge. Inside the
// parentheses b is that bridge, hiding the function b() which makes a single byte; in the request
// column of the same row b(0) is the byte. The lambda captures nothing, so the expression can use
// literals and functions but no local variable of the place where it is written.
#define CALL(expr) [](ZavixBridge& b) { return discard(expr); }

// One operation with its expected traffic. The name and id must agree with the operation table of
// the wire layer, and errorDecoder tells which exception an error reply has to raise. The request
// holds the argument bytes only; the id reaches the core beside them and is compared separately.
struct OperationCase {
    const char* name;
    std::int32_t id;
    bool errorDecoder;
    Call call;
    Bytes request;
};

// An optional is a flag byte, followed by the value if the flag is set. An absent one is therefore
// a single 00, whatever its type.
const Bytes kNone = b(0);
// A list is a 32-bit count followed by its elements, so an empty one takes four bytes. A byte
// string of length zero looks the same.
const Bytes kEmptyList = u32(0);

// Used by the create and update rows, so both check the same record encoding. The optional in the
// body is absent, and the members not named here keep their defaults, which kSampleInput spells
// out.
w::ItemInput sampleInput()
{
    // Security flags set on purpose: the request still carries 00 00 00 00.
    return w::ItemInput{.title = "T",
                        .tags = {"a"},
                        .security = {true, true, true, true},
                        .body = w::ItemBodyDto::Password{"pw", std::nullopt}};
}
// The bytes of sampleInput() in wire order. The list holds one tag, so it is a count of 1 and the
// text. The number 1 before "pw" is the tag that selects the password body; a credit card has 3 in
// the same place. This constant must stay below kNone and kEmptyList, because constants at
// namespace scope in one source file are initialised from top to bottom, and it copies both.
const Bytes kSampleInput = cat({str("T"), kNone, b(0), list({str("a")}), hex("00 00 00 00"), u32(1), str("pw"),
                                kNone, kEmptyList});

// Builds a representative call for each operation. Values a call leaves out still appear in its
// request, because the client fills in the defaults: purgeExpiredTrash(b) sends 1E 00 00 00, which
// is 30, and requestActiveTabOrigin sends 5E 01 00 00, which is 350, after the absent text. A
// changed default thus shows up here as a changed request.
std::vector<OperationCase> operationCases()
{
    using namespace pelmora::bridge;
    // The vault id that many item calls end with, as a present optional: flag 01, length 01 00 00
    // 00, then 76 for the letter. Rows that pass std::nullopt end with kNone instead, so both
    // forms of the argument occur in the table.
    const Bytes v = some(str("v"));
    // Numbers are little-endian with a width fixed by the parameter: the port 8443 is 0x20FB and
    // goes out as FB 20, and 86400 is 0x15180 and goes out in eight bytes as 80 51 01 00 00 00 00
    // 00. The length before a text counts UTF-8 bytes, not characters, so the two characters
    // searched for in searchItemsDeepAll have length 6. A call without arguments has an empty
    // request. A new operation needs a row here and a higher total in the test below.
    return {
        // Account, unlock and lock.
        {"accountExists", 1, false, CALL(accountExists(b)), {}},
        {"anyVaultExists", 6, false, CALL(anyVaultExists(b)), {}},
        {"changeMasterPassword", 10, true, CALL(changeMasterPassword(b, "old", "new")),
         cat({str("old"), str("new"), kNone})},
        {"createVault", 24, true, CALL(createVault(b, "pw")), cat({str("pw"), kNone})},
        {"getVaultInfo", 54, true, CALL(getVaultInfo(b)), {}},
        {"isUnlocked", 64, false, CALL(isUnlocked(b)), {}},
        {"lockVault", 76, true, CALL(lockVault(b)), {}},
        {"masterPasswordHint", 77, false, CALL(masterPasswordHint(b)), {}},
        {"moveAllItems", 78, true, CALL(moveAllItems(b, "source", "target")), cat({str("source"), str("target")})},
        {"resetLocalData", 102, true, CALL(resetLocalData(b)), {}},
        {"resetMasterPasswordWithRecoveryKey", 103, true, CALL(resetMasterPasswordWithRecoveryKey(b, "RK-1", "new")),
         cat({str("RK-1"), str("new")})},
        {"setMasterPasswordHint", 116, true, CALL(setMasterPasswordHint(b, std::nullopt)), hex("00")},
        {"setupRecoveryKey", 119, true, CALL(setupRecoveryKey(b)), {}},
        {"unlock", 129, true, CALL(unlock(b, "")), hex("00 00 00 00 00")},
        {"vaultItemCount", 134, true, CALL(vaultItemCount(b, "v2")), str("v2")},
        // Items.
        {"backfillItemCreatedAt", 7, true, CALL(backfillItemCreatedAt(b)), {}},
        {"backfillItemHosts", 8, true, CALL(backfillItemHosts(b)), {}},
        {"createItem", 20, true, CALL(createItem(b, sampleInput(), std::nullopt)), cat({kSampleInput, kNone})},
        {"deleteItem", 27, true, CALL(deleteItem(b, "i1", "v")), cat({str("i1"), v})},
        {"getItem", 49, true, CALL(getItem(b, "i1", std::nullopt)), cat({str("i1"), kNone})},
        {"listItems", 69, true, CALL(listItems(b)), hex("00 01 01 00 00")},
        {"listItemsAll", 70, true, CALL(listItemsAll(b)), hex("00 01 01 00 00")},
        {"listNewestItems", 149, true, CALL(listNewestItems(b, true, 100)), cat({hex("01"), u32(100)})},
        {"rememberFirstRows", 150, true, CALL(rememberFirstRows(b, false, "d", {"v"}, {"i1"})),
         cat({hex("00"), str("d"), list({str("v")}), list({str("i1")})})},
        {"listRememberedFirstRows", 151, true, CALL(listRememberedFirstRows(b, true)), hex("01")},
        {"listDamagedItems", 145, true, CALL(listDamagedItems(b, true)), hex("01")},
        {"listItemHealth", 146, true, CALL(listItemHealth(b)), wire::Bytes{}},
        {"moveItem", 79, true, CALL(moveItem(b, "i1", std::nullopt, "v2")), cat({str("i1"), kNone, str("v2")})},
        {"permanentlyDeleteItem", 89, true, CALL(permanentlyDeleteItem(b, "i1", "v")), cat({str("i1"), v})},
        {"purgeExpiredTrash", 93, true, CALL(purgeExpiredTrash(b)), hex("1E 00 00 00")},
        {"recordItemUse", 96, true, CALL(recordItemUse(b, "i1", "v")), cat({str("i1"), v})},
        {"restoreItem", 105, true, CALL(restoreItem(b, "i1", std::nullopt)), cat({str("i1"), kNone})},
        {"searchItemsDeep", 110, true, CALL(searchItemsDeep(b, "bank")), str("bank")},
        {"searchItemsDeepAll", 111, true, CALL(searchItemsDeepAll(b, "银行")), cat({u32(6), hex("E9 93 B6 E8 A1 8C")})},
        {"setArchived", 114, true, CALL(setArchived(b, "i1", true, 7, "v")), cat({str("i1"), b(1), u32(7), v})},
        {"setFavorite", 115, true, CALL(setFavorite(b, "i1", false, 3, std::nullopt)),
         cat({str("i1"), b(0), u32(3), kNone})},
        {"setTags", 117, true, CALL(setTags(b, "i1", {"ai-readable"}, 2, "v")),
         cat({str("i1"), list({str("ai-readable")}), u32(2), v})},
        {"setWatchtowerIgnored", 118, true, CALL(setWatchtowerIgnored(b, "i1", true, 1, std::nullopt)),
         cat({str("i1"), b(1), u32(1), kNone})},
        // The expected version before the content, the vault id last.
        {"updateItem", 131, true, CALL(updateItem(b, "i1", 3, sampleInput(), "v")),
         cat({str("i1"), u32(3), kSampleInput, v})},
        // History, conflicts and attachments; an empty file is a zero length.
        {"addAttachment", 3, true, CALL(addAttachment(b, "i1", "a.txt", "text/plain", {}, std::nullopt)),
         cat({str("i1"), str("a.txt"), str("text/plain"), u32(0), kNone})},
        {"adoptItemConflict", 5, true, CALL(adoptItemConflict(b, "i1", 5, "v")), cat({str("i1"), u32(5), v})},
        {"discardItemConflict", 31, true, CALL(discardItemConflict(b, "i1", 5, std::nullopt)),
         cat({str("i1"), u32(5), kNone})},
        {"getItemConflict", 50, true, CALL(getItemConflict(b, "i1", 5, "v")), cat({str("i1"), u32(5), v})},
        {"getItemHistory", 51, true, CALL(getItemHistory(b, "i1", 2, std::nullopt)), cat({str("i1"), u32(2), kNone})},
        {"listItemConflicts", 67, true, CALL(listItemConflicts(b, "i1", "v")), cat({str("i1"), v})},
        {"listItemHistory", 68, true, CALL(listItemHistory(b, "i1", std::nullopt)), cat({str("i1"), kNone})},
        {"readAttachment", 95, true, CALL(readAttachment(b, "i1", "a1", "v")), cat({str("i1"), str("a1"), v})},
        {"removeAttachment", 98, true, CALL(removeAttachment(b, "i1", "a1", std::nullopt)),
         cat({str("i1"), str("a1"), kNone})},
        {"restoreItemVersion", 106, true, CALL(restoreItemVersion(b, "i1", 2, "v")), cat({str("i1"), u32(2), v})},
        // Backups, importers and share envelopes.
        {"createShareEnvelope", 22, true, CALL(createShareEnvelope(b, "i1", 86400)),
         cat({str("i1"), hex("80 51 01 00 00 00 00 00")})},
        {"exportEncryptedBundle", 42, true, CALL(exportEncryptedBundle(b, "backup")), str("backup")},
        {"exportEncryptedBundleToFile", 147, true, CALL(exportEncryptedBundleToFile(b, "/b.qzvault", "pw")),
         cat({str("/b.qzvault"), str("pw")})},
        {"import1PifText", 55, true, CALL(import1PifText(b, "{}")), str("{}")},
        {"import1PuxBundle", 56, true, CALL(import1PuxBundle(b, Bytes{0x50, 0x4B})), hex("02 00 00 00 50 4B")},
        {"importBitwardenJson", 57, true, CALL(importBitwardenJson(b, "[]")), str("[]")},
        {"importEncryptedBundle", 58, true, CALL(importEncryptedBundle(b, "QZ1", "pw")), cat({str("QZ1"), str("pw")})},
        {"importEncryptedBundleFile", 148, true, CALL(importEncryptedBundleFile(b, "/b.qzvault", "pw")),
         cat({str("/b.qzvault"), str("pw")})},
        {"importKdbxDatabase", 59, true, CALL(importKdbxDatabase(b, Bytes{9}, "pw", std::nullopt)),
         cat({hex("01 00 00 00 09"), str("pw"), kNone})},
        {"importLastpassCsv", 60, true, CALL(importLastpassCsv(b, "url")), str("url")},
        {"importShareEnvelopeToVault", 61, true, CALL(importShareEnvelopeToVault(b, "env", "key")),
         cat({str("env"), str("key")})},
        {"openShareEnvelope", 86, true, CALL(openShareEnvelope(b, "env", "key")), cat({str("env"), str("key")})},
        // Vault registry.
        {"accountFingerprint", 2, false, CALL(accountFingerprint(b)), {}},
        {"createNamedVault", 21, true, CALL(createNamedVault(b, "v2", "Work")),
         cat({str("v2"), str("Work"), hex("00 00 00 00")})},
        {"currentVaultId", 26, true, CALL(currentVaultId(b)), {}},
        {"deleteVault", 28, true, CALL(deleteVault(b, "v2")), str("v2")},
        {"listVaults", 75, true, CALL(listVaults(b)), {}},
        {"newVaultId", 80, false, CALL(newVaultId(b)), {}},
        {"renameVault", 100, true, CALL(renameVault(b, "v2", "Home")), cat({str("v2"), str("Home")})},
        {"setActiveVault", 113, true, CALL(setActiveVault(b, "default")), str("default")},
        // Sync status, runs and decisions.
        {"bootstrapVaultFromSync", 9, true,
         CALL(bootstrapVaultFromSync(b, "lan", std::nullopt, std::nullopt, std::nullopt, "192.168.1.2", 8443, "cert",
                                     "123456", w::SyncSecrets{}, "pw", std::nullopt)),
         cat({str("lan"), kNone, kNone, kNone, some(str("192.168.1.2")), hex("01 FB 20"), some(str("cert")),
              some(str("123456")), hex("00 00 00 00 00 00"), str("pw"), kNone, kNone})},
        {"disableSync", 30, true, CALL(disableSync(b)), hex("00")},
        {"exportBootstrapPayload", 41, true, CALL(exportBootstrapPayload(b)), hex("00")},
        {"getSyncStatus", 53, true, CALL(getSyncStatus(b)), hex("00")},
        {"syncNow", 124, true, CALL(syncNow(b)), hex("00")},
        {"syncNowWithDecisions", 125, true, CALL(syncNowWithDecisions(b, {{"i1", "local"}})),
         cat({kNone, u32(1), str("i1"), str("local")})},
        // Backend configuration, OAuth and the LAN source.
        {"closeLanPairing", 12, true, CALL(closeLanPairing(b)), {}},
        {"configureDropbox", 13, true, CALL(configureDropbox(b, "tok", std::nullopt, "lww")),
         cat({str("tok"), kNone, some(str("lww")), kNone})},
        {"configureIcloudSync", 14, true, CALL(configureIcloudSync(b, "/icloud", std::nullopt)),
         cat({str("/icloud"), kNone, kNone})},
        {"configureLanSync", 15, true, CALL(configureLanSync(b, "h", 8443, "cert", "code", "ask")),
         cat({str("h"), hex("FB 20"), str("cert"), str("code"), some(str("ask")), kNone})},
        {"configureLocalSync", 16, true, CALL(configureLocalSync(b, "/sync", "lww")),
         cat({str("/sync"), some(str("lww")), kNone})},
        {"configureOnedrive", 17, true, CALL(configureOnedrive(b, "tok", std::nullopt, std::nullopt)),
         cat({str("tok"), kNone, kNone, kNone})},
        {"configureS3", 18, true, CALL(configureS3(b, "bkt", "us-east-1", "AK", "SK", std::nullopt, "lww")),
         cat({str("bkt"), str("us-east-1"), str("AK"), str("SK"), kNone, some(str("lww")), kNone})},
        {"configureWebdavSync", 19, true, CALL(configureWebdavSync(b, "https://dav", "me", "", "lww")),
         cat({str("https://dav"), str("me"), hex("01 00 00 00 00"), some(str("lww")), kNone})},
        {"dropboxOauthCancel", 32, false, CALL(dropboxOauthCancel(b)), {}},
        {"dropboxOauthStart", 33, true, CALL(dropboxOauthStart(b)), {}},
        {"dropboxOauthSubmitCode", 35, true, CALL(dropboxOauthSubmitCode(b, "c0de", std::nullopt, "st")),
         cat({some(str("c0de")), kNone, str("st")})},
        {"dropboxOauthWait", 36, true, CALL(dropboxOauthWait(b)), {}},
        {"lanSyncServerStatus", 66, true, CALL(lanSyncServerStatus(b)), {}},
        {"onedriveOauthCancel", 81, false, CALL(onedriveOauthCancel(b)), {}},
        {"onedriveOauthStart", 82, true, CALL(onedriveOauthStart(b)), {}},
        {"onedriveOauthSubmitCode", 84, true, CALL(onedriveOauthSubmitCode(b, std::nullopt, "denied", "st")),
         cat({kNone, some(str("denied")), str("st")})},
        {"onedriveOauthWait", 85, true, CALL(onedriveOauthWait(b)), {}},
        {"startLanSyncServer", 120, true, CALL(startLanSyncServer(b, "/sync")), cat({str("/sync"), kNone})},
        {"stopLanSyncServer", 122, true, CALL(stopLanSyncServer(b)), {}},
        {"testWebdavConnection", 127, true, CALL(testWebdavConnection(b, "https://dav", "me", "pw")),
         cat({str("https://dav"), str("me"), str("pw")})},
        // Shared vaults.
        {"addSharedMember", 4, true, CALL(addSharedMember(b, "me@x", "pw", "s1", "ann@x", "k1", "k2", "member")),
         cat({str("me@x"), str("pw"), str("s1"), str("ann@x"), str("k1"), str("k2"), str("member"), b(1)})},
        {"clearIdentityPin", 11, true, CALL(clearIdentityPin(b, "ann@x")), str("ann@x")},
        {"createSharedVault", 23, true, CALL(createSharedVault(b, "me@x", "pw", "Family")),
         cat({str("me@x"), str("pw"), str("Family")})},
        {"enableSharing", 38, true, CALL(enableSharing(b, "me@x", "pw", std::nullopt)),
         cat({str("me@x"), str("pw"), kNone, kNone})},
        {"fetchRemoteIdentity", 43, true, CALL(fetchRemoteIdentity(b, "ann@x")), str("ann@x")},
        {"listMySharedVaults", 72, true, CALL(listMySharedVaults(b)), {}},
        {"listSharedMembers", 74, true, CALL(listSharedMembers(b, "s1")), str("s1")},
        {"publishSelfIdentity", 92, true, CALL(publishSelfIdentity(b, "pw")), str("pw")},
        {"removeSharedMember", 99, true, CALL(removeSharedMember(b, "me@x", "pw", "s1", "ann@x", false)),
         cat({str("me@x"), str("pw"), str("s1"), str("ann@x"), b(0)})},
        {"rotateSelfIdentity", 107, true, CALL(rotateSelfIdentity(b, "pw")), str("pw")},
        // App and native.
        {"ping", 90, false, CALL(ping(b)), hex("07 00 00 00 73 74 61 72 74 75 70")},
        {"versionInfo", 137, false, CALL(versionInfo(b)), {}},
        {"enqueueAutofill", 39, true, CALL(enqueueAutofill(b, "i1", "https://a")), cat({str("i1"), str("https://a")})},
        {"pollPendingCliConfirm", 91, false, CALL(pollPendingCliConfirm(b)), {}},
        {"pushLockState", 94, false, CALL(pushLockState(b, true)), hex("01")},
        {"requestActiveTabOrigin", 101, false, CALL(requestActiveTabOrigin(b, std::nullopt)), hex("00 5E 01 00 00")},
        {"resolveCliConfirm", 104, false, CALL(resolveCliConfirm(b, 7, false)), hex("07 00 00 00 00 00 00 00 00")},
        {"startNativeSocket", 121, true, CALL(startNativeSocket(b)), {}},
        {"cliConfirmWaiting", 143, false, CALL(cliConfirmWaiting(b, 7)), hex("07 00 00 00 00 00 00 00")},
        {"denyCliConfirmUntilLock", 144, false, CALL(denyCliConfirmUntilLock(b, 7)), hex("07 00 00 00 00 00 00 00")},
        // Biometric, generator, one-time codes and password health.
        {"disableBiometricUnlock", 29, true, CALL(disableBiometricUnlock(b)), hex("00")},
        {"enableBiometricUnlock", 37, true, CALL(enableBiometricUnlock(b)), hex("00")},
        {"isBiometricEnabled", 62, true, CALL(isBiometricEnabled(b)), hex("00")},
        {"unlockWithBiometric", 130, true, CALL(unlockWithBiometric(b, "s")), cat({str("s"), kNone})},
        {"evaluatePassword", 40, true, CALL(evaluatePassword(b, "pw")), str("pw")},
        {"generatePassphrase", 45, true, CALL(generatePassphrase(b, {5, "", true, false})),
         cat({u32(5), hex("00 00 00 00"), b(1), b(0)})},
        // PIN mode: six digits only.
        {"generatePassword", 46, true, CALL(generatePassword(b, {6, false, false, true, false, false, std::nullopt})),
         hex("06 00 00 00 00 00 01 00 00 00")},
        {"generateTotp", 47, true, CALL(generateTotp(b, "JBSWY3DP")), cat({str("JBSWY3DP"), kNone})},
        {"watchtowerScan", 138, true, CALL(watchtowerScan(b, false)), hex("00 01 00")},
        {"verifyMasterPassword", 139, true, CALL(verifyMasterPassword(b, "pw")), str("pw")},
        {"importBrowserCsv", 140, true, CALL(importBrowserCsv(b, "name")), str("name")},
        {"prepareRecoveryKey", 141, true, CALL(prepareRecoveryKey(b)), {}},
        {"commitRecoveryKey", 142, true, CALL(commitRecoveryKey(b, "QZ")), str("QZ")},
    };
}

// Gives each test a bridge that is initialised against its own fake core. The core comes first
// among the members, so it is destroyed after the bridge.
class BridgeOperations : public ::testing::Test {
protected:
    void SetUp() override { pelmora::testing::waitFor(bridge.init(core.library())); }

    // Issues the call and returns the request the core received.
    FakeCore::Request send(QCoro::Task<void>& task, const Call& call)
    {
        // The count before the call lets the check below show that the operation sent exactly one
        // request, neither none nor a second.
        const auto before = core.requests().size();
        // The task is handed back through the parameter, so the caller keeps the pending call and
        // can reply to it and wait for it. The request is out by the time the call returns, so no
        // events need to be processed first.
        task = call(bridge);
        const auto requests = core.requests();
        EXPECT_EQ(requests.size(), before + 1);
        // Returned by value, because the list it comes from is a local copy.
        return requests.back();
    }

    FakeCore core;
    ZavixBridge bridge;
};

} // namespace

TEST_F(BridgeOperations, EveryOperationSendsItsIdAndArgumentsInWireOrder)
{
    const auto cases = operationCases();
    // A set, so that a name entered twice counts once and the total at the end comes out short.
    std::set<std::string> covered;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        covered.insert(c.name);
        const w::OperationInfo* op = w::findOperation(c.id);
        // Fatal, because the lines below read through the pointer.
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->name, c.name);
        // The decoder flag is checked twice: here against the operation table, and below by what
        // an error reply really raises.
        EXPECT_EQ(op->hasErrorDecoder, c.errorDecoder);

        QCoro::Task<void> task;
        const auto request = send(task, c.call);
        EXPECT_EQ(request.funcId, c.id);
        // Compared as hex text, so a mismatch prints both requests in a readable form.
        EXPECT_EQ(hexOf(request.bytes), hexOf(c.request));
        EXPECT_EQ(request.written, static_cast<std::int32_t>(c.request.size()));
        EXPECT_GE(request.allocated, request.written);
        // An operation without arguments still gets a vector with room in it, though nothing is
        // written there.
        EXPECT_GE(request.allocated, 8);

        // An error reply: the FfiError itself, or the generic failure listing
        // the raw reply for the fourteen without an error decoder.
        core.reply(request.port, hex("01 00 00 00 00"));
        // Handled in place because the expected type depends on the row. Each handler checks that
        // the row allows its type, and an exception of another kind leaves the loop and fails the
        // test.
        try {
            pelmora::testing::waitFor(std::move(task));
            ADD_FAILURE() << "an error reply did not fail the call";
        } catch (const w::FfiError& error) {
            EXPECT_TRUE(c.errorDecoder);
            EXPECT_EQ(error, w::FfiError::notUnlocked());
        } catch (const w::UndecodableErrorReply& error) {
            EXPECT_FALSE(c.errorDecoder);
            EXPECT_THAT(error.what(), HasSubstr("[1, 0, 0, 0, 0]"));
            // The exception keeps the reply itself as well as naming it in its text.
            EXPECT_EQ(error.reply(), hex("01 00 00 00 00"));
        }
    }
    // One case per operation.
    EXPECT_EQ(covered.size(), 128u);
    // The other direction: the rows above were looked up in the operation table, and here each
    // operation in that table must have had a row. An operation added without a row fails with its
    // name.
    for (const auto& op : w::operations())
        EXPECT_TRUE(covered.contains(std::string(op.name))) << op.name;
    // Checked after all the calls, so one vector left behind by any operation is enough to fail.
    EXPECT_EQ(core.liveVectors(), 0u);
}

namespace {

// A call with the exact size of the vector it should reserve. For "safari" that is 64, 1 for the
// flag, 4 for the length and 6 letters, so 75; the number after the text is not counted and fits
// the 64.
struct VectorCase {
    const char* name;
    Call call;
    Bytes request;
    // The capacity, not the length of the request. In the row for complete removal the four texts
    // take 6, 6, 5 and 5 bytes, which gives 64 + 22 = 86, and the final bool adds nothing.
    std::int32_t allocated;
};

} // namespace

// The card row shows that a record's texts are left out of the estimate: its capacity is 65, the
// 64 and one flag for the absent vault id, although it carries "C" and "4111". The request comes
// to 41 bytes, so it still fits without growing.
TEST_F(BridgeOperations, RequestsFillACoreVectorWithRoomForTheirTexts)
{
    // 64 bytes, and ahead of time each text's and byte string's length (and
    // an optional's flag) among the arguments; a record's texts are not
    // counted, and grow the vector by doubling when they outgrow it.
    const VectorCase cases[] = {
        {"browser origin for safari", CALL(requestActiveTabOrigin(b, "safari")),
         hex("01 06 00 00 00 73 61 66 61 72 69 5E 01 00 00"), 75},
        {"ping", CALL(ping(b)), hex("07 00 00 00 73 74 61 72 74 75 70"), 75},
        {"lock state off", CALL(pushLockState(b, false)), hex("00"), 64},
        {"deny request 7", CALL(resolveCliConfirm(b, 7, false)), hex("07 00 00 00 00 00 00 00 00"), 64},
        {"non-ASCII password", CALL(unlock(b, "pässwörd")), cat({str("pässwörd"), kNone}), 78},
        {"breach check on", CALL(watchtowerScan(b, true)), hex("00 01 01"), 66},
        {"card expiry month only",
         CALL(createItem(b, w::ItemInput{.title = "C", .body = w::ItemBodyDto::CreditCard{.number = "4111", .expiryMonth = 12}},
                         std::nullopt)),
         cat({str("C"), kNone, b(0), kEmptyList, hex("00 00 00 00"), u32(3), kNone, str("4111"), hex("01 0C"), kNone,
              kNone, kNone, kNone, kNone, kNone, kEmptyList, kNone}),
         65},
        {"WebDAV password only",
         CALL(bootstrapVaultFromSync(b, "webdav", std::nullopt, "https://dav", "me", std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, w::SyncSecrets{"secret", std::nullopt}, "pw", "v1")),
         cat({str("webdav"), kNone, some(str("https://dav")), some(str("me")), kNone, kNone, kNone, kNone,
              some(str("secret")), kNone, hex("00 00 00 00"), str("pw"), kNone, some(str("v1"))}),
         115},
        {"revoke completely", CALL(removeSharedMember(b, "me", "pw", "s", "x", true)),
         cat({str("me"), str("pw"), str("s"), str("x"), b(1)}), 86},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QCoro::Task<void> task;
        const auto request = send(task, c.call);
        EXPECT_EQ(hexOf(request.bytes), hexOf(c.request));
        EXPECT_EQ(request.written, static_cast<std::int32_t>(c.request.size()));
        // An exact match, where the test of all operations only asks for enough room. A different
        // estimate fails here even if the request itself is right.
        EXPECT_EQ(request.allocated, c.allocated);
        // A closed stream is a single byte with no value to decode, so it ends every one of these
        // calls the same way, whatever its result type.
        core.reply(request.port, hex("02"));
        EXPECT_THROW(pelmora::testing::waitFor(std::move(task)), w::StreamClosedError);
    }
}

namespace {

// A reply and the call that has to decode it. callAndCheck is a coroutine: it issues its
// operation, waits at the co_await, and makes its checks once the reply is in. A row without
// checks passes if decoding does not throw.
struct BridgeOperationsReplyCase {
    const char* name;
    Bytes reply;
    std::function<QCoro::Task<void>(ZavixBridge&)> callAndCheck;
};

} // namespace

TEST_F(BridgeOperations, RepliesDecodeIntoTheRecordsTheCallersRelyOn)
{
    // 18446744073709551615, beyond the range of a signed 64-bit number, so a count that passes
    // through one on its way would come out changed.
    const std::uint64_t u64Max = std::numeric_limits<std::uint64_t>::max();
    // The array has to stay alive through the loop: a coroutine reads its lambda's captures, such
    // as u64Max, from the function object stored here and not from its own frame.
    const BridgeOperationsReplyCase cases[] = {
        {"a waiting request of the assistant",
         hex("00 01 07 00 00 00 00 00 00 00 04 00 00 00 65 64 69 74 00 00 00 00"
             " 09 00 00 00 61 73 73 69 73 74 61 6e 74 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
         [](ZavixBridge& b) -> QCoro::Task<void> {
             const auto request = co_await pollPendingCliConfirm(b);
             // After the success byte and the flag 01 come the id 7 in eight bytes, "edit" with
             // length 4, a text of length 0 and "assistant" with length 9. The members not listed
             // must equal their defaults, which the zeros at the end of the reply give them.
             const w::CliConfirmRequest expected{7, "edit", "", "assistant"};
             EXPECT_EQ(request, expected);
         }},
        {"nothing waits", hex("00 00"),
         [](ZavixBridge& b) -> QCoro::Task<void> {
             const auto request = co_await pollPendingCliConfirm(b);
             // The first 00 is success and the second an absent optional, so no request is a value
             // and not an error.
             EXPECT_FALSE(request.has_value());
         }},
        {"no vaults", hex("00 00 00 00 00"),
         [](ZavixBridge& b) -> QCoro::Task<void> {
             const auto vaults = co_await listVaults(b);
             // Success and a count of 0.
             EXPECT_TRUE(vaults.empty());
         }},
        {"any non-zero flag byte", cat({b(0), str("v2"), str("Work"), i64(1), b(2)}),
         [](ZavixBridge& b) -> QCoro::Task<void> {
             const auto vault = co_await createNamedVault(b, "v2", "Work");
             // The last byte of the reply is 2 and is expected to read as true: a flag is tested
             // for being non-zero, not for being 1.
             const w::VaultRef expected{"v2", "Work", 1, true};
             EXPECT_EQ(vault, expected);
         }},
        {"member count of 2^64 - 1", cat({b(0), str("s1"), str("F"), str("owner"), u64(u64Max), u64(1)}),
         [u64Max](ZavixBridge& b) -> QCoro::Task<void> {
             const auto vault = co_await createSharedVault(b, "me", "pw", "F");
             // Must arrive unchanged, neither negative nor capped.
             EXPECT_EQ(vault.memberCount, u64Max);
         }},
        {"a changed pin", cat({b(0), str("ann"), str("k1"), str("k2"), str("fp"), kNone, kNone, some(str("changed"))}),
         [](ZavixBridge& b) -> QCoro::Task<void> {
             const auto identity = co_await fetchRemoteIdentity(b, "ann");
             // The two optionals before it are absent and take one byte each. Reading either as a
             // plain text would shift everything after it and lose this value.
             EXPECT_EQ(identity.pinStatus, std::optional<std::string>("changed"));
         }},
        {"a code with period 0", cat({b(0), str("123456"), u32(5), u32(0), u32(6)}),
         [](ZavixBridge& b) -> QCoro::Task<void> {
             const auto code = co_await generateTotp(b, "x");
             // The period of 0 is passed on as it came. Whoever divides by it has to deal with
             // that; decoding neither rejects nor replaces it.
             const w::TotpCode expected{"123456", 5, 0, 6};
             EXPECT_EQ(code, expected);
         }},
        {"a LAN source without an address", cat({b(0), b(1), u16(8443), str("123456"), str("cert"), str("")}),
         [](ZavixBridge& b) -> QCoro::Task<void> {
             const auto info = co_await lanSyncServerStatus(b);
             EXPECT_TRUE(info.running);
             // The host is the last text of the reply, with length 0. It decodes to an empty text
             // while the source still counts as running.
             EXPECT_EQ(info.host, std::string());
         }},
        {"sync not configured", cat({b(0), b(0), kNone, kNone, kNone, kNone, kNone, str("dev")}),
         [](ZavixBridge& b) -> QCoro::Task<void> {
             const auto status = co_await getSyncStatus(b);
             // Only the device id is named, so this also checks that the flags and the five absent
             // optionals decode to the same values as a default record.
             const w::SyncStatusDto expected{.deviceId = "dev"};
             EXPECT_EQ(status, expected);
         }},
        {"a run with nothing pending",
         cat({b(0), i64(1), i64(2), u32(0), u32(0), u32(0), u32(0), u32(0), u32(0), kEmptyList, kEmptyList, b(1)}),
         [](ZavixBridge& b) -> QCoro::Task<void> {
             const auto log = co_await syncNow(b);
             EXPECT_TRUE(log.pending.empty());
             // The flag is the last byte, behind two times, six counts and two lists, so it reads
             // correctly only if all of them were read at their right widths.
             EXPECT_TRUE(log.noChanges);
         }},
        {"a OneDrive pair with an empty second text", cat({b(0), str("token"), str("")}),
         [](ZavixBridge& b) -> QCoro::Task<void> {
             const auto tokens = co_await onedriveOauthWait(b);
             // Both texts are compared as a pair, so an empty second one must neither fail the
             // decoding nor take anything from the first.
             const w::OnedriveTokenPair expected{"token", ""};
             EXPECT_EQ(tokens, expected);
         }},
        {"a trashed item, not archived",
         cat({b(0), u32(1), str("i1"), str("wifi"), str("Home"), kNone, b(0), b(0), kEmptyList, i64(0), i64(9), kNone,
              kNone, some(i64(8)), u32(1), kNone, b(0), some(str("default"))}),
         [](ZavixBridge& b) -> QCoro::Task<void> {
             const auto items = co_await listItemsAll(b);
             EXPECT_EQ(items.size(), 1u);
             // The size check above does not end the coroutine, so the empty case is left by hand
             // before the first element is read. ASSERT_EQ cannot do this, because it uses a plain
             // return, which a coroutine does not allow.
             if (items.empty())
                 co_return;
             // The two optional times are told apart by their flags: deletion has one and the
             // value 8, archiving has none.
             EXPECT_EQ(items[0].deletedAt, 8);
             EXPECT_EQ(items[0].archivedAt, std::nullopt);
             // A creation time of 0 stays 0; the field is a plain number and has no absent form
             // here.
             EXPECT_EQ(items[0].createdAt, 0);
             EXPECT_EQ(items[0].vaultId, std::optional<std::string>("default"));
         }},
        {"conflict versions", cat({b(0), u32(2), u32(4), u32(9)}),
         [](ZavixBridge& b) -> QCoro::Task<void> {
             const auto versions = co_await listItemConflicts(b, "i1", std::nullopt);
             // A count of 2, then the versions 4 and 9, kept in the order of the reply.
             const std::vector<std::uint32_t> expected{4, 9};
             EXPECT_EQ(versions, expected);
         }},
        {"an empty attachment", hex("00 00 00 00 00"),
         [](ZavixBridge& b) -> QCoro::Task<void> {
             const auto content = co_await readAttachment(b, "i1", "a1", std::nullopt);
             // Success followed by a length of 0: an empty file is a valid result.
             EXPECT_TRUE(content.empty());
         }},
        {"a unit result", hex("00"),
         [](ZavixBridge& b) -> QCoro::Task<void> { co_await deleteItem(b, "i1", std::nullopt); }},
        {"the watchtower report",
         cat({b(0), i64(5), u32(90), u32(1), list({cat({str("weak_password"), u32(1)})}),
              list({cat({str("i1"), str("weak_password"), str("Critical"), str("Weak"), kNone})})}),
         [](ZavixBridge& b) -> QCoro::Task<void> {
             const auto report = co_await watchtowerScan(b, true);
             // The score is the first 32-bit number, after a time of eight bytes. A wrong width
             // for the time would show up here.
             EXPECT_EQ(report.score, 90u);
             EXPECT_EQ(report.findings.size(), 1u);
             // Guards the access below, since the size check before it lets the coroutine go on.
             if (!report.findings.empty()) {
                 EXPECT_EQ(report.findings[0].severity, std::string("Critical"));
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs the coroutine up to its co_await, so the request is recorded when this returns and
        // its port can be answered on the next line.
        auto task = c.callAndCheck(bridge);
        core.reply(core.lastRequest().port, c.reply);
        // Resumes the coroutine with the decoded record and lets its checks run. The trace is
        // still in scope, so their failures name the row, and an error in decoding is thrown here.
        pelmora::testing::waitFor(std::move(task));
    }
}
