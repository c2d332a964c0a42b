#pragma once

#include <QFont>
#include <QStringList>

namespace pelmora {

// One shared text style: size in logical pixels, weight 400/500/600, letter
// spacing in pixels, line height as a multiple of the size (0: font default).
struct ZavixTextStyle {
    qreal size = 13;
    int weight = 400;
    qreal letterSpacing = 0;
    qreal height = 0;
    bool monospace = false;

    QFont font() const;
    qreal lineHeight() const; // in pixels; the font's own when height is 0
    ZavixTextStyle withWeight(int w) const;
};

// The type scale's sizes, for text set at a scale size with a weight or
// spacing of its own.
namespace ZavixTextSize {
inline constexpr qreal display = 32;
inline constexpr qreal subdisplay = 26;
inline constexpr qreal title = 17;
inline constexpr qreal body = 13;
inline constexpr qreal caption = 12;
inline constexpr qreal small = 11;
} // namespace ZavixTextSize

namespace ZavixTextStyles {
ZavixTextStyle display();
ZavixTextStyle subdisplay();
ZavixTextStyle title();
ZavixTextStyle heading();
ZavixTextStyle body();
ZavixTextStyle caption();
ZavixTextStyle label();
ZavixTextStyle small();
ZavixTextStyle overline();
ZavixTextStyle monospace();
} // namespace ZavixTextStyles

// The theme's family list for a weight: Inter first, then system faces, CJK
// faces for Chinese. At 500 and 600 the CJK medium face comes first among the
// CJK faces, so Chinese text is set in a real medium face rather than the bold
// one or a synthesised one.
QStringList sansFamilies(int weight = 400);
// The family list of the monospace style (secrets, codes, keys).
QStringList monoFamilies();

// A font of the theme's families at a pixel size (fractions allowed).
QFont zavixFont(qreal px, int weight = 400, qreal letterSpacing = 0, bool monospace = false);
// Sets a fractional pixel size on a font.
void setPixelSizeF(QFont& font, qreal px);

} // namespace pelmora
