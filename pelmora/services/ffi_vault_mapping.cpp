/*
 * Converts vault items between the core's wire records and the app's VaultItem. Reading starts
 * from a summary row; a detail adds the body, the attachments and then the custom fields, some of
 * which move into extra or notes. Writing builds the body, gives a custom item's extras and the
 * user's fields their positions, and returns one ItemInput. One constant table per item kind
 * drives both directions, so a row added there is read and written alike. The text cache for
 * repeated texts belongs to the caller. Writing can throw VaultItemValidationError for a number or
 * a position out of range.
 */
#include "pelmora/services/ffi_vault_mapping.h"

#include "pelmora/services/bridge_text.h"

#include <QDateTime>

#include <array>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

namespace pelmora::vault_mapping {

namespace wire = pelmora::wire;
using Body = wire::ItemBodyDto;
using bridgetext::qt;
using bridgetext::utf8;

QDateTime utc(std::int64_t ms)
{
    // Qt::UTC fixes the time zone: the same instant would otherwise be given as local time, and
    // its date could differ. The count is in milliseconds, so 1000 is one second past the start of
    // 1970.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

namespace {

std::optional<QDateTime> utc(const std::optional<std::int64_t>& ms)
{
    // No time stays no time; turning it into 0 would make an item that was never deleted look
    // deleted in 1970.
    if (!ms)
        return std::nullopt;
    return vault_mapping::utc(*ms);  // qualified: plain lookup would find only this overload
}

// ---- Keys

constexpr std::array<std::string_view, 32> kCustomItemKeys{
    "bank_name",       "account_holder",        "account_number",      "iban",           "swift",
    "full_name",       "number",                "country",             "date_of_issue",  "date_of_expiry",
    "license_number",  "state",                 "class",               "expiry",         "imap_host",
    "imap_port",       "smtp_host",             "smtp_port",           "organization",   "member_id",
    "member_since",    "membership_no",         "program_name",        "reward_account", "tier",
    "program",         "points",                "passkey_credential_id", "passkey_private_key",
    "passkey_algorithm", "passkey_rp_id",       "passkey_user_handle",
};

// The 32 labels a custom item keeps in extra when they arrive as text fields.
bool isCustomItemKey(QStringView label)
{
    for (std::string_view key : kCustomItemKeys) {
        // The match is exact and case-sensitive: "iban" is a key, "IBAN" stays an ordinary label.
        // The view is given its size because a string_view does not promise a closing zero.
        if (label == QLatin1StringView(key.data(), qsizetype(key.size())))
            return true;
    }
    return false;
}

// ---- Numbers on the write side

struct WholeNumber {
    bool negative = false;
    // Once this is false, magnitude is no longer the number's value and must not be used.
    bool fitsU64 = true;
    std::uint64_t magnitude = 0;
};

// A trimmed text of an optional sign and decimal digits, of any size.
std::optional<WholeNumber> readWhole(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    WholeNumber n;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        n.negative = t[i] == u'-';
        ++i;
    }
    // An empty text, or a sign with nothing after it, is not a number.
    if (i == t.size())
        return std::nullopt;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const std::uint64_t digit = c - u'0';
        // The test comes before the multiplication, so the arithmetic cannot wrap. With
        // 1844674407370955161 read so far, a 5 still fits and gives the largest 64-bit value,
        // while a 6 clears fitsU64. The scan goes on after that, since a later letter still makes
        // the whole text no number.
        if (n.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            n.fitsU64 = false;
        else
            n.magnitude = n.magnitude * 10 + digit;
    }
    // "-0" counts as plain 0, so the range check in wholeNumber does not refuse it for its sign.
    if (n.magnitude == 0 && n.fitsU64)
        n.negative = false;
    return n;
}

// extra[key] read as a whole number (sign and decimal digits, any size) for a
// field of range 0..max: none when absent or not a whole number; a whole
// number outside 0..max is refused, since the core could not store it.
std::optional<std::uint64_t> wholeNumber(const ExtraFields& extra, const char* key, std::uint64_t max)
{
    const std::optional<QString> text = extra.value(QLatin1StringView(key));
    if (!text)
        return std::nullopt;
    const std::optional<WholeNumber> n = readWhole(*text);
    if (!n)
        return std::nullopt;
    // For a 16-bit field max is 65535: "+993" gives 993, "993a" has already left as none, and
    // "70000" or "-1" throws. fitsU64 is looked at before magnitude, which means nothing once the
    // number has overflowed.
    if (n->negative || !n->fitsU64 || n->magnitude > max)
        throw VaultItemValidationError(std::string(key) + " must be a whole number from 0 to " + std::to_string(max)
                                       + ", not " + text->trimmed().toStdString());
    return n->magnitude;
}

template<class N>
std::optional<N> narrow(const std::optional<std::uint64_t>& v)
{
    if (!v)
        return std::nullopt;
    // The cast loses nothing only because wholeNumber was called with the largest value of N as
    // its limit; with a wider limit, high bits would be cut off.
    return static_cast<N>(*v);
}

// ---- The field tables: one per item kind, read in both directions

// Where a wire field lives in the app's item.
enum class AppField { username, password, totp, notes, urls, extra };

// What a required wire text takes when the app side has nothing.
enum class Fallback { none, title, password, host, extraAddress };

// Whether reading a required text fills its extra key when the text is empty.
enum class WhenEmpty { keep, skip };

// A wire field of body B. Its type is its conversion: a text (required or
// optional) stays text; a whole number of N bits is written as decimal text
// in extra, and read back refusing what does not fit in N bits; URLs carry
// the base-domain match mode.
template<class B>
using WireMember = std::variant<std::string B::*, wire::OptString B::*, std::optional<std::uint8_t> B::*,
                                std::optional<std::uint16_t> B::*, std::optional<std::uint64_t> B::*,
                                std::vector<wire::LoginUrlDto> B::*>;

template<class B>
struct FieldRow {
    // The member type held here selects the readField and writeField overloads, so changing a wire
    // member's type changes its conversion without touching the row.
    WireMember<B> wire;
    AppField app;
    const char* key = nullptr;  // the extra key, for AppField::extra
    // Only the overloads for required texts look at this and at fallback; for optional texts and
    // numbers, absence already says that there is nothing.
    WhenEmpty whenEmpty = WhenEmpty::keep;
    Fallback fallback = Fallback::none;
};

// A custom text field labelled `label` fills `target` when the body left it empty.
struct Alias {
    const char* label;
    const char* target;
};

template<class B>
struct KindTable {
    ItemKind kind;
    // A view of the static array inside table<B>(), which lives until the program ends; rows built
    // on the stack would leave it dangling.
    std::span<const FieldRow<B>> rows;
    // Custom text fields named by one of the table's extra keys, or by an
    // alias, fill that key when the body left it empty.
    bool fieldsFillKeys = false;
    std::span<const Alias> aliases = {};
};

// Declared without a general definition: a body type in Body::Variant that has no table of its own
// breaks the build instead of losing its fields unnoticed.
template<class B>
const KindTable<B>& table();

// The rows come in through __VA_ARGS__ because the preprocessor splits at commas inside braces.
// The statics are built on first use, and once only, even when several threads ask at the same
// time.
#define PELMORA_TABLE(Type, Kind, ...)                                                                            \
    template<>                                                                                                     \
    const KindTable<Body::Type>& table<Body::Type>()                                                               \
    {                                                                                                              \
        using T = Body::Type;                                                                                      \
        static const FieldRow<T> rows[] = __VA_ARGS__;                                                             \
        static const KindTable<T> t{ItemKind::Kind, rows};                                                         \
        return t;                                                                                                  \
    }
// The same with fieldsFillKeys set. Aliases is a single macro argument, which is why the pairs are
// wrapped in PELMORA_ALIASES(...): its parentheses keep their commas together until it turns into
// the braced list.
#define PELMORA_SCHEMA_TABLE(Type, Kind, Aliases, ...)                                                            \
    template<>                                                                                                     \
    const KindTable<Body::Type>& table<Body::Type>()                                                               \
    {                                                                                                              \
        using T = Body::Type;                                                                                      \
        static const FieldRow<T> rows[] = __VA_ARGS__;                                                             \
        static const Alias aliases[] = Aliases;                                                                    \
        static const KindTable<T> t{ItemKind::Kind, rows, true, aliases};                                          \
        return t;                                                                                                  \
    }
#define PELMORA_ALIASES(...) {__VA_ARGS__}

constexpr AppField Extra = AppField::extra;

// A row that uses Extra must name a key, since both directions turn it into text without a null
// check. The keys are what the app's items hold, so renaming one here also means changing its
// other readers, such as autoSubtitle, which looks up "number", "ssid", "host" and "fingerprint".
PELMORA_TABLE(Login, login,
              {{&T::username, AppField::username},
               {&T::password, AppField::password},
               {&T::urls, AppField::urls},
               {&T::totp, AppField::totp},
               {&T::notes, AppField::notes}})
PELMORA_TABLE(Password, password, {{&T::password, AppField::password}, {&T::notes, AppField::notes}})
PELMORA_TABLE(SecureNote, secureNote, {{&T::content, AppField::notes}})
PELMORA_TABLE(CreditCard, creditCard,
              {{&T::cardholder, Extra, "cardholder"},
               {&T::number, Extra, "number"},
               {&T::expiryMonth, Extra, "expiry_month"},
               {&T::expiryYear, Extra, "expiry_year"},
               {&T::cvv, Extra, "cvv"},
               {&T::brand, Extra, "brand"},
               {&T::issuer, Extra, "issuer"},
               {&T::pin, Extra, "pin"},
               {&T::notes, AppField::notes}})
// The identity body has no notes: they travel as a reserved custom field.
PELMORA_TABLE(Identity, identity,
              {{&T::lastName, Extra, "last_name"},
               {&T::firstName, Extra, "first_name"},
               {&T::email, Extra, "email"},
               {&T::phone, Extra, "phone"}})
PELMORA_TABLE(Wifi, wifi,
              {{&T::ssid, Extra, "ssid", WhenEmpty::keep, Fallback::title},
               {&T::password, AppField::password},
               {&T::notes, AppField::notes}})
PELMORA_TABLE(ApiToken, apiToken,
              {{&T::token, Extra, "token", WhenEmpty::keep, Fallback::password},
               {&T::endpoint, Extra, "endpoint"},
               {&T::notes, AppField::notes}})
PELMORA_TABLE(Database, database,
              {{&T::host, Extra, "host"},
               {&T::port, Extra, "port"},
               {&T::username, AppField::username},
               {&T::password, AppField::password},
               {&T::database, Extra, "database"},
               {&T::notes, AppField::notes}})
PELMORA_TABLE(Server, server,
              {{&T::host, Extra, "host", WhenEmpty::keep, Fallback::host},
               {&T::port, Extra, "port"},
               {&T::username, AppField::username},
               {&T::password, AppField::password},
               {&T::protocol, Extra, "protocol"},
               {&T::notes, AppField::notes}})
PELMORA_TABLE(SshKey, sshKey,
              {{&T::privateKey, Extra, "private_key"},
               {&T::passphrase, Extra, "passphrase"},
               {&T::publicKey, Extra, "public_key"},
               {&T::fingerprint, Extra, "fingerprint"},
               {&T::keyType, Extra, "key_type"},
               {&T::notes, AppField::notes}})
PELMORA_TABLE(SoftwareLicense, softwareLicense,
              {{&T::product, Extra, "product", WhenEmpty::keep, Fallback::title},
               {&T::licenseKey, Extra, "license_key"},
               {&T::publisher, Extra, "publisher"},
               {&T::notes, AppField::notes}})
PELMORA_SCHEMA_TABLE(BankAccount, bankAccount,
                     PELMORA_ALIASES({"bank_name", "bank"}, {"swift", "routing_or_swift"}),
                     {{&T::bank, Extra, "bank", WhenEmpty::skip},
                      {&T::accountNumber, Extra, "account_number"},
                      {&T::accountType, Extra, "account_type"},
                      {&T::routingOrSwift, Extra, "routing_or_swift"},
                      {&T::iban, Extra, "iban"},
                      {&T::pin, Extra, "pin"},
                      {&T::onlineUsername, Extra, "online_username"},
                      {&T::onlinePassword, Extra, "online_password"},
                      {&T::notes, AppField::notes}})
PELMORA_SCHEMA_TABLE(Passport, passport,
                     PELMORA_ALIASES({"full_name", "last_name"}, {"date_of_issue", "issued_at"},
                                     {"date_of_expiry", "expires_at"}),
                     {{&T::lastName, Extra, "last_name"},
                      {&T::firstName, Extra, "first_name"},
                      {&T::number, Extra, "number", WhenEmpty::skip},
                      {&T::country, Extra, "country"},
                      {&T::issuedAt, Extra, "issued_at"},
                      {&T::expiresAt, Extra, "expires_at"},
                      {&T::dateOfBirth, Extra, "date_of_birth"},
                      {&T::notes, AppField::notes}})
PELMORA_SCHEMA_TABLE(DriverLicense, driverLicense,
                     PELMORA_ALIASES({"full_name", "holder_name"}, {"state", "country"}, {"expiry", "expires_at"}),
                     {{&T::holderName, Extra, "holder_name"},
                      {&T::number, Extra, "number", WhenEmpty::skip},
                      {&T::class_, Extra, "class"},
                      {&T::country, Extra, "country"},
                      {&T::issuedAt, Extra, "issued_at"},
                      {&T::expiresAt, Extra, "expires_at"},
                      {&T::notes, AppField::notes}})
// The address is the user name; without one, an "address" extra is sent.
PELMORA_TABLE(EmailAccount, emailAccount,
              {{&T::address, AppField::username, nullptr, WhenEmpty::keep, Fallback::extraAddress},
               {&T::password, AppField::password},
               {&T::imapHost, Extra, "imap_host"},
               {&T::imapPort, Extra, "imap_port"},
               {&T::smtpHost, Extra, "smtp_host"},
               {&T::smtpPort, Extra, "smtp_port"},
               {&T::notes, AppField::notes}})
PELMORA_SCHEMA_TABLE(Membership, membership,
                     PELMORA_ALIASES({"membership_no", "membership_number"}, {"expiry", "expires_at"}),
                     {{&T::organization, Extra, "organization", WhenEmpty::skip},
                      {&T::membershipNumber, Extra, "membership_number"},
                      {&T::tier, Extra, "tier"},
                      {&T::joinedAt, Extra, "joined_at"},
                      {&T::expiresAt, Extra, "expires_at"},
                      {&T::notes, AppField::notes}})
PELMORA_SCHEMA_TABLE(RewardProgram, rewardProgram, PELMORA_ALIASES({"membership_no", "member_number"}),
                     {{&T::program, Extra, "program", WhenEmpty::skip},
                      {&T::memberNumber, Extra, "member_number"},
                      {&T::tier, Extra, "tier"},
                      {&T::points, Extra, "points"},
                      {&T::notes, AppField::notes}})
// A custom item's extra travels as custom fields (customItemExtras).
PELMORA_TABLE(CustomItem, customItem, {{&T::notes, AppField::notes}})

#undef PELMORA_TABLE
#undef PELMORA_SCHEMA_TABLE
#undef PELMORA_ALIASES

// Calls f with the table of the body type whose kind this is.
template<class F, size_t... I>
void withTableOf(ItemKind kind, F&& f, std::index_sequence<I...>)
{
    // Each table has its own type, so this is a generic lambda and not the body of a plain loop.
    // Its result feeds the || fold, which stops at the first match: f runs at most once, and not
    // at all for a kind without a table.
    const auto one = [&](const auto& t) {
        if (t.kind != kind)
            return false;
        f(t);
        return true;
    };
    (void)(one(table<std::variant_alternative_t<I, Body::Variant>>()) || ...);
}

template<class F>
void withTableOf(ItemKind kind, F&& f)
{
    withTableOf(kind, std::forward<F>(f), std::make_index_sequence<std::variant_size_v<Body::Variant>>());
}

QLatin1StringView latin1(const char* text)
{
    return QLatin1StringView(text);
}

// The extra key a custom text field labelled `label` fills for this kind, if any.
std::optional<QString> schemaTarget(ItemKind kind, const QString& label)
{
    std::optional<QString> target;
    // The returns inside leave only the lambda. The table's own keys win over the aliases: for a
    // bank account "iban" gives "iban", and "swift", which is no key there, gives
    // "routing_or_swift".
    withTableOf(kind, [&](const auto& t) {
        if (!t.fieldsFillKeys)
            return;
        for (const auto& row : t.rows) {
            if (row.app == AppField::extra && label == latin1(row.key)) {
                target = label;
                return;
            }
        }
        for (const Alias& a : t.aliases) {
            if (label == latin1(a.label)) {
                target = QString::fromLatin1(a.target);
                return;
            }
        }
    });
    return target;
}

// ---- Reading a body through its table

std::optional<QString>* itemText(VaultItemFields& f, AppField app)
{
    switch (app) {
    case AppField::username:
        return &f.username;
    case AppField::password:
        return &f.password;
    case AppField::totp:
        return &f.totp;
    case AppField::notes:
        return &f.notes;
    // Neither of these is a single text field. Callers turn extra rows away first and no text row
    // uses urls, so the null returned here is not dereferenced.
    case AppField::urls:
    case AppField::extra:
        break;
    }
    return nullptr;
}

template<class B>
void readField(const std::string& value, const FieldRow<B>& row, VaultItemFields& f)
{
    // The field is set even when the text is empty, which is not the same as none: on the way
    // back, writeField uses a fallback only for none.
    if (row.app != AppField::extra) {
        *itemText(f, row.app) = qt(value);
        return;
    }
    // With skip, an empty bank name leaves no "bank" key at all; with keep, an empty ssid is
    // stored as an empty text.
    if (value.empty() && row.whenEmpty == WhenEmpty::skip)
        return;
    f.extra.insert(QString::fromLatin1(row.key), qt(value));
}

template<class B>
void readField(const wire::OptString& value, const FieldRow<B>& row, VaultItemFields& f)
{
    // A plain field takes over the absence too, while an absent extra leaves its key out, so no
    // key with an empty text appears for something the body does not have.
    if (row.app != AppField::extra) {
        *itemText(f, row.app) = qt(value);
        return;
    }
    if (value)
        f.extra.insert(QString::fromLatin1(row.key), qt(*value));
}

template<class B, class N>
void readField(const std::optional<N>& value, const FieldRow<B>& row, VaultItemFields& f)
{
    // The cast to the widest type sends every width through one QString::number overload. No
    // padding is added: 7 becomes "7", a form that wholeNumber reads back.
    if (value)
        f.extra.insert(QString::fromLatin1(row.key), QString::number(static_cast<qulonglong>(*value)));
}

template<class B>
void readField(const std::vector<wire::LoginUrlDto>& urls, const FieldRow<B>&, VaultItemFields& f)
{
    // Only the text of the URL is kept; the match mode is not carried over, and writeField sets it
    // anew.
    for (const auto& u : urls)
        f.urls.append(qt(u.url));
}

template<class B>
void readBody(const B& body, VaultItemFields& f)
{
    // The rows run in table order, and each member pointer reaches the overload for its type.
    // Nothing is cleared first: extra keys are added to what f already holds.
    for (const FieldRow<B>& row : table<B>().rows)
        std::visit([&](auto member) { readField(body.*member, row, f); }, row.wire);
}

// ---- Writing a body through its table

template<class B>
std::optional<QString> appText(const VaultItem& item, const FieldRow<B>& row)
{
    switch (row.app) {
    case AppField::username:
        return item.username();
    case AppField::password:
        return item.password();
    case AppField::totp:
        return item.totp();
    case AppField::notes:
        return item.notes();
    // The key is used in this case only; rows for the other places leave it null.
    case AppField::extra:
        return item.extra().value(latin1(row.key));
    case AppField::urls:
        break;
    }
    return std::nullopt;
}

std::optional<QString> fallbackText(const VaultItem& item, Fallback fallback)
{
    switch (fallback) {
    case Fallback::none:
        break;
    case Fallback::title:
        return item.title();
    case Fallback::password:
        return item.password();
    case Fallback::host:
        return item.host();
    case Fallback::extraAddress:
        return item.extra().value(u"address");
    }
    return std::nullopt;
}

template<class B>
void writeField(std::string& out, const FieldRow<B>& row, const VaultItem& item)
{
    std::optional<QString> text = appText(item, row);
    // Only an absent text calls for the fallback. A wifi item without an ssid key sends its title,
    // but one whose ssid is an empty text sends it empty. If the fallback has nothing either, the
    // required text goes out empty, not missing.
    if (!text)
        text = fallbackText(item, row.fallback);
    out = utf8(text.value_or(QString()));
}

template<class B>
void writeField(wire::OptString& out, const FieldRow<B>& row, const VaultItem& item)
{
    // No fallback here: an optional wire text can say for itself that it is absent.
    out = utf8(appText(item, row));
}

template<class B, class N>
void writeField(std::optional<N>& out, const FieldRow<B>& row, const VaultItem& item)
{
    // The limit comes from the wire type, so N alone decides what is refused. A text that is no
    // whole number is sent as none, without an error.
    out = narrow<N>(wholeNumber(item.extra(), row.key, std::numeric_limits<N>::max()));
}

template<class B>
void writeField(std::vector<wire::LoginUrlDto>& out, const FieldRow<B>&, const VaultItem& item)
{
    for (const QString& url : item.urls())
        out.push_back(wire::LoginUrlDto{utf8(url), wire::UrlMatchModeDto::baseDomain});
}

template<class B>
B writeBody(const VaultItem& item, const KindTable<B>& t)
{
    // Value-initialised, so a plain member without a row goes out with its default and not with
    // whatever was in memory.
    B body{};
    for (const FieldRow<B>& row : t.rows)
        std::visit([&](auto member) { writeField(body.*member, row, item); }, row.wire);
    return body;
}

// ---- Custom fields on the write side

bool isAbsorbedIntoExtras(const VaultItem& item, qsizetype index, const ExtraFields& extrasSoFar)
{
    // Checked against the extras gathered so far, which include fields absorbed earlier in the
    // loop: of two text fields labelled "iban", the first goes in and the second stays a field.
    // detailToItem treats repeats the same way.
    const CustomField& f = item.customFields()[index];
    return item.kind() == ItemKind::customItem && f.type == CustomFieldType::text && isCustomItemKey(f.label)
           && !extrasSoFar.contains(f.label);
}

// A custom item's extras as sent: its extra, then the user's text fields named
// by a custom-item key that extra lacks (the read side moves them into extra).
// absorbed[i] tells whether user field i went there.
ExtraFields customItemExtras(const VaultItem& item, std::vector<bool>* absorbed)
{
    // A copy, so absorbing fields does not change the item being saved.
    ExtraFields extras = item.extra();
    // Sized before the kind is checked, because userCustomFields indexes it for every kind.
    absorbed->assign(size_t(item.customFields().size()), false);
    if (item.kind() != ItemKind::customItem)
        return extras;
    for (qsizetype i = 0; i < item.customFields().size(); ++i) {
        if (isAbsorbedIntoExtras(item, i, extras)) {
            extras.insert(item.customFields()[i].label, item.customFields()[i].value);
            (*absorbed)[size_t(i)] = true;
        }
    }
    return extras;
}

std::uint32_t wirePosition(qint64 position, const QString& label)
{
    // Only the upper end is checked: the caller passes positions from 1 up, and a negative one
    // would wrap in the cast below.
    if (position > qint64(std::numeric_limits<std::uint32_t>::max()))
        throw VaultItemValidationError("the position of the field " + label.toStdString() + " is out of range");
    return std::uint32_t(position);
}

// A custom item's extras as text fields at positions 0, 1, 2, …
std::vector<wire::CustomFieldDto> phase2Extras(const VaultItem& item, const ExtraFields& extras)
{
    std::vector<wire::CustomFieldDto> out;
    if (item.kind() != ItemKind::customItem)
        return out;
    std::uint32_t position = 0;
    // Positions follow the order in which the extras are walked and are counted again on each
    // save.
    for (const auto& [key, value] : extras)
        out.push_back(wire::CustomFieldDto{utf8(key), utf8(value), "text", position++});
    return out;
}

// The user's fields that did not go into extras; positions below 1 become
// 1000, 1001, … in order.
std::vector<wire::CustomFieldDto> userCustomFields(const VaultItem& item, const std::vector<bool>& absorbed)
{
    std::vector<wire::CustomFieldDto> out;
    // Numbering from 1000 keeps these fields clear of the extras as long as there are at most 1000
    // of those. Stored positions 0, 5, 0 go out as 1000, 5, 1001: a field with a position of its
    // own uses up no number.
    std::uint32_t next = 1000;
    for (qsizetype i = 0; i < item.customFields().size(); ++i) {
        // These were already sent among the extras and would otherwise travel twice. The flags
        // must come from customItemExtras for this same item, since they are matched by index
        // alone.
        if (absorbed[size_t(i)])
            continue;
        const CustomField& f = item.customFields()[i];
        const std::uint32_t position = f.position >= 1 ? wirePosition(f.position, f.label) : next++;
        out.push_back(wire::CustomFieldDto{utf8(f.label), utf8(f.value), utf8(customFieldTypeName(f.type)), position});
    }
    return out;
}

} // namespace

// ---- Read side

QString RepeatedTexts::text(const std::string& utf8)
{
    // A view of the caller's bytes, good for the lookup only: it saves an allocation whenever the
    // text is already known.
    const QByteArray key = QByteArray::fromRawData(utf8.data(), qsizetype(utf8.size()));
    // Copies of a QString share one buffer, so a tag that stands on 1000 rows is held in memory
    // once.
    if (const auto found = texts_.constFind(key); found != texts_.cend())
        return *found;
    const QString made = qt(utf8);
    // The stored key needs bytes of its own. Keeping the raw view would leave the hash pointing
    // into a row that the caller may overwrite, as the list loader does with its single reused
    // row.
    texts_.insert(QByteArray(utf8.data(), qsizetype(utf8.size())), made);
    return made;
}

VaultItem summaryToItem(const wire::ItemSummary& row, RepeatedTexts* repeated)
{
    // Used for tags and vault ids, which many rows of a list can share; without a cache each text
    // is simply converted.
    const auto text = [repeated](const std::string& s) { return repeated ? repeated->text(s) : qt(s); };
    VaultItemFields f;
    f.id = qt(row.id);
    f.kind = itemKindFromWireName(qt(row.kind));
    f.title = qt(row.title);
    f.subtitle = qt(row.subtitle);
    f.favorite = row.favorite;
    f.watchtowerIgnored = row.watchtowerIgnored;
    f.tags.reserve(qsizetype(row.tags.size()));
    for (const auto& tag : row.tags)
        f.tags.append(text(tag));
    // 0 is taken as no creation time, and the item then gets its last update instead of a date in
    // 1970.
    f.createdAt = utc(row.createdAt != 0 ? row.createdAt : row.updatedAt);
    f.updatedAt = utc(row.updatedAt);
    f.lastUsedAt = utc(row.lastUsedAt);
    f.archivedAt = utc(row.archivedAt);
    f.deletedAt = utc(row.deletedAt);
    f.version = row.version;
    f.host = qt(row.host);
    f.twoFactorAvailable = row.twoFactorAvailable;
    if (row.vaultId)
        f.vaultId = text(*row.vaultId);
    return VaultItem(std::move(f));
}

VaultItem detailToItem(const wire::ItemDetail& detail)
{
    // The summary gives the common fields; the next two are then cleared, so an item built from a
    // detail does not carry its summary's vault id or two-factor flag.
    VaultItemFields f = summaryToItem(detail.summary).fields();
    f.twoFactorAvailable = false;
    f.vaultId.reset();

    // The body must be read before the custom fields: whether a field may fill an extra key
    // depends on what the body has already put there.
    detail.body.visit([&](const auto& body) { readBody(body, f); });

    for (const auto& a : detail.attachments)
        f.attachments.append(AttachmentMeta{qt(a.id), qt(a.fileName), qt(a.mimeType), a.size});

    bool identityNotesTaken = false;
    for (const auto& dto : detail.customFields) {
        const QString label = qt(dto.label);
        const QString value = qt(dto.value);
        const CustomFieldType type = customFieldTypeFromName(qt(dto.fieldType));
        // Taken by label whatever its type, and only once: a second field with this label stays a
        // custom field. The identity table has no notes row, so no notes from the body are
        // overwritten.
        if (f.kind == ItemKind::identity && !identityNotesTaken && label == kIdentityNotesLabel) {
            f.notes = value;
            identityNotesTaken = true;
            continue;
        }
        // Fields of other types stay fields even under a known label, because extra takes only the
        // text and their type would be lost.
        if (type == CustomFieldType::text && f.kind == ItemKind::customItem && isCustomItemKey(label)) {
            // The first field with a key fills it; a later one stays a field.
            if (!f.extra.contains(label)) {
                f.extra.insert(label, value);
                continue;
            }
        } else if (type == CustomFieldType::text) {
            if (const auto target = schemaTarget(f.kind, label)) {
                // An empty text counts as unfilled, just like a missing key. A membership whose
                // body has no number, with a text field "membership_no" of "A1", gets
                // membership_number "A1" and loses the field; the next write sends the value in
                // the body.
                if (f.extra.value(*target).value_or(QString()).isEmpty()) {
                    f.extra.insert(*target, value);
                    continue;
                }
                // The body already holds that key: the field stays a field.
            }
        }
        f.customFields.append(CustomField{label, type, value, qint64(dto.position)});
    }
    return VaultItem(std::move(f));
}

// ---- Write side

Body kindToBody(const VaultItem& item)
{
    // What a kind without a table is sent as: a custom item body holding just the notes. For the
    // other kinds the next statement replaces it.
    Body body = Body::CustomItem{utf8(item.notes())};
    withTableOf(item.kind(), [&](const auto& t) { body = Body(writeBody(item, t)); });
    return body;
}
std::optional<QString> autoSubtitle(const VaultItem& item)
{
    const ExtraFields& e = item.extra();
    switch (item.kind()) {
    case ItemKind::login:
    case ItemKind::emailAccount:
        // A user name that is present but empty still wins over the host.
        return item.username() ? item.username() : item.host();
    case ItemKind::password:
        return item.host();
    case ItemKind::creditCard: {
        const QString number = e.value(u"number").value_or(QString());
        // With fewer than four characters there is no last group to show; "1234567812345678"
        // becomes ••••5678.
        if (number.size() < 4)
            return std::nullopt;
        return QStringLiteral("••••") + number.right(4);
    }
    case ItemKind::wifi:
        return e.value(u"ssid");
    case ItemKind::database:
    case ItemKind::server: {
        // Unlike for a login, the host is the extra key that the body is written from, not
        // item.host().
        const auto host = e.value(u"host");
        return host ? host : item.username();
    }
    case ItemKind::sshKey:
        return e.value(u"fingerprint");
    default:
        return std::nullopt;
    }
}

wire::ItemInput itemToInput(const VaultItem& item)
{
    wire::ItemInput input;
    input.title = utf8(item.title());
    // Worked out anew from the other fields; the subtitle the item itself holds is not sent.
    input.subtitle = utf8(autoSubtitle(item));
    input.favorite = item.favorite();
    for (const QString& tag : item.tags())
        input.tags.push_back(utf8(tag));
    // Default settings on each write; nothing in the item feeds them.
    input.security = wire::SecurityDto{};
    input.body = kindToBody(item);
    std::vector<bool> absorbed;
    // This has to run before the user's fields are collected: it fills absorbed, which tells
    // userCustomFields what to leave out.
    const ExtraFields extras = customItemExtras(item, &absorbed);
    input.customFields = phase2Extras(item, extras);
    auto user = userCustomFields(item, absorbed);
    // The extras stand before the user's fields because detailToItem lets the first field with a
    // key fill it; in the other order, a user's field with the same label could take the place of
    // the real value.
    input.customFields.insert(input.customFields.end(), std::make_move_iterator(user.begin()),
                              std::make_move_iterator(user.end()));
    // Notes that are an empty text are still sent, and only absent ones leave the field out.
    // detailToItem finds it by its label, so the fixed position 0 plays no part in reading it
    // back.
    if (item.kind() == ItemKind::identity && item.notes())
        input.customFields.push_back(
            wire::CustomFieldDto{utf8(QString(kIdentityNotesLabel)), utf8(*item.notes()), "multiline", 0});
    return input;
}

} // namespace pelmora::vault_mapping
