/*
 * Drives a whole core through typed wire calls and checks the answers, the stored state and the
 * errors. The tests on the fixture get a fresh temporary directory and a clock that moves only
 * when the test moves it; nearly all create the vault first, since items need an unlocked one.
 * States the wire cannot produce are set up beside it, through the session's vault object or
 * through a second SQLite connection to default.db, and the result is then read back over the
 * wire. Two tests need no core: they run the functions that turn an item into its record and its
 * packed content.
 */
#include "vault_core/core_error.h"
#include "vault_core/ops/item_mapping.h"
#include "vault_core/tests/ops_support.h"
#include "vault_core/storage/content_codec.h"
#include "vault_core/storage/sqlite.h"
#include "vault_core/storage/vault_db_internal.h"

#include "bridge_wire/wire_errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace ops = wire::ops;
using Body = wire::ItemBodyDto;
using wire::FfiError;
using wire::OptString;

namespace {

const wire::ItemFilter kAll{}; // the one filter the application sends
const OptString kActive;       // no vault: the active one

// The fixed subtitle and the tag "work" are shared by most items here. The test of imitated tags
// relies on the tag: it expects exactly {"work"} on an item whose edits were refused.
wire::ItemInput input(std::string title, Body body, std::vector<wire::CustomFieldDto> fields = {})
{
    wire::ItemInput in;
    in.title = std::move(title);
    in.subtitle = "sub";
    in.tags = {"work"};
    in.body = std::move(body);
    in.customFields = std::move(fields);
    return in;
}

// Leaves the one-time-password field empty, so a two-factor mark on such an item cannot come from
// it. The fixed notes text is what the deep-search tests look for as "login notes".
Body login(std::string user, std::string password, std::vector<wire::LoginUrlDto> urls = {})
{
    return Body::Login{user, password, std::move(urls), std::nullopt, "login notes"};
}

// One body of every kind, every field filled.
std::vector<Body> everyKind()
{
    // The order counts: AllEighteenBodiesRoundTrip compares the body at index i with the kind name
    // at index i. A new kind has to go into both lists at the same place. The reward points are
    // 2^64 - 1, a number that a signed 64-bit integer or a double cannot hold exactly, so a lossy
    // step on the way to the store and back would show.
    return {
        Body::Login{"alice", "pw", {{"https://github.com/login", wire::UrlMatchModeDto::exact}}, "JBSWY3DPEHPK3PXP",
                    "n"},
        Body::Password{"pw", "n"},
        Body::SecureNote{"note body 已复制"},
        Body::CreditCard{"A B", "4111111111111111", std::uint8_t{12}, std::uint16_t{2030}, "123", "visa", "bank",
                         "0000", "n"},
        Body::Identity{"Li", "Lei", "l@example.com", "+86 1"},
        Body::Wifi{"home", "wifi pw", "n"},
        Body::ApiToken{"tok", "https://api.example.com", "n"},
        Body::Database{"db.local", std::uint16_t{5432}, "u", "p", "main", "n"},
        Body::Server{"srv", std::uint16_t{22}, "root", "p", "ssh", "n"},
        Body::SshKey{"-----BEGIN-----", "pp", "ssh-ed25519 AAA", "SHA256:x", "ed25519", "n"},
        Body::SoftwareLicense{"App", "KEY-1", "Maker", "n"},
        Body::BankAccount{"Bank", "123", "checking", "SWIFT", "DE00", "1234", "user", "pw", "n"},
        Body::Passport{"Li", "Lei", "E123", "CN", "2020-01-01", "2030-01-01", "1990-01-01", "n"},
        Body::DriverLicense{"Li Lei", "D1", "C1", "CN", "2020-01-01", "2026-03-05", "n"},
        Body::EmailAccount{"me@proton.me", "pw", "imap.x", std::uint16_t{993}, "smtp.x", std::uint16_t{465}, "n"},
        Body::Membership{"Club", "M1", "gold", "2020-01-01", "2030-01-01", "n"},
        Body::RewardProgram{"Miles", "R1", "silver", std::uint64_t{18446744073709551615ull}, "n"},
        Body::CustomItem{"n"},
    };
}

class OpsTest : public CoreFixture {
protected:
    // Without a vault argument the item goes to whichever vault is active at that moment, so a
    // test that switches vaults also switches where this writes.
    wire::ItemSummary create(const wire::ItemInput& in, const OptString& vault = std::nullopt)
    {
        return call<ops::CreateItem>(in, vault);
    }
};

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& p)
{
    // Binary mode and stream-buffer iterators take the bytes as they are; formatted extraction
    // would skip whitespace and could join or split what is searched for.
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Needles have to be ASCII. Both sides are promoted to int for the comparison, and where char is
// signed a byte such as 0xE5 is 229 in the file but -27 in the needle, so the two would not match.
bool contains(const std::vector<std::uint8_t>& hay, std::string_view needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

} // namespace

TEST_F(OpsTest, CreateLockWrongPasswordUnlockAlsoAfterReopening)
{
    EXPECT_FALSE(call<ops::AccountExists>());
    EXPECT_FALSE(call<ops::AnyVaultExists>());
    const auto out = call<ops::CreateVault>(std::string("master password 1"), wire::Reserved{});
    EXPECT_EQ(out.auxText1, "default");
    EXPECT_TRUE(call<ops::IsUnlocked>()); // open without unlock
    const auto item = create(input("t", login("u", "p")));

    call<ops::LockVault>();
    EXPECT_FALSE(call<ops::IsUnlocked>());
    // A wrong password and, further down, an empty one give the same error: an empty password is
    // an attempt that fails, not malformed input.
    EXPECT_EQ(failure<ops::Unlock>(std::string("wrong"), wire::Reserved{}), FfiError::invalidCredentials());
    // The account's existence decides this, not the lock: creating again is refused although the
    // vault is closed and a different password is given.
    EXPECT_EQ(failure<ops::CreateVault>(std::string("again"), wire::Reserved{}), FfiError::alreadyExists());

    // Only the session part of a fresh configuration is handed over; it names the same directory
    // and reads the same clock, so whatever is found afterwards was read from disk.
    core.reconfigure(makeConfig().session); // as a fresh process would find the directory
    EXPECT_TRUE(call<ops::AccountExists>());
    EXPECT_TRUE(call<ops::AnyVaultExists>());
    EXPECT_FALSE(call<ops::IsUnlocked>());
    EXPECT_EQ(failure<ops::Unlock>(std::string(""), wire::Reserved{}), FfiError::invalidCredentials());
    call<ops::Unlock>(std::string("master password 1"), wire::Reserved{});
    // Reading the item back shows that the reopened vault derives the keys its content was written
    // under, not merely that the password was accepted.
    EXPECT_EQ(call<ops::GetItem>(item.id, kActive).summary.title, "t");
}

TEST_F(OpsTest, VerifyMasterPasswordAnswersWithoutLockingOrUnlocking)
{
    // Without an account there is nothing to compare with, so the answer is an error and not
    // false. Once an account exists, a wrong or empty password is a plain false.
    EXPECT_EQ(failure<ops::VerifyMasterPassword>(std::string("anything")).kind(), FfiError::Kind::notFound);
    createVault("master password 1");
    const auto item = create(input("t", login("u", "p")));

    // While unlocked: both answers, and the vault stays open with its items.
    EXPECT_TRUE(call<ops::VerifyMasterPassword>(std::string("master password 1")));
    EXPECT_FALSE(call<ops::VerifyMasterPassword>(std::string("master password 2")));
    EXPECT_FALSE(call<ops::VerifyMasterPassword>(std::string("")));
    EXPECT_TRUE(call<ops::IsUnlocked>());
    EXPECT_EQ(call<ops::GetItem>(item.id, kActive).summary.title, "t");

    // While locked: the right password does not open the vault.
    call<ops::LockVault>();
    // Verification needs no open vault. The two checks after it show that the correct password
    // left no key behind: the state is still locked, and an item read is refused for that reason.
    EXPECT_TRUE(call<ops::VerifyMasterPassword>(std::string("master password 1")));
    EXPECT_FALSE(call<ops::IsUnlocked>());
    EXPECT_EQ(failure<ops::GetItem>(item.id, kActive), FfiError::notUnlocked());

    // After a change only the new password passes.
    call<ops::Unlock>(std::string("master password 1"), wire::Reserved{});
    // Changing the password also locks the vault, as RecoveryKeyAndHintThroughTheWire checks, so
    // the two answers below come from a locked vault.
    call<ops::ChangeMasterPassword>(std::string("master password 1"), std::string("next one"), wire::Reserved{});
    EXPECT_FALSE(call<ops::VerifyMasterPassword>(std::string("master password 1")));
    EXPECT_TRUE(call<ops::VerifyMasterPassword>(std::string("next one")));
}

TEST_F(OpsTest, EveryItemOperationWhileLockedIsNotUnlocked)
{
    createVault();
    const auto item = create(input("t", login("u", "p")));
    call<ops::LockVault>();
    // Kept by value because the lambdas below refer to it. The item has to be created before the
    // lock, while writing is still possible.
    const std::string id = item.id;
    // Each call is wrapped so that it runs inside the loop's try block and not while the table is
    // built. Several arguments name things that do not exist, such as attachment "a" or history
    // version 1 of a never updated item. Expecting notUnlocked for them too means the lock is
    // checked before anything is looked up; otherwise a locked core would reveal what it holds by
    // answering notFound. A new item operation should get a row here.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"listItems", [&] { call<ops::ListItems>(kAll); }},
        {"listItemsAll", [&] { call<ops::ListItemsAll>(kAll); }},
        {"listDamagedItems", [&] { call<ops::ListDamagedItems>(true); }},
        {"getItem", [&] { call<ops::GetItem>(id, kActive); }},
        {"createItem", [&] { call<ops::CreateItem>(input("x", Body::CustomItem{}), kActive); }},
        {"updateItem", [&] { call<ops::UpdateItem>(id, 1u, input("x", Body::CustomItem{}), kActive); }},
        {"deleteItem", [&] { call<ops::DeleteItem>(id, kActive); }},
        {"restoreItem", [&] { call<ops::RestoreItem>(id, kActive); }},
        {"permanentlyDeleteItem", [&] { call<ops::PermanentlyDeleteItem>(id, kActive); }},
        {"setFavorite", [&] { call<ops::SetFavorite>(id, true, 1u, kActive); }},
        {"setArchived", [&] { call<ops::SetArchived>(id, true, 1u, kActive); }},
        {"setTags", [&] { call<ops::SetTags>(id, std::vector<std::string>{}, 1u, kActive); }},
        {"setWatchtowerIgnored", [&] { call<ops::SetWatchtowerIgnored>(id, true, 1u, kActive); }},
        {"recordItemUse", [&] { call<ops::RecordItemUse>(id, kActive); }},
        {"searchItemsDeep", [&] { call<ops::SearchItemsDeep>(std::string("u")); }},
        {"searchItemsDeepAll", [&] { call<ops::SearchItemsDeepAll>(std::string("u")); }},
        {"moveItem", [&] { call<ops::MoveItem>(id, kActive, std::string("default")); }},
        {"purgeExpiredTrash", [&] { call<ops::PurgeExpiredTrash>(30u); }},
        {"backfillItemHosts", [&] { call<ops::BackfillItemHosts>(); }},
        {"backfillItemCreatedAt", [&] { call<ops::BackfillItemCreatedAt>(); }},
        {"listItemHistory", [&] { call<ops::ListItemHistory>(id, kActive); }},
        {"getItemHistory", [&] { call<ops::GetItemHistory>(id, 1u, kActive); }},
        {"restoreItemVersion", [&] { call<ops::RestoreItemVersion>(id, 1u, kActive); }},
        {"listItemConflicts", [&] { call<ops::ListItemConflicts>(id, kActive); }},
        {"addAttachment", [&] {
             call<ops::AddAttachment>(id, std::string("f"), std::string("t"), wire::Bytes{1}, kActive);
         }},
        {"readAttachment", [&] { call<ops::ReadAttachment>(id, std::string("a"), kActive); }},
        {"removeAttachment", [&] { call<ops::RemoveAttachment>(id, std::string("a"), kActive); }},
        {"getVaultInfo", [&] { call<ops::GetVaultInfo>(); }},
        {"listVaults", [&] { call<ops::ListVaults>(); }},
        {"setupRecoveryKey", [&] { call<ops::SetupRecoveryKey>(); }},
        {"prepareRecoveryKey", [&] { call<ops::PrepareRecoveryKey>(); }},
        {"commitRecoveryKey", [&] { call<ops::CommitRecoveryKey>(std::string("QZ")); }},
    };
    for (const auto& [name, fn] : calls) {
        // The try block is written out instead of using failure(), so that a call that succeeds is
        // reported under its own name and the loop goes on to the rest of the table.
        try {
            fn();
            ADD_FAILURE() << name << " succeeded while locked";
        } catch (const FfiError& e) {
            EXPECT_EQ(e, FfiError::notUnlocked()) << name << ": " << e.toString();
        }
    }
}

TEST_F(OpsTest, VersionedWritesRaiseByOneAndAnswerConflicts)
{
    createVault();
    const auto item = create(input("t", login("u", "p")));
    EXPECT_EQ(item.version, 1u);
    EXPECT_EQ(call<ops::SetFavorite>(item.id, true, 1u, kActive).version, 2u);
    // The conflict carries the stored version first and the caller's second: the item is at 2
    // after the favourite was set, and the caller still sends 1. A refused write leaves the
    // version alone, which is why the update with 2 then succeeds and gives 3.
    EXPECT_EQ(failure<ops::SetFavorite>(item.id, false, 1u, kActive), FfiError::versionConflict(2, 1));
    EXPECT_EQ(failure<ops::UpdateItem>(item.id, 1u, input("t2", login("u", "p")), kActive),
              FfiError::versionConflict(2, 1));
    EXPECT_EQ(call<ops::UpdateItem>(item.id, 2u, input("t2", login("u", "p")), kActive).version, 3u);
    // Setting the archive flag takes the item from 3 to 4, the tags from 4 to 5 and the ignore
    // flag from 5 to 6. Each call passes the version left by the one before, so a write that
    // raised it by two, or not at all, would make the next one fail with a conflict.
    EXPECT_EQ(call<ops::SetArchived>(item.id, true, 3u, kActive).archivedAt, clock.load());
    EXPECT_EQ(call<ops::SetTags>(item.id, std::vector<std::string>{"a", "b"}, 4u, kActive).tags,
              (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(call<ops::SetWatchtowerIgnored>(item.id, true, 5u, kActive).watchtowerIgnored);

    // Moves time on so that the recorded use differs from every earlier timestamp; with a still
    // clock, a lastUsedAt taken from the last change would look right.
    clock += 1000;
    call<ops::RecordItemUse>(item.id, kActive);
    const auto after = call<ops::GetItem>(item.id, kActive).summary;
    EXPECT_EQ(after.version, 6u); // a use is not a change
    EXPECT_EQ(after.lastUsedAt, clock.load());
    EXPECT_EQ(after.vaultId, "default");
    // An unknown id is reported as missing before versions are compared, so the caller is not told
    // of a conflict on an item that is not there.
    EXPECT_EQ(failure<ops::SetFavorite>(std::string("nope"), true, 1u, kActive), FfiError::notFound());
}

TEST_F(OpsTest, AllEighteenBodiesRoundTrip)
{
    createVault();
    const std::vector<std::string> kinds = {"login",          "password",       "secure_note",   "credit_card",
                                            "identity",       "wifi",           "api_token",     "database",
                                            "server",         "ssh_key",        "software_license", "bank_account",
                                            "passport",       "driver_license", "email_account", "membership",
                                            "reward_program", "custom_item"};
    const auto bodies = everyKind();
    // Must be an ASSERT: the loop below indexes kinds with the same i, and a body without a name
    // would read past the end of that list.
    ASSERT_EQ(bodies.size(), 18u);
    // The last numbers run from 1000 down to 0, so fields that came back sorted by that number
    // would not equal the list as given.
    const std::vector<wire::CustomFieldDto> fields = {{"PIN hint", "blue", "text", 1000},
                                                      {"passkey_rp_id", "example.com", "text", 0}};
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const auto summary = create(input("item " + std::to_string(i), bodies[i], fields));
        const auto detail = call<ops::GetItem>(summary.id, kActive);
        EXPECT_EQ(detail.body, bodies[i]) << detail.body.toString();
        EXPECT_EQ(detail.customFields, fields);
        EXPECT_EQ(detail.summary.kind, kinds[i]);
        // The summary returned by the create has to equal the one read back in every field, so a
        // caller can show the created item without fetching it again.
        EXPECT_EQ(detail.summary, summary);
    }
    EXPECT_EQ(call<ops::ListItemsAll>(kAll).size(), 18u);
}

TEST_F(OpsTest, HostAndTwoFactorMarkComeFromTheItem)
{
    createVault();
    // The empty first address is passed over and the second one supplies the host, lowered from
    // "GitHub.com" to "github.com". The login has no one-time-password secret, so the two-factor
    // mark says what the site offers, not what the item contains.
    const auto gh = create(input("gh", login("u", "p", {{"", wire::UrlMatchModeDto::baseDomain},
                                                      {"https://GitHub.com/login", wire::UrlMatchModeDto::host}})));
    EXPECT_EQ(gh.host, "github.com");
    EXPECT_TRUE(gh.twoFactorAvailable);
    // An address without a scheme still yields its host. Having a host is not enough for the mark,
    // which stays off for this one.
    const auto local = create(input("local", login("u", "p", {{"intranet.local", wire::UrlMatchModeDto::exact}})));
    EXPECT_EQ(local.host, "intranet.local");
    EXPECT_FALSE(local.twoFactorAvailable);
    // The reverse of the case before: this kind gets the mark while its host stays empty, so
    // neither may be derived from the other.
    const auto mail = create(input("mail", Body::EmailAccount{"me@gmail.com", "pw", {}, {}, {}, {}, {}}));
    EXPECT_FALSE(mail.host.has_value());
    EXPECT_TRUE(mail.twoFactorAvailable);
}

TEST_F(OpsTest, UpdateKeepsMatchModesOfUnchangedUrlsAndStoredFlags)
{
    createVault();
    wire::ItemInput first = input("t", login("u", "p", {{"https://a.example", wire::UrlMatchModeDto::exact},
                                                         {"https://b.example", wire::UrlMatchModeDto::never}}));
    // A mixed pattern, so that flags reset to false, all set or swapped with a neighbour would
    // each differ from what is expected at the end.
    first.security = {true, false, true, false};
    const auto item = create(first);
    // The application writes every URL as base-domain and the flags as false.
    wire::ItemInput next = input("t", login("u", "p2", {{"https://a.example", wire::UrlMatchModeDto::baseDomain},
                                                         {"https://c.example", wire::UrlMatchModeDto::baseDomain}}));
    // The first address is stored as exact and sent as base-domain: the stored mode wins because
    // the address is unchanged. The second address is new, so the mode sent with it is used, and
    // b.example disappears together with its "never". The new password shows that the rest of the
    // body was replaced as asked.
    call<ops::UpdateItem>(item.id, 1u, next, kActive);
    const auto detail = call<ops::GetItem>(item.id, kActive);
    const auto* body = detail.body.as<Body::Login>();
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->urls.size(), 2u);
    EXPECT_EQ(body->urls[0].matchMode, wire::UrlMatchModeDto::exact);
    EXPECT_EQ(body->urls[1].matchMode, wire::UrlMatchModeDto::baseDomain);
    EXPECT_EQ(body->password, "p2");
    EXPECT_EQ(detail.security, (wire::SecurityDto{true, false, true, false}));
}

TEST_F(OpsTest, HistoryKeepsWhatUpdatesRestoresAndAdoptionsReplaced)
{
    createVault();
    const auto item = create(input("v1", login("u", "first")));
    EXPECT_TRUE(call<ops::ListItemHistory>(item.id, kActive).empty());
    // Separates the times of the versions, so that savedAt can be told apart: it must be the time
    // version 1 was written, not the time it was replaced 10 ms later.
    clock += 10;
    call<ops::UpdateItem>(item.id, 1u, input("v2", login("u", "second")), kActive);
    call<ops::SetFavorite>(item.id, true, 2u, kActive);
    clock += 10;
    call<ops::UpdateItem>(item.id, 3u, input("v4", login("u", "third")), kActive);

    // Versions so far: 1 created, 2 updated, 3 favourite, 4 updated. An entry bears the version
    // the item had when its content was replaced, which gives 3 and 1. There is no entry 2,
    // because setting the favourite replaced no content, and the content "second" is therefore
    // found under 3.
    const auto history = call<ops::ListItemHistory>(item.id, kActive);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].version, 3u); // newest first
    EXPECT_EQ(history[1].version, 1u);
    EXPECT_EQ(history[1].savedAt, item.updatedAt);
    EXPECT_EQ(call<ops::GetItemHistory>(item.id, 1u, kActive).body.as<Body::Login>()->password, "first");

    call<ops::SetTags>(item.id, std::vector<std::string>{"kept"}, 4u, kActive); // no history: content unchanged
    // The item is at 5 after the tags were set. Restoring does not go back to version 1: it writes
    // the old content as version 6 and puts the replaced "third" into the history under 5, so that
    // a restore can itself be undone. The history then holds 5, 3 and 1.
    const auto restored = call<ops::RestoreItemVersion>(item.id, 1u, kActive);
    EXPECT_EQ(restored.version, 6u);
    EXPECT_EQ(restored.title, "v1");
    EXPECT_EQ(restored.tags, std::vector<std::string>{"kept"}); // the item's own tags stay
    EXPECT_EQ(call<ops::GetItem>(item.id, kActive).body.as<Body::Login>()->password, "first");
    EXPECT_EQ(call<ops::GetItemHistory>(item.id, 5u, kActive).body.as<Body::Login>()->password, "third");
    EXPECT_EQ(call<ops::ListItemHistory>(item.id, kActive).size(), 3u);
    EXPECT_EQ(failure<ops::GetItemHistory>(item.id, 99u, kActive), FfiError::notFound());

    // A conflicting copy left by syncing: adopting it keeps the replaced content too.
    const SecretBytes theirs = encodeContent(login("u", "theirs"), {});
    ItemMeta meta;
    meta.kind = "login";
    meta.title = "theirs";
    // Goes through the vault object because such copies come from syncing, which is not set up
    // here. The number 7 identifies the copy in the calls below; it is the other side's version
    // and is not the item's own, which is 6 at this point.
    core.session().vault(std::nullopt)->addConflict(item.id, 7, meta, theirs.str(), clock.load());
    EXPECT_EQ(call<ops::ListItemConflicts>(item.id, kActive), (std::vector<std::uint32_t>{7}));
    EXPECT_EQ(call<ops::GetItemConflict>(item.id, 7u, kActive).summary.title, "theirs");
    EXPECT_EQ(call<ops::AdoptItemConflict>(item.id, 7u, kActive).title, "theirs");
    EXPECT_TRUE(call<ops::ListItemConflicts>(item.id, kActive).empty());
    // Adopting replaced the content of version 6, the restored "first", and so that is what the
    // history now holds under 6.
    EXPECT_EQ(call<ops::GetItemHistory>(item.id, 6u, kActive).body.as<Body::Login>()->password, "first");
    core.session().vault(std::nullopt)->addConflict(item.id, 8, meta, theirs.str(), clock.load());
    // Discarding removes the copy and leaves the item as it was. A second discard of the same
    // number is notFound, not a silent success.
    call<ops::DiscardItemConflict>(item.id, 8u, kActive);
    EXPECT_TRUE(call<ops::ListItemConflicts>(item.id, kActive).empty());
    EXPECT_EQ(call<ops::GetItem>(item.id, kActive).summary.title, "theirs");
    EXPECT_EQ(failure<ops::DiscardItemConflict>(item.id, 8u, kActive), FfiError::notFound());
}

// A tag made to read as the AI marker or the passkey mark (an invisible code
// point inside, another dash for the hyphen) would be taken for the mark by
// whoever reads the item, and counts as nothing: every write refuses it and
// changes nothing. An item that carries one from before keeps it through
// its other edits. Tags that merely resemble a mark in words stay allowed.
TEST_F(OpsTest, ATagThatImitatesAReservedMarkIsRefusedAtEveryWrite)
{
    const char* const imitations[] = {
        "ai\u200b-readable",     // a zero-width space
        "ai\u2010readable",      // U+2010 hyphen
        "AI\u2011Readable",      // a non-breaking hyphen
        "ai\u2212readable",      // a minus sign
        "ai\uff0dreadable",      // a full-width hyphen-minus
        "ai\u2014readable ",     // an em dash, then a space
        "\ufeffai-readable",     // a byte-order mark
        "ai-\u00adreadable",     // a soft hyphen
        "ai-read\u200dable",     // a zero-width joiner
        "pass\u2060key",         // a word joiner
        "pass\U000E0020key",     // a tag space
        "\u200bpasskey\u200b",
    };
    const char* const allowed[] = {
        "ai-readable", "passkey", "ai readable", "ai-readable-x", "ai\u2010reader", "passkeys", "work\u200b", "\u2010",
    };
    createVault();
    const auto existing = create(input("existing", login("u", "p")));
    // Gives no value for another kind of error or for a text that is no known reason. The
    // comparisons below then fail with a message instead of dereferencing a null pointer.
    const auto reasonOf = [](const FfiError& e) -> std::optional<wire::ReasonId> {
        const auto* refused = e.as<FfiError::InvalidInput>();
        if (!refused)
            return std::nullopt;
        const auto found = wire::identifyReason(refused->field0);
        return found ? std::optional(found->id) : std::nullopt;
    };
    for (const char* tag : imitations) {
        SCOPED_TRACE(tag);
        auto in = input("imitation", login("u", "p"));
        // An ordinary tag goes along with each imitation: one bad tag must refuse the whole write,
        // not be dropped while the rest is stored.
        in.tags = {"work", tag};
        const FfiError created = failure<ops::CreateItem>(in, kActive);
        EXPECT_EQ(reasonOf(created), wire::R::tagImitatesMark) << created.what();
        // The same version is sent in every round. That works only because a refused edit does not
        // raise it; if one edit went through, the rounds after it would end in version conflicts,
        // for which reasonOf gives no value.
        EXPECT_EQ(reasonOf(failure<ops::UpdateItem>(existing.id, existing.version, in, kActive)), wire::R::tagImitatesMark);
        EXPECT_EQ(reasonOf(failure<ops::SetTags>(existing.id, in.tags, existing.version, kActive)),
                  wire::R::tagImitatesMark);
    }
    // Twelve imitations, each tried as a create and as two edits, must leave the one item that was
    // there before, at its first version.
    const auto listed = call<ops::ListItems>(kAll);
    ASSERT_EQ(listed.size(), 1u) << "a refused create wrote an item";
    EXPECT_EQ(listed[0].version, existing.version) << "a refused edit changed the item";
    EXPECT_EQ(listed[0].tags, std::vector<std::string>{"work"});

    for (const char* tag : allowed) {
        SCOPED_TRACE(tag);
        auto in = input("allowed", login("u", "p"));
        in.tags = {tag};
        EXPECT_EQ(create(in).tags, std::vector<std::string>{tag});
    }

    // Written before such tags were refused: its edits go through and keep
    // it, and it cannot be copied onto another item.
    auto stored = input("stored", login("u", "p"));
    stored.tags = {"ai\u2010readable"};
    // Writing through the vault object passes by the check made for wire calls, which is the only
    // way to get such a tag into the store here. The record is still built by metaFromInput, so
    // apart from the tag the item is like any other.
    const ItemHeader planted = core.session().vault(std::nullopt)->create(
        metaFromInput(stored), encodeContent(stored.body, {}).str(), clock.load());
    stored.title = "stored, edited";
    const auto edited = call<ops::UpdateItem>(planted.id, planted.version, stored, kActive);
    EXPECT_EQ(edited.title, "stored, edited");
    EXPECT_EQ(edited.tags, stored.tags);
    // The item may change its tag list around the old tag: "work" joins it and both stay. The
    // version comes from the edit just before, as that edit raised it.
    EXPECT_EQ(call<ops::SetTags>(planted.id, std::vector<std::string>{"ai\u2010readable", "work"}, edited.version,
                                 kActive)
                  .tags.size(),
              2u);
    // The exemption belongs to the item that already carries the tag, not to the tag's text: the
    // very list just accepted for one item is refused for another.
    EXPECT_EQ(reasonOf(failure<ops::SetTags>(existing.id, stored.tags, existing.version, kActive)),
              wire::R::tagImitatesMark);
}

TEST_F(OpsTest, TrashAndPurge)
{
    createVault();
    const auto old = create(input("old", login("u", "p")));
    const auto recent = create(input("recent", login("u", "p")));
    call<ops::DeleteItem>(old.id, kActive);
    // Twenty days in milliseconds. "old" was deleted on day 0 and "recent" is deleted on day 20.
    // With the 11 days added below, the purge runs on day 31: "old" has been in the trash for 31
    // days and goes, "recent" for 11 and stays under the limit of 30.
    clock += 20 * 86'400'000ll;
    call<ops::DeleteItem>(recent.id, kActive);
    // A trip out of the trash and back, so the item purged or kept is judged by a deletion that
    // followed a restore.
    call<ops::RestoreItem>(recent.id, kActive);
    call<ops::DeleteItem>(recent.id, kActive);
    clock += 11 * 86'400'000ll;
    EXPECT_EQ(call<ops::PurgeExpiredTrash>(30u), 1u);
    const auto left = call<ops::ListItemsAll>(kAll);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, recent.id);
    EXPECT_TRUE(left[0].deletedAt.has_value()); // trash is listed with the one filter
    // Trash is counted apart: the one remaining item is in trashCount and not in itemCount,
    // although ListItemsAll returned it.
    const auto info = call<ops::GetVaultInfo>();
    EXPECT_EQ(info.trashCount, 1u);
    EXPECT_EQ(info.itemCount, 0u);
    call<ops::PermanentlyDeleteItem>(recent.id, kActive);
    EXPECT_EQ(failure<ops::GetItem>(recent.id, kActive), FfiError::notFound());
}

TEST_F(OpsTest, BackfillsFillWhatOlderItemsLack)
{
    createVault();
    const auto item = create(input("gh", login("u", "p", {{"https://github.com", wire::UrlMatchModeDto::baseDomain}})));
    // As an older core left it: no host, no creation time.
    auto vault = core.session().vault(std::nullopt);
    // The callback's return value says whether the record is written back. The rewrite itself does
    // not raise the version, which matters for the count checked at the end.
    vault->rewriteMeta([](const ItemHeader&, VaultDb::ContentOnDemand&, ItemMeta& m) {
        m.host.reset();
        m.twoFactorAvailable = false;
        return true;
    });
    // Through the store, not SQL: a time edited behind its back is tampering.
    vault->mutate(item.id, std::nullopt, clock.load(), std::nullopt, [](ItemHeader& h, SecretBytes&) {
        h.createdAt = 0;
        return true;
    });
    // The result is the number of items filled. The second run must give 0: an item that has its
    // host is not counted or written again.
    EXPECT_EQ(call<ops::BackfillItemHosts>(), 1u);
    EXPECT_EQ(call<ops::BackfillItemHosts>(), 0u);
    EXPECT_EQ(call<ops::BackfillItemCreatedAt>(), 1u);
    const auto s = call<ops::GetItem>(item.id, kActive).summary;
    EXPECT_EQ(s.host, "github.com");
    EXPECT_TRUE(s.twoFactorAvailable);
    EXPECT_EQ(s.createdAt, s.updatedAt);
    // The create gave version 1 and the mutate above raised it to 2. Still 2 here means that
    // neither back-fill counts as an edit, so a client holding version 2 gets no conflict from
    // them.
    EXPECT_EQ(s.version, 2u); // as the back-fills found it
}

// The host back-fill runs at every unlock. An item that has its host, or
// whose kind never has one, is decided by its record and stays sealed: each
// such item here carries another item's content, so opening it would fail
// the pass.
TEST_F(OpsTest, BackfillOpensOnlyItemsThatMayLackTheirHost)
{
    createVault();
    // One login that has its host and the seventeen kinds that are not logins: eighteen items that
    // the back-fill should leave closed. Logins from everyKind() are left out because the first
    // element covers that kind.
    std::vector<std::string> settled{create(input("gh", login("u", "p", {{"https://github.com", {}}}))).id};
    for (const Body& body : everyKind())
        if (!body.is<Body::Login>())
            settled.push_back(create(input("k", body)).id);
    const auto older = create(input("older", login("u", "p", {{"https://example.org/a", {}}})));
    // Returning false leaves a record unwritten, so only "older" loses its host and the others
    // stay exactly as they were created.
    core.session().vault(std::nullopt)->rewriteMeta([&](const ItemHeader& h, VaultDb::ContentOnDemand&, ItemMeta& m) {
        if (h.id != older.id)
            return false;
        m.host.reset(); // as an older core left it
        return true;
    });
    {
        sql::Database raw(dir.path() / "vaults" / "default.db", false);
        // Gives every other row the sealed content of "older", whose own row is spared by the
        // WHERE clause. The block around it closes this second connection before the core goes on.
        auto write = raw.prepare("UPDATE items SET content = (SELECT content FROM items WHERE id = ?) WHERE id <> ?");
        write.bind(1, std::string_view(older.id)).bind(2, std::string_view(older.id)).run();
        // If the statement had matched fewer rows, some items would still open normally and the
        // pass below would prove nothing about them.
        ASSERT_EQ(raw.changes(), std::int64_t(settled.size()));
    }
    // Shows that the swap works as a tripwire: content is tied to its item, so opening any of
    // these reports corruption. A back-fill that still answers 1 therefore opened none of them in
    // a way that stopped it.
    for (const auto& id : settled)
        ASSERT_EQ(failure<ops::GetItem>(id, kActive).kind(), FfiError::Kind::corrupted) << id;
    EXPECT_EQ(call<ops::BackfillItemHosts>(), 1u);
    EXPECT_EQ(call<ops::GetItem>(older.id, kActive).summary.host, "example.org");
}

// The host back-fill remembers which blocks of records it saw: after no
// change it reads no item, after a change only the block that holds it. A
// login without an address is always opened where it is read, so one whose
// content was swapped for another item's shows as damaged exactly when its
// block was read.
TEST_F(OpsTest, HostBackfillReadsOnlyBlocksWrittenSinceItsLastPass)
{
    const std::string file = (dir.path() / "vaults" / "default.db").string();
    // For each case, "between" is what happens after a completed pass, bareRead says whether the
    // next pass should open the login without an address, and filled is how many hosts that pass
    // should supply.
    const struct {
        const char* what;
        std::function<void(const std::string& withHost)> between;
        bool bareRead;
        std::uint32_t filled;
    } cases[] = {
        {"nothing written since", [](const std::string&) {}, false, 0},
        {"an item's record rewritten behind the back-fill",
         [&](const std::string& withHost) {
             // Only the other item's record changes, yet bareRead is true: the two items share a
             // block, and a block is read as a whole. Its host was cleared, so this is the one
             // case with something to fill.
             core.session().vault(std::nullopt)->rewriteMeta(
                 [&](const ItemHeader& h, VaultDb::ContentOnDemand&, ItemMeta& m) {
                     if (h.id != withHost)
                         return false;
                     m.host.reset(); // as a peer's older core wrote it
                     return true;
                 });
         },
         true, 1},
        {"its marker damaged",
         [&](const std::string&) {
             sql::Database raw(file, false);
             // A marker that cannot be used must mean "nothing seen yet": the pass reads
             // everything again and neither fails nor skips. Nothing is filled, as both records
             // are as they should be; the same holds for the missing marker below.
             raw.exec("UPDATE vault_meta SET value = zeroblob(80) WHERE key = 'hosts_pass'");
         },
         true, 0},
        {"its marker gone",
         [&](const std::string&) {
             sql::Database raw(file, false);
             raw.exec("DELETE FROM vault_meta WHERE key = 'hosts_pass'");
         },
         true, 0},
    };
    createVault();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bare = create(input("bare", login("u", "p")));
        const auto withHost = create(input("gh", login("u", "p", {{"https://github.com", {}}})));
        // This pass is needed before the damage: the two items are new, so their block would be
        // read in any case. It fills nothing and leaves a marker that covers them.
        EXPECT_EQ(call<ops::BackfillItemHosts>(), 0u);
        {
            sql::Database raw(file, false);
            // Swapped by plain SQL, which the back-fill's bookkeeping does not notice; the first
            // case depends on that, since it expects the block to be left alone although this row
            // has changed.
            auto write = raw.prepare("UPDATE items SET content = (SELECT content FROM items WHERE id = ?) WHERE id = ?");
            write.bind(1, std::string_view(withHost.id)).bind(2, std::string_view(bare.id)).run();
            ASSERT_EQ(raw.changes(), 1);
        }
        c.between(withHost.id);
        EXPECT_EQ(call<ops::BackfillItemHosts>(), c.filled);
        EXPECT_EQ(call<ops::GetItem>(withHost.id, kActive).summary.host, "github.com");
        bool bareDamaged = false;
        // The damage list serves as the witness. Asking for it does not itself open the content,
        // or the first case would find the bare login in it as well.
        for (const auto& d : call<ops::ListDamagedItems>(true))
            bareDamaged = bareDamaged || d.itemId == bare.id;
        EXPECT_EQ(bareDamaged, c.bareRead);
        // Empties the vault for the next case. The bare login can be erased even where it was
        // found damaged.
        call<ops::PermanentlyDeleteItem>(bare.id, kActive);
        call<ops::PermanentlyDeleteItem>(withHost.id, kActive);
    }
}

TEST_F(OpsTest, DeepSearchReadsNotesButNoSecrets)
{
    createVault();
    // The word "north" is in a plain text field and "zebra" in a concealed one, so the same item
    // shows that a custom field's type decides whether its value can be found.
    const auto a = create(input("Bank", login("alice@corp", "hunter2-secret", {{"https://portal.corp.example", {}}}),
                                {{"Region", "north", "text", 1}, {"Backup code", "zebra", "concealed", 2}}));
    const auto note = create(input("Other", Body::SecureNote{"alice's private note"}));
    const auto card = create(input("Card", Body::CreditCard{"A B", "4111111111111111", std::uint8_t{12},
                                                            std::uint16_t{2030}, "123", "visa", "bank", "0000",
                                                            "Lost in Lisbon"}));
    const auto ids = [&](const std::string& q) {
        std::vector<std::string> out;
        for (const auto& s : call<ops::SearchItemsDeepAll>(q))
            out.push_back(s.id);
        std::sort(out.begin(), out.end()); // the store's order is the ids'
        return out;
    };
    // Ids are random, so their order is not that of creation; the expected pair is sorted the same
    // way as the answer.
    std::vector<std::string> both{a.id, note.id};
    std::sort(both.begin(), both.end());
    // Letter case does not matter and a match may lie inside a longer word: "ALICE" finds both
    // "alice@corp" in a user name and "alice's" in a note.
    EXPECT_EQ(ids("ALICE"), both);
    EXPECT_EQ(ids("portal.corp"), std::vector<std::string>{a.id});
    EXPECT_EQ(ids("north"), std::vector<std::string>{a.id});
    EXPECT_EQ(ids("private note"), std::vector<std::string>{note.id});
    EXPECT_EQ(ids("login notes"), std::vector<std::string>{a.id});
    EXPECT_EQ(ids("lisbon"), std::vector<std::string>{card.id});
    // A password, a concealed field and two numbers from the card. An empty result means that
    // these values cannot even be confirmed by guessing at them in the search.
    for (const char* secret : {"hunter2", "zebra", "4111", "0000"})
        EXPECT_TRUE(ids(secret).empty()) << secret;
    // A query of blanks finds nothing, where a plain substring search would match every text that
    // contains a space. The quote in the next query is ordinary text and must not alter the
    // statement it ends up in.
    EXPECT_TRUE(ids("   ").empty());
    EXPECT_TRUE(ids("' OR 1=1 --").empty());
    EXPECT_EQ(call<ops::SearchItemsDeep>(std::string("alice")).size(), 2u);
}

// Each text field of each kind, filled alone with a word found nowhere else:
// names, places and notes go into the search text, and the stored content
// names them there instead of repeating them; secrets never go in, nor do
// keys and dates nobody searches by. A field added to a kind fails here until
// it is placed.
TEST(SearchTextTest, HoldsEachSearchableFieldAndNoSecret)
{
    // Entries are field names and hold for every kind that has a field so called: "password"
    // covers logins, servers, databases and the others. A text field in neither set is expected in
    // the search text, so adding a field means deciding whether it belongs in one of them.
    const std::set<std::string_view> secrets = {
        "password",   "totp", "number",         "cvv", "pin", "token", "privateKey", "passphrase", "licenseKey",
        "accountNumber", "routingOrSwift", "iban", "onlinePassword", "membershipNumber", "memberNumber",
    };
    const std::set<std::string_view> unsearched = {"publicKey", "issuedAt",   "expiresAt",
                                                    "dateOfBirth", "class_", "joinedAt"};
    int checked = 0;
    for (const Body& body : everyKind()) {
        body.visit([&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The traits hold a tuple with one descriptor per field, name and member pointer.
            // apply unpacks it, and the fold at the end runs the lambda once for each field, so
            // the list of fields is not repeated here.
            std::apply(
                [&](const auto&... f) {
                    const auto one = [&](const auto& field) {
                        using M = std::decay_t<decltype(v.*(field.member))>;
                        // Numbered, so that each field has its own word, and closed by "zq" so
                        // that one is not the start of another: "zqfield1zq" does not occur in
                        // "zqfield12zq".
                        const std::string word = "zqfield" + std::to_string(checked) + "zq";
                        // Works on a copy in which just one field is replaced; the others keep
                        // their sample values, which do not contain the word. An address field
                        // gets the word as its host. Numbers and other types return before the
                        // counter moves, so checked counts text and address fields only.
                        T filled = v;
                        if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, OptString>)
                            filled.*(field.member) = word;
                        else if constexpr (std::is_same_v<M, std::vector<wire::LoginUrlDto>>)
                            filled.*(field.member) = {{"https://" + word + ".example", {}}};
                        else
                            return;
                        ++checked;
                        SCOPED_TRACE(std::string(wire::RecordTraits<T>::name) + "." + std::string(field.name));
                        const wire::ItemInput in = input("t", Body(filled));
                        const ItemMeta meta = metaFromInput(in);
                        const bool searched = meta.searchText.find(word) != std::string::npos;
                        // Holds in both directions: a secret that gets into the search text fails,
                        // and so does a name or place that is missing from it.
                        EXPECT_EQ(searched, !secrets.contains(field.name) && !unsearched.contains(field.name));
                        if (searched) {
                            // The saving is measured by packing the same content twice, with the
                            // item's search text and with none. The first has to be smaller, which
                            // it can be only if the pack refers to the text it is given.
                            const SecretBytes content = encodeContent(in.body, in.customFields);
                            EXPECT_LT(content_codec::pack(content.str(), meta.searchText).size(),
                                      content_codec::pack(content.str(), "").size());
                        }
                    };
                    (one(f), ...);
                },
                wire::RecordTraits<T>::fields);
        });
    }
    // Without this bound the test would also pass if the loops above reached no field at all.
    EXPECT_GT(checked, 60); // every kind's text fields were reached
}

// Items written before the search read notes are found by them too, without
// a new version.
TEST_F(OpsTest, DeepSearchIndexesNotesOfOlderItemsOnce)
{
    createVault();
    const auto a = create(input("Bank", login("alice", "pw")));
    // Cuts the search text down to the title, so the notes cannot be found from the record as it
    // stands. The row deleted below goes with it: together they give the state of a vault whose
    // texts were made before notes were indexed.
    core.session().vault(std::nullopt)->rewriteMeta([](const ItemHeader&, VaultDb::ContentOnDemand&, ItemMeta& meta) {
        meta.searchText = "bank"; // as such an item was stored
        return true;
    });
    {
        sql::Database raw(dir.path() / "vaults" / "default.db", false);
        raw.exec("DELETE FROM vault_meta WHERE key = 'search_text'");
    }
    // No separate call asks for the indexing: the search itself has to notice that the texts are
    // out of date, renew them and then answer from them.
    const auto found = call<ops::SearchItemsDeep>(std::string("login notes"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, a.id);
    EXPECT_EQ(found[0].version, a.version);
    EXPECT_EQ(call<ops::GetItem>(a.id, kActive).summary.version, a.version);
}

TEST_F(OpsTest, AttachmentsUpToFiftyMebibytes)
{
    createVault();
    const auto item = create(input("t", login("u", "p")));
    // 50 * 1024 * 1024 bytes, the largest size accepted; one byte more is refused below.
    wire::Bytes data(52'428'800);
    // Numbers the 4096-byte pages by their first byte, modulo 256, so page 300 begins with 44.
    // Neighbouring pages differ, and a page dropped or a pair swapped on the way through the store
    // shows in the comparison.
    for (std::size_t i = 0; i < data.size(); i += 4096)
        data[i] = static_cast<std::uint8_t>(i / 4096);
    const auto a = call<ops::AddAttachment>(item.id, std::string("big.bin"), std::string("application/octet-stream"),
                                            data, kActive);
    EXPECT_EQ(a.size, 52'428'800);
    EXPECT_EQ(call<ops::ReadAttachment>(item.id, a.id, kActive), data);
    EXPECT_EQ(call<ops::GetItem>(item.id, kActive).attachments,
              (std::vector<wire::AttachmentDto>{{a.id, "big.bin", "application/octet-stream", 52'428'800, a.createdAt}}));
    data.push_back(0);
    EXPECT_EQ(failure<ops::AddAttachment>(item.id, std::string("big.bin"), std::string("x"), data, kActive).kind(),
              FfiError::Kind::invalidInput);
    // An empty file with no media type is a valid attachment: it gets an id and reads back as zero
    // bytes, not as notFound.
    const auto empty = call<ops::AddAttachment>(item.id, std::string("empty.txt"), std::string(""), wire::Bytes{},
                                                kActive);
    EXPECT_EQ(call<ops::ReadAttachment>(item.id, empty.id, kActive), wire::Bytes{});
    call<ops::RemoveAttachment>(item.id, a.id, kActive);
    EXPECT_EQ(failure<ops::ReadAttachment>(item.id, a.id, kActive), FfiError::notFound());
}

TEST_F(OpsTest, VaultRegistryThroughTheWire)
{
    // The choice is kept until there is an account: the vault that createVault() then makes has
    // this id, and no "default" appears beside it. The list of one vault after the deletion below
    // confirms this.
    call<ops::SetActiveVault>(std::string("v_mine")); // before any account
    EXPECT_EQ(call<ops::CurrentVaultId>(), "v_mine");
    createVault();
    // Only hands out an id; the vault exists once CreateNamedVault is called with it. Twenty
    // characters from an alphabet of 32 carry 100 bits.
    const std::string id = call<ops::NewVaultId>();
    EXPECT_THAT(id, ::testing::MatchesRegex("v_[a-z2-7]{20}"));
    // The blanks around the name are removed before it is stored. Creating a vault also makes it
    // the active one, so the item created below lands in it without naming it.
    const auto ref = call<ops::CreateNamedVault>(id, std::string(" Work "), std::string(""));
    EXPECT_EQ(ref, (wire::VaultRef{id, "Work", clock.load(), true}));
    EXPECT_EQ(call<ops::CurrentVaultId>(), id);
    const auto item = create(input("t", login("u", "p"))); // lands in the active vault
    EXPECT_EQ(item.vaultId, id);
    EXPECT_EQ(call<ops::GetVaultInfo>().name, "Work");
    EXPECT_EQ(call<ops::VaultItemCount>(id), 1u);
    EXPECT_EQ(failure<ops::DeleteVault>(id).kind(), FfiError::Kind::invalidInput); // active
    // The other vault has to become active first, as the active one cannot be deleted. The items
    // are moved before the deletion so that they outlive their vault.
    call<ops::SetActiveVault>(std::string("v_mine"));
    EXPECT_EQ(call<ops::MoveAllItems>(id, std::string("v_mine")), 1u);
    call<ops::DeleteVault>(id);
    EXPECT_EQ(call<ops::ListVaults>().size(), 1u);
    EXPECT_EQ(failure<ops::DeleteVault>(std::string("v_mine")).kind(), FfiError::Kind::invalidInput); // last
    // The id is well formed but its vault is gone, which gives notFound; invalidInput is kept for
    // ids that could not name a vault at all.
    EXPECT_EQ(failure<ops::SetActiveVault>(id), FfiError::notFound());
    // The item keeps its id across the move and is found under it in the new vault.
    EXPECT_EQ(call<ops::GetItem>(item.id, OptString("v_mine")).summary.vaultId, "v_mine");

    call<ops::ResetLocalData>();
    EXPECT_FALSE(call<ops::AccountExists>());
    EXPECT_FALSE(call<ops::AnyVaultExists>());
    EXPECT_FALSE(call<ops::IsUnlocked>());
    EXPECT_FALSE(call<ops::AccountFingerprint>().has_value());
}

TEST_F(OpsTest, RecoveryKeyAndHintThroughTheWire)
{
    createVault();
    call<ops::SetMasterPasswordHint>(OptString("first pet"));
    const std::string first = call<ops::SetupRecoveryKey>();
    // Setting up again replaces the key: below, the first one is refused like a wrong password and
    // only the second resets the account.
    const std::string second = call<ops::SetupRecoveryKey>();
    call<ops::LockVault>();
    // Read while locked on purpose, because a hint is needed by someone who cannot unlock.
    EXPECT_EQ(call<ops::MasterPasswordHint>(), "first pet");
    EXPECT_EQ(failure<ops::ResetMasterPasswordWithRecoveryKey>(first, std::string("new master 123")),
              FfiError::invalidCredentials());
    call<ops::ResetMasterPasswordWithRecoveryKey>(second, std::string("new master 123"));
    // The unlock with the new password shows that the reset reached the account itself. The
    // password change that follows leaves the vault locked, so the last unlock is needed and shows
    // that the third password is in force.
    call<ops::Unlock>(std::string("new master 123"), wire::Reserved{});
    call<ops::ChangeMasterPassword>(std::string("new master 123"), std::string("third one"), wire::Reserved{});
    EXPECT_FALSE(call<ops::IsUnlocked>());
    call<ops::Unlock>(std::string("third one"), wire::Reserved{});
}

TEST_F(OpsTest, BadInputIsRefusedBeforeAnyPathIsBuilt)
{
    createVault();
    const auto item = create(input("t", login("u", "p")));
    // Path steps, a separator, an empty id, a blank, 65 characters and letters outside ASCII. Each
    // is tried as a vault to switch to, to read from and to create, and as an item id, so that one
    // entry point cannot be stricter than another.
    for (const std::string& bad :
         std::vector<std::string>{"../default", "a/b", "", "x y", std::string(65, 'a'), "..", "名字"}) {
        EXPECT_EQ(failure<ops::SetActiveVault>(bad).kind(), FfiError::Kind::invalidInput) << bad;
        EXPECT_EQ(failure<ops::GetItem>(item.id, OptString(bad)).kind(), FfiError::Kind::invalidInput) << bad;
        EXPECT_EQ(failure<ops::CreateNamedVault>(bad, std::string("n"), std::string("")).kind(),
                  FfiError::Kind::invalidInput)
            << bad;
        EXPECT_EQ(failure<ops::GetItem>(bad, kActive).kind(), FfiError::Kind::invalidInput) << bad;
    }
    // Vault files lie in the "vaults" folder, so an id of "../default" joined to that path would
    // have put a file here, one level up.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "default.db"));
    // A request that does not decode.
    const std::string reply = core.call(ops::GetItem::id, std::string("\xff\xff\xff\x7f", 4));
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply[0], '\1');
}

TEST_F(OpsTest, DamagedBlobIsCorruptedNotACrash)
{
    createVault();
    const auto a = create(input("a", login("u", "p")));
    {
        // One ciphertext byte inverted: writing a fixed value would leave the
        // blob intact whenever the random ciphertext already held it.
        sql::Database raw(dir.path() / "vaults" / "default.db", false);
        auto read = raw.prepare("SELECT content FROM items WHERE id = ?");
        read.bind(1, std::string_view(a.id));
        ASSERT_TRUE(read.step());
        // Copies the bytes out before the reset below: SQLite keeps a column's memory valid only
        // until the statement is stepped or reset. The reset then ends the read before the same
        // connection writes.
        std::string content(read.blob(0));
        read.reset();
        ASSERT_GT(content.size(), 30u);
        // Flips all eight bits, for example 0x41 to 0xBE, so the byte is sure to change. The cast
        // to unsigned char keeps the value from being sign-extended before it is inverted, and the
        // size check above covers index 30.
        content[30] = char(~static_cast<unsigned char>(content[30]));
        auto write = raw.prepare("UPDATE items SET content = ? WHERE id = ?");
        write.bindBlob(1, content).bind(2, std::string_view(a.id)).run();
        ASSERT_EQ(raw.changes(), 1);
    }
    EXPECT_EQ(failure<ops::GetItem>(a.id, kActive).kind(), FfiError::Kind::corrupted);
}

// Someone who can write the data directory damages one item's row while the
// vault is locked: the unlock, the list and the other items go on, the bad
// row is named apart from the list, and deleting it clears it for good.
TEST_F(OpsTest, ADamagedRowIsListedApartAndCanBeDeleted)
{
    const std::string file = (dir.path() / "vaults" / "default.db").string();
    // The first three cases spoil the victim and expect it missing from the list. The fourth
    // leaves the three items whole and adds a stranger, a copy of the victim's older row under
    // another id. The rolled-back row was once genuine, so it has to be recognised as out of date,
    // not as unreadable.
    const struct {
        const char* what;
        // Applied to the locked vault's file; `id` is the victim, `old` its
        // row as it was before its last update.
        const char* damage;
        bool listsAllThree; // the damage adds a row: the three items stay
    } cases[] = {
        {"row rolled back to an older copy", "DELETE FROM items WHERE id = :id; INSERT INTO items SELECT * FROM old", false},
        {"row given a record of its own", "UPDATE items SET meta = zeroblob(40) WHERE id = :id", false},
        {"row removed", "DELETE FROM items WHERE id = :id", false},
        {"row added that the vault never wrote",
         "UPDATE old SET id = 'ffffffffffffffffffffffffffffffff'; INSERT INTO items SELECT * FROM old", true},
    };
    createVault();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left, so each case starts from an empty list in the same
        // vault.
        for (const auto& item : call<ops::ListItems>(kAll))
            call<ops::PermanentlyDeleteItem>(item.id, kActive);
        const auto a = create(input("a", login("ua", "pa")));
        const auto victim = create(input("victim", login("uv", "pv")));
        const auto b = create(input("b", login("ub", "pb")));
        call<ops::LockVault>();
        {
            sql::Database raw(file, false);
            // Saves the row as it is now into a plain table in the same file, where the connection
            // opened later still finds it. It is written while the vault is locked.
            raw.exec(("CREATE TABLE old AS SELECT * FROM items WHERE id = '" + victim.id + "'").c_str());
        }
        call<ops::Unlock>(std::string("master password 1"), wire::Reserved{});
        // Raises the victim to its next version, which turns the saved row into an older copy;
        // without this update, putting it back would change nothing.
        call<ops::UpdateItem>(victim.id, victim.version, input("victim 2", login("uv", "pv2")), kActive);
        call<ops::LockVault>();
        std::string damaged = victim.id;
        {
            sql::Database raw(file, false);
            std::string damage = c.damage;
            // exec takes no bound values, so the id is put in as quoted text. The loop ends
            // because the text put in does not contain ":id" itself.
            for (std::size_t at; (at = damage.find(":id")) != std::string::npos;)
                damage.replace(at, 3, "'" + victim.id + "'");
            raw.exec(damage.c_str());
            if (c.listsAllThree)
                damaged = "ffffffffffffffffffffffffffffffff";
            // Has to go before the next case, whose CREATE TABLE would fail on a table that
            // exists.
            raw.exec("DROP TABLE old");
        }
        call<ops::Unlock>(std::string("master password 1"), wire::Reserved{});

        std::set<std::string> listed;
        for (const auto& item : call<ops::ListItems>(kAll))
            listed.insert(item.title);
        EXPECT_EQ(listed, c.listsAllThree ? (std::set<std::string>{"a", "b", "victim 2"})
                                          : (std::set<std::string>{"a", "b"}));
        EXPECT_EQ(call<ops::GetItem>(a.id, kActive).summary.title, "a");
        EXPECT_EQ(call<ops::GetItem>(b.id, kActive).summary.title, "b");
        // There is only one vault, so the active vault and all vaults must give the same single
        // entry.
        for (const bool all : {false, true}) {
            const auto bad = call<ops::ListDamagedItems>(all);
            ASSERT_EQ(bad.size(), 1u);
            EXPECT_EQ(bad[0].itemId, damaged);
            EXPECT_EQ(bad[0].vaultId, "default");
            EXPECT_FALSE(bad[0].reason.empty());
        }

        // Works for a row that is no longer there, too: after "row removed" the vault still misses
        // the item, and deleting its id ends that.
        call<ops::PermanentlyDeleteItem>(damaged, OptString("default"));
        EXPECT_TRUE(call<ops::ListDamagedItems>(true).empty());
        EXPECT_EQ(call<ops::ListItems>(kAll).size(), c.listsAllThree ? 3u : 2u);
        // Gone for good: the next unlock finds nothing wrong either.
        call<ops::LockVault>();
        call<ops::Unlock>(std::string("master password 1"), wire::Reserved{});
        EXPECT_EQ(call<ops::ListItems>(kAll).size(), c.listsAllThree ? 3u : 2u);
        EXPECT_TRUE(call<ops::ListDamagedItems>(true).empty());
        // The id now counts as unknown, not as damaged: notFound instead of corrupted.
        EXPECT_EQ(failure<ops::GetItem>(damaged, kActive).kind(), FfiError::Kind::notFound);
    }
}

TEST_F(OpsTest, GarbageDatabaseGivesAClearError)
{
    createVault();
    call<ops::LockVault>();
    // SQLite would replay a leftover write-ahead log over the database file and could bring back
    // good pages. Removing a file that does not exist is no error here, so it does not matter
    // whether the lock already cleared them.
    for (const char* f : {"default.db-wal", "default.db-shm"})
        std::filesystem::remove(dir.path() / "vaults" / f);
    // 5000 bytes are more than SQLite's 100-byte header, so the file is refused for what it holds
    // and not for being too short.
    std::ofstream(dir.path() / "vaults" / "default.db", std::ios::trunc) << std::string(5000, 'x');
    const FfiError e = failure<ops::Unlock>(std::string("master password 1"), wire::Reserved{});
    EXPECT_EQ(e.kind(), FfiError::Kind::corrupted);
    // The message has to name the file, so that a user with several vaults learns which one is
    // affected.
    EXPECT_THAT(e.toString(), ::testing::HasSubstr("default.db"));
    EXPECT_FALSE(call<ops::IsUnlocked>());
}

TEST_F(OpsTest, LaterOperationsAnswerHonestly)
{
    createVault();
    const FfiError sync = failure<ops::SyncNow>(wire::Reserved{});
    EXPECT_EQ(sync.kind(), FfiError::Kind::invalidInput);
    EXPECT_THAT(sync.toString(), ::testing::HasSubstr("sync not configured"));
    // Sharing is off until it is turned on: nothing to list, nothing to publish.
    EXPECT_TRUE(call<ops::ListMySharedVaults>().empty());
    // Given the right password, so that notFound can only mean there is no identity to publish.
    // The cancel below finds no sign-in under way and must accept that.
    EXPECT_EQ(failure<ops::PublishSelfIdentity>(std::string("master password 1")).kind(), FfiError::Kind::notFound);
    EXPECT_NO_THROW(call<ops::DropboxOauthCancel>());
}

TEST_F(OpsTest, NothingSecretReachesTheDisk)
{
    const std::string master = "Master-Marker-7f3a";
    createVault(master);
    const std::vector<std::string> markers = {"TitleMarker91", "PasswordMarker92", "NotesMarker93", "FieldMarker94",
                                              "AttachMarker95", "UserMarker96"};
    // Twenty rounds with an attachment and an update each, so that text passes through items,
    // attachments and the write-ahead log more than once. The update still passes version 1:
    // adding an attachment does not raise the item's version.
    for (int i = 0; i < 20; ++i) {
        const auto item = create(input("TitleMarker91", Body::Login{"UserMarker96", "PasswordMarker92", {},
                                                                    std::nullopt, "NotesMarker93"},
                                       {{"label", "FieldMarker94", "text", 1}}));
        std::string att = "AttachMarker95 ";
        att.append(4000, 'z');
        call<ops::AddAttachment>(item.id, std::string("file.txt"), std::string("text/plain"),
                                 wire::Bytes(att.begin(), att.end()), kActive);
        call<ops::UpdateItem>(item.id, 1u,
                              input("TitleMarker91", Body::Login{"UserMarker96", "PasswordMarker92", {}, std::nullopt,
                                                                 "NotesMarker93"}),
                              kActive);
    }
    // Not one of the markers, since the hint has to be readable without the password.
    call<ops::SetMasterPasswordHint>(OptString("hint"));
    call<ops::SetupRecoveryKey>();
    const auto scan = [&](const char* when) {
        int files = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
            // Masks out the special bits, leaving the nine permission bits: 0700 is expected for
            // folders and 0600 for files.
            const auto perms = e.status().permissions() & std::filesystem::perms::all;
            if (e.is_directory()) {
                EXPECT_EQ(perms, std::filesystem::perms::owner_all) << e.path();
            }
            if (!e.is_regular_file())
                continue;
            EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write) << e.path();
            ++files;
            const auto bytes = fileBytes(e.path());
            // EXPECT and not ASSERT, so that one run names every marker in every file where it
            // turns up.
            for (const auto& m : markers)
                EXPECT_FALSE(contains(bytes, m)) << m << " in " << e.path() << " " << when;
            EXPECT_FALSE(contains(bytes, master)) << "master password in " << e.path() << " " << when;
        }
        return files;
    };
    // Makes sure that the first scan covers the write-ahead log, which holds recent writes before
    // they reach the database file.
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "vaults" / "default.db-wal"));
    EXPECT_GE(scan("while unlocked"), 4);
    call<ops::LockVault>();
    // The number of files is not checked this time: SQLite removes the log and its index when the
    // last connection closes, so fewer may be left.
    scan("after lock");
}

TEST_F(OpsTest, ToolsReachDecryptedItemsAndTheKeyOnlyWhileUnlocked)
{
    createVault();
    create(input("one", login("u", "p1")));
    create(input("two", Body::Password{"p2", std::nullopt}));
    std::vector<std::string> titles;
    core.forEachListedItem([&](const wire::ItemDetail& d) { titles.push_back(d.summary.title); });
    std::sort(titles.begin(), titles.end()); // listed in the order of the ids
    EXPECT_EQ(titles, (std::vector<std::string>{"one", "two"}));
    std::vector<std::uint8_t> key;
    // The span is passed to a callback, so the bytes are copied out for use after it returns; the
    // copy serves for the unlock at the end.
    core.withAccountKey([&](std::span<const std::uint8_t> k) { key.assign(k.begin(), k.end()); });
    EXPECT_EQ(key.size(), 32u);
    core.setAccountExtension("biometric", std::string("wrapped"));
    call<ops::LockVault>();
    // An extension is stored with the account and can be read while locked, as something needed
    // for unlocking has to be.
    EXPECT_EQ(core.accountExtension("biometric"), "wrapped");
    // These calls do not go through the wire, so the refusal arrives as the core's own exception
    // type and not as FfiError.
    EXPECT_THROW(core.forEachListedItem([](const wire::ItemDetail&) {}), CoreError);
    EXPECT_THROW(core.withAccountKey([](std::span<const std::uint8_t>) {}), CoreError);
    // Opens the vault without the master password, from the key copied earlier. The epoch is read
    // after the lock, so it is the current one.
    core.unlockWithAccountKey(key, core.session().lockEpoch());
    EXPECT_TRUE(call<ops::IsUnlocked>());
}

// The health scan runs while the application keeps writing: an item erased
// between two items of the scan must not fail it.
TEST_F(OpsTest, AnItemErasedDuringTheHealthScanCannotFailIt)
{
    createVault();
    const auto first = create(input("one", login("u", "p1")));
    const auto second = create(input("two", login("u", "p2")));
    std::vector<std::string> titles;
    // Must live outside the callback: a future from std::async waits in its destructor for the
    // task. Inside, the callback would wait for an erase that may in turn be waiting for the scan,
    // and neither would end.
    std::future<void> erasing;
    core.forEachListedItem([&](const wire::ItemDetail& d) {
        titles.push_back(d.summary.title);
        // Set on the first item; on the second there is nothing left to start.
        if (erasing.valid())
            return;
        // The item the scan has not reached yet (items come in the order of their random ids).
        const std::string next = d.summary.id == first.id ? second.id : first.id;
        // next is captured by value because the callback, and the variable with it, can be gone
        // before the task runs.
        erasing = std::async(std::launch::async, [&, next] { call<ops::PermanentlyDeleteItem>(next, kActive); });
        // Time enough for the erase to land before the next item unless the scan holds it off.
        erasing.wait_for(std::chrono::milliseconds(300));
    });
    // Checked before get(), which is undefined on a future that holds no task; this would happen
    // if the scan visited no item.
    ASSERT_TRUE(erasing.valid());
    erasing.get();
    std::sort(titles.begin(), titles.end());
    // Both titles are expected: the scan delivers the item it had when it began, although its
    // erase was requested meanwhile.
    EXPECT_EQ(titles, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(call<ops::ListItemsAll>(kAll).size(), 1u) << "the erase ran once the scan was done";
}

// The health scan holds the vault a slice of rows at a time, never while it
// checks them: reading one item and writing one both go through while the
// scan is in the middle of its rows, and the scan still visits every item it
// had when it began.
TEST_F(OpsTest, ReadsAndWritesGoThroughWhileTheHealthScanIsInItsRows)
{
    createVault();
    // Three slices, so that there are rows before and after the slice in which the callback stops
    // to let the others in.
    const int items = 3 * int(VaultDb::kPassSlice);
    std::vector<std::string> ids;
    for (int i = 0; i < items; ++i)
        ids.push_back(create(input("item " + std::to_string(i), login("u", "p" + std::to_string(i)))).id);
    int visited = 0;
    std::future<std::string> others;
    bool answeredDuringTheScan = false;
    // Starts the other thread once, on the fifth item of the second slice, and waits in the
    // callback while the scan is unfinished. If the scan held the vault here, the wait would run
    // out, the scan would go on and end, and the thread would then finish: the test fails with a
    // message and does not hang.
    core.forEachListedItem([&](const wire::ItemDetail&) {
        // In the middle of the second slice.
        if (++visited != int(VaultDb::kPassSlice) + 5)
            return;
        others = std::async(std::launch::async, [&] {
            std::string title = call<ops::GetItem>(ids[0], kActive).summary.title;
            create(input("written during the scan", login("u", "p")));
            return title;
        });
        // Far longer than either takes unless the scan holds them off.
        answeredDuringTheScan = others.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    });
    ASSERT_TRUE(others.valid());
    EXPECT_EQ(others.get(), "item 0");
    EXPECT_TRUE(answeredDuringTheScan) << "the read and the write waited for the scan";
    // The item written meanwhile shows when its id comes after the scan's place.
    EXPECT_GE(visited, items);
    EXPECT_LE(visited, items + 1);
    // Counts the new item for certain, whether or not the scan came across it.
    EXPECT_EQ(call<ops::ListItemsAll>(kAll).size(), std::size_t(items) + 1);
}

TEST_F(OpsTest, LockListenersRunOnceTheKeysAreGone)
{
    // Shared with the listener: the fixture's core locks once more when it ends.
    auto told = std::make_shared<std::vector<bool>>();
    auto& unlockedWhenTold = *told;
    // Records the state seen from inside the listener, since a check made after the lock call
    // returns could not tell whether the keys were still there at the moment of telling.
    core.onLocked([told, this] { told->push_back(core.isUnlocked()); });
    struct Case {
        const char* name;
        std::function<void()> lock;
    };
    const Case cases[] = {
        {"lockVault", [&] { call<ops::LockVault>(); }},
        {"resetLocalData", [&] { call<ops::ResetLocalData>(); }},
        {"reconfigure", [&] { core.reconfigure(makeConfig().session); }},
    };
    for (const auto& c : cases) {
        // The cases leave different states: after resetLocalData the account is gone and has to be
        // created anew, after the other two it only needs unlocking. Both ways use the same
        // password, the default of createVault().
        if (call<ops::AccountExists>())
            call<ops::Unlock>(std::string("master password 1"), wire::Reserved{});
        else
            createVault();
        ASSERT_TRUE(call<ops::IsUnlocked>()) << c.name;
        // Drops what earlier rounds recorded, so that the comparison sees this lock alone.
        unlockedWhenTold.clear();
        c.lock();
        // One element that is false: the listener ran exactly once, and the core was already
        // locked when it did.
        EXPECT_EQ(unlockedWhenTold, std::vector<bool>{false}) << c.name;
    }
    unlockedWhenTold.clear();
    call<ops::Unlock>(std::string("master password 1"), wire::Reserved{});
    EXPECT_TRUE(unlockedWhenTold.empty()) << "unlocking is no lock";
}

// The health scan covers the vaults the item list covers: every vault after
// listItemsAll (the application's default), the active one after listItems.
TEST_F(OpsTest, HealthScanFollowsTheListScope)
{
    createVault();
    // Both passwords are commonplace on purpose. The scan reports findings and not items, so an
    // item without a finding would be missing from the set whatever the scope.
    const auto inDefault = create(input("old", login("u", "password")));
    // The new vault becomes active, so the next item goes there and a later ListItems covers that
    // vault only.
    call<ops::CreateNamedVault>(std::string("v_two"), std::string("Two"), std::string(""));
    const auto inTwo = create(input("new", login("u", "123456")));
    const auto scanned = [&] {
        std::set<std::string> ids;
        // The temporary result lives through the loop because findings is a direct member of it;
        // reached through a function returning a reference, it would be gone before the first
        // step.
        for (const auto& f : call<ops::WatchtowerScan>(wire::OptI64{}, wire::OptBool{false}).findings)
            ids.insert(f.itemId);
        return ids;
    };
    EXPECT_EQ(scanned(), (std::set<std::string>{inDefault.id, inTwo.id})) << "before any list: all vaults";
    call<ops::ListItems>(kAll);
    EXPECT_EQ(scanned(), std::set<std::string>{inTwo.id});
    call<ops::ListItemsAll>(kAll);
    EXPECT_EQ(scanned(), (std::set<std::string>{inDefault.id, inTwo.id}));
}

// Sync is not set up: the status says so, locked or not, with one device id.
TEST_F(OpsTest, SyncStatusIsNotConfigured)
{
    // Equal to a default-constructed status, so all of it is empty, the device id included. The id
    // appears once there is an account.
    EXPECT_EQ(call<ops::GetSyncStatus>(wire::Reserved{}), wire::SyncStatusDto{}) << "no account: no device id";
    createVault();
    const auto status = call<ops::GetSyncStatus>(wire::Reserved{});
    EXPECT_FALSE(status.enabled);
    EXPECT_FALSE(status.provider || status.folder || status.webdavUrl || status.webdavUser || status.conflictPolicy);
    EXPECT_FALSE(status.deviceId.empty());
    call<ops::LockVault>();
    // Compares the whole status, so the device id must be the same one and not a new one for each
    // question.
    EXPECT_EQ(call<ops::GetSyncStatus>(wire::Reserved{}), status);
}

// Where a login's stored bytes go, part by part, for logins shaped as the
// file-size benchmark's (title, user name, password, one URL, notes, a folder
// tag, one text field), and what reading their content back costs. A
// measuring aid, run by hand: PELMORA_MEASURE_ITEM_BYTES=<logins>.
TEST(ItemRecordSizes, WhereALoginsBytesGo)
{
    const char* asked = std::getenv("PELMORA_MEASURE_ITEM_BYTES");
    if (!asked)
        GTEST_SKIP() << "measures only when asked";
    // atoi gives 0 for text that is no number, and max turns that into one login, so count is
    // never a zero divisor below.
    const int count = std::max(1, std::atoi(asked));
    struct Sum {
        double n = 0;
        void operator+=(std::size_t v) { n += double(v); }
    } searchText, metaPlain, metaStored, contentMapped, contentAlone, contentNamed;
    std::vector<std::pair<std::string, std::string>> stored; // content as stored, search text
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        wire::ItemInput in;
        in.title = "Site " + n;
        in.subtitle = "user" + n + "@example.com";
        in.tags = {i % 3 ? "work" : "home"};
        // Widened before multiplying: in 32 bits, i * 7919 would overflow from i = 271182 on. The
        // factor makes each login's password differ, so repeated text does not flatter the packed
        // sizes.
        in.body = Body::Login{"user" + n + "@example.com", "correct-horse-" + std::to_string(std::int64_t(i) * 7919),
                              {{"https://site" + n + ".example.com/login"}}, std::nullopt,
                              "notes for item " + n};
        in.customFields = {{"Recovery email", "backup" + n + "@example.org", "text", 0}};
        const ItemMeta meta = metaFromInput(in);
        const SecretBytes content = encodeContent(in.body, in.customFields);
        searchText += meta.searchText.size();
        metaPlain += vaultdb::compactMeta(meta).size();
        metaStored += vaultdb::packMeta(meta).size();
        // The same content is measured three ways: as mapped, packed alone, and packed against the
        // item's search text. The gap between the last two is what naming the search text saves.
        contentMapped += content.size();
        contentAlone += content_codec::pack(content.str(), "").size();
        const SecretBytes named = content_codec::pack(content.str(), meta.searchText);
        contentNamed += named.size();
        // The search text is kept beside the packed form, because unpacking needs the same text
        // the content was packed with.
        stored.emplace_back(named.str(), meta.searchText);
    }
    // Started after all the packing, so only the unpacking below is timed; the steady clock is not
    // moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [form, text] : stored)
        EXPECT_FALSE(content_codec::unpack(form, text, "item").str().empty());
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Totals are divided by the number of logins, and the time is scaled: 500 logins unpacked in
    // 20 ms are printed as 400 ms per 10 000.
    std::printf("per login, bytes before sealing (each sealed blob adds 40):\n"
                "  search text %.1f\n  record %.1f, as stored (deflated) %.1f\n"
                "  content as mapped %.1f, packed alone %.1f, naming the search text %.1f\n"
                "  unpacking %d contents: %.1f ms (%.1f ms per 10 000)\n",
                searchText.n / count, metaPlain.n / count, metaStored.n / count, contentMapped.n / count,
                contentAlone.n / count, contentNamed.n / count, count, ms, ms * 10'000 / count);
}
