// Items of every kind with every field their kind carries, for round trips.
#pragma once

#include "app_core/models/vault_item.h"

#include <vector>

namespace pelmora::testing {

inline ExtraFields sampleExtra(std::initializer_list<const char*> keys)
{
    ExtraFields e;
    int i = 0;
    for (const char* k : keys)
        e.insert(QString::fromLatin1(k), QStringLiteral("%1-%2").arg(QString::fromLatin1(k)).arg(++i));
    return e;
}

// One item per kind, in kind order, titled "<kind> sample"; provisional ids.
inline std::vector<VaultItem> sampleItemsOfEveryKind()
{
    ExtraFields card = sampleExtra({"cardholder", "number", "expiry_month", "expiry_year", "cvv", "brand", "issuer", "pin"});
    card.insert(QStringLiteral("expiry_month"), QStringLiteral("11"));
    card.insert(QStringLiteral("expiry_year"), QStringLiteral("2031"));
    ExtraFields db = sampleExtra({"host", "port", "database"});
    db.insert(QStringLiteral("port"), QStringLiteral("5432"));
    ExtraFields server = sampleExtra({"host", "port", "protocol"});
    server.insert(QStringLiteral("port"), QStringLiteral("22"));
    ExtraFields email = sampleExtra({"imap_host", "imap_port", "smtp_host", "smtp_port"});
    email.insert(QStringLiteral("imap_port"), QStringLiteral("993"));
    email.insert(QStringLiteral("smtp_port"), QStringLiteral("465"));
    ExtraFields reward = sampleExtra({"program", "member_number", "tier", "points"});
    reward.insert(QStringLiteral("points"), QStringLiteral("18446744073709551615"));

    const QString u = QStringLiteral("user"), p = QStringLiteral("pass word"), n = QStringLiteral("notes\nsecond line");
    const QList<CustomField> fields{{QStringLiteral("Hint"), CustomFieldType::concealed, QStringLiteral("h"), 1},
                                    {QStringLiteral("Site"), CustomFieldType::url, QStringLiteral("https://x"), 2}};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto make = [&](ItemKind kind, VaultItemFields f) {
        f.id = QStringLiteral("new-") + itemKindName(kind);
        f.kind = kind;
        f.title = itemKindName(kind) + QStringLiteral(" sample");
        f.createdAt = f.updatedAt = now;
        f.customFields = fields;
        return VaultItem(std::move(f));
    };
    return {
        make(ItemKind::login, {.username = u, .password = p, .totp = QStringLiteral("JBSWY3DPEHPK3PXP"),
                               .urls = {QStringLiteral("https://a.example"), QStringLiteral("https://b.example")},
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
