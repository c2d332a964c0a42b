#pragma once

#include "bridge_wire/item_records.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace pelmora {

// What the health checks need of one item, derived from its full content:
// the list rows carry no password, one-time set-up or expiry.
struct ItemDerived {
    int passwordLength = 0;   // UTF-16 code units; 0 without a password
    bool hasTotp = false;     // a login whose one-time set-up, trimmed, is not empty
    QString passwordHash;     // passwordDigest(password); empty without a password
    std::optional<qint64> expiresAtMs;  // last millisecond of the expiry day or month (UTC)
    qint64 version = 0;       // the item's version when it was read
};

// The first 32 hexadecimal digits (lower case) of the SHA-256 digest of the
// password's UTF-8 bytes; the empty text for an empty password.
QString passwordDigest(QStringView password);

// The last millisecond (UTC) of a card's expiry month; none unless both are
// present and the month is 1..12. The year is taken as stored.
std::optional<qint64> cardExpiryMs(std::optional<int> month, std::optional<int> year);

// The last millisecond (UTC) of the day a "year-month-day" text names, with
// "-", "/" or "." between the parts and blanks allowed around them; none for
// anything else or out of range (year 1900..9999, month 1..12, day 1..31).
// A day beyond the month's end rolls into the next month.
std::optional<qint64> parseIsoDateMs(QStringView text);

// The derived data of a full item, by the variant of its body.
ItemDerived deriveFromDetail(const wire::ItemDetail& detail);

} // namespace pelmora
