/*
 * Boils the full content of one vault item down to what the health checks compare: password length
 * and digest, whether a one-time set-up exists, and an expiry instant. deriveFromDetail picks the
 * relevant fields by the kind of item, then works on short-lived copies of the secrets and wipes
 * them. Both date paths end in lastMsBefore, which takes the start of the following day or month
 * and steps back one millisecond, so month lengths and leap years need no table. The functions
 * share no state.
 */
#include "pelmora/services/ffi_vault_derived.h"

#include "platform/memory/wipe_text.h"

#include <QCryptographicHash>

#include <chrono>

namespace pelmora {

namespace {

// The first instant (UTC) of the day `day` days after the first of the month,
// minus one millisecond; days beyond the month roll on as the calendar does.
qint64 lastMsBefore(int year, int month, int dayOffset)
{
    using namespace std::chrono;
    // Needs a month of 1 to 12, which both callers check first. With 2024, 3 and offset 0 this is
    // 1 March 2024, and the result is 1709251199999, the last millisecond of 29 February.
    const sys_days first{std::chrono::year{year} / std::chrono::month{unsigned(month)} / std::chrono::day{1}};
    const sys_days next = first + days{dayOffset};
    return duration_cast<milliseconds>(next.time_since_epoch()).count() - 1;
}

// Blanks around the number are dropped, so " 07 " gives 7. An empty part, trailing letters or a
// value too large for int give none.
std::optional<int> readDecimal(QStringView part)
{
    part = part.trimmed();
    bool ok = false;
    const int value = part.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

QString passwordDigest(QStringView password)
{
    if (password.isEmpty())
        return {};
    QByteArray utf8 = password.toUtf8();
    const QByteArray digest = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256);
    wipeBytes(utf8); // the password's bytes, freed next
    return QString::fromLatin1(digest.left(16).toHex());
}

std::optional<qint64> cardExpiryMs(std::optional<int> month, std::optional<int> year)
{
    if (!month || !year || *month < 1 || *month > 12)
        return std::nullopt;
    // December has no month 13 to step back from, so it uses January of the next year: 12/2025
    // ends just before 1 January 2026.
    if (*month == 12)
        return lastMsBefore(*year + 1, 1, 0);
    return lastMsBefore(*year, *month + 1, 0);
}

std::optional<qint64> parseIsoDateMs(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QList<QStringView> parts;
    qsizetype start = 0;
    // Runs one step past the last character so that the final part, which no separator follows, is
    // closed as well. Separators may be mixed, and two in a row produce an empty part, which
    // readDecimal later refuses.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'-' || text[i] == u'/' || text[i] == u'.') {
            parts.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 3)
        return std::nullopt;
    const auto year = readDecimal(parts[0]);
    const auto month = readDecimal(parts[1]);
    const auto day = readDecimal(parts[2]);
    if (!year || !month || !day)
        return std::nullopt;
    // The day is checked against 31, not the month's length: 2024-02-30 passes and becomes 1
    // February plus 30 days less a millisecond, the end of 1 March.
    if (*year < 1900 || *year > 9999 || *month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;
    // The day after the given one, counted from the first of the month.
    return lastMsBefore(*year, *month, *day);
}

ItemDerived deriveFromDetail(const wire::ItemDetail& detail)
{
    using Body = wire::ItemBodyDto;
    // Both pointers refer into detail and copy nothing; null means the item has no such field.
    const std::string* password = nullptr;
    const std::string* totp = nullptr;
    std::optional<qint64> expires;
    auto text = [](const wire::OptString& s) { return s ? &*s : nullptr; };
    auto isoDate = [](const wire::OptString& s) -> std::optional<qint64> {
        if (!s)
            return std::nullopt;
        return parseIsoDateMs(QString::fromStdString(*s));
    };
    // Kinds not named below leave everything unset, so such an item ends with the defaults and its
    // version.
    detail.body.visit([&](const auto& b) {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, Body::Login>) {
            password = text(b.password);
            totp = text(b.totp);
        } else if constexpr (std::is_same_v<B, Body::Password>) {
            // This kind's password is not optional, so its address is taken directly; an empty one
            // is sorted out below.
            password = &b.password;
        } else if constexpr (std::is_same_v<B, Body::Wifi> || std::is_same_v<B, Body::Database>
                             || std::is_same_v<B, Body::Server> || std::is_same_v<B, Body::EmailAccount>) {
            password = text(b.password);
        } else if constexpr (std::is_same_v<B, Body::BankAccount>) {
            password = text(b.onlinePassword);
        } else if constexpr (std::is_same_v<B, Body::CreditCard>) {
            expires = cardExpiryMs(b.expiryMonth ? std::optional<int>(*b.expiryMonth) : std::nullopt,
                                   b.expiryYear ? std::optional<int>(*b.expiryYear) : std::nullopt);
        } else if constexpr (std::is_same_v<B, Body::Passport> || std::is_same_v<B, Body::DriverLicense>
                             || std::is_same_v<B, Body::Membership>) {
            expires = isoDate(b.expiresAt);
        }
    });
    ItemDerived d;
    if (password && !password->empty()) {
        QString pw = QString::fromStdString(*password);
        // Must be read before the wipe. It counts UTF-16 units, so a character outside the basic
        // plane counts as two.
        d.passwordLength = int(pw.size());
        d.passwordHash = passwordDigest(pw);
        wipeString(pw); // a copy of the password, freed next
    }
    if (totp) {
        QString secret = QString::fromStdString(*totp);
        d.hasTotp = !QStringView(secret).trimmed().isEmpty(); // a view: no trimmed copy of the secret
        wipeString(secret);
    }
    d.expiresAtMs = expires;
    d.version = detail.summary.version;
    return d;
}

} // namespace pelmora
