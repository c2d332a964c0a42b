// The four imports through a real core: parsed, written to the active vault
// in one transaction with reserved tags stripped, and refused whole.
#include "vault_core/tests/formats/format_fixtures.h"
#include "vault_core/tests/formats/zip_fixture.h"

#include "vault_core/tests/ops_support.h"
#include "vault_core/ops/item_mapping.h"
#include "vault_core/storage/sqlite.h"
#include "vault_core/transfer/format_parsers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace ops = wire::ops;
using Body = wire::ItemBodyDto;
using wire::FfiError;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

const wire::ItemFilter kAll{};
// No vault id: the calls below then work on the active vault, the one SetUp() created.
const wire::OptString kActive;

// The part of the entry's name before the double underscore must equal the documentId in
// k1PuxData, or "Scan" loses its attachment. Nothing is packed for doc2, which is what gives the
// warning about missing.txt.
wire::Bytes onePuxBytes()
{
    return makeZip({{"export.data", k1PuxData}, {"files/doc1__scan.pdf", k1PuxAttachment}});
}

// GoogleTest builds a new fixture for each test, so every test starts with a vault of its own, and
// counts and titles never carry over from one to the next.
class FormatImportTest : public CoreFixture {
protected:
    void SetUp() override { createVault(); }

    std::vector<wire::ItemSummary> items() { return call<ops::ListItems>(kAll); }

    // Lists the items anew on each call, so it sees what the last import wrote. If a title occurs
    // twice the first match is returned; an unknown title throws, which ends the test as failed.
    wire::ItemSummary row(const std::string& title)
    {
        for (auto& s : items())
            if (s.title == title)
                return s;
        throw std::runtime_error("no item titled " + title);
    }

    // Operations address items by id, so the title is first looked up in the list.
    wire::ItemDetail detail(const std::string& title) { return call<ops::GetItem>(row(title).id, kActive); }

    // For tests that open the database file beside the core. The core is asked for the id, so the
    // path follows whichever vault is current.
    std::filesystem::path vaultFile() { return dir.path() / "vaults" / (call<ops::CurrentVaultId>() + ".db"); }
};

TEST_F(FormatImportTest, LastpassCsvImportsIntoTheActiveVault)
{
    const auto result = call<ops::ImportLastpassCsv>(kLastpassCsv);
    EXPECT_EQ(result.imported, 2u);
    EXPECT_EQ(result.skipped, 1u);
    EXPECT_THAT(result.warnings, ElementsAre("Skipped \"line 6\": an empty entry"));

    const auto github = detail("GitHub");
    EXPECT_EQ(github.summary.kind, "login");
    EXPECT_EQ(github.summary.subtitle, "alice"); // what the app would have sent
    EXPECT_EQ(github.summary.host, "github.com");
    EXPECT_TRUE(github.summary.favorite);
    EXPECT_EQ(github.body.as<Body::Login>()->password, "pa,ss\"word");
    EXPECT_EQ(github.summary.createdAt, clock.load()); // the format keeps no times
    // The folder named "passkey" does not become the reserved tag.
    const auto diary = detail("Diary");
    EXPECT_EQ(diary.summary.kind, "secure_note");
    EXPECT_THAT(diary.summary.tags, IsEmpty());
}

// A file without the needed columns is not an error here: the call succeeds with nothing imported,
// the rows counted as skipped and one warning.
TEST_F(FormatImportTest, BrowserCsvImportsLoginsAndReportsMissingColumnsWithoutWriting)
{
    const std::string safari = "Title,URL,Username,Password,Notes,OTPAuth\n"
                               "Example,example.com/login,erin,\" pw\",note,\n"
                               "No password,https://x.example,frank,,,\n";
    const auto result = call<ops::ImportBrowserCsv>(safari);
    EXPECT_EQ(result.imported, 1u);
    EXPECT_EQ(result.skipped, 1u);
    EXPECT_THAT(result.warnings, IsEmpty());
    const auto example = detail("Example");
    EXPECT_EQ(example.summary.kind, "login");
    // The host is found although the address has no scheme, while the address itself is stored as
    // it was written.
    EXPECT_EQ(example.summary.host, "example.com");
    EXPECT_EQ(example.summary.subtitle, "erin");
    const auto* login = example.body.as<Body::Login>();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->password, " pw");
    ASSERT_EQ(login->urls.size(), 1u);
    EXPECT_EQ(login->urls[0].url, "example.com/login");
    EXPECT_EQ(login->notes, "note");

    const auto missing = call<ops::ImportBrowserCsv>(std::string("url,username,password\na,b,c\n"));
    EXPECT_EQ(missing.imported, 0u);
    EXPECT_EQ(missing.skipped, 1u);
    EXPECT_THAT(missing.warnings, ElementsAre(kBrowserCsvMissingColumns));
    // Still only the item of the first import.
    EXPECT_EQ(items().size(), 1u);
}

TEST_F(FormatImportTest, BitwardenJsonKeepsTimesHistoryAndProtectedFields)
{
    const auto result = call<ops::ImportBitwardenJson>(kBitwardenJson);
    EXPECT_EQ(result.imported, 4u);
    EXPECT_EQ(result.skipped, 3u);
    EXPECT_EQ(result.warnings.size(), 4u); // three skipped, one passkey left behind

    const auto bank = detail("Bank");
    EXPECT_EQ(bank.summary.createdAt, 1672531200000);
    // Times are in milliseconds, and the fraction in the source survives: its .089 is the 089 at
    // the end.
    EXPECT_EQ(bank.summary.updatedAt, 1677906367089);
    EXPECT_EQ(bank.summary.version, 3u); // two earlier passwords, then the current one
    const auto history = call<ops::ListItemHistory>(bank.summary.id, kActive);
    // The history leaves out the current version: of three versions, two are listed.
    ASSERT_EQ(history.size(), 2u);
    // Version 1 holds the oldest password although the file lists it last, so the earlier
    // passwords were written in reverse order.
    const auto oldest = call<ops::GetItemHistory>(bank.summary.id, 1u, kActive);
    EXPECT_EQ(oldest.body.as<Body::Login>()->password, "old");
    EXPECT_EQ(bank.customFields[0].fieldType, "concealed");
    // Four bullets and the last four digits of the card number.
    EXPECT_EQ(detail("Card").summary.subtitle, "\u2022\u2022\u2022\u20221111");
    EXPECT_THAT(detail("Wifi note").summary.tags, IsEmpty()); // "passkey" folder stripped
}

TEST_F(FormatImportTest, OnePifTextStripsReservedTags)
{
    const auto result = call<ops::Import1PifText>(k1PifText);
    EXPECT_EQ(result.imported, 3u);
    EXPECT_EQ(result.skipped, 2u);
    const auto example = detail("Example");
    // The item's own tags come first and the title of its folder after them; "ai-readable", which
    // stood first in the source, is gone.
    EXPECT_THAT(example.summary.tags, ElementsAre("web", "Finance"));
    // The source counts in seconds, so 1600000000 becomes 1600000000000.
    EXPECT_EQ(example.summary.createdAt, 1600000000000);
    EXPECT_EQ(example.body.as<Body::Login>()->totp, "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV");
}

// A tag made to read as a reserved mark never arrives from outside, as the
// marks themselves never do: each import leaves it out and keeps the rest.
TEST_F(FormatImportTest, EveryImportLeavesOutTagsThatImitateAReservedMark)
{
    // Written before such tags were refused, then exported: the backup
    // carries it.
    wire::ItemInput stored;
    stored.title = "From a backup";
    // U+2010 is a hyphen other than the ASCII one and U+200B a space of no width. Both tags look
    // like a reserved mark on screen but differ from it in their bytes, so a plain comparison
    // would not catch them.
    stored.tags = {"ai\u2010readable", "pass\u200bkey", "keep"};
    stored.body = Body::SecureNote{"x"};
    // Written through the session's vault and not through an operation, so that the tags are
    // stored just as they stand above.
    core.session().vault(std::nullopt)->create(metaFromInput(stored), encodeContent(stored.body, {}).str(),
                                               clock.load());
    const std::string backup = call<ops::ExportEncryptedBundle>(std::string("backup password"));
    // The stored item has to go before the backup is read: row() looks up by title and could
    // otherwise return this one, with all its tags, in place of the imported one.
    call<ops::PermanentlyDeleteItem>(row("From a backup").id, kActive);

    // The import is held as a function because the operations take different arguments.
    struct Case {
        const char* name;
        std::function<void()> import;
        const char* title;
        std::vector<std::string> tags;
    };
    const Case cases[] = {
        {"1Password 1PIF",
         [&] {
             call<ops::Import1PifText>(std::string(
                 R"({"uuid":"A","typeName":"securenotes.SecureNote","title":"From 1PIF","openContents":)"
                 R"({"tags":["ai\u2010readable","pass\u200bkey","keep"]},"secureContents":{"notesPlain":"x"}})"));
         },
         "From 1PIF", {"keep"}},
        {"Bitwarden",
         [&] {
             call<ops::ImportBitwardenJson>(std::string(
                 R"({"encrypted":false,"folders":[{"id":"f1","name":"AI\u2011Readable"},{"id":"f2","name":"keep"}],)"
                 R"("items":[{"id":"1","folderId":"f1","collectionIds":["f2"],"type":2,"name":"From Bitwarden",)"
                 R"("secureNote":{"type":0}}]})"));
         },
         "From Bitwarden", {"keep"}},
        {"LastPass",
         [&] { call<ops::ImportLastpassCsv>(kLastpassHeader + "http://sn,,,,text,From LastPass,ai\u2212readable,0\n"); },
         "From LastPass", {}},
        {"a backup", [&] { call<ops::ImportEncryptedBundle>(backup, std::string("backup password")); },
         "From a backup", {"keep"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.import();
        // All cases write into the same vault, so their titles must differ for row() to find the
        // right item.
        EXPECT_EQ(row(c.title).tags, c.tags);
    }
}

// Older than the import: kept, not replaced by the time of the import.
TEST_F(FormatImportTest, ASourceThatKeptOnlyTheLastChangeWasCreatedThen)
{
    // No separator follows the record: a single one can be read without it.
    const std::string text =
        R"({"uuid":"U","typeName":"securenotes.SecureNote","title":"Dated","updatedAt":1500000000,)"
        R"("secureContents":{"notesPlain":"x"}})";
    ASSERT_EQ(call<ops::Import1PifText>(text).imported, 1u);
    const auto dated = row("Dated");
    EXPECT_EQ(dated.updatedAt, 1500000000000);
    // With no createdAt in the source, the time of the last change, 1500000000 seconds, serves for
    // both.
    EXPECT_EQ(dated.createdAt, 1500000000000);
}

TEST_F(FormatImportTest, OnePuxBundleBringsAttachments)
{
    const auto result = call<ops::Import1PuxBundle>(onePuxBytes());
    EXPECT_EQ(result.imported, 5u);
    EXPECT_EQ(result.skipped, 0u);
    // The item that names the absent file is still imported, so this warning goes with a skipped
    // count of zero.
    EXPECT_THAT(result.warnings, ElementsAre(HasSubstr("missing.txt")));

    const auto scan = detail("Scan");
    ASSERT_EQ(scan.attachments.size(), 1u);
    EXPECT_EQ(scan.attachments[0].fileName, "scan.pdf");
    EXPECT_EQ(scan.attachments[0].size, static_cast<std::int64_t>(k1PuxAttachment.size()));
    // Reads the content back through the core, which shows that the bytes were stored and not just
    // the name and size.
    const wire::Bytes data = call<ops::ReadAttachment>(scan.summary.id, scan.attachments[0].id, kActive);
    EXPECT_EQ(std::string(data.begin(), data.end()), k1PuxAttachment);
    EXPECT_THAT(detail("Site").summary.tags, ElementsAre("personal"));
}

TEST_F(FormatImportTest, BrokenFilesAreRefusedAndImportNothing)
{
    const std::string bad = "not a zip";
    // Good rows stand before the quote that is never closed, yet the whole file is refused. The
    // same holds for text with no readable record at all, whereas one bad record among good ones,
    // as in k1PifText, is merely skipped.
    const std::vector<std::pair<const char*, FfiError>> failures{
        {"lastpass", failure<ops::ImportLastpassCsv>(kLastpassCsv + "\"open,,,,,,,\n")},
        {"bitwarden", failure<ops::ImportBitwardenJson>(std::string(R"({"encrypted":true})"))},
        {"1pif", failure<ops::Import1PifText>(std::string("garbage"))},
        {"1pux", failure<ops::Import1PuxBundle>(wire::Bytes(bad.begin(), bad.end()))},
    };
    for (const auto& [name, e] : failures)
        EXPECT_EQ(e.kind(), FfiError::Kind::invalidInput) << name;
    EXPECT_THAT(items(), IsEmpty());
}

TEST_F(FormatImportTest, ALockedVaultImportsNothing)
{
    // Both a text format and the archive must be refused with notUnlocked, although their content
    // is good.
    call<ops::LockVault>();
    EXPECT_EQ(failure<ops::ImportLastpassCsv>(kLastpassCsv), FfiError::notUnlocked());
    EXPECT_EQ(failure<ops::Import1PuxBundle>(onePuxBytes()), FfiError::notUnlocked());
}

// A write that fails part-way through the batch takes back what it wrote.
TEST_F(FormatImportTest, AFailingBatchLeavesTheVaultUnchanged)
{
    // Makes the count of items 1 before the import, which the trigger's limit below relies on.
    call<ops::CreateItem>(wire::ItemInput{"kept", std::nullopt, false, {}, {}, Body::SecureNote{"x"}, {}}, kActive);
    const auto before = call<ops::GetVaultInfo>();
    {
        // The block closes this second connection before the core writes again.
        sql::Database raw(vaultFile(), false);
        // The count is taken before each insert. The first imported item finds 1 and goes in; the
        // second finds 2 and is aborted, so the batch fails with one row already written in its
        // transaction.
        raw.exec("CREATE TRIGGER full_disk BEFORE INSERT ON items WHEN (SELECT count(*) FROM items) >= 2 "
                 "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    }
    const auto e = failure<ops::ImportLastpassCsv>(kLastpassCsv); // two items: the second fails
    // The file is good and the storage failed, so the error must not blame the input.
    EXPECT_NE(e.kind(), FfiError::Kind::invalidInput);
    const auto after = items();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].title, "kept");
    // Compares the vault's information as a whole, so a trace of the failed batch in any of its
    // fields shows as well.
    EXPECT_EQ(call<ops::GetVaultInfo>(), before);

    {
        sql::Database raw(vaultFile(), false);
        raw.exec("DROP TRIGGER full_disk");
    }
    // The same file now goes in: the failed attempt left neither an open transaction nor rows
    // behind, and the kept item plus two new ones make three.
    EXPECT_EQ(call<ops::ImportLastpassCsv>(kLastpassCsv).imported, 2u);
    EXPECT_EQ(items().size(), 3u);
}

} // namespace
