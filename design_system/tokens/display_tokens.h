#pragma once

#include <QtGlobal>

namespace pelmora {

// The tinted pill with a label and an optional close chip.
struct ZavixBadgeMetrics {
    qreal fontSize = 11;
    qreal smallFontSize = 10.5;
    int height = 20;
    int smallHeight = 16;
    qreal padLeft = 8;
    qreal padRight = 8;
    qreal padRightWithChip = 2;
    qreal iconGap = 4;
    qreal chip = 14;
    qreal chipGap = 4;
    qreal chipGlyph = 8;
    qreal chipHoverOpacity = 0.18;
};
inline constexpr ZavixBadgeMetrics kBadgeMetrics{};

// A figure with its label, icon and caption.
struct ZavixStatCardMetrics {
    qreal padding = 16;
    qreal radius = 12;
    qreal borderWidth = 1;
    qreal labelSize = 12;
    qreal icon = 14;
    qreal iconGap = 8;
    qreal labelGap = 8; // label to figure
    qreal valueSize = 28; // the figure's line is exactly this high
    qreal captionGap = 8;
    qreal captionSize = 11;
    qreal minLabelWidth = 20;
    int widthHint = 180;
    int minWidth = 120;
};
inline constexpr ZavixStatCardMetrics kStatCardMetrics{};

// The inline notice.
struct ZavixHintCardMetrics {
    qreal padding = 12;
    qreal radius = 10;
    qreal borderWidth = 1;
    qreal icon = 16;
    qreal iconTop = 1; // the glyph sits on the first line
    qreal iconGap = 10;
    qreal titleSize = 13;
    qreal titleGap = 2;
    qreal bodySize = 12;
    qreal bodyLineHeight = 1.5;
    qreal minTextHeight = 17;
    qreal minTextWidth = 20;
    int widthHint = 360;
    int minWidth = 120;
    constexpr qreal textLeft() const { return padding + icon + iconGap; }
};
inline constexpr ZavixHintCardMetrics kHintCardMetrics{};

// The glowing dot and label of the sync state.
struct ZavixSyncBadgeMetrics {
    qreal dot = 6;
    qreal dotGap = 6;
    qreal detailGap = 4;
    qreal textSize = 11;
    qreal glowOpacity = 0.3;
    qreal glowBlur = 4;
    qreal glowSpread = 0.5;
};
inline constexpr ZavixSyncBadgeMetrics kSyncBadgeMetrics{};

// The strength bar, or the label with its coloured dot.
struct ZavixStrengthMeterMetrics {
    qreal barHeight = 2;
    int barWidthHint = 120;
    qreal labelSize = 12;
    qreal labelLineHeight = 1.5;
    qreal dot = 8;
    qreal dotGap = 6;
    int tooltipDelayMs = 300;
};
inline constexpr ZavixStrengthMeterMetrics kStrengthMeterMetrics{};

// Skeleton placeholders.
struct ZavixSkeletonMetrics {
    int halfPulseMs = 1600;
    int widthHint = 200;
    qreal lineHeight = 12;
    qreal lineRadius = 6;
    // The list-tile placeholder.
    int tilePadX = 14;
    int tilePadY = 10;
    int tileGap = 12;
    qreal tileIcon = 32;
    qreal tileIconRadius = 8;
    int tileLineGap = 6;
    qreal tileTitleHeight = 13;
    qreal tileSubtitleHeight = 11;
};
inline constexpr ZavixSkeletonMetrics kSkeletonMetrics{};

// The empty-state block.
struct ZavixEmptyStateMetrics {
    qreal maxWidth = 320;
    qreal sideMargin = 32;
    qreal circle = 56;
    qreal icon = 26;
    qreal circleGap = 16;
    qreal subtitleGap = 4;
    qreal subtitleSize = 13;
    qreal subtitleLineHeight = 1.5;
    qreal actionGap = 16;
    int widthHint = 384;
    // The entrance: a fade, a rise from riseFraction of the block's height and a
    // scale from fromScale (gaining scaleGain = 1 - fromScale).
    int enterMs = 320;
    qreal fromScale = 0.96;
    qreal scaleGain = 0.04;
    qreal riseFraction = 0.04;
};
inline constexpr ZavixEmptyStateMetrics kEmptyStateMetrics{};

} // namespace pelmora
