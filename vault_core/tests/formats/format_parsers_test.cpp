// The format readers on small hand-written exports: what each entry becomes,
// what is skipped and said, and how broken files are refused.
#include "vault_core/tests/formats/format_fixtures.h"
#include "vault_core/tests/formats/zip_fixture.h"

#include "vault_core/core_error.h"
#include "vault_core/transfer/format_parsers.h"
#include "vault_core/transfer/zip_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

#include <sys/mman.h>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;
using Body = wire::ItemBodyDto;
using Field = wire::CustomFieldDto;
using Mode = wire::UrlMatchModeDto;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The result refers into the batch, so the batch must outlive it, which is why the tests keep
// theirs in a named variable. With two items of the same title the first one wins. A missing title
// throws, which ends the calling test with that title in the report instead of reading a wrong
// item.
const ImportedItem& byTitle(const ImportBatch& batch, const std::string& title)
{
    for (const auto& item : batch.items)
        if (item.input.title == title)
            return item;
    throw std::runtime_error("no item titled " + title);
}

// The error a reader throws, or a failure when it does not throw one.
CoreError refusal(const std::function<void()>& read)
{
    // Just CoreError is caught here. Another exception passes through to the test framework and
    // fails the test, so a reader that lets, say, a std::out_of_range escape does not count as
    // having refused.
    try {
        read();
    } catch (const CoreError& e) {
        return e;
    }
    // This failure does not end the test, and a function that returns a value could not use a
    // fatal one. The placeholder error below only gives the caller something to go on with; the
    // test has already failed by then.
    ADD_FAILURE() << "the input was not refused";
    return CoreError::internal<R::unknownFailure>();
}

// ---- LastPass --------------------------------------------------------------

struct LastpassCase {
    // Becomes the suffix of the test's name through the lambda at the end of the suite, so it must
    // be unique within the suite and hold only letters, digits and underscores.
    const char* name;
    std::string row; // one CSV row after the standard header
    std::string title;
    Body body;
    // Compared as a whole vector, so order counts too. The last member of each expected field is
    // its position, counted from 1 among the fields that were kept.
    std::vector<Field> fields;
};

// An empty class is enough: it ties the parameter type to the suite, and the test body needs no
// set-up.
class LastpassRowTest : public ::testing::TestWithParam<LastpassCase> {};

TEST_P(LastpassRowTest, MapsTheRow)
{
    const auto& c = GetParam();
    const ImportBatch batch = parseLastpassCsv(kLastpassHeader + c.row);
    // This has to stop the test, since items[0] below would be out of range on an empty batch. The
    // warnings are printed because they tell why a row was skipped.
    ASSERT_EQ(batch.items.size(), 1u) << ::testing::PrintToString(batch.warnings);
    const auto& in = batch.items[0].input;
    EXPECT_EQ(in.title, c.title);
    EXPECT_EQ(in.body, c.body) << in.body.toString();
    EXPECT_EQ(in.customFields, c.fields);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LastpassRowTest,
    ::testing::Values(
        LastpassCase{"login", "https://x.example/a,alice,\"pa,ss\"\"w\",TOTPSECRET,\"l1\nl2\",X,,0",
                     "X", Body::Login{"alice", "pa,ss\"w", {{"https://x.example/a", Mode::baseDomain}}, "TOTPSECRET", "l1\nl2"},
                     {}},
        LastpassCase{"loginWithoutNameTakesTheUrl", "https://y.example,bob,pw,,,,,", "https://y.example",
                     Body::Login{"bob", "pw", {{"https://y.example", Mode::baseDomain}}, std::nullopt, std::nullopt},
                     {}},
        LastpassCase{"plainSecureNote", "http://sn,,,,\"just\ntext\",Diary,,0", "Diary", Body::SecureNote{"just\ntext"},
                     {}},
        LastpassCase{"creditCard",
                     "http://sn,,,,\"NoteType:Credit Card\nLanguage:en-US\nName on Card:Alice Doe\nType:Visa\n"
                     "Number:4111 1111 1111 1111\nSecurity Code:123\nStart Date:January,2020\n"
                     "Expiration Date:June,2027\nNotes:first\nsecond\",My card,,0",
                     "My card",
                     Body::CreditCard{"Alice Doe", "4111 1111 1111 1111", std::uint8_t{6}, std::uint16_t{2027}, "123",
                                      "Visa", std::nullopt, std::nullopt, "first\nsecond"},
                     {{"Language", "en-US", "text", 1}, {"Start Date", "January,2020", "text", 2}}},
        // A key's own lines hold colons; they stay in the key.
        LastpassCase{"sshKeyOverSeveralLines",
                     "http://sn,,,,\"NoteType:SSH Key\nBit Strength:256\nFormat:ed25519\nPassphrase:pp\n"
                     "Private Key:-----BEGIN KEY-----\nProc-Type: 4,ENCRYPTED\nabc\n-----END KEY-----\n"
                     "Public Key:ssh-ed25519 AAA\nHostname:srv\nDate:\nNotes:\",Key,,0",
                     "Key",
                     Body::SshKey{"-----BEGIN KEY-----\nProc-Type: 4,ENCRYPTED\nabc\n-----END KEY-----", "pp",
                                  "ssh-ed25519 AAA", std::nullopt, "ed25519", std::nullopt},
                     {{"Bit Strength", "256", "text", 1}, {"Hostname", "srv", "text", 2}}},
        LastpassCase{"database",
                     "http://sn,,,,\"NoteType:Database\nType:postgres\nHostname:db.local\nPort:5432\nDatabase:main\n"
                     "Username:u\nPassword:p\nNotes:n\",DB,,0",
                     "DB", Body::Database{"db.local", std::uint16_t{5432}, "u", "p", "main", "n"},
                     {{"Type", "postgres", "text", 1}}},
        LastpassCase{"wifi", "http://sn,,,,\"NoteType:Wi-Fi Password\nSSID:home\nPassword:wpw\nConnection Type:WPA2\nNotes:\",W,,0",
                     "W", Body::Wifi{"home", "wpw", std::nullopt}, {{"Connection Type", "WPA2", "text", 1}}},
        LastpassCase{"bankAccountRoutingBeforeSwift",
                     "http://sn,,,,\"NoteType:Bank Account\nBank Name:B\nAccount Number:1\nRouting Number:R\n"
                     "SWIFT Code:S\nPin:9\nNotes:\",Bank,,0",
                     "Bank", Body::BankAccount{"B", "1", std::nullopt, "R", std::nullopt, "9", std::nullopt, std::nullopt, std::nullopt},
                     {{"SWIFT Code", "S", "text", 1}}},
        LastpassCase{"addressIsAnIdentityWithNotesBeside",
                     "http://sn,,,,\"NoteType:Address\nFirst Name:Ann\nLast Name:Lee\nEmail Address:a@x\nNotes:hi\",Home,,0",
                     "Home", Body::Identity{"Lee", "Ann", "a@x", std::nullopt}, {{"Notes", "hi", "multiline", 1}}},
        // No kind for insurance: a secure note that keeps every field.
        LastpassCase{"unknownNoteTypeKeepsItsFields",
                     "http://sn,,,,\"NoteType:Insurance\nCompany:Acme\nPolicy Number:P-1\nPIN:77\nNotes:covered\",Ins,,0",
                     "Ins", Body::SecureNote{"covered"},
                     {{"Note type", "Insurance", "text", 1}, {"Company", "Acme", "text", 2},
                      {"Policy Number", "P-1", "text", 3}, {"PIN", "77", "concealed", 4}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LastpassCsv, KeepsFavouriteFolderAndUnknownColumnsAndSkipsEmptyEntries)
{
    const ImportBatch batch = parseLastpassCsv(
        "url,username,password,totp,extra,name,grouping,fav,last_touch\r\n"
        "https://a.example,u,p,,,A,Work\\Dev,1,1700000000\r\n"
        "http://group,,,,,Empty,Empty,0,\r\n"
        ",,,,,,,,\r\n"
        "http://sn,,,,text,,,0,\r\n"
        "\r\n");
    ASSERT_EQ(batch.items.size(), 1u);
    const auto& a = batch.items[0].input;
    EXPECT_TRUE(a.favorite);
    // The nested folder stays one tag with its backslash; it is not split into "Work" and "Dev".
    EXPECT_THAT(a.tags, ElementsAre("Work\\Dev"));
    // A column the reader does not know keeps its header as the field's label, so its value is not
    // lost.
    EXPECT_THAT(a.customFields, ElementsAre(Field{"last_touch", "1700000000", "text", 1}));
    EXPECT_EQ(batch.skipped, 2u);
    EXPECT_THAT(batch.warnings, ElementsAre("Skipped \"line 4\": an empty entry",
                                            "Skipped \"line 5\": a secure note without a name"));
}

// Shared by the LastPass and Bitwarden refusal suites. The last member is only a part of the
// expected message, so the wording around it may change without breaking a case.
struct RefusedCase {
    const char* name;
    std::string input;
    CoreError::Kind kind;
    std::string says;
};

class LastpassRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(LastpassRefusedTest, RefusesTheWholeFile)
{
    const auto e = refusal([&] { parseLastpassCsv(GetParam().input); });
    EXPECT_EQ(e.kind(), GetParam().kind);
    EXPECT_THAT(e.what(), HasSubstr(GetParam().says));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LastpassRefusedTest,
    ::testing::Values(
        // Good rows before the broken one are not imported either.
        RefusedCase{"unclosedQuote", kLastpassHeader + "https://a,u,p,,,A,,0\n\"open,u,p,,,B,,0\n",
                    CoreError::Kind::InvalidInput, "line 3"},
        RefusedCase{"strayQuote", kLastpassHeader + "https://a,u,p\"q,,,A,,0\n", CoreError::Kind::InvalidInput,
                    "line 2"},
        RefusedCase{"notLastpass", "name,password\nA,p\n", CoreError::Kind::InvalidInput, "url and name"},
        RefusedCase{"empty", "", CoreError::Kind::InvalidInput, "not a LastPass CSV export"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Bitwarden -------------------------------------------------------------

TEST(BitwardenJson, MapsEachTypeWithFoldersFieldsTimesAndHistory)
{
    const ImportBatch batch = parseBitwardenJson(kBitwardenJson);
    ASSERT_EQ(batch.items.size(), 4u);

    const auto& bank = byTitle(batch, "Bank");
    EXPECT_EQ(bank.input.body,
              Body(Body::Login{"dave",
                               "new",
                               {{"https://bank.example", Mode::baseDomain}, {"https://bank.example/exact", Mode::exact}},
                               "otpauth://totp/b?secret=XYZ",
                               "memo"}));
    // Hidden fields stay protected; a linked field holds nothing and is left out.
    EXPECT_THAT(bank.input.customFields,
                ElementsAre(Field{"pin", "1234", "concealed", 1}, Field{"color", "blue", "text", 2},
                            Field{"ok", "true", "text", 3}));
    EXPECT_TRUE(bank.input.favorite);
    EXPECT_THAT(bank.input.tags, ElementsAre("Banking"));
    // Times are milliseconds since 1970 in UTC: this one is 2023-01-01 00:00:00, and the update
    // below is 2023-03-04 05:06:07.089, so fractions of a second must survive the reading.
    EXPECT_EQ(bank.createdAt, 1672531200000);
    EXPECT_EQ(bank.updatedAt, 1677906367089);
    // The two elements are read by index below, so a wrong count has to end the test here. The
    // oldest version bears the same time as the item's creation, and the next one follows on
    // 2023-02-01.
    ASSERT_EQ(bank.history.size(), 2u); // oldest first
    EXPECT_EQ(bank.history[0].savedAt, 1672531200000);
    EXPECT_EQ(bank.history[0].input.body.as<Body::Login>()->password, "old");
    EXPECT_EQ(bank.history[1].savedAt, 1675209600000);
    EXPECT_EQ(bank.history[1].input.body.as<Body::Login>()->password, "mid");

    EXPECT_EQ(byTitle(batch, "Wifi note").input.body, Body(Body::SecureNote{"ssid home"}));
    EXPECT_EQ(byTitle(batch, "Card").input.body,
              Body(Body::CreditCard{"Dave", "5555444433331111", std::uint8_t{7}, std::uint16_t{2030}, "321",
                                    "Mastercard", std::nullopt, std::nullopt, std::nullopt}));
    // The identity body holds the last name, first name, email and phone. What has no place there
    // follows as numbered fields: the social security number is concealed, and the notes become a
    // multiline field because this body has no notes of its own.
    const auto& me = byTitle(batch, "Me").input;
    EXPECT_EQ(me.body, Body(Body::Identity{"Jones", "Dave", "d@example.com", "+1 555"}));
    EXPECT_THAT(me.customFields,
                ElementsAre(Field{"Title", "Mr", "text", 1}, Field{"City", "Springfield", "text", 2},
                            Field{"Social security number", "000-11-2222", "concealed", 3},
                            Field{"Notes", "id notes", "multiline", 4}));

    EXPECT_EQ(parseBitwardenJson("\xEF\xBB\xBF" + kBitwardenJson).items.size(), 4u); // a byte-order mark is no error

    // Three skipped but four warnings: the lost passkey is reported while its item, "Bank", is
    // still imported. With the four items that makes seven records, and the last of them, having
    // no usable name, is called by its position, "item 7".
    EXPECT_EQ(batch.skipped, 3u);
    EXPECT_THAT(batch.warnings, ElementsAre("\"Bank\": its passkey was not imported",
                                            "Skipped \"Future thing\": unsupported item type 9",
                                            "Skipped \"Deleted\": it is in the trash",
                                            "Skipped \"item 7\": not an item record"));
}

class BitwardenRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(BitwardenRefusedTest, RefusesTheWholeFile)
{
    const auto e = refusal([&] { parseBitwardenJson(GetParam().input); });
    EXPECT_EQ(e.kind(), GetParam().kind);
    EXPECT_THAT(e.what(), HasSubstr(GetParam().says));
}

// The cases go from the outside in: text that is no JSON, valid JSON of the wrong shape, then an
// object whose items are not a list. 1e99999 is beyond the range of a double and must be refused,
// not turned into infinity. The last case opens 100000 brackets, deep enough to exhaust the stack
// of a parser that simply recurses, so the depth has to be limited during parsing.
INSTANTIATE_TEST_SUITE_P(
    Formats, BitwardenRefusedTest,
    ::testing::Values(
        RefusedCase{"encrypted", R"({"encrypted":true,"encKeyValidation_DO_NOT_EDIT":"2.x","data":"2.y"})",
                    CoreError::Kind::InvalidInput, "encrypted"},
        RefusedCase{"notJson", "{\"items\":[", CoreError::Kind::InvalidInput, "not valid JSON"},
        RefusedCase{"empty", "", CoreError::Kind::InvalidInput, "not valid JSON"},
        RefusedCase{"numberOutOfRange", R"({"items":[{"type":1e99999}]})", CoreError::Kind::InvalidInput,
                    "not valid JSON"},
        RefusedCase{"anArray", "[]", CoreError::Kind::InvalidInput, "not a Bitwarden JSON export"},
        RefusedCase{"noItemList", R"({"encrypted":false,"items":{}})", CoreError::Kind::InvalidInput, "no item list"},
        RefusedCase{"nestedTooDeeply", "{\"items\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
                    CoreError::Kind::InvalidInput, "nested too deeply"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- 1PIF ------------------------------------------------------------------

TEST(OnePifText, MapsRecordsAndSkipsTrashAndUnreadableOnes)
{
    const ImportBatch batch = parse1PifText(k1PifText);
    ASSERT_EQ(batch.items.size(), 3u);

    const auto& login = byTitle(batch, "Example");
    EXPECT_EQ(login.input.body,
              Body(Body::Login{"bob",
                               "pw1",
                               {{"https://example.com/login", Mode::baseDomain}, {"https://alt.example.com", Mode::baseDomain}},
                               "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV",
                               "hello"}));
    // Form buttons and check boxes are not fields of the item.
    EXPECT_THAT(login.input.customFields, ElementsAre(Field{"pet name", "rex", "text", 1}));
    EXPECT_THAT(login.input.tags, ElementsAre("ai-readable", "web", "Finance"));
    EXPECT_TRUE(login.input.favorite);
    EXPECT_EQ(login.createdAt, 1600000000000);
    EXPECT_EQ(login.updatedAt, 1600000500000);

    // The card keeps its expiry in a field and again flat: read once.
    const auto& card = byTitle(batch, "Visa").input;
    EXPECT_EQ(card.body, Body(Body::CreditCard{"Alice", "4111111111111111", std::uint8_t{3}, std::uint16_t{2029}, "999",
                                               std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_THAT(card.customFields, ElementsAre(Field{"valid from", "2020-01-01", "date", 1}));

    EXPECT_EQ(byTitle(batch, "Home wifi").input.body, Body(Body::Wifi{"homenet", "wpw", std::nullopt}));

    // One unreadable record costs only itself when others can be read. It has no title to show, so
    // the warning gives its position in the file, whereas the trashed one is named.
    EXPECT_EQ(batch.skipped, 2u);
    EXPECT_THAT(batch.warnings,
                ElementsAre("Skipped \"record 6\": not a readable record", "Skipped \"Old\": it is in the trash"));
}

TEST(OnePifText, ReadsWindowsLineEndsAndAByteOrderMark)
{
    std::string text = "\xEF\xBB\xBF";
    // Rewrites each line end as a carriage return and a line feed. Both branches build a
    // std::string because the conditional needs one common type. The counts below must equal those
    // of the test above, which shows that a trailing carriage return spoils neither the records
    // nor the separator lines.
    for (const char c : k1PifText)
        text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const ImportBatch batch = parse1PifText(text);
    EXPECT_EQ(batch.items.size(), 3u);
    EXPECT_EQ(batch.skipped, 2u);
}

TEST(OnePifText, RefusesTextWithoutARecord)
{
    // Nothing at all, plain text, a broken record between separators, and valid JSON that is an
    // array instead of a record. A broken record beside good ones is merely skipped, but when no
    // record can be read the whole text is refused.
    for (const std::string& text : {std::string(), std::string("hello\n"), k1PifSeparator + "{broken\n" + k1PifSeparator,
                                   std::string("[1,2]")}) {
        const auto e = refusal([&] { parse1PifText(text); });
        EXPECT_EQ(e.kind(), CoreError::Kind::InvalidInput) << text;
        EXPECT_THAT(e.what(), HasSubstr("not a 1PIF export")) << text;
    }
}

// ---- 1PUX ------------------------------------------------------------------

std::vector<std::uint8_t> onePux(const std::string& data = k1PuxData)
{
    // The attachment's entry name puts "doc1__" before the file name; the "Scan" item must get it
    // back as plain "scan.pdf". Callers may pass other export data while the remaining entries
    // stay the same.
    return makeZip({{"export.attributes", R"({"version":3})"},
                    {"export.data", data},
                    {"files/doc1__scan.pdf", k1PuxAttachment}});
}

TEST(OnePuxBundle, MapsItemsWithHistoryAttachmentsAndKeys)
{
    const auto archive = onePux();
    const ImportBatch batch = parse1PuxBundle(archive);
    ASSERT_EQ(batch.items.size(), 5u);

    const auto& site = byTitle(batch, "Site");
    EXPECT_EQ(site.input.body,
              Body(Body::Login{"carol",
                               "pw2",
                               {{"https://site.example", Mode::baseDomain}, {"https://other.example", Mode::baseDomain}},
                               "otpauth://totp/y?secret=ABC",
                               "n1"}));
    EXPECT_THAT(site.input.customFields, ElementsAre(Field{"recovery codes", "111 222", "concealed", 1}));
    EXPECT_THAT(site.input.tags, ElementsAre("passkey", "personal"));
    EXPECT_TRUE(site.input.favorite);
    EXPECT_EQ(site.createdAt, 1619467985000);
    EXPECT_EQ(site.updatedAt, 1619468230000);
    // Oldest first, as with Bitwarden. The first saved time, 1619466000000, lies before the item's
    // creation time of 1619467985000, so an earlier version's time is not raised to the creation
    // time.
    ASSERT_EQ(site.history.size(), 2u);
    EXPECT_EQ(site.history[0].input.body.as<Body::Login>()->password, "oldest");
    EXPECT_EQ(site.history[0].savedAt, 1619466000000);
    EXPECT_EQ(site.history[1].input.body.as<Body::Login>()->password, "older");

    const auto& scan = byTitle(batch, "Scan");
    ASSERT_EQ(scan.attachments.size(), 1u);
    EXPECT_EQ(scan.attachments[0].fileName, "scan.pdf");
    EXPECT_EQ(scan.attachments[0].mimeType, "application/pdf");
    EXPECT_EQ(scan.attachments[0].data.str(), k1PuxAttachment);

    EXPECT_EQ(byTitle(batch, "Key").input.body,
              Body(Body::SshKey{"-----BEGIN OPENSSH-----", std::nullopt, "ssh-ed25519 AAAA", "SHA256:abc", "ed25519",
                                std::nullopt}));
    // A port that is no number stays beside the item instead of being lost.
    const auto& db = byTitle(batch, "DB").input;
    EXPECT_EQ(db.body, Body(Body::Database{"db.example", std::nullopt, "dba", "dbpw", "main", std::nullopt}));
    EXPECT_THAT(db.customFields, ElementsAre(Field{"port", "not-a-port", "text", 1}));

    // A missing attachment does not cost the item: it is imported without the file and a warning
    // names both. Nothing counts as skipped, since that number is about items.
    EXPECT_TRUE(byTitle(batch, "Missing file").attachments.empty());
    EXPECT_EQ(batch.skipped, 0u);
    EXPECT_THAT(batch.warnings, ElementsAre("\"Missing file\": the attachment \"missing.txt\" is not in the archive"));
}

TEST(OnePuxBundle, RefusesBrokenArchives)
{
    const auto good = onePux();
    auto truncated = good;
    // A zip archive keeps its directory at the end, so the first half alone has none. The expected
    // answer is therefore "not a zip archive" and not "damaged".
    truncated.resize(good.size() / 2);
    // A stored entry's data with one byte changed fails its checksum.
    auto flipped = makeZip({{"export.data", k1PuxData}}, true);
    // The export text can be found among the archive's bytes only because this entry is stored
    // uncompressed. The assertion below keeps the write from going past the end if the search
    // fails.
    const auto data = std::search(flipped.begin(), flipped.end(), k1PuxData.begin(), k1PuxData.end());
    ASSERT_NE(data, flipped.end());
    // Offset 20 falls inside the entry's data, not in a zip header, so the archive still opens and
    // only the checksum can tell. This is the one case that expects Corrupted; the others expect
    // InvalidInput.
    data[20] ^= 0x01;
    const std::string text = "not a zip at all";

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        CoreError::Kind kind;
        std::string says;
    };
    const std::vector<Case> cases{
        {"notZip", {text.begin(), text.end()}, CoreError::Kind::InvalidInput, "not a zip archive"},
        {"empty", {}, CoreError::Kind::InvalidInput, "not a zip archive"},
        {"truncated", truncated, CoreError::Kind::InvalidInput, "not a zip archive"},
        {"checksum", flipped, CoreError::Kind::Corrupted, "damaged"},
        {"noExportData", makeZip({{"export.attributes", "{}"}}), CoreError::Kind::InvalidInput, "export.data is missing"},
        {"exportDataNotJson", makeZip({{"export.data", "{oops"}}), CoreError::Kind::InvalidInput, "not valid JSON"},
        {"noAccounts", makeZip({{"export.data", R"({"vaults":[]})"}}), CoreError::Kind::InvalidInput, "no accounts"},
    };
    // The cases run in a loop within one test, so each check prints the case's name; without it a
    // failure would not show which archive caused it.
    for (const auto& c : cases) {
        const auto e = refusal([&] { parse1PuxBundle(c.bytes); });
        EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
        EXPECT_THAT(e.what(), HasSubstr(c.says)) << c.name;
    }
}

TEST(OnePuxBundle, RefusesArchivesAbove256MiBBeforeReadingThem)
{
    // Untouched zero pages: were they read, the file would fail as no zip
    // rather than as too large.
    const std::size_t size = kMaxArchiveBytes + 1;
    // An anonymous mapping takes address space but no memory until a page is touched, so the test
    // can offer more than 256 MiB at almost no cost. It is read-only, so a write by the reader
    // would crash the test.
    void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const auto e = refusal([&] { parse1PuxBundle({static_cast<const std::uint8_t*>(pages), size}); });
    // The error was returned by value, so the mapping can be released before the checks.
    munmap(pages, size);
    EXPECT_EQ(e.kind(), CoreError::Kind::InvalidInput);
    EXPECT_THAT(e.what(), HasSubstr("larger than 256 MiB"));
}

TEST(ZipReader, CapsEntriesAndUnpackedBytesWhateverTheHeadersSay)
{
    const std::string zeros(2 * 1024 * 1024, '\0'); // packs to a few KiB
    const auto bomb = makeZip({{"a", zeros}, {"b", zeros}});
    // Confirms the premise: 4 MiB of zeros fit in less than 64 KiB, so the size of the archive
    // says nothing about what it unpacks to.
    ASSERT_LT(bomb.size(), 64u * 1024);

    // The limits are the number of entries and the total of unpacked bytes. One GiB is far above
    // the 4 MiB here, so only the entry count can cause this refusal, and it comes from the
    // constructor, before any read.
    const auto many = refusal([&] { formats::ZipReader(bomb, {1, 1ull << 30}); });
    EXPECT_THAT(many.what(), HasSubstr("more than 1 entries"));

    formats::ZipReader zip(bomb, {16, 3 * 1024 * 1024});
    EXPECT_THAT(zip.names(), ElementsAre("a", "b"));
    EXPECT_EQ(zip.read("a", 1024), std::nullopt); // larger than asked for: not read
    // The allowance of 3 MiB is shared by all reads of one reader. This read takes 2 MiB of it,
    // which works only if the declined read above was not charged for the whole entry.
    EXPECT_EQ(zip.read("a", zeros.size())->size(), zeros.size());
    // Entry b is within the size asked for here, but 2 MiB already read and 2 MiB more make 4,
    // above the total of 3. Going over the total throws, while going over the size asked for in a
    // single read only returns nothing.
    const auto total = refusal([&] { zip.read("b", zeros.size()); });
    EXPECT_THAT(total.what(), HasSubstr("unpacks to more than 3 MiB"));
    // Names are looked up among the archive's entries and not on disk, so a path that is no entry
    // gives nothing.
    EXPECT_EQ(zip.read("../../etc/passwd", 1024), std::nullopt);
}

// ---- Every reader on damaged copies of its fixture ------------------------

// Cut short and with bytes changed, an export is read or refused with a
// CoreError, never anything else (the sanitizers watch for the rest).
TEST(FormatReaders, DamagedInputIsReadOrRefusedNeverAnythingElse)
{
    // Each reader is paired with its own intact fixture. The archive is binary and may hold zero
    // bytes, so it is copied into a string by iterators and turned back into bytes in its lambda.
    const std::vector<std::pair<std::string, std::function<void(std::string_view)>>> readers{
        {kLastpassCsv, [](std::string_view t) { parseLastpassCsv(t); }},
        {kBitwardenJson, [](std::string_view t) { parseBitwardenJson(t); }},
        {k1PifText, [](std::string_view t) { parse1PifText(t); }},
        {[] {
             const auto z = onePux();
             return std::string(z.begin(), z.end());
         }(),
         [](std::string_view t) {
             parse1PuxBundle({reinterpret_cast<const std::uint8_t*>(t.data()), t.size()});
         }},
    };
    for (const auto& [fixture, read] : readers) {
        // Spreads roughly a hundred positions over the fixture: 1000 bytes give a step of 10 and
        // so 100 positions. The lower bound of 1 matters for fixtures under 97 bytes, where a step
        // of 0 would never end the loop.
        const std::size_t step = std::max<std::size_t>(1, fixture.size() / 97);
        for (std::size_t cut = 0; cut < fixture.size(); cut += step) {
            std::string damaged = fixture;
            // Exclusive or with a value other than zero always changes the byte, so no round tests
            // the intact fixture by accident.
            damaged[cut] = static_cast<char>(damaged[cut] ^ 0x5a);
            // Two inputs for each position: the part before it, which is empty in the first round,
            // and the full length with that one byte changed.
            for (const std::string& input : {fixture.substr(0, cut), damaged}) {
                try {
                    read(input);
                } catch (const CoreError&) {
                } catch (const std::exception& e) {
                    // The loop goes on after a failure, and the position in the message is enough
                    // to rebuild the input that caused it.
                    ADD_FAILURE() << "at " << cut << ": " << e.what();
                }
            }
        }
    }
}

} // namespace

// ---- memory bounds of expanding inputs -------------------------------------

namespace {

// Resident memory at its peak since the last resetPeak, above what it was then.
class PeakMemory {
public:
    PeakMemory()
    {
        // On Linux, writing 5 to clear_refs sets the process's peak back to its present resident
        // size. Without it a larger peak from an earlier test would be measured instead. The
        // temporary stream is flushed and closed at the end of this statement, so the reset is
        // done before the base is read.
        std::ofstream("/proc/self/clear_refs") << "5";
        base_ = field("VmRSS:");
    }
    std::size_t growth() const
    {
        const std::size_t peak = field("VmHWM:");
        // The values are unsigned, so a peak below the base would wrap round to a huge growth; it
        // is reported as 0.
        return peak > base_ ? peak - base_ : 0;
    }

private:
    static std::size_t field(const std::string& name)
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(name, 0) == 0)
                return std::stoull(line.substr(name.size())) * 1024;
        return 0;
    }
    std::size_t base_ = 0;
};

constexpr std::size_t kMiB = 1024 * 1024;

// Builds one login record whose earlier passwords run from old-0 upwards, oldest first. The name
// and notes go into the JSON unescaped, so they must not contain quotes, backslashes or control
// characters.
std::string bitwardenLogin(const std::string& name, const std::string& notes, int earlier)
{
    std::string item = R"({"type":1,"name":")" + name + R"(","notes":")" + notes +
                       R"(","login":{"username":"u","password":"now"},"passwordHistory":[)";
    for (int i = 0; i < earlier; ++i) {
        char when[32];
        // Turns the index into seconds after the start of 2020, so each version is one second
        // later than the one before: 1999 becomes 2020-01-01T00:33:19Z. The text takes 20
        // characters, well within the buffer.
        std::snprintf(when, sizeof when, "2020-01-%02dT%02d:%02d:%02dZ", 1 + i / 86400, i / 3600 % 24, i / 60 % 60,
                      i % 60);
        item += std::string(i ? "," : "") + R"({"lastUsedDate":")" + when + R"(","password":"old-)" +
                std::to_string(i) + "\"}";
    }
    return item + "]}";
}

// The 1PUX counterpart of bitwardenLogin, with the same password names so that one set of checks
// serves both readers. Its times are plain numbers, one apart, and the notes are again inserted
// unescaped.
std::string onePuxLogin(const std::string& notes, int earlier)
{
    std::string item = R"({"uuid":"L","categoryUuid":"001","state":"active","overview":{"title":"Big"},
        "details":{"loginFields":[{"value":"now","name":"password","fieldType":"P","designation":"password"}],
        "notesPlain":")" + notes + R"(","passwordHistory":[)";
    for (int i = 0; i < earlier; ++i)
        item += std::string(i ? "," : "") + R"({"value":"old-)" + std::to_string(i) + R"(","time":)" +
                std::to_string(1600000000 + i) + "}";
    return item + "]}}";
}

// Puts all items into a single vault of a single account. The closing text ends the items, the
// vault, the list of vaults, the account, the list of accounts and the document, in that order.
std::string onePuxData(const std::vector<std::string>& items)
{
    std::string data = R"({"accounts":[{"vaults":[{"items":[)";
    for (std::size_t i = 0; i < items.size(); ++i)
        data += (i ? "," : "") + items[i];
    return data + "]}]}]}";
}

} // namespace

TEST(ImportMemory, AnItemKeepsOnlyItsNewestEarlierVersions)
{
    // Earlier passwords of an item with long notes: each version would be a
    // copy of the whole item.
    const std::string notes(256 * 1024, 'n');
    const std::string bitwarden = R"({"encrypted":false,"items":[)" + bitwardenLogin("Big", notes, 2000) + "]}";
    const auto onepux = makeZip({{"export.data", onePuxData({onePuxLogin(notes, 2000)})}});
    const std::vector<std::pair<const char*, std::function<ImportBatch()>>> readers = {
        {"Bitwarden", [&] { return parseBitwardenJson(bitwarden); }},
        {"1PUX", [&] { return parse1PuxBundle(onepux); }},
    };
    for (const auto& [name, read] : readers) {
        SCOPED_TRACE(name);
        // Created after the inputs and anew for each reader, so the memory of the inputs belongs
        // to the base and only what the reading adds is measured.
        const PeakMemory peak;
        const ImportBatch batch = read();
        ASSERT_EQ(batch.items.size(), 1u);
        const auto& history = batch.items[0].history;
        ASSERT_EQ(history.size(), kImportHistoryKept);
        // Returns a marker instead of following a null pointer, so a version of the wrong type
        // shows up as a readable mismatch.
        const auto passwordOf = [](const wire::ItemInput& in) -> std::string {
            if (const auto* login = in.body.as<Body::Login>())
                return login->password.value_or("<none>");
            return "<not a login>";
        };
        // The passwords run from old-0 to old-1999. Keeping the newest 50 leaves old-1950 to
        // old-1999, still oldest first; a reader that kept the first 50 it met would end at
        // old-49.
        EXPECT_EQ(passwordOf(history.front().input), "old-1950");
        EXPECT_EQ(passwordOf(history.back().input), "old-1999");
        EXPECT_LT(history.front().savedAt, history.back().savedAt);
        // 2 000 copies would be 500 MiB; 50 are 12.5.
        EXPECT_LT(peak.growth(), 128 * kMiB);
    }
}

TEST(ImportMemory, InputsThatWouldExpandPastTheLimitAreRefusedBeforeTheCopies)
{
    // 120 logins of 64 KiB with 50 earlier passwords each: 390 MiB once copied.
    const std::string notes(64 * 1024, 'n');
    std::string bitwarden = R"({"encrypted":false,"items":[)";
    std::vector<std::string> onepuxItems;
    // No item is too large by itself: 50 versions of 64 KiB are about 3 MiB, and 50 is just what
    // the history keeps, so trimming does not help. Only the sum over all items passes the limit.
    for (int i = 0; i < 120; ++i) {
        bitwarden += (i ? "," : "") + bitwardenLogin("item " + std::to_string(i), notes, 50);
        onepuxItems.push_back(onePuxLogin(notes, 50));
    }
    bitwarden += "]}";
    const auto onepux = makeZip({{"export.data", onePuxData(onepuxItems)}});
    // Packed, the archive is small: the notes repeat.
    EXPECT_LT(onepux.size(), 256u * 1024);
    const std::vector<std::pair<const char*, std::function<void()>>> readers = {
        {"Bitwarden", [&] { parseBitwardenJson(bitwarden); }},
        {"1PUX", [&] { parse1PuxBundle(onepux); }},
    };
    for (const auto& [name, read] : readers) {
        SCOPED_TRACE(name);
        const PeakMemory peak;
        const auto e = refusal(read);
        EXPECT_EQ(e.kind(), CoreError::Kind::InvalidInput);
        EXPECT_THAT(e.what(), HasSubstr("more than 256 MiB"));
        // This bound is half of the limit named in the message. A reader that made the copies
        // first and refused on reaching 256 MiB would give the right error and still fail here.
        EXPECT_LT(peak.growth(), 128 * kMiB);
    }
}
