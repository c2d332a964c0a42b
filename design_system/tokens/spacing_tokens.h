#pragma once

#include <QMargins>

namespace pelmora {

// The spacing scale layouts take their gaps and paddings from, in logical
// pixels. A step is named by its size so a layout still reads as what it
// spaces; a size off the scale stands out as a local constant.
inline constexpr int kSpace0 = 0;
inline constexpr int kSpace2 = 2;
inline constexpr int kSpace4 = 4;
inline constexpr int kSpace6 = 6;
inline constexpr int kSpace8 = 8;
inline constexpr int kSpace10 = 10;
inline constexpr int kSpace12 = 12;
inline constexpr int kSpace14 = 14;
inline constexpr int kSpace16 = 16;
inline constexpr int kSpace18 = 18;
inline constexpr int kSpace20 = 20;
inline constexpr int kSpace24 = 24;
inline constexpr int kSpace28 = 28;
inline constexpr int kSpace32 = 32;
inline constexpr int kSpace40 = 40;

// The same padding on every side.
constexpr QMargins evenInsets(int space) { return {space, space, space, space}; }
// One padding left and right, another above and below.
constexpr QMargins insetsXY(int x, int y) { return {x, y, x, y}; }

// The width of a border or divider that content keeps clear of.
inline constexpr int kHairline = 1;

inline constexpr QMargins kNoMargins{};
// Content inside a card's 1px border.
inline constexpr QMargins kBorderInsets = evenInsets(kHairline);
// The inner paddings of bordered blocks, densest first: a notice or a row
// inside a card, a card's row, a settings card, a form card.
inline constexpr QMargins kNoticeInsets = insetsXY(kSpace12, kSpace10);
inline constexpr QMargins kCardRowInsets = insetsXY(kSpace14, kSpace12);
inline constexpr QMargins kCardInsets = insetsXY(kSpace16, kSpace14);
inline constexpr QMargins kFormCardInsets = insetsXY(kSpace18, kSpace16);

} // namespace pelmora
