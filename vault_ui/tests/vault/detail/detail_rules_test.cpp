/*
 * Builds vault items in memory and checks what the detail rules derive from them: the rows of the
 * card, their labels, the security verdict and short display texts. makeItem() runs a case's fill
 * function over fixed defaults, and the result goes to detailRows() or assessItem() with the
 * English or Chinese texts, so the expected strings are the words of that language. The larger
 * tests walk a table of cases and name the failing one in the message. No window, container or
 * vault is involved, and the tests share only constants, so they can run in any order.
 */
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/vault/detail/detail_rules.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// Passed explicitly to each rule, so both languages are checked side by side without switching a
// global locale.
const AppLocalizationsEn kEn;
const AppLocalizationsZh kZh;

// A null tweak is allowed and leaves the bare defaults, which the "no password" verdict case
// relies on.
VaultItem makeItem(ItemKind kind, void (*tweak)(VaultItemFields&))
{
    VaultItemFields f;
    f.id = u"i"_s;
    f.kind = kind;
    f.title = u"Item"_s;
    f.createdAt = f.updatedAt = QDateTime(QDate(2025, 3, 7), QTime(9, 5));
    // Runs after the defaults, so a case can override any of them.
    if (tweak)
        tweak(f);
    return VaultItem(std::move(f));
}

// What a row of the card shows: label, masking and face.
struct RowExpect {
    // Kept as UTF-8 and converted for the comparison.
    const char* label;
    DetailRow::Type type;
    // Separate from mask. The password row is secret with no mask, while a CVV is not secret but
    // fully masked, so the two have to be checked apart.
    bool secret;
    SecureFieldMask mask;
    bool monospace;
};

// Short names that keep each expected row on one line of the table: the capitals are row types,
// the lower-case words are masks.
constexpr auto F = DetailRow::Type::field;
constexpr auto L = DetailRow::Type::link;
constexpr auto O = DetailRow::Type::oneTimeCode;
constexpr auto P = DetailRow::Type::passkey;
constexpr auto none = SecureFieldMask::none;
constexpr auto full = SecureFieldMask::full;
constexpr auto last4 = SecureFieldMask::lastFour;
constexpr auto ends = SecureFieldMask::firstAndLast;

void extras(VaultItemFields& f, std::initializer_list<const char*> keys)
{
    // The value is derived from the key, for example "v-cvv" for cvv, so no entry is empty and no
    // two entries of an item are alike.
    for (const char* k : keys)
        f.extra.insert(QString::fromLatin1(k), u"v-"_s + QString::fromLatin1(k));
}

struct KindCase {
    ItemKind kind;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*fill)(VaultItemFields&);
    // In display order. An empty list means the kind shows no rows at all, as for a secure note,
    // whose notes are not part of these rows.
    std::vector<RowExpect> rows;
};

// Each kind filled as the core fills it; the card reads in that order.
TEST(DetailRows, EveryKindShowsItsFieldsWithTheirLabelsMasksAndFaces)
{
    const KindCase cases[] = {
        {ItemKind::login,
         [](VaultItemFields& f) {
             // Four rows come out of five values, because both addresses share the single Website
             // row. The one-time password gets its own row type and not a plain field.
             f.username = u"mei"_s;
             f.password = u"pw-123456789"_s;
             f.totp = u"JBSWY3DPEHPK3PXP"_s;
             f.urls = {u"https://a.example"_s, u"https://b.example"_s};
         },
         {{"Username", F, false, none, true},
          {"Password", F, true, none, true},
          {"One-Time Password", O, false, none, true},
          {"Website", L, false, none, false}}},
        {ItemKind::password, [](VaultItemFields& f) { f.password = u"x"_s; },
         {{"Password", F, true, none, true}}},
        {ItemKind::secureNote, [](VaultItemFields& f) { f.notes = u"n"_s; }, {}},
        {ItemKind::creditCard,
         [](VaultItemFields& f) {
             // Three degrees of masking in one kind: the card number keeps its last four
             // characters, CVV and PIN are hidden completely, and the rest is open. Digits are set
             // in monospace, names are not.
             extras(f, {"cardholder", "number", "expiry_month", "expiry_year", "cvv", "brand", "issuer", "pin"});
         },
         {{"Cardholder", F, false, none, false},
          {"Card number", F, false, last4, true},
          {"Expiry month", F, false, none, true},
          {"Expiry year", F, false, none, true},
          {"CVV", F, false, full, true},
          {"Network", F, false, none, false},
          {"Issuer", F, false, none, false},
          {"PIN", F, false, full, true}}},
        {ItemKind::identity, [](VaultItemFields& f) { extras(f, {"last_name", "first_name", "email", "phone"}); },
         {{"Last name", F, false, none, false},
          {"First name", F, false, none, false},
          {"Email", F, false, none, false},
          {"Phone", F, false, none, false}}},
        {ItemKind::wifi,
         [](VaultItemFields& f) {
             // The password is a field of the item itself and comes before the extra entries, so
             // it stands above the SSID.
             f.password = u"wifi-pass"_s;
             extras(f, {"ssid"});
         },
         {{"Password", F, true, none, true}, {"SSID", F, false, none, false}}},
        {ItemKind::apiToken, [](VaultItemFields& f) { extras(f, {"token", "endpoint"}); },
         {{"Token", F, false, ends, true}, {"Endpoint", F, false, none, false}}},
        {ItemKind::database,
         [](VaultItemFields& f) {
             // Username and password lead again, followed by the extra entries. Host and port are
             // monospace, the database name is not.
             f.username = u"app"_s;
             f.password = u"db-pass"_s;
             extras(f, {"host", "port", "database"});
         },
         {{"Username", F, false, none, true},
          {"Password", F, true, none, true},
          {"Host", F, false, none, true},
          {"Port", F, false, none, true},
          {"Database", F, false, none, false}}},
        {ItemKind::server,
         [](VaultItemFields& f) {
             f.username = u"root"_s;
             f.password = u"srv"_s;
             extras(f, {"host", "port", "protocol"});
         },
         {{"Username", F, false, none, true},
          {"Password", F, true, none, true},
          {"Host", F, false, none, true},
          {"Port", F, false, none, true},
          {"Protocol", F, false, none, false}}},
        {ItemKind::sshKey,
         [](VaultItemFields& f) { extras(f, {"private_key", "passphrase", "public_key", "fingerprint", "key_type"}); },
         {{"Private key", F, false, full, true},
          {"Passphrase", F, false, full, false},
          {"Public key", F, false, none, true},
          {"Fingerprint", F, false, none, true},
          {"Key type", F, false, none, true}}},
        {ItemKind::softwareLicense, [](VaultItemFields& f) { extras(f, {"product", "license_key", "publisher"}); },
         {{"Product", F, false, none, false},
          {"License key", F, false, full, true},
          {"Publisher", F, false, none, false}}},
        {ItemKind::bankAccount,
         [](VaultItemFields& f) {
             // Account number and IBAN both keep their last four characters. The online password
             // is an extra entry, so it is hidden by a full mask and, unlike the item's own
             // password, is neither secret nor monospace.
             extras(f, {"bank", "account_number", "account_type", "routing_or_swift", "iban", "pin", "online_username",
                        "online_password"});
         },
         {{"Bank branch", F, false, none, false},
          {"Account number", F, false, last4, true},
          {"Account type", F, false, none, false},
          {"Routing / SWIFT", F, false, none, false},
          {"IBAN", F, false, last4, true},
          {"PIN", F, false, full, true},
          {"Online banking username", F, false, none, false},
          {"Online banking password", F, false, full, false}}},
        {ItemKind::passport,
         [](VaultItemFields& f) {
             // The key number reads "Passport number" here and "Card number" for a credit card:
             // the label depends on the kind as well as on the key.
             extras(f, {"last_name", "first_name", "number", "country", "issued_at", "expires_at", "date_of_birth"});
         },
         {{"Last name", F, false, none, false},
          {"First name", F, false, none, false},
          {"Passport number", F, false, last4, true},
          {"Country", F, false, none, false},
          {"Date of issue", F, false, none, false},
          {"Expires at", F, false, none, false},
          {"Date of birth", F, false, none, false}}},
        {ItemKind::driverLicense,
         [](VaultItemFields& f) { extras(f, {"holder_name", "number", "class", "country", "issued_at", "expires_at"}); },
         {{"Name", F, false, none, false},
          {"License number", F, false, last4, true},
          {"License class", F, false, none, false},
          {"Country", F, false, none, false},
          {"Date of issue", F, false, none, false},
          {"Expires at", F, false, none, false}}},
        {ItemKind::emailAccount,
         [](VaultItemFields& f) {
             // The two ports have no label of their own, so the raw key is shown, while the two
             // hosts beside them are translated.
             f.username = u"mei@example.com"_s;
             f.password = u"mail-pass"_s;
             extras(f, {"imap_host", "imap_port", "smtp_host", "smtp_port"});
         },
         {{"Username", F, false, none, true},
          {"Password", F, true, none, true},
          {"IMAP server", F, false, none, false},
          {"imap_port", F, false, none, false},
          {"SMTP server", F, false, none, false},
          {"smtp_port", F, false, none, false}}},
        {ItemKind::membership,
         [](VaultItemFields& f) { extras(f, {"organization", "membership_number", "tier", "joined_at", "expires_at"}); },
         {{"Organization", F, false, none, false},
          {"Member ID", F, false, none, false},
          {"Tier", F, false, none, false},
          {"Member since", F, false, none, false},
          {"Expires at", F, false, none, false}}},
        {ItemKind::rewardProgram, [](VaultItemFields& f) { extras(f, {"program", "member_number", "tier", "points"}); },
         {{"Program", F, false, none, false},
          {"Member ID", F, false, none, false},
          {"Tier", F, false, none, false},
          {"Points", F, false, none, false}}},
        {ItemKind::customItem, [](VaultItemFields& f) { extras(f, {"number", "member_id", "license_number"}); },
         {{"Number", F, false, last4, true},
          {"member_id", F, false, last4, true},
          {"license_number", F, false, none, false}}},
    };
    // Ties the table to the number of item kinds, so adding a kind without adding its expected
    // rows fails here first.
    ASSERT_EQ(std::size(cases), std::size_t(kItemKindCount));
    for (const KindCase& c : cases) {
        const VaultItem item = makeItem(c.kind, c.fill);
        SCOPED_TRACE(itemKindName(c.kind).toStdString());
        const std::vector<DetailRow> rows = detailRows(kEn, item);
        // Must stop the test on a mismatch, because the loop below uses the index of one list to
        // read the other.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Nested inside the trace with the kind's name, so a failure tells both the kind and
            // the row.
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[i].label, QString::fromUtf8(c.rows[i].label));
            EXPECT_EQ(rows[i].type, c.rows[i].type);
            EXPECT_EQ(rows[i].secret, c.rows[i].secret);
            EXPECT_EQ(rows[i].mask, c.rows[i].mask);
            EXPECT_EQ(rows[i].monospace, c.rows[i].monospace);
        }
    }
}

TEST(DetailRows, LabelsFollowTheLanguageAndTheKind)
{
    struct Case {
        ItemKind kind;
        const char* key;
        const char* en;
        const char* zh;
    };
    // The key number has a special label for three of the kinds and falls back to a general one
    // for a membership. bank and bank_name are different keys with different labels. For the
    // identity row, English alone could not tell a match from the fallback, since the lower-case
    // key email is labelled "Email" too.
    const Case cases[] = {
        {ItemKind::creditCard, "number", "Card number", "卡号"},
        {ItemKind::passport, "number", "Passport number", "护照号"},
        {ItemKind::driverLicense, "number", "License number", "驾照号码"},
        {ItemKind::membership, "number", "Number", "号码"},
        {ItemKind::bankAccount, "bank", "Bank branch", "开户行"},
        {ItemKind::bankAccount, "bank_name", "Bank", "银行"},
        {ItemKind::emailAccount, "smtp_host", "SMTP server", "SMTP 服务器"},
        {ItemKind::identity, "Email", "Email", "Email"}, // keys compare exactly
        {ItemKind::customItem, "db_type", "Type", "类型"},
    };
    for (const Case& c : cases) {
        // Keys are plain ASCII, while the expected labels include Chinese and are therefore read
        // as UTF-8.
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(detailFieldLabel(kEn, c.kind, key), QString::fromUtf8(c.en)) << c.key;
        EXPECT_EQ(detailFieldLabel(kZh, c.kind, key), QString::fromUtf8(c.zh)) << c.key;
    }
}

TEST(DetailRows, PasswordsPasskeysAndCustomFields)
{
    // An empty password shows the empty mark: no copy, no badge.
    const VaultItem empty = makeItem(ItemKind::login, [](VaultItemFields& f) { f.password = QString(); });
    // The password is set but empty, which differs from not set: a row is still made. With no
    // password at all there would be none.
    ASSERT_EQ(detailRows(kEn, empty).size(), 1u);
    EXPECT_EQ(detailRows(kEn, empty)[0].copy, DetailRow::Copy::none);
    EXPECT_FALSE(detailRows(kEn, empty)[0].strengthBadge);

    // A passkey shows its block and none of its extra entries.
    const VaultItem passkey = makeItem(ItemKind::customItem, [](VaultItemFields& f) {
        // The item's kind is customItem; it is shown as a passkey because of its tag and its
        // passkey entries.
        f.tags = {u"passkey"_s};
        // The private key entry is the important one: a card listing extra entries as usual would
        // print it as a field. The size check below proves that neither entry gets a row.
        f.extra = {{u"passkey_rp_id"_s, u"google.com"_s},
                   {u"passkey_private_key"_s, u"SECRET"_s}};
    });
    const std::vector<DetailRow> pk = detailRows(kEn, passkey);
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(pk[0].type, DetailRow::Type::passkey);

    const VaultItem custom = makeItem(ItemKind::login, [](VaultItemFields& f) {
        // Listed out of order on purpose of the check: the last number is the sort position, so 5,
        // 2, 3, 4, 9 must come out as PIN, Portal, Memo, Recovery, Backup. Recovery is typed as
        // text, but its value is an otpauth address after a leading space, so it must become a
        // one-time code row.
        f.customFields = {
            {u"Recovery"_s, CustomFieldType::text, u" otpauth://totp/x?secret=AB"_s, 5},
            {u"PIN"_s, CustomFieldType::concealed, u"1234"_s, 2},
            {u"Portal"_s, CustomFieldType::url, u"portal.example"_s, 3},
            {u"Memo"_s, CustomFieldType::multiline, u"a\nb"_s, 4},
            {u"Backup"_s, CustomFieldType::otp, u"JBSW"_s, 9},
        };
    });
    const std::vector<DetailRow> rows = detailRows(kEn, custom);
    // Five custom fields and nothing else: a login without username, password or addresses adds no
    // empty rows of its own.
    ASSERT_EQ(rows.size(), 5u);
    struct Expect {
        const char* label;
        DetailRow::Type type;
        DetailRow::Copy copy;
        bool secret;
    };
    // Only the concealed field is secret, and it is copied as sensitive. Links and codes carry no
    // copy mode at this level, and multiline text is copied plainly.
    const Expect expected[] = {
        {"PIN", DetailRow::Type::field, DetailRow::Copy::sensitive, true},
        {"Portal", DetailRow::Type::link, DetailRow::Copy::none, false},
        {"Memo", DetailRow::Type::field, DetailRow::Copy::plain, false},
        {"Recovery", DetailRow::Type::oneTimeCode, DetailRow::Copy::none, false},
        {"Backup", DetailRow::Type::oneTimeCode, DetailRow::Copy::none, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].label, QString::fromUtf8(expected[i].label));
        EXPECT_EQ(rows[i].type, expected[i].type);
        EXPECT_EQ(rows[i].copy, expected[i].copy);
        EXPECT_EQ(rows[i].secret, expected[i].secret);
    }
}

TEST(SecurityVerdict, JudgesBreachLengthTransportAndTwoFactor)
{
    struct Case {
        const char* name;
        // May be null, in which case the item keeps makeItem()'s defaults and has no password,
        // code or address.
        void (*fill)(VaultItemFields&);
        HintTone tone;
        const char* title;
        const char* body;
    };
    const Case cases[] = {
        {"seven", [](VaultItemFields& f) { f.password = QString(7, QLatin1Char('a')); }, HintTone::danger,
         "Serious risk detected", "Password too short (7 chars)"},
        {"eight", [](VaultItemFields& f) { f.password = QString(8, QLatin1Char('a')); }, HintTone::warning,
         "Needs attention", "Password is short (8 chars)"},
        {"eleven", [](VaultItemFields& f) { f.password = QString(11, QLatin1Char('a')); }, HintTone::warning,
         "Needs attention", "Password is short (11 chars)"},
        {"twelve", [](VaultItemFields& f) { f.password = QString(12, QLatin1Char('a')); }, HintTone::success,
         "This account looks healthy", "Password length: 12 chars · 2FA not enabled"},
        {"no password", nullptr, HintTone::success, "This account looks healthy", "2FA not enabled"},
        {"code only", [](VaultItemFields& f) { f.totp = u"JBSW"_s; }, HintTone::success,
         "This account looks healthy", "2FA enabled"},
        {"breach and http",
         [](VaultItemFields& f) {
             // Long enough to add no length reason, so the body holds just the breach and the
             // address. One http address among several is enough, and the graver reason sets the
             // tone for both.
             f.password = QString(20, QLatin1Char('a'));
             f.flags.pwned = true;
             f.urls = {u"https://a.example"_s, u"http://b.example"_s};
         },
         HintTone::danger, "Serious risk detected",
         "Password appears in a known breach · HTTP URL present (transport not encrypted)"},
        {"scheme case",
         [](VaultItemFields& f) { f.urls = {u"HTTPS://a.example"_s}; }, HintTone::warning,
         "Needs attention", "HTTP URL present (transport not encrypted)"},
        {"no scheme", [](VaultItemFields& f) { f.urls = {u"a.example"_s}; }, HintTone::warning,
         "Needs attention", "HTTP URL present (transport not encrypted)"},
        {"ignored short",
         [](VaultItemFields& f) {
             // Five characters would normally be danger. Ignoring the item turns the tone neutral,
             // but the reason is still told in the text.
             f.password = QString(5, QLatin1Char('a'));
             f.watchtowerIgnored = true;
         },
         HintTone::neutral, "Ignored in Security Check",
         "Password too short (5 chars) — ignored, so no alerts are raised. You can include it again from the More "
         "menu."},
        {"ignored fine",
         [](VaultItemFields& f) {
             // With no risk to report, an ignored item gets the general wording and not the
             // healthy title.
             f.password = QString(16, QLatin1Char('a'));
             f.watchtowerIgnored = true;
         },
         HintTone::neutral, "Ignored in Security Check",
         "Excluded from the security check and its alerts. You can include it again from the More menu."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases are logins judged without the third argument, so the health report plays no
        // part until the checks after the loop.
        const SecurityVerdict v = assessItem(kEn, makeItem(ItemKind::login, c.fill));
        EXPECT_EQ(v.tone, c.tone);
        EXPECT_EQ(v.title, QString::fromUtf8(c.title));
        EXPECT_EQ(v.body, QString::fromUtf8(c.body));
    }
    // Nine characters fall in the 8 to 11 band and the address is plain http, so two warnings are
    // joined in Chinese with the same separator as in English.
    const SecurityVerdict zh = assessItem(kZh, makeItem(ItemKind::login, [](VaultItemFields& f) {
        f.password = QString(9, QLatin1Char('a'));
        f.urls = {u"http://a.example"_s};
    }));
    EXPECT_EQ(zh.title, u"需要关注"_s);
    EXPECT_EQ(zh.body, u"密码偏短 (9 位) · 存在 HTTP 网址(传输不加密)"_s);

    // A long password the health report lists as weak is never "healthy";
    // a short one keeps its length reason.
    const VaultItem sixteen = makeItem(ItemKind::login, [](VaultItemFields& f) { f.password = QString(16, QLatin1Char('a')); });
    const VaultItem nine = makeItem(ItemKind::login, [](VaultItemFields& f) { f.password = QString(9, QLatin1Char('a')); });
    // The third argument says that the health report lists the password as weak. Sixteen
    // characters alone would give a healthy verdict, so the warning can only come from that flag.
    const SecurityVerdict longWeak = assessItem(kEn, sixteen, true);
    EXPECT_EQ(longWeak.tone, HintTone::warning);
    EXPECT_EQ(longWeak.title, u"Needs attention"_s);
    EXPECT_EQ(longWeak.body, u"Password is easy to guess"_s);
    EXPECT_EQ(assessItem(kZh, sixteen, true).body, u"密码容易被猜到"_s);
    // Nine characters already give a length reason, and the weak flag does not add a second one to
    // the body.
    EXPECT_EQ(assessItem(kEn, nine, true).body, u"Password is short (9 chars)"_s);
}

TEST(DetailText, CodesAlgorithmsBulletsAndDates)
{
    // Six and eight digits are split in half, into 3 + 3 and 4 + 4. Seven digits and an empty code
    // stay as they are.
    const std::pair<const char*, const char*> codes[] = {
        {"123456", "123 456"}, {"12345678", "1234 5678"}, {"1234567", "1234567"}, {"", ""}};
    for (const auto& [code, shown] : codes) {
        EXPECT_EQ(groupOneTimeCode(QString::fromLatin1(code)), QString::fromLatin1(shown));
        // The same table read backwards: removing the grouping must give back the exact code, as a
        // copied code must not contain the space.
        EXPECT_EQ(plainOneTimeCode(QString::fromLatin1(shown)), QString::fromLatin1(code));
    }
    EXPECT_EQ(passkeyAlgorithmText(u"-7"_s), u"ES256(ECDSA P-256)"_s);
    EXPECT_EQ(passkeyAlgorithmText(u"-8"_s), u"EdDSA(Ed25519)"_s);
    // An identifier without a known name is shown as it is, while a missing and an empty one both
    // become a dash.
    EXPECT_EQ(passkeyAlgorithmText(u"-257"_s), u"-257"_s);
    EXPECT_EQ(passkeyAlgorithmText(std::nullopt), u"—"_s);
    EXPECT_EQ(passkeyAlgorithmText(QString()), u"—"_s);
    // The number of bullets follows the password's length only between 8 and 16: 3 characters give
    // 8, 12 give 12 and 30 give 16. Very short and very long passwords thus do not reveal their
    // length.
    EXPECT_EQ(conflictPasswordBullets(u"abc"_s).size(), 8);
    EXPECT_EQ(conflictPasswordBullets(QString(12, QLatin1Char('x'))).size(), 12);
    EXPECT_EQ(conflictPasswordBullets(QString(30, QLatin1Char('x'))), QString(16, QChar(0x2022)));
    // Month, day, hour and minute are padded to two digits, so 7 March at 9:05 reads "2025-03-07
    // 09:05".
    EXPECT_EQ(detailDateText(QDateTime(QDate(2025, 3, 7), QTime(9, 5))), u"2025-03-07 09:05"_s);
    // Sorted by position and not by label or input order: b has 2 and a has 5, so b comes first
    // although it was given last.
    EXPECT_EQ(sortedCustomFields({{u"a"_s, CustomFieldType::text, {}, 5},
                                  {u"b"_s, CustomFieldType::text, {}, 2}})
                  .first()
                  .label,
              u"b"_s);
}

} // namespace
} // namespace pelmora::ui
