// Items of every kind with every field their kind carries, for round trips.
#pragma once

#include "app_core/models/vault_item.h"

#include <vector>

using namespace Qt::StringLiterals;

namespace pelmora::testing {

// Gives each key a value made of the key and its position, counted from 1: {"host", "port"} yields
// host-1 and port-2. The values within one item therefore all differ, and a field that is swapped
// or lost in a round trip shows up in a comparison.
inline ExtraFields sampleExtra(std::initializer_list<const char*> keys)
{
    ExtraFields e;
    int i = 0;
    for (const char* k : keys)
        e.insert(QString::fromLatin1(k), u"%1-%2"_s.arg(QString::fromLatin1(k)).arg(++i));
    return e;
}

// One item per kind, in kind order, titled "<kind> sample"; provisional ids.
inline std::vector<VaultItem> sampleItemsOfEveryKind()
{
    ExtraFields card = sampleExtra({"cardholder", "number", "expiry_month", "expiry_year", "cvv", "brand", "issuer", "pin"});
    // The generated value would be expiry_month-3, which is no month; fields that hold numbers get
    // numeric text instead, here and for the ports below.
    card.insert(u"expiry_month"_s, u"11"_s);
    card.insert(u"expiry_year"_s, u"2031"_s);
    ExtraFields db = sampleExtra({"host", "port", "database"});
    db.insert(u"port"_s, u"5432"_s);
    ExtraFields server = sampleExtra({"host", "port", "protocol"});
    server.insert(u"port"_s, u"22"_s);
    ExtraFields email = sampleExtra({"imap_host", "imap_port", "smtp_host", "smtp_port"});
    email.insert(u"imap_port"_s, u"993"_s);
    email.insert(u"smtp_port"_s, u"465"_s);
    ExtraFields reward = sampleExtra({"program", "member_number", "tier", "points"});
    // The largest unsigned 64-bit value, 2^64 - 1. It overflows a signed 64-bit integer and loses
    // digits as a double, so it survives only if it is carried as text or as a full unsigned
    // number.
    reward.insert(u"points"_s, u"18446744073709551615"_s);

    // The space in the password and the line break in the notes must come through unchanged, so
    // trimming or line-based handling would show.
    const QString u = u"user"_s, p = u"pass word"_s, n = u"notes\nsecond line"_s;
    // Every item gets this same pair, one concealed and one not, whatever its kind.
    const QList<CustomField> fields{{u"Hint"_s, CustomFieldType::concealed, u"h"_s, 1},
                                    {u"Site"_s, CustomFieldType::url, u"https://x"_s, 2}};
    // Read once, so all items share one time and createdAt equals updatedAt in each. Tests cannot
    // use these times to tell the items apart or to order them.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Fills in what all kinds have in common; the caller passes only the fields particular to its
    // kind. An id, title, time or custom field set by the caller would be overwritten here.
    auto make = [&](ItemKind kind, VaultItemFields f) {
        // The id is derived from the kind name, so it is the same on each call: two sample lists
        // hold equal ids and cannot be told apart by them.
        f.id = u"new-"_s + itemKindName(kind);
        f.kind = kind;
        f.title = itemKindName(kind) + u" sample"_s;
        f.createdAt = f.updatedAt = now;
        f.customFields = fields;
        return VaultItem(std::move(f));
    };
    // Designated initializers must follow the declaration order of VaultItemFields, and a field
    // left out keeps its default. A new kind needs an entry here, at its place in the order, or
    // round trips will not cover it. The last item's points stay the plain text points-4, unlike
    // the reward program's number.
    return {
        make(ItemKind::login, {.username = u, .password = p, .totp = u"JBFHX9CSUMMI2IFV"_s,
                               .urls = {u"https://a.example"_s, u"https://b.example"_s},
                               .notes = n}),
        make(ItemKind::password, {.password = p, .notes = n}),
        make(ItemKind::secureNote, {.notes = n}),
        make(ItemKind::creditCard, {.notes = n, .extra = card}),
        make(ItemKind::identity, {.notes = n, .extra = sampleExtra({"last_name", "first_name", "email", "phone"})}),
        make(ItemKind::wifi, {.password = p, .notes = n, .extra = sampleExtra({"ssid"})}),
        make(ItemKind::apiToken, {.notes = n, .extra = sampleExtra({"token", "endpoint"})}),
        make(ItemKind::database, {.username = u, .password = p, .notes = n, .extra = db}),
        make(ItemKind::server, {.username = u, .password = p, .notes = n, .extra = server}),
        make(ItemKind::sshKey,
             {.notes = n, .extra = sampleExtra({"private_key", "passphrase", "public_key", "fingerprint", "key_type"})}),
        make(ItemKind::softwareLicense, {.notes = n, .extra = sampleExtra({"product", "license_key", "publisher"})}),
        make(ItemKind::bankAccount, {.notes = n, .extra = sampleExtra({"bank", "account_number", "account_type",
                                                                       "routing_or_swift", "iban", "pin",
                                                                       "online_username", "online_password"})}),
        make(ItemKind::passport, {.notes = n, .extra = sampleExtra({"last_name", "first_name", "number", "country",
                                                                    "issued_at", "expires_at", "date_of_birth"})}),
        make(ItemKind::driverLicense,
             {.notes = n,
              .extra = sampleExtra({"holder_name", "number", "class", "country", "issued_at", "expires_at"})}),
        make(ItemKind::emailAccount, {.username = u, .password = p, .notes = n, .extra = email}),
        make(ItemKind::membership,
             {.notes = n,
              .extra = sampleExtra({"organization", "membership_number", "tier", "joined_at", "expires_at"})}),
        make(ItemKind::rewardProgram, {.notes = n, .extra = reward}),
        make(ItemKind::customItem,
             {.notes = n,
              .extra = sampleExtra({"passkey_rp_id", "passkey_credential_id", "member_id", "points"})}),
    };
}

} // namespace pelmora::testing
