#pragma once

#include <QtGlobal>

namespace pelmora {

// The text input's box, editor and glyph.
struct ZavixInputMetrics {
    qreal height = 38;
    qreal largeHeight = 44;
    qreal multilineHeight = 88;
    qreal widthHint = 240;
    qreal minWidth = 80;
    qreal radius = 8;
    qreal borderWidth = 1;
    qreal focusedBorderWidth = 1.2;
    // The focus ring outside the box: the accent at this opacity, this wide.
    qreal focusRingOpacity = 0.14;
    qreal focusRingSpread = 2;
    qreal paddingX = 12;
    // Several lines sit this far from the top and bottom.
    qreal multilinePaddingY = 8;
    qreal fontSize = 13.5;
    qreal largeFontSize = 15;
    qreal lineHeight = 1.5;
    qreal letterSpacing = -0.1;
    qreal monoLetterSpacing = 0.5;
    qreal prefixLeft = 10;
    qreal prefixIcon = 15;
    qreal prefixGap = 8;
    qreal suffixInset = 6;
    // The accent caret: its width, and how far inside Qt's cursor rectangle it sits.
    qreal caretWidth = 1.5;
    qreal caretOffset = 5;
};
inline constexpr ZavixInputMetrics kInputMetrics{};

} // namespace pelmora
