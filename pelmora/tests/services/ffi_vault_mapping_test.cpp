/*
 * Checks the translation between the core's wire records and the VaultItem the application uses,
 * in both directions, and the data derived from a full record. Small builders make a sample row, a
 * full record or an item; reread writes an item and feeds the result back through the read side,
 * standing in for the core. Fields particular to a kind live in an ordered key and value list, so
 * the read tests compare order as well as content. Round trips over one sample per kind then look
 * for body fields that the mapping leaves out.
 */
#include "pelmora/services/ffi_vault_derived.h"
#include "pelmora/services/ffi_vault_mapping.h"
#include "pelmora/tests/services/vault_item_samples.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

using namespace Qt::StringLiterals;

using namespace pelmora;
using namespace pelmora::vault_mapping;
namespace wire = pelmora::wire;
using Body = wire::ItemBodyDto;

namespace {

// One fixed time for each item made here, so results do not depend on the clock.
const QDateTime kT = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);

// A row with each field filled. The five times are all different, so a mix-up between them would
// show in the checks.
wire::ItemSummary row(std::string kind = "login")
{
    wire::ItemSummary r;
    r.id = "it1";
    r.kind = std::move(kind);
    r.title = "Title";
    r.subtitle = "sub";
    r.favorite = true;
    r.watchtowerIgnored = true;
    r.tags = {"a", "ai-readable"};
    r.createdAt = 1000;
    r.updatedAt = 2000;
    r.lastUsedAt = 3000;
    r.archivedAt = 4000;
    r.deletedAt = 5000;
    r.version = 7;
    r.host = "example.com";
    r.twoFactorAvailable = true;
    r.vaultId = "v1";
    return r;
}

// The kind falls back to "login" whatever the body is. Reading tests for other kinds must
// therefore name it, while the derived data tests leave it and so show that the body alone decides
// there.
wire::ItemDetail detail(Body body, std::vector<wire::CustomFieldDto> fields = {}, std::string kind = "")
{
    wire::ItemDetail d;
    d.summary = row(kind.empty() ? "login" : kind);
    d.body = std::move(body);
    d.customFields = std::move(fields);
    return d;
}

// What the core would hand back for a written item: the body and custom
// fields as sent, under the item's kind.
VaultItem reread(const VaultItem& item)
{
    // Only the kind, title, body and custom fields make the trip. Subtitle, tags, favourite mark
    // and times come from the sample row, so a test must not compare those after a reread.
    const wire::ItemInput input = itemToInput(item);
    wire::ItemDetail d;
    d.summary = row(itemKindWireName(item.kind()).toStdString());
    d.summary.title = input.title;
    d.body = input.body;
    d.customFields = input.customFields;
    return detailToItem(d);
}

// Sets the id, kind and both times over whatever was passed, and fills in a title only when there
// is none. Tests of a fallback to the title have to give their own.
VaultItem make(ItemKind kind, VaultItemFields f = {})
{
    f.id = u"x"_s;
    f.kind = kind;
    if (f.title.isEmpty())
        f.title = u"Title"_s;
    f.createdAt = f.updatedAt = kT;
    return VaultItem(std::move(f));
}

QStringList keysOf(const ExtraFields& extra)
{
    return extra.keys();
}

// ---- List rows

TEST(ItemMappingRows, SummaryToItemCopiesTheRow)
{
    const VaultItem item = summaryToItem(row("secure_note"));
    EXPECT_EQ(item.id(), u"it1"_s);
    EXPECT_EQ(item.kind(), ItemKind::secureNote);
    EXPECT_EQ(item.title(), u"Title"_s);
    EXPECT_EQ(item.subtitle(), u"sub"_s);
    EXPECT_TRUE(item.favorite());
    EXPECT_TRUE(item.watchtowerIgnored());
    EXPECT_EQ(item.tags(), (QStringList{"a", "ai-readable"}));
    EXPECT_EQ(item.createdAt().toMSecsSinceEpoch(), 1000);
    EXPECT_EQ(item.updatedAt().toMSecsSinceEpoch(), 2000);
    EXPECT_EQ(item.lastUsedAt()->toMSecsSinceEpoch(), 3000);
    EXPECT_EQ(item.archivedAt()->toMSecsSinceEpoch(), 4000);
    EXPECT_EQ(item.deletedAt()->toMSecsSinceEpoch(), 5000);
    EXPECT_EQ(item.version(), 7);
    EXPECT_EQ(item.host(), u"example.com"_s);
    EXPECT_TRUE(item.twoFactorAvailable());
    EXPECT_EQ(item.vaultId(), u"v1"_s);
    // A row carries no secrets or details; those fields stay absent until the full record is read.
    EXPECT_FALSE(item.username() || item.password() || item.totp() || item.notes());
    EXPECT_TRUE(item.urls().isEmpty() && item.extra().isEmpty() && item.customFields().isEmpty());
    EXPECT_FALSE(item.flags().pwned);
}

TEST(ItemMappingRows, CreationTimeZeroTakesTheUpdateTimeAndUnknownKindsAreCustomItems)
{
    // An unknown kind name must not lose the item, and a creation time of 0 counts as missing:
    // here it becomes the update time, 123456.
    wire::ItemSummary r = row("what_is_this");
    r.createdAt = 0;
    r.updatedAt = 123456;
    r.archivedAt.reset();
    const VaultItem item = summaryToItem(r);
    EXPECT_EQ(item.createdAt().toMSecsSinceEpoch(), 123456);
    EXPECT_EQ(item.kind(), ItemKind::customItem);
    EXPECT_FALSE(item.archivedAt());
    EXPECT_TRUE(item.deletedAt());
}

TEST(ItemMappingRows, AFullItemCarriesNoVaultNoTwoFactorMarkAndItsAttachments)
{
    // The sample row inside has a vault id and the two-factor mark, so the two checks below show
    // that reading a full record leaves them out.
    wire::ItemDetail d = detail(Body::Login{});
    d.attachments.push_back(wire::AttachmentDto{"a1", "f.pdf", "application/pdf", 42, 99});
    const VaultItem item = detailToItem(d);
    EXPECT_FALSE(item.vaultId());
    EXPECT_FALSE(item.twoFactorAvailable());
    ASSERT_EQ(item.attachments().size(), 1);
    // The fifth value of the wire attachment, 99, has no place in the application's record.
    EXPECT_EQ(item.attachments()[0], (AttachmentMeta{"a1", "f.pdf", "application/pdf", 42}));
}

// ---- Read side, per kind: which extra keys, in which order, under which condition

struct ReadCase {
    // Explains the case and also becomes its test name, so two cases must differ in their letters
    // or digits and not only in punctuation.
    const char* why;
    Body body;
    std::string kind;
    QStringList extra;  // "key=value" in order
    // Does nothing by default, so a case needs a function only for fields outside the extra list.
    std::function<void(const VaultItem&)> check = [](const VaultItem&) {};
};

// Readable names for the cases in test listings.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.why;
}
// Test names may hold only letters, digits and underscores, so each other character becomes an
// underscore: "login: absent stays absent" gives login__absent_stays_absent. The cast is needed
// because isalnum is undefined for negative values.
std::string caseName(const ::testing::TestParamInfo<ReadCase>& info)
{
    std::string name;
    for (const char* p = info.param.why; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

class DetailToItem : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DetailToItem, FillsFieldsAndExtra)
{
    const ReadCase& c = GetParam();
    const VaultItem item = detailToItem(detail(c.body, {}, c.kind));
    QStringList extra;
    // Joined into one list of texts, so that a wrong order fails as well as a wrong value.
    for (const auto& [k, v] : item.extra())
        extra << k + QLatin1Char('=') + v;
    EXPECT_EQ(extra, c.extra) << c.why;
    c.check(item);
}

// Three rules show in the table. Required texts are listed even when empty, as in "number=" for a
// card. Optional ones are listed when set, even to empty text, as in "pin=". A few required ones,
// such as the bank, the passport number and the organization, are left out when empty.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DetailToItem,
    ::testing::Values(
        ReadCase{"login: fields, URLs without their match modes",
                 Body::Login{"ann", "pw", {{"https://a", wire::UrlMatchModeDto::exact}, {"b", {}}}, "otp", "n"},
                 "login",
                 {},
                 [](const VaultItem& i) {
                     // The match mode "exact" of the first URL has no place in the item; the write
                     // side has to choose one again.
                     EXPECT_EQ(i.username(), u"ann"_s);
                     EXPECT_EQ(i.password(), u"pw"_s);
                     EXPECT_EQ(i.urls(), (QStringList{"https://a", "b"}));
                     EXPECT_EQ(i.totp(), u"otp"_s);
                     EXPECT_EQ(i.notes(), u"n"_s);
                 }},
        ReadCase{"login: absent stays absent", Body::Login{}, "login", {},
                 [](const VaultItem& i) { EXPECT_FALSE(i.username() || i.password() || i.totp() || i.notes()); }},
        ReadCase{"secure note content is the notes", Body::SecureNote{"text"}, "secure_note", {},
                 [](const VaultItem& i) { EXPECT_EQ(i.notes(), u"text"_s); }},
        ReadCase{"card: number always, the rest when set",
                 Body::CreditCard{std::nullopt, "", 7, std::nullopt, "123", std::nullopt, std::nullopt, "", "n"},
                 "credit_card",
                 {"number=", "expiry_month=7", "cvv=123", "pin="}},
        ReadCase{"identity: four optional keys, no notes", Body::Identity{"Li", std::nullopt, "e@x", std::nullopt},
                 "identity", {"last_name=Li", "email=e@x"},
                 [](const VaultItem& i) { EXPECT_FALSE(i.notes()); }},
        ReadCase{"wifi: ssid always", Body::Wifi{"", "pw", std::nullopt}, "wifi", {"ssid="},
                 [](const VaultItem& i) { EXPECT_EQ(i.password(), u"pw"_s); }},
        ReadCase{"api token: token always", Body::ApiToken{"tok", std::nullopt, std::nullopt}, "api_token",
                 {"token=tok"}},
        ReadCase{"database: host always, port as text", Body::Database{"", 5432, "u", "p", "db", std::nullopt},
                 "database", {"host=", "port=5432", "database=db"},
                 [](const VaultItem& i) {
                     EXPECT_EQ(i.username(), u"u"_s);
                     EXPECT_EQ(i.password(), u"p"_s);
                 }},
        ReadCase{"server", Body::Server{"h", std::nullopt, std::nullopt, std::nullopt, "ssh", std::nullopt},
                 "server", {"host=h", "protocol=ssh"}},
        ReadCase{"ssh key: private key always",
                 Body::SshKey{"", std::nullopt, "pub", "fp", std::nullopt, std::nullopt}, "ssh_key",
                 {"private_key=", "public_key=pub", "fingerprint=fp"}},
        ReadCase{"licence: product and key always", Body::SoftwareLicense{"", "", std::nullopt, std::nullopt},
                 "software_license", {"product=", "license_key="}},
        ReadCase{"bank: bank only when not empty",
                 Body::BankAccount{"", "123", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   "op", std::nullopt},
                 "bank_account", {"account_number=123", "online_password=op"}},
        ReadCase{"passport: number only when not empty",
                 Body::Passport{"L", "F", "", std::nullopt, std::nullopt, "2030-01-01", std::nullopt, std::nullopt},
                 "passport", {"last_name=L", "first_name=F", "expires_at=2030-01-01"}},
        ReadCase{"driver licence: class under its key",
                 Body::DriverLicense{std::nullopt, "D1", "B", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                 "driver_license", {"number=D1", "class=B"}},
        ReadCase{"email: the address is the user name",
                 Body::EmailAccount{"me@x", "pw", "imap.x", 993, std::nullopt, std::nullopt, std::nullopt},
                 "email_account", {"imap_host=imap.x", "imap_port=993"},
                 [](const VaultItem& i) { EXPECT_EQ(i.username(), u"me@x"_s); }},
        ReadCase{"membership: organization only when not empty",
                 Body::Membership{"", "M1", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "membership",
                 {"membership_number=M1"}},
        ReadCase{"reward: points of 64 bits",
                 Body::RewardProgram{"P", std::nullopt, std::nullopt, 18446744073709551615ull, std::nullopt},
                 "reward_program", {"program=P", "points=18446744073709551615"}},
        ReadCase{"custom item: notes", Body::CustomItem{"n"}, "custom_item", {},
                 [](const VaultItem& i) { EXPECT_EQ(i.notes(), u"n"_s); }}),
    caseName);

// ---- Custom fields on the read side

TEST(ItemMappingFields, SchemaKeysAndAliasesFillEmptyKeys)
{
    const Body emptyBank = Body::BankAccount{""};
    const Body bank = Body::BankAccount{"ICBC"};
    // Here "bank_name" is another name for the key "bank", and "swift" for "routing_or_swift".
    // "PIN hint" is neither a key nor an alias and stays a field.
    const std::vector<wire::CustomFieldDto> fields{{"bank_name", "CMB", "text", 1}, {"swift", "CMBC", "text", 2},
                                                   {"PIN hint", "x", "password", 3}};

    const VaultItem filled = detailToItem(detail(emptyBank, fields, "bank_account"));
    EXPECT_EQ(filled.extra().value(u"bank"), u"CMB"_s);
    EXPECT_EQ(filled.extra().value(u"routing_or_swift"), u"CMBC"_s);
    EXPECT_EQ(keysOf(filled.extra()), (QStringList{"bank", "routing_or_swift"}));  // new keys at the end
    ASSERT_EQ(filled.customFields().size(), 1);
    EXPECT_EQ(filled.customFields()[0].label, u"PIN hint"_s);

    // The body's bank wins; the field is kept as a field, not dropped.
    const VaultItem kept = detailToItem(detail(bank, fields, "bank_account"));
    // Only an empty key takes a value from a field. With "ICBC" in the body, "CMB" stays visible
    // as a custom field, so three fields shrink to two and not to one.
    EXPECT_EQ(kept.extra().value(u"bank"), u"ICBC"_s);
    ASSERT_EQ(kept.customFields().size(), 2);
    EXPECT_EQ(kept.customFields()[0], (CustomField{"bank_name", CustomFieldType::text, "CMB", 1}));

    // Another kind has no schema keys.
    const VaultItem login = detailToItem(detail(Body::Login{}, fields, "login"));
    EXPECT_TRUE(login.extra().isEmpty());
    EXPECT_EQ(login.customFields().size(), 3);
}

TEST(ItemMappingFields, CustomItemKeysGoIntoExtraOnlyAsText)
{
    const std::vector<wire::CustomFieldDto> fields{{"passkey_rp_id", "example.com", "text", 0},
                                                   {"passkey_private_key", "k", "password", 1},
                                                   {"tier", "gold", "Text", 2},  // unknown type name: text
                                                   {"tier", "silver", "text", 3},
                                                   {"colour", "red", "text", 4}};
    const VaultItem item = detailToItem(detail(Body::CustomItem{}, fields, "custom_item"));
    EXPECT_EQ(item.extra().value(u"passkey_rp_id"), u"example.com"_s);
    // The first of two fields with the same key wins; the second is kept as a field.
    EXPECT_EQ(item.extra().value(u"tier"), u"gold"_s);
    QStringList labels;
    for (const auto& f : item.customFields())
        labels << f.label;
    // The password-typed key, the second "tier" and a label that is no key stay fields.
    EXPECT_EQ(labels, (QStringList{"passkey_private_key", "tier", "colour"}));
    // A secret typed as a password keeps its type, which it would lose in the extra list, since
    // that holds plain text.
    EXPECT_EQ(item.customFields()[0].type, CustomFieldType::password);
}

// ---- Write side

TEST(ItemMappingWrite, RequestCarriesTitleSubtitleFlagsTagsAndNoSecurityFlags)
{
    // The host and the pwned flag are set so that the checks can show them not being used: the
    // subtitle prefers the user name, and the security record goes out with its default values.
    const VaultItem item = make(ItemKind::login, {.title = u"T"_s, .username = u"ann"_s,
                                                  .host = u"h"_s, .tags = {u"x"_s},
                                                  .favorite = true, .flags = {.pwned = true}});
    const wire::ItemInput input = itemToInput(item);
    EXPECT_EQ(input.title, "T");
    EXPECT_EQ(input.subtitle, std::optional<std::string>("ann"));
    EXPECT_TRUE(input.favorite);
    EXPECT_EQ(input.tags, std::vector<std::string>{"x"});
    EXPECT_EQ(input.security, wire::SecurityDto{});
}

TEST(ItemMappingWrite, LoginUrlsAreSentWithBaseDomain)
{
    // Reading has already dropped the modes exact and host, so both URLs go back as baseDomain.
    // Saving an item thus resets the match mode of its URLs.
    const VaultItem item = detailToItem(detail(Body::Login{
        std::nullopt, std::nullopt, {{"https://a", wire::UrlMatchModeDto::exact}, {"https://b", wire::UrlMatchModeDto::host}}}));
    const Body sent = kindToBody(item);
    const auto* body = sent.as<Body::Login>();
    ASSERT_TRUE(body);
    ASSERT_EQ(body->urls.size(), 2u);
    EXPECT_EQ(body->urls[0], (wire::LoginUrlDto{"https://a", wire::UrlMatchModeDto::baseDomain}));
    EXPECT_EQ(body->urls[1], (wire::LoginUrlDto{"https://b", wire::UrlMatchModeDto::baseDomain}));
}

TEST(ItemMappingWrite, RequiredTextsAndFallbacks)
{
    // A required field is never left out: it is sent as empty text or filled from another place.
    // The title serves as network name or product, the password as token, and the item's host as
    // the server's host.
    EXPECT_EQ(kindToBody(make(ItemKind::password)), Body(Body::Password{"", std::nullopt}));
    EXPECT_EQ(kindToBody(make(ItemKind::secureNote)), Body(Body::SecureNote{""}));
    EXPECT_EQ(kindToBody(make(ItemKind::wifi, {.title = u"HomeNet"_s})).as<Body::Wifi>()->ssid,
              "HomeNet");
    EXPECT_EQ(kindToBody(make(ItemKind::apiToken, {.password = u"pw"_s})).as<Body::ApiToken>()->token,
              "pw");
    EXPECT_EQ(kindToBody(make(ItemKind::apiToken)).as<Body::ApiToken>()->token, "");
    EXPECT_EQ(kindToBody(make(ItemKind::server, {.host = u"h.example"_s})).as<Body::Server>()->host,
              "h.example");
    EXPECT_EQ(kindToBody(make(ItemKind::softwareLicense, {.title = u"App"_s}))
                  .as<Body::SoftwareLicense>()
                  ->product,
              "App");
    EXPECT_EQ(kindToBody(make(ItemKind::emailAccount, {.extra = {{u"address"_s, u"a@x"_s}}}))
                  .as<Body::EmailAccount>()
                  ->address,
              "a@x");
    EXPECT_EQ(kindToBody(make(ItemKind::bankAccount)).as<Body::BankAccount>()->bank, "");
    EXPECT_EQ(kindToBody(make(ItemKind::customItem, {.notes = u"n"_s})), Body(Body::CustomItem{"n"}));
}

TEST(ItemMappingWrite, NumbersInExtra)
{
    // Sends one text through the whole write path and returns the month that comes out.
    auto card = [](const char* month) {
        return kindToBody(make(ItemKind::creditCard, {.extra = {{u"expiry_month"_s, QString::fromLatin1(month)}}}))
            .as<Body::CreditCard>()
            ->expiryMonth;
    };
    EXPECT_EQ(card("7"), std::optional<std::uint8_t>(7));
    EXPECT_EQ(card(" 12 "), std::optional<std::uint8_t>(12));
    EXPECT_EQ(card("13"), std::optional<std::uint8_t>(13));  // sent as it reads; no expiry is derived
    // Text that is no number is left out silently, unlike a number that is too large, which is an
    // error.
    EXPECT_EQ(card("July"), std::nullopt);
    EXPECT_EQ(card(""), std::nullopt);

    // Whole numbers that the field cannot hold are refused before anything is sent.
    const struct {
        // One row for each refused value, given as the kind, the key in the extra list and its
        // text.
        ItemKind kind;
        const char* key;
        const char* value;
    } refused[] = {
        {ItemKind::creditCard, "expiry_month", "300"},
        {ItemKind::creditCard, "expiry_month", "-1"},
        {ItemKind::creditCard, "expiry_year", "65536"},
        {ItemKind::database, "port", "70000"},
        {ItemKind::server, "port", "99999999999999999999"},
        {ItemKind::emailAccount, "smtp_port", "-25"},
        {ItemKind::rewardProgram, "points", "18446744073709551616"},
        {ItemKind::rewardProgram, "points", "-3"},
    };
    // The limits follow the width of the wire field: 255 for the month, 65535 for the year and
    // ports, and 18446744073709551615 for the points. Negative numbers are refused too. A value
    // cut to fit would store a different number from the one the user typed.
    for (const auto& r : refused) {
        const VaultItem item = make(r.kind, {.extra = {{QString::fromLatin1(r.key), QString::fromLatin1(r.value)}}});
        EXPECT_THROW(itemToInput(item), VaultItemValidationError) << r.key << "=" << r.value;
    }
    // The largest value of 64 bits still passes; the table above refuses the next one.
    const VaultItem points = make(ItemKind::rewardProgram,
                                  {.extra = {{u"points"_s, u"18446744073709551615"_s}}});
    EXPECT_EQ(kindToBody(points).as<Body::RewardProgram>()->points, std::optional<std::uint64_t>(18446744073709551615ull));
}

TEST(ItemMappingWrite, Subtitles)
{
    const ExtraFields eight{{u"number"_s, u"12345678"_s}};
    const ExtraFields three{{u"number"_s, u"123"_s}};
    // The item to describe, with the subtitle expected for it; no value means that none is made.
    const struct {
        VaultItem item;
        std::optional<QString> subtitle;
    } cases[] = {
        {make(ItemKind::login, {.username = u"ann"_s, .host = u"h"_s}), u"ann"_s},
        {make(ItemKind::login, {.host = u"h"_s}), u"h"_s},
        {make(ItemKind::emailAccount, {.username = u"me@x"_s}), u"me@x"_s},
        {make(ItemKind::password, {.username = u"u"_s, .host = u"h"_s}), u"h"_s},
        {make(ItemKind::creditCard, {.extra = eight}), u"••••5678"_s},
        {make(ItemKind::creditCard, {.extra = three}), std::nullopt},
        {make(ItemKind::wifi, {.extra = {{u"ssid"_s, u"net"_s}}}), u"net"_s},
        {make(ItemKind::database, {.username = u"u"_s}), u"u"_s},
        {make(ItemKind::server, {.username = u"u"_s, .extra = {{u"host"_s, u"h"_s}}}),
         u"h"_s},
        {make(ItemKind::sshKey, {.extra = {{u"fingerprint"_s, u"SHA256:x"_s}}}),
         u"SHA256:x"_s},
        {make(ItemKind::identity, {.username = u"u"_s}), std::nullopt},
    };
    // A card shows its last four digits, so 12345678 gives 5678, and a number of three digits
    // gives no subtitle instead of being shown whole. The password and server kinds prefer the
    // host to the user name, a login the other way round.
    for (const auto& c : cases)
        EXPECT_EQ(autoSubtitle(c.item), c.subtitle) << itemKindName(c.item.kind()).toStdString();
}

TEST(ItemMappingWrite, CustomFieldPositionsAndCustomItemExtras)
{
    // Position 0 means that none was given. Such fields are numbered from 1000 in their own order,
    // so "a" gets 1000 and "b" gets 1001, while "c" keeps its 5.
    const VaultItem login = make(ItemKind::login, {.customFields = {{"a", CustomFieldType::text, "1", 0},
                                                                    {"b", CustomFieldType::url, "2", 0},
                                                                    {"c", CustomFieldType::password, "3", 5}}});
    const auto fields = itemToInput(login).customFields;
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], (wire::CustomFieldDto{"a", "1", "text", 1000}));
    EXPECT_EQ(fields[1], (wire::CustomFieldDto{"b", "2", "url", 1001}));
    EXPECT_EQ(fields[2], (wire::CustomFieldDto{"c", "3", "password", 5}));

    // A custom item's extra goes first as text fields at 0, 1, …; a user text
    // field named by a key that extra lacks joins them instead of being dropped.
    const VaultItem passkey = make(ItemKind::customItem,
                                   {.extra = {{u"passkey_rp_id"_s, u"example.com"_s},
                                              {u"passkey_algorithm"_s, u"-7"_s}},
                                    .customFields = {{"tier", CustomFieldType::text, "gold", 3},
                                                     {"passkey_rp_id", CustomFieldType::text, "other.com", 4},
                                                     {"note", CustomFieldType::text, "n", 0}}});
    const auto sent = itemToInput(passkey).customFields;
    // Two entries from extra and three custom fields. "tier" moves up to position 2 because extra
    // has no such key, "passkey_rp_id" stays a field because extra has one, and "note" is the
    // first field without a position and so gets 1000.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0], (wire::CustomFieldDto{"passkey_rp_id", "example.com", "text", 0}));
    EXPECT_EQ(sent[1], (wire::CustomFieldDto{"passkey_algorithm", "-7", "text", 1}));
    EXPECT_EQ(sent[2], (wire::CustomFieldDto{"tier", "gold", "text", 2}));
    EXPECT_EQ(sent[3], (wire::CustomFieldDto{"passkey_rp_id", "other.com", "text", 4}));
    EXPECT_EQ(sent[4], (wire::CustomFieldDto{"note", "n", "text", 1000}));

    // After the trip "tier" is an entry of extra and no longer a custom field, which leaves two of
    // the three. The first "passkey_rp_id" on the wire fills the key, so the order of sending
    // keeps example.com from being replaced.
    const VaultItem back = reread(passkey);
    EXPECT_EQ(back.extra().value(u"tier"), u"gold"_s);
    EXPECT_EQ(back.extra().value(u"passkey_rp_id"), u"example.com"_s);
    ASSERT_EQ(back.customFields().size(), 2);
    EXPECT_EQ(back.customFields()[0].value, u"other.com"_s);
}

TEST(ItemMappingWrite, IdentityNotesTravelAsAReservedFieldAndComeBack)
{
    // An identity's body has no place for notes, so they are sent as a custom field under a
    // reserved label.
    const VaultItem identity = make(ItemKind::identity, {.notes = u"line 1\nline 2"_s,
                                                         .extra = {{u"first_name"_s, u"Ann"_s}},
                                                         .customFields = {{"Nick", CustomFieldType::text, "A", 1}}});
    const VaultItem back = reread(identity);
    EXPECT_EQ(back.notes(), u"line 1\nline 2"_s);
    // The reserved field is taken out again on reading. If it stayed, the user would see it, and
    // the next save would send it twice.
    ASSERT_EQ(back.customFields().size(), 1);
    EXPECT_EQ(back.customFields()[0].label, u"Nick"_s);
    // Without notes none appear, not even empty ones.
    EXPECT_FALSE(reread(make(ItemKind::identity)).notes());
    // Only an identity reads the reserved label as notes.
    const VaultItem login = detailToItem(
        detail(Body::Login{}, {{std::string(kIdentityNotesLabel.data(), size_t(kIdentityNotesLabel.size())), "x", "multiline", 0}}));
    EXPECT_FALSE(login.notes());
    EXPECT_EQ(login.customFields().size(), 1);
}

// ---- Round trips, one per kind

// Whether a written wire field carries something.
bool filled(const std::string& v)
{
    return !v.empty();
}
// An optional counts as filled when it is set, even to empty text or zero; only a missing value
// means that the mapping skipped it.
template<class T>
bool filled(const std::optional<T>& v)
{
    return v.has_value();
}
// A field of a type without an overload here does not compile, so a new kind of body field needs
// one added.
template<class T>
bool filled(const std::vector<T>& v)
{
    return !v.empty();
}

// Runs with one sample item for each kind, each filled in completely.
class KindRoundTrip : public ::testing::TestWithParam<VaultItem> {};

// A kind filled in full survives write and read with nothing lost, and its
// field table leaves no field of the kind's body unwritten.
TEST_P(KindRoundTrip, EveryFieldIsWrittenAndReadBack)
{
    const VaultItem& item = GetParam();
    // Comparing with the original finds whatever is lost on either side, but not a field that both
    // sides ignore; the visit below is there for that.
    const VaultItem back = reread(item);
    EXPECT_EQ(back.kind(), item.kind());
    EXPECT_EQ(back.username(), item.username());
    EXPECT_EQ(back.password(), item.password());
    EXPECT_EQ(back.totp(), item.totp());
    EXPECT_EQ(back.urls(), item.urls());
    EXPECT_EQ(back.notes(), item.notes());
    EXPECT_EQ(back.extra(), item.extra()) << back.extra().keys().join(u',').toStdString();
    // Positions are compared too. A sample field with position 0 would come back as 1000 and fail,
    // so samples need positions of their own.
    EXPECT_EQ(back.customFields(), item.customFields());

    // Walks through the fields which the wire record itself lists for this body type and expects
    // each to be filled. A field added to a body therefore fails here until the mapping writes it
    // and the sample has a value for it.
    kindToBody(item).visit([](const auto& body) {
        using B = std::decay_t<decltype(body)>;
        const auto expectFilled = [&](const auto& field) {
            EXPECT_TRUE(filled(body.*(field.member))) << field.name;
        };
        // The fields form a tuple of differing types, so they are unpacked and checked one by one
        // with a fold.
        std::apply([&](const auto&... f) { (expectFilled(f), ...); }, wire::RecordTraits<B>::fields);
    });
}

INSTANTIATE_TEST_SUITE_P(EveryKind, KindRoundTrip, ::testing::ValuesIn(pelmora::testing::sampleItemsOfEveryKind()),
                         [](const ::testing::TestParamInfo<VaultItem>& kind) {
                             // The kind alone names the test, and names must be unique, so a
                             // second sample of one kind cannot simply be added.
                             return itemKindName(kind.param.kind()).toStdString();
                         });

TEST(ItemMappingWrite, TheSamplesCoverEveryKind)
{
    const std::vector<VaultItem> items = pelmora::testing::sampleItemsOfEveryKind();
    // With the right count and the item at place i having kind number i, each kind occurs exactly
    // once. The samples must therefore keep the order of the enumeration.
    ASSERT_EQ(items.size(), size_t(kItemKindCount));
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(int(items[i].kind()), int(i));
}

// ---- Derived data

TEST(ItemDerivedData, ByBodyVariant)
{
    // Each body is wrapped under the kind "login", so the results can only depend on the type of
    // the body.
    auto of = [](Body body) { return deriveFromDetail(detail(std::move(body))); };
    // Spaces around the one-time password secret do not matter here, but a text of spaces alone
    // counts as none, as the next case shows.
    const ItemDerived login = of(Body::Login{"u", "secret", {}, " JBSWY3DP ", std::nullopt});
    EXPECT_EQ(login.passwordLength, 6);
    EXPECT_EQ(login.passwordHash, passwordDigest(u"secret"));
    EXPECT_TRUE(login.hasTotp);
    EXPECT_FALSE(login.expiresAtMs);

    EXPECT_FALSE(of(Body::Login{"u", "p", {}, "   ", std::nullopt}).hasTotp);
    // The two Chinese characters and two letters count as 4, though they take 8 bytes in UTF-8.
    EXPECT_EQ(of(Body::Password{"密码ab", std::nullopt}).passwordLength, 4);  // UTF-16 units
    EXPECT_EQ(of(Body::Wifi{"s", "12345678", std::nullopt}).passwordLength, 8);
    EXPECT_EQ(of(Body::EmailAccount{"a", "pw"}).passwordLength, 2);
    EXPECT_FALSE(of(Body::EmailAccount{"a", "pw"}).hasTotp);
    // For a bank account the password is the online one, so "online" gives a length of 6.
    const ItemDerived bank = of(Body::BankAccount{"b", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt, "online"});
    EXPECT_EQ(bank.passwordLength, 6);
    const ItemDerived empty = of(Body::Password{"", std::nullopt});
    // An empty password gives length 0 and an empty digest, the same as having none.
    EXPECT_EQ(empty.passwordLength, 0);
    EXPECT_EQ(empty.passwordHash, QString());

    // Month and year are taken from the card body and give the last moment of December 2025. The
    // documents below go through the date parser instead.
    EXPECT_EQ(of(Body::CreditCard{std::nullopt, "4111", 12, 2025}).expiresAtMs, cardExpiryMs(12, 2025));
    EXPECT_EQ(of(Body::Passport{std::nullopt, std::nullopt, "P", std::nullopt, std::nullopt, "2026-03-05"}).expiresAtMs,
              parseIsoDateMs(u"2026-03-05"));
    // The three documents write the same day with different separators and must all give the same
    // time.
    EXPECT_EQ(of(Body::DriverLicense{std::nullopt, "D", std::nullopt, std::nullopt, std::nullopt, "2026/3/5"})
                  .expiresAtMs,
              parseIsoDateMs(u"2026-03-05"));
    EXPECT_EQ(of(Body::Membership{"O", std::nullopt, std::nullopt, std::nullopt, "2026.03.05"}).expiresAtMs,
              parseIsoDateMs(u"2026-03-05"));
    const ItemDerived custom = of(Body::CustomItem{"n"});
    // A custom item has neither a password nor an expiry of its own; the defaults stand.
    EXPECT_EQ(custom.passwordLength, 0);
    EXPECT_FALSE(custom.expiresAtMs);
}

} // namespace
