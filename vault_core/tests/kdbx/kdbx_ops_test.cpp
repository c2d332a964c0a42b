// The KeePass import through the operation the application calls, on a
// real core: one transaction, reserved tags stripped, credentials exact.
#include "vault_core/tests/kdbx/kdbx_writer.h"
#include "vault_core/tests/ops_support.h"

#include "bridge_wire/wire_errors.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace ops = wire::ops;
using wire::FfiError;

namespace {

const wire::ItemFilter kAll{};

wire::Bytes bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Values are pasted into the XML unescaped, so title and password must not contain markup
// characters. The Protected attribute makes the writer mask the password with the inner stream;
// extra lands inside the entry, after its strings. Entries share one UUID, history and deleted
// ones included.
std::string entry(const std::string& title, const std::string& password, const std::string& extra = {})
{
    return "<Entry><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID><Tags>passkey;ai-readable;home</Tags>"
           "<String><Key>Title</Key><Value>" +
           title + "</Value></String><String><Key>Password</Key><Value Protected=\"True\">" + password +
           "</Value></String>" + extra + "</Entry>";
}

// One live entry with an attachment and one history version, and one deleted entry. The inner
// group counts as the recycle bin because its UUID equals RecycleBinUUID in Meta. Ref 0 points at
// the first attachment given to writeKdbx.
const std::string kDocument =
    "<KeePassFile><Meta><RecycleBinUUID>AAAAAAAAAAAAAAAAAAAAAQ==</RecycleBinUUID></Meta><Root><Group><Name>Root</Name>" +
    entry("Bank", "b4nk", "<Binary><Key>card.png</Key><Value Ref=\"0\"/></Binary><History>" + entry("Bank", "old") +
                              "</History>") +
    "<Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Recycle Bin</Name>" + entry("Deleted", "x") +
    "</Group></Group></Root></KeePassFile>";

class KdbxOpsTest : public CoreFixture {};

TEST_F(KdbxOpsTest, ImportsIntoTheActiveVault)
{
    createVault();
    KdbxOptions o;
    o.kdf = KdbxKdf::argon2id;
    const std::string file = writeKdbx(kDocument, {"PNG bytes"}, o);
    const auto result = call<ops::ImportKdbxDatabase>(bytesOf(file), std::string("secret"), wire::OptBytes{});
    EXPECT_EQ(result.imported, 1u);
    EXPECT_EQ(result.skipped, 1u);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("Deleted"), std::string::npos);

    const auto items = call<ops::ListItems>(kAll);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Bank");
    EXPECT_EQ(items[0].tags, (std::vector<std::string>{"home"})) << "reserved tags never come from outside";
    const auto detail = call<ops::GetItem>(items[0].id, wire::OptString{});
    EXPECT_EQ(std::get<wire::ItemBodyDto::Login>(detail.body.variant()).password, "b4nk");
    ASSERT_EQ(detail.attachments.size(), 1u);
    EXPECT_EQ(detail.attachments[0].fileName, "card.png");
    EXPECT_EQ(call<ops::ReadAttachment>(items[0].id, detail.attachments[0].id, wire::OptString{}),
              bytesOf("PNG bytes"));
    EXPECT_EQ(call<ops::ListItemHistory>(items[0].id, wire::OptString{}).size(), 1u);
}

TEST_F(KdbxOpsTest, CredentialsAndFailuresChangeNothing)
{
    createVault();
    // In the format a key file of exactly 32 bytes is itself the key, so one string serves as
    // keyFileKey for the writer and as file content for the import.
    const std::string key(32, 'k');
    KdbxOptions keyOnly;
    keyOnly.password.reset();
    keyOnly.keyFileKey = key;
    const std::string keyOnlyFile = writeKdbx(kDocument, {"PNG bytes"}, keyOnly);

    EXPECT_EQ(failure<ops::ImportKdbxDatabase>(bytesOf(keyOnlyFile), std::string("secret"), wire::OptBytes(bytesOf(key))),
              FfiError::invalidCredentials());
    EXPECT_EQ(failure<ops::ImportKdbxDatabase>(bytesOf(keyOnlyFile), std::string(), wire::OptBytes{}),
              FfiError::invalidCredentials());
    std::string damaged = writeKdbx(kDocument, {"PNG bytes"}, {});
    // The file ends with an empty block of 36 bytes, a 32-byte HMAC and a 4-byte length, so the
    // byte 40 from the end belongs to the last data block. The header stays intact and the
    // credentials still match, which is why damage is reported and not a wrong key.
    damaged[damaged.size() - 40] ^= 1;
    EXPECT_EQ(failure<ops::ImportKdbxDatabase>(bytesOf(damaged), std::string("secret"), wire::OptBytes{}).kind(),
              FfiError::Kind::corrupted);
    EXPECT_TRUE(call<ops::ListItems>(kAll).empty()) << "a failed import leaves nothing behind";

    // The page sends the empty text when only a key file was chosen.
    EXPECT_EQ(call<ops::ImportKdbxDatabase>(bytesOf(keyOnlyFile), std::string(), wire::OptBytes(bytesOf(key))).imported,
              1u);
    // An empty password adds its hash to the composite key, an absent one adds nothing. The import
    // receives the same empty text for both files and must open either.
    KdbxOptions emptyAndKey;
    emptyAndKey.password = "";
    emptyAndKey.keyFileKey = key;
    EXPECT_EQ(call<ops::ImportKdbxDatabase>(bytesOf(writeKdbx(kDocument, {}, emptyAndKey)), std::string(),
                                            wire::OptBytes(bytesOf(key)))
                  .imported,
              1u);
    // And a database written with no key at all.
    KdbxOptions keyless;
    keyless.password.reset();
    // The document still refers to attachment 0 though none was written; the entry is expected to
    // come in all the same.
    EXPECT_EQ(call<ops::ImportKdbxDatabase>(bytesOf(writeKdbx(kDocument, {}, keyless)), std::string(),
                                            wire::OptBytes{})
                  .imported,
              1u);
    // Three imports succeeded and gave one item each: the shared UUID does not merge them.
    EXPECT_EQ(call<ops::ListItems>(kAll).size(), 3u);
}

TEST_F(KdbxOpsTest, LockedVaultIsNotUnlocked)
{
    createVault();
    call<ops::LockVault>();
    // The file and password would open, which leaves the lock as the reason for the refusal.
    const std::string file = writeKdbx(kDocument, {}, {});
    EXPECT_EQ(failure<ops::ImportKdbxDatabase>(bytesOf(file), std::string("secret"), wire::OptBytes{}),
              FfiError::notUnlocked());
}

} // namespace
