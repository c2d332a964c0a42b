/*
 * Derives the brand square's radius and the look of a letter tile from plain values, keeping no
 * changing state. The same host or title gives the same colours each time, because the pair comes
 * from a hash of the text and not from chance.
 */
#include "design_system/tokens/brand_rules.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace pelmora {

qreal brandSquareRadius(qreal size)
{
    if (size >= 80)
        return 22;
    if (size >= 60)
        return 18;
    if (size >= 40)
        return 12;
    if (size >= 24)
        return 9;
    return 5;
}

std::pair<QColor, QColor> faviconPair(int index)
{
    static constexpr QRgb kPairs[8][2] = {
        {0xFF005BB8, 0xFF0A84FF}, {0xFF9D174D, 0xFFF472B6}, {0xFF065F46, 0xFF10B981}, {0xFF7C2D12, 0xFFF97316},
        {0xFF581C87, 0xFFA78BFA}, {0xFF0E7490, 0xFF22D3EE}, {0xFF854D0E, 0xFFFBBF24}, {0xFF831843, 0xFFEC4899},
    };
    // The remainder of a negative index is negative in C++, so 8 is added before the second
    // modulo: -1 gives pair 7, and 8 gives pair 0.
    const auto& p = kPairs[((index % 8) + 8) % 8];
    return {QColor::fromRgba(p[0]), QColor::fromRgba(p[1])};
}

quint32 faviconHash(const QString& text)
{
    quint32 h = 0;
    // For "ab": 97 * 31 + 98 = 3105, and 3105 mod 8 picks pair 1.
    for (QChar u : text)
        h = h * 31u + u.unicode(); // wraps modulo 2^32
    return h;
}

int faviconPairIndex(const QString& text)
{
    return int(faviconHash(text) % 8u);
}

int faviconPairIndexFor(const std::optional<QString>& host, const QString& title)
{
    return faviconPairIndex((host ? *host : title).toLower());
}

QString faviconLetter(const QString& title, const std::optional<QString>& host)
{
    QString source = !title.isEmpty() ? title : (host ? *host : QString());
    if (source.isEmpty())
        return QStringLiteral("?");
    static const QRegularExpression prefix(QStringLiteral("^(https?://)?(www\\.)?"));
    source.remove(prefix);
    // A title made of nothing but the prefix ends here as "?"; the host is not tried.
    if (source.isEmpty())
        return QStringLiteral("?");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, source);
    // Cutting at a grapheme boundary keeps surrogate pairs and combining marks whole.
    const qsizetype end = finder.toNextBoundary();
    const QString first = source.left(end > 0 ? end : 1);
    return first.toUpper();
}

} // namespace pelmora
