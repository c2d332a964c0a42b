#pragma once

#include "design_system/tokens/overlay_tokens.h"

namespace pelmora {

// The read-only value row, its copy / menu split button and its large view.
struct ZavixSecureFieldMetrics {
    qreal padding = 14;
    // The trailing element always keeps this gap to what stands before it.
    qreal trailingGap = 10;
    qreal labelSize = 11;
    qreal labelGap = 4; // label to value
    qreal valueSize = 13;
    qreal valueLineHeight = 1.5;
    // Revealed monospace values open up their letters for reading.
    qreal revealedSpacing = 0.4;
    qreal minMeasureWidth = 40;
    qreal minPaintWidth = 20;
    int widthHint = 320;
    int minWidth = 120;

    struct Split {
        qreal textSize = 12;
        qreal copyPadX = 12;
        int menuWidth = 24;
        int padY = 6;
        int minHeight = 26;
        qreal radius = 8;
        qreal borderWidth = 1;
        qreal dividerWidth = 0.5;
        qreal dividerHeight = 22;
        qreal chevron = 12;
    } split;

    struct Large {
        qreal barrierOpacity = 0.55;
        int maxWidth = 540;
        int minWidth = 200;
        int windowMargin = 24;
        qreal padLeft = 28;
        qreal padRight = 16;
        qreal padTop = 22;
        qreal padBottom = 24;
        // The header row holds the label and the copy button, raised a little.
        qreal header = 32;
        qreal headerRaise = 6;
        qreal headerGap = 18;
        qreal labelSize = 12;
        qreal labelReserve = 40; // room for the copy button
        qreal valueSize = 28;
        qreal valueSpacing = 1.2;
        qreal valueInset = 12;
        qreal noteGap = 14;
        qreal noteSize = 11;
        qreal radius = 12;
        qreal borderWidth = 1;
        qreal copyButton = 32;
        ZavixLayerMotion motion{150, 150, 0.96};
    } large;
};
inline constexpr ZavixSecureFieldMetrics kSecureFieldMetrics{};

} // namespace pelmora
