// Texts between the application's QString and the wire's UTF-8 std::string.
#pragma once

#include <QString>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

namespace pelmora::bridgetext {

inline std::string utf8(const QString& s) { return s.toStdString(); }
inline QString qt(const std::string& s) { return QString::fromStdString(s); }

inline std::optional<std::string> utf8(const std::optional<QString>& s)
{
    return s ? std::optional<std::string>(s->toStdString()) : std::nullopt;
}
inline std::optional<QString> qt(const std::optional<std::string>& s)
{
    return s ? std::optional<QString>(QString::fromStdString(*s)) : std::nullopt;
}

// A count of the wire as the application's int.
inline int count(std::uint32_t n) { return static_cast<int>(std::min<std::uint32_t>(n, INT_MAX)); }

} // namespace pelmora::bridgetext
