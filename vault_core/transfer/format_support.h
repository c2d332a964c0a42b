// Small pieces every format reader uses: texts, numbers, dates, custom
// fields and the wording of warnings.
#pragma once

#include "bridge_wire/item_records.h"
#include "bridge_wire/reasons/reasons.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::core::formats {

std::string trimmed(std::string_view s);
std::string lowered(std::string_view s);
// The text trimmed, or none when that is empty.
wire::OptString nonEmpty(std::string_view s);

// Whole numbers in range, from text with optional surrounding spaces.
std::optional<std::uint16_t> portOf(std::string_view s);
// 1 to 12 from "7", "07", "July" or "Jul".
std::optional<std::uint8_t> monthOf(std::string_view s);
// A four-digit year, or two digits read as 20xx.
std::optional<std::uint16_t> yearOf(std::string_view s);
// ISO 8601 in UTC or with an offset ("2024-01-02T03:04:05.678Z") as ms since the epoch.
std::optional<std::int64_t> isoTimeMs(std::string_view s);
// "YYYY-MM-DD" of a time in seconds since the epoch (UTC).
std::string dateOfSeconds(std::int64_t seconds);

// Appends a field with the next position (1, 2, …); empty values are left out.
void addField(std::vector<wire::CustomFieldDto>& fields, std::string label, std::string value,
              std::string type = "text");

// A warning of an import in the catalogue's words, so the app reads it by id.
template<wire::ReasonId id, class... A>
std::string warning(const A&... args)
{
    return wire::reason<id>(args...).text();
}

// A login URL as written, matched by base domain unless told otherwise.
wire::LoginUrlDto loginUrl(std::string url, wire::UrlMatchModeDto mode = wire::UrlMatchModeDto::baseDomain);

} // namespace pelmora::core::formats
