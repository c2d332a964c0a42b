// The operation table, the content hash derived from it, and the core's
// dispatch description.
#include "bridge_wire/constants.h"
#include "bridge_wire/content_hash.h"
#include "bridge_wire/dispatch.h"
#include "bridge_wire/tests/wire_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace pelmora::wire;
using namespace pelmora::testing;

TEST(OperationTable, NumbersOperationsByTheirAlphabeticalRankThenAddedOnesAfter)
{
    const auto ops = operations();
    ASSERT_EQ(ops.size(), 128u);
    EXPECT_EQ(AllOperations::size, 128u);

    // The core's original operations (ids up to 138) follow the byte-wise
    // order of their names, first accountExists, last watchtowerScan.
    const auto added = std::find_if(ops.begin(), ops.end(), [](const OperationInfo& op) { return op.id > 138; });
    // Comparing neighbours is enough to prove the order of the whole range. The loop stops at the
    // first id above 138, because the later names are not sorted in: verifyMasterPassword has 139
    // although it sorts before watchtowerScan.
    for (auto it = ops.begin() + 1; it != added; ++it) {
        // Ids have to rise but not by one; the gaps are the unused ids listed below.
        EXPECT_LT((it - 1)->id, it->id);
        EXPECT_LT((it - 1)->name, it->name) << (it - 1)->name << " / " << it->name;
    }
    EXPECT_EQ(ops.front().name, "accountExists");
    EXPECT_EQ(ops.front().id, 1);
    // Guards the next two lines, which read the element before added.
    ASSERT_NE(added, ops.begin());
    EXPECT_EQ((added - 1)->name, "watchtowerScan");
    EXPECT_EQ((added - 1)->id, 138);
    // Operations added since take the next free ids, in order.
    std::vector<std::pair<std::int32_t, std::string_view>> later;
    for (auto it = added; it != ops.end(); ++it)
        later.emplace_back(it->id, it->name);
    EXPECT_EQ(later, (std::vector<std::pair<std::int32_t, std::string_view>>{{139, "verifyMasterPassword"}, {140, "importBrowserCsv"}, {141, "prepareRecoveryKey"}, {142, "commitRecoveryKey"}, {143, "cliConfirmWaiting"}, {144, "denyCliConfirmUntilLock"}, {145, "listDamagedItems"}, {146, "listItemHealth"}, {147, "exportEncryptedBundleToFile"}, {148, "importEncryptedBundleFile"}, {149, "listNewestItems"}, {150, "rememberFirstRows"}, {151, "listRememberedFirstRows"}}));

    // The ids of operations the client never calls.
    const std::set<std::int32_t> unused{25, 34, 44, 48, 52, 63, 65, 71, 73, 83, 87, 88,
                                        97, 108, 109, 112, 123, 126, 128, 132, 133, 135, 136};
    // Starts at 0 and ends one past the highest id, so both edges must give null. The 151 ids less
    // the 23 unused ones leave 128, the size of the table.
    for (std::int32_t id = 0; id <= kMaxOperationId + 1; ++id) {
        const bool sent = id >= 1 && id <= 151 && !unused.contains(id);
        EXPECT_EQ(findOperation(id) != nullptr, sent) << id;
        if (sent) {
            EXPECT_EQ(findOperation(id)->id, id);
        }
    }
    // Ids are signed, so a lookup that uses them as an index has to turn away negative ones as
    // well.
    EXPECT_EQ(findOperation(-1), nullptr);
}

TEST(OperationTable, GroupsOperationsIntoTheTenFamilies)
{
    std::map<std::string_view, int> counts;
    for (const auto& op : operations())
        ++counts[familyName(op.family)];
    // The counts add up to 128, so no operation is left out. Comparing whole maps also catches a
    // family under an unexpected name.
    const std::map<std::string_view, int> expected{
        {"vault", 64}, {"vaults", 8},    {"sync", 26},      {"shared_vault", 10}, {"app", 2},
        {"native", 8}, {"biometric", 4}, {"generator", 3}, {"totp", 1},          {"watchtower", 2},
    };
    EXPECT_EQ(counts, expected);
}

TEST(OperationTable, SixteenOperationsHaveNoErrorDecoder)
{
    std::set<std::string_view> without;
    for (const auto& op : operations())
        if (!op.hasErrorDecoder)
            without.insert(op.name);
    // A failure in one of these cannot be sent as an error, so it goes out as a panic reply, as
    // the dispatch test below shows for isUnlocked and ping. Adding a decoder to one of them
    // changes the reply that the client gets.
    const std::set<std::string_view> expected{
        "accountExists",      "anyVaultExists",        "isUnlocked",    "masterPasswordHint", "accountFingerprint",
        "newVaultId",         "dropboxOauthCancel",    "onedriveOauthCancel", "ping",         "versionInfo",
        "pollPendingCliConfirm", "pushLockState",      "requestActiveTabOrigin", "resolveCliConfirm",
        "cliConfirmWaiting",  "denyCliConfirmUntilLock",
    };
    EXPECT_EQ(without, expected);
}

namespace {

// Counts the always-absent options an operation carries.
template<class T>
constexpr int absentOptions()
{
    // The match is on the exact type: only a Reserved standing directly among the arguments
    // counts, not one nested in a record and not an ordinary optional.
    if constexpr (std::is_same_v<T, Reserved>)
        return 1;
    else if constexpr (std::is_same_v<T, SyncSecrets>)
        return 0; // its tail of four is part of the record
    else
        return 0;
}
// The pointer only carries a type: the element types are deduced from it, and nothing is
// dereferenced, so callers pass null.
template<class... A>
constexpr int absentOptionsIn(std::tuple<A...>*)
{
    // The leading 0 is needed because a fold over + with no operands does not compile, and some
    // operations take no arguments.
    return (0 + ... + absentOptions<A>());
}
// Counts operations, not options: one that carries several still adds 1.
template<class... Op>
constexpr int operationsWithAbsentOption(OperationList<Op...>*)
{
    return (0 + ... + (absentOptionsIn(static_cast<typename Op::Args*>(nullptr)) > 0 ? 1 : 0));
}

} // namespace

TEST(OperationTable, TwentyThreeOperationsCarryAnAbsentOptionOfTheCore)
{
    // With watchtowerScan's always-absent i64, the 24 absent options the client writes.
    EXPECT_EQ(operationsWithAbsentOption(static_cast<AllOperations*>(nullptr)), 23);
    // The i64 here is an ordinary optional, so the count above leaves it out. Turning it into
    // Reserved would break this assertion and raise the count to 24.
    static_assert(std::is_same_v<ops::WatchtowerScan::Args, std::tuple<std::optional<std::int64_t>, std::optional<bool>>>);
}

namespace {

// The ping operation, and the same with one layout changed.
struct PingWithNumber : Operation<90, Family::app, ErrorDecoder::none, std::string, std::uint32_t> {
    static constexpr std::string_view name = "ping";
};
struct PingWithDecoder : Operation<90, Family::app, ErrorDecoder::ffiError, std::string, std::string> {
    static constexpr std::string_view name = "ping";
};
struct PingRenumbered : Operation<91, Family::app, ErrorDecoder::none, std::string, std::string> {
    static constexpr std::string_view name = "ping";
};
// This and the next type differ only in the record they carry, so different hashes can come only
// from how the records are described.
struct ReportWith : Operation<138, Family::watchtower, ErrorDecoder::ffiError, VaultRef> {
    static constexpr std::string_view name = "watchtowerScan";
};
struct ReportWithSummary : Operation<138, Family::watchtower, ErrorDecoder::ffiError, ItemSummary> {
    static constexpr std::string_view name = "watchtowerScan";
};

} // namespace

TEST(ContentHash, IsTakenOverTheWholeTableAndChangesWithAnyLayout)
{
    // Worked out at compile time; contentHash() has to return the same number at run time.
    constexpr std::int32_t hash = contentHashOf<AllOperations>();
    static_assert(hash != 0);
    EXPECT_EQ(contentHash(), hash);

    // The description names every operation with its full layout.
    const std::string description = contentDescription();
    // A line holds the id, family and name, then each argument type with a comma after it and ?
    // for an option, then the result with its records opened up in braces. On failure only the
    // first 400 characters are printed.
    EXPECT_NE(description.find("49 vault getItem(String,String?,)->ItemDetail{ItemSummary{"), std::string::npos)
        << description.substr(0, 400);
    EXPECT_NE(description.find("UrlMatchModeDto{baseDomain;exact;host;never;}"), std::string::npos);
    EXPECT_EQ(std::count(description.begin(), description.end(), '\n'), 128);

    // Lists of one operation keep the comparison narrow: each line below changes a single thing,
    // namely one type, the error decoder, the id or the length of the list.
    const std::int32_t ping = contentHashOf<OperationList<ops::Ping>>();
    EXPECT_NE(ping, contentHashOf<OperationList<PingWithNumber>>());
    EXPECT_NE(ping, contentHashOf<OperationList<PingWithDecoder>>());
    EXPECT_NE(ping, contentHashOf<OperationList<PingRenumbered>>());
    EXPECT_NE(ping, (contentHashOf<OperationList<ops::Ping, ops::VersionInfo>>()));
    // A record's layout counts, not only the operation's shape.
    EXPECT_NE(contentHashOf<OperationList<ReportWith>>(), contentHashOf<OperationList<ReportWithSummary>>());
}

TEST(Constants, AreTheValuesTheClientAlwaysWrites)
{
    EXPECT_EQ(hexOf(encodeToBytes(kListFilter)), "00 01 01 00 00");
    EXPECT_EQ(hexOf(encodeToBytes(kSecurityFlags)), "00 00 00 00");
    EXPECT_EQ(hexOf(encodeToBytes(std::string(kPingText))), "07 00 00 00 73 74 61 72 74 75 70");
    // Low byte first, 5E 01 is 0x15E, or 350; the 1E on the next line is 30.
    EXPECT_EQ(hexOf(encodeToBytes(kActiveTabOriginWaitMs)), "5E 01 00 00");
    EXPECT_EQ(hexOf(encodeToBytes(kTrashRetentionDays)), "1E 00 00 00");
    EXPECT_EQ(hexOf(encodeToBytes(std::string(kNamedVaultThirdText))), "00 00 00 00");
    EXPECT_EQ(hexOf(encodeToBytes(SyncSecrets{})), "00 00 00 00 00 00");
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty table and the
// count of missing handlers at the end of the second one holds in any order of tests.
class Dispatch : public ::testing::Test {
protected:
    DispatchTable table;
};

TEST_F(Dispatch, DecodesArgumentsRunsTheHandlerAndFramesItsResult)
{
    std::vector<std::string> seen;
    // The handler takes the decoded arguments in the order in which the request carries them. It
    // returns the version plus one, so the 8 in the reply to a request with 7 shows that the
    // result came from here.
    table.on<ops::SetArchived>([&](std::string id, bool archived, std::uint32_t version, OptString vault) {
        seen = {id, archived ? "archived" : "live", std::to_string(version), vault.value_or("-")};
        return ItemSummary{.id = id, .version = version + 1};
    });
    // A handler without a result still gets a reply, the single success byte.
    table.on<ops::PushLockState>([&](bool unlocked) { seen = {unlocked ? "unlocked" : "locked"}; });

    const Bytes reply = table.run(ops::SetArchived::id, cat({str("i1"), b(1), u32(7), some(str("v"))}));
    EXPECT_EQ(seen, (std::vector<std::string>{"i1", "archived", "7", "v"}));
    EXPECT_EQ(decodeReply<ops::SetArchived>(reply), (ItemSummary{.id = "i1", .version = 8}));
    EXPECT_EQ(reply.front(), 0);

    EXPECT_EQ(hexOf(table.run(ops::PushLockState::id, hex("00"))), "00");
    EXPECT_EQ(seen, std::vector<std::string>{"locked"});
}

TEST_F(Dispatch, TurnsFailuresIntoTheRepliesEachOperationCanDecode)
{
    table.on<ops::GetItem>([](std::string, OptString) -> ItemDetail { throw FfiError::notFound(); });
    table.on<ops::Unlock>([](std::string, Reserved) { throw std::runtime_error("disk gone"); });
    table.on<ops::IsUnlocked>([]() -> bool { throw FfiError::notUnlocked(); });
    // An int does not derive from std::exception, so only a catch-all can turn it into a reply.
    table.on<ops::Ping>([](std::string) -> std::string { throw 42; });

    struct Case {
        const char* name;
        std::int32_t id;
        Bytes request;
        Bytes expected;
    };
    // The first byte tells the client how to read on: 1 is an error followed by its tag, here 2, 8
    // or 10, and 3 is a panic followed by a text. Arguments are decoded before the handler runs:
    // unlock with a present option answers "malformed request" and not the "disk gone" of its
    // handler.
    const Case cases[] = {
        {"FfiError from a handler", ops::GetItem::id, cat({str("i"), none()}), cat({b(1), i32(2)})},
        {"other exception", ops::Unlock::id, cat({str("pw"), none()}), cat({b(1), i32(10), str("disk gone")})},
        {"malformed request", ops::Unlock::id, cat({str("pw"), b(1)}),
         cat({b(1), i32(8), str("malformed request: an option that must be absent is present")})},
        {"truncated request", ops::GetItem::id, hex("05 00"), {}},
        {"no error decoder: panic", ops::IsUnlocked::id, {}, cat({b(3), str("FfiError.notUnlocked()")})},
        {"not an exception", ops::Ping::id, str("startup"), cat({b(3), str("FfiError.internal(field0: unknown failure)")})},
        {"no handler", ops::LockVault::id, {}, cat({b(1), i32(10), str("lockVault is not available in this core")})},
        {"no handler, no error decoder", ops::NewVaultId::id, {},
         cat({b(3), str("FfiError.internal(field0: newVaultId is not available in this core)")})},
        {"unknown id", 25, {}, cat({b(3), str("no operation has the id 25")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes reply = table.run(c.id, c.request);
        // An empty expectation marks the truncated request, for which only the kind of error is
        // fixed and not its wording.
        if (c.expected.empty()) {
            // Framed as an error the client decodes: invalidInput.
            ASSERT_FALSE(reply.empty());
            EXPECT_EQ(reply[0], 1);
            // The first byte is skipped because it belongs to the reply's frame, not to the
            // encoded error.
            EXPECT_EQ(decodeFrom<FfiError>(std::span(reply).subspan(1)).kind(), FfiError::Kind::invalidInput);
        } else {
            EXPECT_EQ(hexOf(reply), hexOf(c.expected));
        }
    }
    EXPECT_TRUE(table.handles(ops::GetItem::id));
    EXPECT_FALSE(table.handles(ops::LockVault::id));
    EXPECT_FALSE(table.handles(25));
    // The four are getItem, unlock, isUnlocked and ping; running an operation without a handler
    // must not register one.
    EXPECT_EQ(table.missing().size(), 128u - 4u);
}

TEST(Replies, FrameEveryActionTheClientUnderstands)
{
    EXPECT_EQ(hexOf(successReply()), "00");
    EXPECT_EQ(hexOf(successReply(std::uint32_t{3})), "00 03 00 00 00");
    // The action 01, the tag 5 in four bytes, then 3 and 4 in four bytes each, in the order of the
    // arguments.
    EXPECT_EQ(hexOf(errorReply(FfiError::versionConflict(3, 4))), "01 05 00 00 00 03 00 00 00 04 00 00 00");
    EXPECT_EQ(hexOf(panicReply("x")), "03 01 00 00 00 78");
    // An id outside the table throws here, whereas table.run answers the same 25 with a panic
    // reply.
    EXPECT_THROW(decodeReplyFor(25, hex("00")), std::out_of_range);
    EXPECT_THROW(decodeRequestFor(0, {}), std::out_of_range);
    // A reply starts with its action byte, so 0 precedes "pong"; a request has no such byte and
    // begins with its first argument.
    EXPECT_NO_THROW(decodeReplyFor(ops::Ping::id, cat({b(0), str("pong")})));
    EXPECT_NO_THROW(decodeRequestFor(ops::Ping::id, str("startup")));
}
