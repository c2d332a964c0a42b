#pragma once

#include <QtGlobal>

namespace pelmora {

// The corner radii of rounded surfaces, smallest first: chips and small
// marks, rows and tiles, inner cards, cards, popovers, sheets.
inline constexpr qreal kRadiusXs = 6;
inline constexpr qreal kRadiusSm = 8;
inline constexpr qreal kRadiusMd = 10;
inline constexpr qreal kRadiusLg = 12;
inline constexpr qreal kRadiusXl = 14;
inline constexpr qreal kRadius2xl = 16;

} // namespace pelmora
