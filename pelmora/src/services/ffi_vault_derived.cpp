#include "services/ffi_vault_derived.h"

#include <QCryptographicHash>

#include <chrono>

namespace pelmora {

namespace {

// The first instant (UTC) of the day `day` days after the first of the month,
// minus one millisecond; days beyond the month roll on as the calendar does.
qint64 lastMsBefore(int year, int month, int dayOffset)
{
    using namespace std::chrono;
    const sys_days first{std::chrono::year{year} / std::chrono::month{unsigned(month)} / std::chrono::day{1}};
    const sys_days next = first + days{dayOffset};
    return duration_cast<milliseconds>(next.time_since_epoch()).count() - 1;
}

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
    const QByteArray utf8 = password.toUtf8();
    const QByteArray digest = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(16).toHex());
}

std::optional<qint64> cardExpiryMs(std::optional<int> month, std::optional<int> year)
{
    if (!month || !year || *month < 1 || *month > 12)
        return std::nullopt;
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
    if (*year < 1900 || *year > 9999 || *month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;
    // The day after the given one, counted from the first of the month.
    return lastMsBefore(*year, *month, *day);
}

} // namespace pelmora
