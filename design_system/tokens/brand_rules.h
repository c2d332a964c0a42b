#pragma once

#include <QColor>
#include <QString>

#include <optional>
#include <utility>

namespace pelmora {

// Corner radius of the brand square for its size.
qreal brandSquareRadius(qreal size);

// The letter tile's colour pairs (start at the top left, end at the bottom right).
std::pair<QColor, QColor> faviconPair(int index);
// h = (h * 31 + u) mod 2^32 over the UTF-16 code units; the pair index is h mod 8.
quint32 faviconHash(const QString& text);
int faviconPairIndex(const QString& text);
// The seed of the pair: the host when present (even empty), else the title, lower-cased.
int faviconPairIndexFor(const std::optional<QString>& host, const QString& title);
// The placeholder letter: from the title, else the host, after the web scheme
// and "www." are dropped; its first user-perceived character, upper-cased; "?" when none.
QString faviconLetter(const QString& title, const std::optional<QString>& host);

} // namespace pelmora
