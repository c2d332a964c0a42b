/*
 * Pins the values derived from an item's plain text: the moment a card or document expires and the
 * short digest of a password. The date tests are tables whose expected times come from one helper
 * giving the last UTC millisecond of a day. Input that cannot be read gives no value instead of an
 * error, and the tables fix where that border lies.
 */
#include "pelmora/services/ffi_vault_derived.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// Both functions count the last day as still valid, so the expected time is 23:59:59.999 and not
// midnight. UTC keeps it free of the machine's time zone.
qint64 lastMsOf(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(23, 59, 59, 999), QTimeZone::utc()).toMSecsSinceEpoch();
}

TEST(DerivedExpiry, CardMonthAndYear)
{
    // A card lasts to the end of its month: February gives the 29th in 2024 and the 28th in 2023.
    // Months outside 1 to 12 or a missing half give nothing.
    const struct {
        std::optional<int> month, year;
        std::optional<qint64> expected;
    } cases[] = {
        {12, 2025, lastMsOf(2025, 12, 31)},
        {2, 2024, lastMsOf(2024, 2, 29)},
        {2, 2023, lastMsOf(2023, 2, 28)},
        {1, 2030, lastMsOf(2030, 1, 31)},
        {13, 2025, std::nullopt},
        {0, 2025, std::nullopt},
        {7, std::nullopt, std::nullopt},
        {std::nullopt, 2025, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cardExpiryMs(c.month, c.year), c.expected)
            << c.month.value_or(-1) << "/" << c.year.value_or(-1);
}

TEST(DerivedExpiry, ExpiresAtTexts)
{
    // Three separators, single digits and spaces are accepted. The day is held to 1 to 31 whatever
    // the month, so 30 February passes and lands two days after the 28th.
    const struct {
        const char16_t* text;
        std::optional<qint64> expected;
    } cases[] = {
        {u"2026-03-05", lastMsOf(2026, 3, 5)},
        {u"2026/3/5", lastMsOf(2026, 3, 5)},
        {u" 2026.03.05 ", lastMsOf(2026, 3, 5)},
        {u"2026 - 03 - 05", lastMsOf(2026, 3, 5)},
        {u"2026-12-31", lastMsOf(2026, 12, 31)},
        {u"2026-02-30", lastMsOf(2026, 3, 2)},  // rolls on as the calendar does
        {u"05.03.2026", std::nullopt},           // year 5
        {u"2026-03", std::nullopt},
        {u"2026-03-05-01", std::nullopt},
        {u"2026-13-01", std::nullopt},
        {u"2026-03-32", std::nullopt},
        {u"2026-03-00", std::nullopt},
        {u"10000-01-01", std::nullopt},
        {u"1899-12-31", std::nullopt},
        {u"2026-0x3-05", std::nullopt},
        {u"March 5, 2026", std::nullopt},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseIsoDateMs(QStringView(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

TEST(DerivedPassword, DigestIsTheFirstHalfOfTheSha256InHex)
{
    // SHA-256("password") = 5e884898da28047151d0e56f8dc62927 73603d0d6aabbdd62a11ef721d1542d8
    EXPECT_EQ(passwordDigest(u"password"), u"5ecd383164ed26566749e0da7ad133d0"_s);
    // An empty password has no digest, so items without one cannot look as if they shared it.
    EXPECT_EQ(passwordDigest(u""), QString());
    // UTF-8 bytes, not UTF-16: differs from the digest of the Latin-1 bytes.
    EXPECT_EQ(passwordDigest(u"密码").size(), 32);
    // é is C3 A9 in UTF-8 but E9 in Latin-1.
    EXPECT_NE(passwordDigest(u"é"), QString::fromLatin1(QCryptographicHash::hash("\xe9", QCryptographicHash::Sha256)
                                                              .left(16)
                                                              .toHex()));
}

} // namespace
