/*
 * Converts vault items between the core's wire records and the client's VaultItem. Reading goes
 * through summaryToItem for a list row and detailToItem for a full item, which starts from the
 * same row, spreads the typed body over named members and the string map extra, and then sorts the
 * custom fields. Writing goes through itemToInput, which takes the body from kindToBody and
 * rebuilds the custom fields. The two directions mirror each other, so a key renamed or moved on
 * one side must change on the other too. Nothing is kept between calls; numbers and positions
 * outside the wire's range throw VaultItemValidationError while writing.
 */
#include "pelmora/services/ffi_vault_mapping.h"

#include "pelmora/services/bridge_text.h"

#include <QDateTime>

#include <array>
#include <limits>
#include <string_view>

namespace pelmora::vault_mapping {

namespace wire = pelmora::wire;
using Body = wire::ItemBodyDto;
using bridgetext::qt;
using bridgetext::utf8;

// The result is in UTC, not local time, so a caller that shows it must convert it.
QDateTime utc(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

namespace {

// Keeps an absent time absent instead of turning it into 1970, which a plain 0 would give.
std::optional<QDateTime> utc(const std::optional<std::int64_t>& ms)
{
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
    // The match is exact and case-sensitive: "iban" is a key, "IBAN" stays an ordinary field.
    for (std::string_view key : kCustomItemKeys) {
        if (label == QLatin1StringView(key.data(), qsizetype(key.size())))
            return true;
    }
    return false;
}

// Both views point at string literals in schemaLabels, so an Alias can be copied and returned
// freely; one built from a temporary string would dangle.
struct Alias {
    std::string_view label;
    std::string_view target;
};

// The schema keys and aliases of the five kinds that have them: a text field
// with one of these labels fills the target key when the body left it empty.
std::vector<Alias> schemaLabels(ItemKind kind)
{
    // Every schema key is listed as its own target, so one search in schemaTarget covers keys and
    // aliases alike. For a bank account "iban" leads to "iban" and "swift" to "routing_or_swift".
    auto own = [](std::initializer_list<std::string_view> keys, std::initializer_list<Alias> aliases) {
        std::vector<Alias> out;
        for (auto key : keys)
            out.push_back({key, key});
        out.insert(out.end(), aliases.begin(), aliases.end());
        return out;
    };
    switch (kind) {
    case ItemKind::bankAccount:
        return own({"bank", "account_number", "account_type", "routing_or_swift", "iban", "pin", "online_username",
                    "online_password"},
                   {{"bank_name", "bank"}, {"swift", "routing_or_swift"}});
    case ItemKind::passport:
        return own({"last_name", "first_name", "number", "country", "issued_at", "expires_at", "date_of_birth"},
                   {{"full_name", "last_name"}, {"date_of_issue", "issued_at"}, {"date_of_expiry", "expires_at"}});
    case ItemKind::driverLicense:
        return own({"holder_name", "number", "class", "country", "issued_at", "expires_at"},
                   {{"full_name", "holder_name"}, {"state", "country"}, {"expiry", "expires_at"}});
    case ItemKind::membership:
        return own({"organization", "membership_number", "tier", "joined_at", "expires_at"},
                   {{"membership_no", "membership_number"}, {"expiry", "expires_at"}});
    case ItemKind::rewardProgram:
        return own({"program", "member_number", "tier", "points"}, {{"membership_no", "member_number"}});
    // The other kinds have no schema labels, so their text fields stay fields. Custom items are
    // handled apart, through isCustomItemKey.
    default:
        return {};
    }
}

std::optional<QString> schemaTarget(ItemKind kind, const QString& label)
{
    // The first match wins. The result is the key to fill in extra, which for an alias differs
    // from the label: a passport's "full_name" gives "last_name".
    for (const Alias& a : schemaLabels(kind)) {
        if (label == QLatin1StringView(a.label.data(), qsizetype(a.label.size())))
            return QString::fromLatin1(a.target.data(), qsizetype(a.target.size()));
    }
    return std::nullopt;
}

// ---- Building extra on the read side

class ExtraBuilder {
public:
    // Inserts the key even when the value is empty, so the key's presence alone does not mean
    // there is text.
    void always(const char* key, const std::string& value) { extra.insert(QString::fromLatin1(key), qt(value)); }
    // Absent and empty stay distinct: no value leaves the key out, while an empty string that is
    // present still inserts it.
    void ifPresent(const char* key, const wire::OptString& value)
    {
        if (value)
            always(key, *value);
    }
    // For body strings that are not optional, where empty is the only way to say "not filled in".
    // Leaving the key out loses nothing, because kindToBody turns a missing key back into an empty
    // string.
    void ifNotEmpty(const char* key, const std::string& value)
    {
        if (!value.empty())
            always(key, value);
    }
    // Numbers live in extra as plain decimal text, the form readWhole takes back when the item is
    // written.
    template<class N>
    void number(const char* key, const std::optional<N>& value)
    {
        if (value)
            extra.insert(QString::fromLatin1(key), QString::number(*value));
    }
    ExtraFields extra;
};

// ---- Numbers on the write side

struct WholeNumber {
    bool negative = false;
    bool fitsU64 = true;
    // Meaningless once fitsU64 is false, because the digit that did not fit was skipped; check
    // fitsU64 before using it.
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
    // Empty text or a lone sign is not a number.
    if (i == t.size())
        return std::nullopt;
    for (; i < t.size(); ++i) {
        // Only the ASCII digits count; a separator, a decimal point or a digit of another script
        // makes the whole text no number.
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const std::uint64_t digit = c - u'0';
        // Tests before multiplying, since unsigned overflow would wrap silently. With
        // 1844674407370955161 read so far, a 5 gives exactly the 64-bit maximum and is taken,
        // while a 6 does not fit. The loop still goes on, so that a stray letter further along
        // makes the text no number rather than a number out of range.
        if (n.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            n.fitsU64 = false;
        else
            n.magnitude = n.magnitude * 10 + digit;
    }
    // "-0" is plain zero; without this wholeNumber would refuse it as negative.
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
    // Three outcomes for a port with max 65535: "443" is returned, "70000" and "-1" throw, and
    // "80a" has already ended as none above. The exception passes through kindToBody and
    // itemToInput, so no input is produced.
    if (n->negative || !n->fitsU64 || n->magnitude > max)
        throw VaultItemValidationError(std::string(key) + " must be a whole number from 0 to " + std::to_string(max)
                                       + ", not " + text->trimmed().toStdString());
    return n->magnitude;
}

// The cast itself checks nothing. The caller must have given wholeNumber the largest value of N as
// its max, as kindToBody does with kU8 for 8 bits and kU16 for 16; a larger max would let the cast
// cut off high bits.
template<class N>
std::optional<N> narrow(const std::optional<std::uint64_t>& v)
{
    if (!v)
        return std::nullopt;
    return static_cast<N>(*v);
}

// ---- Custom fields on the write side

bool isAbsorbedIntoExtras(const VaultItem& item, qsizetype index, const ExtraFields& extrasSoFar)
{
    // The same test detailToItem applies when reading: text type, a known key, and the key not yet
    // taken. The two must stay alike, or a field would change its place on a round trip.
    const CustomField& f = item.customFields()[index];
    return item.kind() == ItemKind::customItem && f.type == CustomFieldType::text && isCustomItemKey(f.label)
           && !extrasSoFar.contains(f.label);
}

// A custom item's extras as sent: its extra, then the user's text fields named
// by a custom-item key that extra lacks (the read side moves them into extra).
// absorbed[i] tells whether user field i went there.
ExtraFields customItemExtras(const VaultItem& item, std::vector<bool>* absorbed)
{
    ExtraFields extras = item.extra();
    // Sized for every kind, also those that absorb nothing, because userCustomFields indexes it by
    // field without checking.
    absorbed->assign(size_t(item.customFields().size()), false);
    if (item.kind() != ItemKind::customItem)
        return extras;
    for (qsizetype i = 0; i < item.customFields().size(); ++i) {
        // The growing extras are passed, not the item's own, so of two text fields labelled "iban"
        // the first is absorbed and the second remains a user field.
        if (isAbsorbedIntoExtras(item, i, extras)) {
            extras.insert(item.customFields()[i].label, item.customFields()[i].value);
            (*absorbed)[size_t(i)] = true;
        }
    }
    return extras;
}

std::uint32_t wirePosition(qint64 position, const QString& label)
{
    // Only the upper bound is tested. Callers must pass a position of at least 0, since a negative
    // one would wrap in the cast; userCustomFields passes 1 and up.
    if (position > qint64(std::numeric_limits<std::uint32_t>::max()))
        throw VaultItemValidationError("the position of the field " + label.toStdString() + " is out of range");
    return std::uint32_t(position);
}

// A custom item's extras as text fields at positions 0, 1, 2, …
std::vector<wire::CustomFieldDto> phase2Extras(const VaultItem& item, const ExtraFields& extras)
{
    std::vector<wire::CustomFieldDto> out;
    // The other kinds send their extras inside the body instead, through kindToBody.
    if (item.kind() != ItemKind::customItem)
        return out;
    // Numbered in the map's iteration order. A key outside kCustomItemKeys is sent as well, but
    // detailToItem returns it as a custom field, not in extra.
    std::uint32_t position = 0;
    for (const auto& [key, value] : extras)
        out.push_back(wire::CustomFieldDto{utf8(key), utf8(value), "text", position++});
    return out;
}

// The user's fields that did not go into extras; positions below 1 become
// 1000, 1001, … in order.
std::vector<wire::CustomFieldDto> userCustomFields(const VaultItem& item, const std::vector<bool>& absorbed)
{
    std::vector<wire::CustomFieldDto> out;
    std::uint32_t next = 1000;
    for (qsizetype i = 0; i < item.customFields().size(); ++i) {
        if (absorbed[size_t(i)])
            continue;
        const CustomField& f = item.customFields()[i];
        // Fields at positions 0, 5 and 0 go out as 1000, 5 and 1001: a field with its own position
        // does not use up a number, nor does an absorbed one. The output keeps the item's order
        // and is not sorted by position.
        const std::uint32_t position = f.position >= 1 ? wirePosition(f.position, f.label) : next++;
        out.push_back(wire::CustomFieldDto{utf8(f.label), utf8(f.value), utf8(customFieldTypeName(f.type)), position});
    }
    return out;
}

} // namespace

// ---- Read side

VaultItem summaryToItem(const wire::ItemSummary& row)
{
    VaultItemFields f;
    f.id = qt(row.id);
    f.kind = itemKindFromWireName(qt(row.kind));
    f.title = qt(row.title);
    f.subtitle = qt(row.subtitle);
    f.favorite = row.favorite;
    f.watchtowerIgnored = row.watchtowerIgnored;
    f.tags.reserve(qsizetype(row.tags.size()));
    for (const auto& tag : row.tags)
        f.tags.append(qt(tag));
    // A creation time of 0 means the row has none; the update time stands in so the item does not
    // appear to date from 1970.
    f.createdAt = utc(row.createdAt != 0 ? row.createdAt : row.updatedAt);
    f.updatedAt = utc(row.updatedAt);
    f.lastUsedAt = utc(row.lastUsedAt);
    f.archivedAt = utc(row.archivedAt);
    f.deletedAt = utc(row.deletedAt);
    f.version = row.version;
    f.host = qt(row.host);
    f.twoFactorAvailable = row.twoFactorAvailable;
    f.vaultId = qt(row.vaultId);
    return VaultItem(std::move(f));
}

VaultItem detailToItem(const wire::ItemDetail& detail)
{
    VaultItemFields f = summaryToItem(detail.summary).fields();
    // These two values of the row are dropped, so an item built from a detail does not tell its
    // vault or its two-factor state; a caller that needs them must take them from the summary
    // item.
    f.twoFactorAvailable = false;
    f.vaultId.reset();

    ExtraBuilder x;
    // Sorts the body by its static type. What VaultItem has a member for, such as username,
    // password, totp and notes, goes there; the rest goes into x under the key kindToBody looks
    // up.
    detail.body.visit([&](const auto& b) {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, Body::Login>) {
            f.username = qt(b.username);
            f.password = qt(b.password);
            for (const auto& u : b.urls)
                f.urls.append(qt(u.url));
            f.totp = qt(b.totp);
            f.notes = qt(b.notes);
        } else if constexpr (std::is_same_v<B, Body::Password>) {
            f.password = qt(b.password);
            f.notes = qt(b.notes);
        } else if constexpr (std::is_same_v<B, Body::SecureNote>) {
            f.notes = qt(b.content);
        } else if constexpr (std::is_same_v<B, Body::CreditCard>) {
            x.ifPresent("cardholder", b.cardholder);
            x.always("number", b.number);
            x.number("expiry_month", b.expiryMonth);
            x.number("expiry_year", b.expiryYear);
            x.ifPresent("cvv", b.cvv);
            x.ifPresent("brand", b.brand);
            x.ifPresent("issuer", b.issuer);
            x.ifPresent("pin", b.pin);
            f.notes = qt(b.notes);
        } else if constexpr (std::is_same_v<B, Body::Identity>) {
            // An identity body has no notes; they arrive as a custom field and are picked up in
            // the loop below.
            x.ifPresent("last_name", b.lastName);
            x.ifPresent("first_name", b.firstName);
            x.ifPresent("email", b.email);
            x.ifPresent("phone", b.phone);
        } else if constexpr (std::is_same_v<B, Body::Wifi>) {
            x.always("ssid", b.ssid);
            f.password = qt(b.password);
            f.notes = qt(b.notes);
        } else if constexpr (std::is_same_v<B, Body::ApiToken>) {
            x.always("token", b.token);
            x.ifPresent("endpoint", b.endpoint);
            f.notes = qt(b.notes);
        } else if constexpr (std::is_same_v<B, Body::Database>) {
            x.always("host", b.host);
            x.number("port", b.port);
            x.ifPresent("database", b.database);
            f.username = qt(b.username);
            f.password = qt(b.password);
            f.notes = qt(b.notes);
        } else if constexpr (std::is_same_v<B, Body::Server>) {
            x.always("host", b.host);
            x.number("port", b.port);
            x.ifPresent("protocol", b.protocol);
            f.username = qt(b.username);
            f.password = qt(b.password);
            f.notes = qt(b.notes);
        } else if constexpr (std::is_same_v<B, Body::SshKey>) {
            x.always("private_key", b.privateKey);
            x.ifPresent("passphrase", b.passphrase);
            x.ifPresent("public_key", b.publicKey);
            x.ifPresent("fingerprint", b.fingerprint);
            x.ifPresent("key_type", b.keyType);
            f.notes = qt(b.notes);
        } else if constexpr (std::is_same_v<B, Body::SoftwareLicense>) {
            x.always("product", b.product);
            x.always("license_key", b.licenseKey);
            x.ifPresent("publisher", b.publisher);
            f.notes = qt(b.notes);
        } else if constexpr (std::is_same_v<B, Body::BankAccount>) {
            // The kinds with schema labels leave an empty required string out of extra, and a
            // labelled text field may fill it below.
            x.ifNotEmpty("bank", b.bank);
            x.ifPresent("account_number", b.accountNumber);
            x.ifPresent("account_type", b.accountType);
            x.ifPresent("routing_or_swift", b.routingOrSwift);
            x.ifPresent("iban", b.iban);
            x.ifPresent("pin", b.pin);
            x.ifPresent("online_username", b.onlineUsername);
            x.ifPresent("online_password", b.onlinePassword);
            f.notes = qt(b.notes);
        } else if constexpr (std::is_same_v<B, Body::Passport>) {
            x.ifPresent("last_name", b.lastName);
            x.ifPresent("first_name", b.firstName);
            x.ifNotEmpty("number", b.number);
            x.ifPresent("country", b.country);
            x.ifPresent("issued_at", b.issuedAt);
            x.ifPresent("expires_at", b.expiresAt);
            x.ifPresent("date_of_birth", b.dateOfBirth);
            f.notes = qt(b.notes);
        } else if constexpr (std::is_same_v<B, Body::DriverLicense>) {
            x.ifPresent("holder_name", b.holderName);
            x.ifNotEmpty("number", b.number);
            x.ifPresent("class", b.class_);
            x.ifPresent("country", b.country);
            x.ifPresent("issued_at", b.issuedAt);
            x.ifPresent("expires_at", b.expiresAt);
            f.notes = qt(b.notes);
        } else if constexpr (std::is_same_v<B, Body::EmailAccount>) {
            // The address becomes the username, from where kindToBody and autoSubtitle take it.
            f.username = qt(b.address);
            f.password = qt(b.password);
            x.ifPresent("imap_host", b.imapHost);
            x.number("imap_port", b.imapPort);
            x.ifPresent("smtp_host", b.smtpHost);
            x.number("smtp_port", b.smtpPort);
            f.notes = qt(b.notes);
        } else if constexpr (std::is_same_v<B, Body::Membership>) {
            x.ifNotEmpty("organization", b.organization);
            x.ifPresent("membership_number", b.membershipNumber);
            x.ifPresent("tier", b.tier);
            x.ifPresent("joined_at", b.joinedAt);
            x.ifPresent("expires_at", b.expiresAt);
            f.notes = qt(b.notes);
        } else if constexpr (std::is_same_v<B, Body::RewardProgram>) {
            x.ifNotEmpty("program", b.program);
            x.ifPresent("member_number", b.memberNumber);
            x.ifPresent("tier", b.tier);
            x.number("points", b.points);
            f.notes = qt(b.notes);
        } else {
            // A body type added to the union without a branch here stops the build instead of
            // being read as a custom item with only notes.
            static_assert(std::is_same_v<B, Body::CustomItem>);
            f.notes = qt(b.notes);
        }
    });
    // Must come before the custom fields, because the loop below looks in f.extra to see which
    // keys the body has already filled.
    f.extra = std::move(x.extra);

    for (const auto& a : detail.attachments)
        f.attachments.append(AttachmentMeta{qt(a.id), qt(a.fileName), qt(a.mimeType), a.size});

    bool identityNotesTaken = false;
    for (const auto& dto : detail.customFields) {
        const QString label = qt(dto.label);
        const QString value = qt(dto.value);
        const CustomFieldType type = customFieldTypeFromName(qt(dto.fieldType));
        // Only the first field with the reserved label becomes the notes, whatever its type; a
        // later one is kept as an ordinary field, so its text is not lost.
        if (f.kind == ItemKind::identity && !identityNotesTaken && label == kIdentityNotesLabel) {
            f.notes = value;
            identityNotesTaken = true;
            continue;
        }
        if (type == CustomFieldType::text && f.kind == ItemKind::customItem && isCustomItemKey(label)) {
            // The first field with a key fills it; a later one stays a field.
            if (!f.extra.contains(label)) {
                f.extra.insert(label, value);
                continue;
            }
        } else if (type == CustomFieldType::text) {
            if (const auto target = schemaTarget(f.kind, label)) {
                // An empty value counts as unfilled. A bank account without routing_or_swift but
                // with a text field "swift" gets that value under routing_or_swift, and the next
                // save sends it in the body, no longer as a custom field. A second "swift" field
                // then finds the key filled and stays a field.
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
    const ExtraFields& e = item.extra();
    // Gives none for a key extra lacks, for optional body fields; exOrEmpty serves the required
    // ones, which cannot be absent.
    auto ex = [&](const char* key) -> wire::OptString { return utf8(e.value(QLatin1StringView(key))); };
    auto exOrEmpty = [&](const char* key) { return ex(key).value_or(std::string()); };
    const wire::OptString notes = utf8(item.notes());
    constexpr std::uint64_t kU8 = 255, kU16 = 65535, kU64 = std::numeric_limits<std::uint64_t>::max();

    switch (item.kind()) {
    case ItemKind::login: {
        Body::Login b{utf8(item.username()), utf8(item.password()), {}, utf8(item.totp()), notes};
        // The item keeps only the address text, so each one is sent with the base-domain match
        // mode.
        for (const QString& url : item.urls())
            b.urls.push_back(wire::LoginUrlDto{utf8(url), wire::UrlMatchModeDto::baseDomain});
        return b;
    }
    case ItemKind::password:
        return Body::Password{utf8(item.password().value_or(QString())), notes};
    case ItemKind::secureNote:
        return Body::SecureNote{utf8(item.notes().value_or(QString()))};
    case ItemKind::creditCard:
        // The bodies are filled by position, in the order their members are declared. Many
        // neighbours have the same type, so two swapped arguments would compile and store values
        // in the wrong fields. The number limits here are the widths of the wire fields, not
        // calendar ranges.
        return Body::CreditCard{ex("cardholder"),
                                exOrEmpty("number"),
                                narrow<std::uint8_t>(wholeNumber(e, "expiry_month", kU8)),
                                narrow<std::uint16_t>(wholeNumber(e, "expiry_year", kU16)),
                                ex("cvv"),
                                ex("brand"),
                                ex("issuer"),
                                ex("pin"),
                                notes};
    case ItemKind::identity:
        // The body has no notes; they travel as a reserved field (itemToInput).
        return Body::Identity{ex("last_name"), ex("first_name"), ex("email"), ex("phone")};
    case ItemKind::wifi:
        // The title stands in as the network name when extra has no ssid.
        return Body::Wifi{ex("ssid").value_or(utf8(item.title())), utf8(item.password()), notes};
    case ItemKind::apiToken:
        return Body::ApiToken{ex("token").value_or(utf8(item.password().value_or(QString()))), ex("endpoint"), notes};
    case ItemKind::database:
        return Body::Database{exOrEmpty("host"),
                              narrow<std::uint16_t>(wholeNumber(e, "port", kU16)),
                              utf8(item.username()),
                              utf8(item.password()),
                              ex("database"),
                              notes};
    case ItemKind::server:
        // Falls back on the item's own host, which summaryToItem fills from the list row, when
        // extra has none.
        return Body::Server{ex("host").value_or(utf8(item.host().value_or(QString()))),
                            narrow<std::uint16_t>(wholeNumber(e, "port", kU16)),
                            utf8(item.username()),
                            utf8(item.password()),
                            ex("protocol"),
                            notes};
    case ItemKind::sshKey:
        return Body::SshKey{exOrEmpty("private_key"), ex("passphrase"), ex("public_key"), ex("fingerprint"),
                            ex("key_type"), notes};
    case ItemKind::softwareLicense:
        return Body::SoftwareLicense{ex("product").value_or(utf8(item.title())), exOrEmpty("license_key"),
                                     ex("publisher"), notes};
    case ItemKind::bankAccount:
        return Body::BankAccount{exOrEmpty("bank"), ex("account_number"), ex("account_type"), ex("routing_or_swift"),
                                 ex("iban"), ex("pin"), ex("online_username"), ex("online_password"), notes};
    case ItemKind::passport:
        return Body::Passport{ex("last_name"), ex("first_name"), exOrEmpty("number"), ex("country"),
                              ex("issued_at"), ex("expires_at"), ex("date_of_birth"), notes};
    case ItemKind::driverLicense:
        return Body::DriverLicense{ex("holder_name"), exOrEmpty("number"), ex("class"), ex("country"),
                                   ex("issued_at"), ex("expires_at"), notes};
    case ItemKind::emailAccount:
        // The username wins because the read side puts the address there; extra's "address" serves
        // an item without a username.
        return Body::EmailAccount{item.username() ? utf8(*item.username()) : exOrEmpty("address"),
                                  utf8(item.password()),
                                  ex("imap_host"),
                                  narrow<std::uint16_t>(wholeNumber(e, "imap_port", kU16)),
                                  ex("smtp_host"),
                                  narrow<std::uint16_t>(wholeNumber(e, "smtp_port", kU16)),
                                  notes};
    case ItemKind::membership:
        return Body::Membership{exOrEmpty("organization"), ex("membership_number"), ex("tier"), ex("joined_at"),
                                ex("expires_at"), notes};
    case ItemKind::rewardProgram:
        return Body::RewardProgram{exOrEmpty("program"), ex("member_number"), ex("tier"),
                                   wholeNumber(e, "points", kU64), notes};
    case ItemKind::customItem:
        return Body::CustomItem{notes};
    }
    // Reached only by a kind value that matches no case. Since the switch has no default,
    // compilers that warn about unhandled enumerators will point here when a kind is added.
    return Body::CustomItem{notes};
}

// Worked out afresh from the item's contents on each write; the subtitle the item was read with is
// not consulted.
std::optional<QString> autoSubtitle(const VaultItem& item)
{
    const ExtraFields& e = item.extra();
    switch (item.kind()) {
    case ItemKind::login:
    case ItemKind::emailAccount:
        return item.username() ? item.username() : item.host();
    case ItemKind::password:
        return item.host();
    case ItemKind::creditCard: {
        const QString number = e.value(u"number").value_or(QString());
        // A missing or very short number gives no subtitle. Otherwise only the last four
        // characters show: "1234567890123456" becomes "••••3456".
        if (number.size() < 4)
            return std::nullopt;
        return QStringLiteral("••••") + number.right(4);
    }
    case ItemKind::wifi:
        return e.value(u"ssid");
    case ItemKind::database:
    case ItemKind::server: {
        const auto host = e.value(u"host");
        return host ? host : item.username();
    }
    case ItemKind::sshKey:
        return e.value(u"fingerprint");
    // The remaining kinds, among them identity, bank account and passport, send no subtitle, so
    // none of their details reach the list row this way.
    default:
        return std::nullopt;
    }
}

wire::ItemInput itemToInput(const VaultItem& item)
{
    wire::ItemInput input;
    input.title = utf8(item.title());
    input.subtitle = utf8(autoSubtitle(item));
    input.favorite = item.favorite();
    for (const QString& tag : item.tags())
        input.tags.push_back(utf8(tag));
    // Sent with its default values; nothing from the item goes into it.
    input.security = wire::SecurityDto{};
    input.body = kindToBody(item);
    std::vector<bool> absorbed;
    // Must run before the next two steps: it decides which user fields travel as extras, and
    // absorbed keeps userCustomFields from sending those a second time.
    const ExtraFields extras = customItemExtras(item, &absorbed);
    input.customFields = phase2Extras(item, extras);
    auto user = userCustomFields(item, absorbed);
    input.customFields.insert(input.customFields.end(), std::make_move_iterator(user.begin()),
                              std::make_move_iterator(user.end()));
    // The counterpart of the reserved label in detailToItem, which finds the notes by label alone,
    // so position 0 and the place at the end do not matter to it. Without this step an identity's
    // notes would be lost on saving.
    if (item.kind() == ItemKind::identity && item.notes())
        input.customFields.push_back(
            wire::CustomFieldDto{utf8(QString(kIdentityNotesLabel)), utf8(*item.notes()), "multiline", 0});
    return input;
}

} // namespace pelmora::vault_mapping
