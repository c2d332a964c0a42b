// Texts between the application's QString and the wire's UTF-8 std::string.
#pragma once

#include "platform/memory/wipe_text.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

namespace pelmora::bridgetext {

// Through a byte array wiped before it is freed: the text may be a secret,
// and the wire's copy is wiped by whoever sends it.
inline std::string utf8(const QString& s)
{
    QByteArray bytes = s.toUtf8();
    std::string out(bytes.constData(), std::size_t(bytes.size()));
    wipeBytes(bytes);
    return out;
}
inline QString qt(const std::string& s) { return QString::fromStdString(s); }

inline std::optional<std::string> utf8(const std::optional<QString>& s)
{
    return s ? std::optional<std::string>(utf8(*s)) : std::nullopt;
}
inline std::optional<QString> qt(const std::optional<std::string>& s)
{
    return s ? std::optional<QString>(QString::fromStdString(*s)) : std::nullopt;
}

// A count of the wire as the application's int.
inline int count(std::uint32_t n) { return static_cast<int>(std::min<std::uint32_t>(n, INT_MAX)); }

} // namespace pelmora::bridgetext
