/*
 * Turns the theme's type scale into QFont objects and line heights. A named style is a plain value
 * holding size, weight, spacing and line-height multiple; its font() goes through zavixFont(),
 * which picks the family list, the size and the weight. Nothing is cached, so each call builds a
 * new font.
 */
#include "design_system/theme/text_styles.h"

#include "design_system/theme/fonts.h"

#include <QFontMetricsF>

#include <cmath>

namespace pelmora {

// For weights from 500 up to but not including 700, the medium face goes in directly before
// kCjkFamily; the families ahead of that keep their precedence.
QStringList sansFamilies(int weight)
{
    // The CJK face is the Debian name of the one the list's "Noto Sans SC" stands for.
    QStringList families{QString::fromLatin1(ds::kSansFamily), QStringLiteral("SF Pro Text"),
                         QStringLiteral("Helvetica Neue"),     QStringLiteral("PingFang SC"),
                         QStringLiteral("Source Han Sans SC"), QStringLiteral("Noto Sans SC"),
                         QString::fromLatin1(ds::kCjkFamily),  QStringLiteral("Microsoft YaHei"),
                         QStringLiteral("sans-serif")};
    // An absent family is skipped by Qt, so the list needs no check of what is installed.
    if (weight >= 500 && weight < 700)
        families.insert(families.indexOf(QString::fromLatin1(ds::kCjkFamily)), QString::fromLatin1(ds::kCjkMediumFamily));
    return families;
}

QStringList monoFamilies()
{
    return {QStringLiteral("SF Mono"),  QString::fromLatin1(ds::kMonoFamily), QStringLiteral("Menlo"),
            QStringLiteral("Consolas"), QStringLiteral("monospace"),          QString::fromLatin1(ds::kCjkFamily)};
}

void setPixelSizeF(QFont& font, qreal px)
{
    // setPixelSize() takes whole numbers only, so a fraction is set in points at 96 dpi: 12.5 px
    // becomes 9.375 pt. The tolerance lets a size that is whole but for rounding error take the
    // exact path.
    if (std::abs(px - std::round(px)) < 1e-6)
        font.setPixelSize(int(std::round(px)));
    else
        font.setPointSizeF(px * 72.0 / 96.0);
}

QFont zavixFont(qreal px, int weight, qreal letterSpacing, bool monospace)
{
    QFont f;
    f.setFamilies(monospace ? monoFamilies() : sansFamilies(weight));
    setPixelSizeF(f, px);
    f.setWeight(QFont::Weight(weight));
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QFont ZavixTextStyle::font() const
{
    return zavixFont(size, weight, letterSpacing, monospace);
}

qreal ZavixTextStyle::lineHeight() const
{
    // Body text of 13 px at 1.5 gives 19.5; the result is not rounded.
    if (height > 0)
        return size * height;
    return QFontMetricsF(font()).height();
}

ZavixTextStyle ZavixTextStyle::withWeight(int w) const
{
    ZavixTextStyle s = *this;
    s.weight = w;
    return s;
}

namespace ZavixTextStyles {
// The values are size, weight, letter spacing and line-height multiple, in the struct's field
// order. Reordering its fields would silently change these styles.
ZavixTextStyle display() { return {ZavixTextSize::display, 600, -1.0, 1.12}; }
ZavixTextStyle subdisplay() { return {ZavixTextSize::subdisplay, 600, -0.7, 1.18}; }
ZavixTextStyle title() { return {ZavixTextSize::title, 600, -0.3, 1.28}; }
ZavixTextStyle heading() { return {ZavixTextSize::body, 600, -0.1, 1.35}; }
ZavixTextStyle body() { return {ZavixTextSize::body, 400, -0.1, 1.5}; }
ZavixTextStyle caption() { return {ZavixTextSize::caption, 400, 0, 1.45}; }
ZavixTextStyle label() { return {ZavixTextSize::body, 500, -0.1, 1.5}; }
ZavixTextStyle small() { return {ZavixTextSize::small, 400, 0, 1.4}; }
ZavixTextStyle overline() { return {ZavixTextSize::small, 600, 0.6, 1.3}; }
// With a multiple of 0, lineHeight() asks the font itself.
ZavixTextStyle monospace() { return {ZavixTextSize::body, 400, 0.5, 0, true}; }
} // namespace ZavixTextStyles

} // namespace pelmora
