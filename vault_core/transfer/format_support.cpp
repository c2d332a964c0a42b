/*
 * Turns the loosely written texts of exports into typed values and answers nullopt where a text
 * does not fit. Whole numbers go through numberOf, which trims and then insists on using up the
 * text; ports, months, years and the parts of a timestamp put their own ranges on top. Timestamps
 * become milliseconds by way of a day count worked out here, so the machine's time zone plays no
 * part. Nothing is kept between calls: addField takes a field's position from the list it appends
 * to.
 */
#include "vault_core/transfer/format_support.h"

#include "vault_core/core_error.h"
#include "vault_core/transfer/import_batch.h"

#include <array>
#include <charconv>
#include <ctime>

namespace pelmora::core::formats {

namespace {

bool isSpace(char c)
{
    // Unlike std::isspace this does not depend on the locale and copes with negative chars, as the
    // bytes of UTF-8 text may be.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

template<class T>
std::optional<T> numberOf(std::string_view s)
{
    const std::string t = trimmed(s);
    T value{};
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // from_chars stops at the first character it cannot use, so the end check is what refuses
    // "80a"; "70000" for a 16-bit type fails through ec.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return value;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // January and February count as the last months of the year before, which puts the leap day at
    // the end of a counted year.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 becomes year 1969, day 306: era 4, yoe 369, doe 135080, and 4 * 146097 + 135080 -
    // 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

std::string trimmed(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

std::string lowered(std::string_view s)
{
    std::string out(s);
    // Only ASCII letters change; the bytes of other UTF-8 characters stay as they are.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

wire::OptString nonEmpty(std::string_view s)
{
    std::string t = trimmed(s);
    if (t.empty())
        return std::nullopt;
    return t;
}

std::optional<std::uint16_t> portOf(std::string_view s) { return numberOf<std::uint16_t>(s); }

std::optional<std::uint8_t> monthOf(std::string_view s)
{
    if (const auto n = numberOf<unsigned>(s); n && *n >= 1 && *n <= 12)
        return static_cast<std::uint8_t>(*n);
    static constexpr std::array<std::string_view, 12> kNames{"january", "february", "march",     "april",
                                                            "may",     "june",     "july",      "august",
                                                            "september", "october", "november", "december"};
    const std::string t = lowered(trimmed(s));
    // Two letters could be ambiguous: "ju" begins both June and July.
    if (t.size() < 3)
        return std::nullopt;
    // Any longer beginning of a name matches, so "sept" gives 9.
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i].substr(0, t.size()) == t)
            return static_cast<std::uint8_t>(i + 1);
    return std::nullopt;
}

std::optional<std::uint16_t> yearOf(std::string_view s)
{
    const std::string t = trimmed(s);
    const auto n = numberOf<unsigned>(t);
    if (!n)
        return std::nullopt;
    // The sizes are those of the trimmed text, and a sign is refused by the unsigned parse, so two
    // characters are two digits: "27" gives 2027.
    if (t.size() == 2)
        return static_cast<std::uint16_t>(2000 + *n);
    if (t.size() == 4 && *n >= 1900)
        return static_cast<std::uint16_t>(*n);
    return std::nullopt;
}

std::optional<std::int64_t> isoTimeMs(std::string_view s)
{
    const std::string t = trimmed(s);
    // YYYY-MM-DDTHH:MM:SS[.fff…](Z|±HH:MM)
    if (t.size() < 19 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != ' ') || t[13] != ':' ||
        t[16] != ':')
        return std::nullopt;
    const auto part = [&](std::size_t at, std::size_t len) { return numberOf<unsigned>(std::string_view(t).substr(at, len)); };
    const auto y = part(0, 4), mo = part(5, 2), d = part(8, 2), h = part(11, 2), mi = part(14, 2), se = part(17, 2);
    if (!y || !mo || !d || !h || !mi || !se || *mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h > 23 || *mi > 59 ||
        *se > 60)
        return std::nullopt;
    std::size_t i = 19;
    std::int64_t ms = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        // ".5" adds 500 and ".678" adds 600 + 70 + 8; after three digits the scale is 0, so finer
        // digits are read but add nothing.
        std::int64_t scale = 100;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            ms += (t[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
    }
    std::int64_t offsetMinutes = 0;
    if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
        ++i;
    } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        const int sign = t[i] == '-' ? -1 : 1;
        const auto oh = part(i + 1, 2);
        // The size check also covers t[i + 3] below, which is read only once om has a value.
        const auto om = t.size() >= i + 6 ? part(i + 4, 2) : std::nullopt;
        if (!oh || !om || t[i + 3] != ':')
            return std::nullopt;
        offsetMinutes = sign * static_cast<std::int64_t>(*oh * 60 + *om);
        i += 6;
    }
    // Leftover text refuses the whole; a time that ends without a zone passes and counts as UTC.
    if (i != t.size())
        return std::nullopt;
    // The offset is taken away to reach UTC: 12:00+02:00 is 10:00Z.
    const std::int64_t seconds = daysFromCivil(*y, *mo, *d) * 86400 + *h * 3600 + *mi * 60 + *se - offsetMinutes * 60;
    return seconds * 1000 + ms;
}

std::string dateOfSeconds(std::int64_t seconds)
{
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // Fails when the year does not fit in tm; the plain number is then the answer.
    if (!gmtime_r(&t, &tm))
        return std::to_string(seconds);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

void addField(std::vector<wire::CustomFieldDto>& fields, std::string label, std::string value, std::string type)
{
    // Trimming only decides whether there is a value; what is stored keeps its spaces.
    if (trimmed(value).empty())
        return;
    // Taken from the list's size, so a value left out leaves no gap in the positions.
    const auto position = static_cast<std::uint32_t>(fields.size() + 1);
    fields.push_back({std::move(label), std::move(value), std::move(type), position});
}

wire::LoginUrlDto loginUrl(std::string url, wire::UrlMatchModeDto mode) { return {std::move(url), mode}; }

} // namespace pelmora::core::formats

