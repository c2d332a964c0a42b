#pragma once

#include "design_system/theme/painting.h"
#include "design_system/theme/theme.h"

#include <QList>

namespace pelmora {

// The two soft shadows of floating cards (dialogs, toasts) for a brightness.
QList<BoxShadow> floatingShadows(ZavixBrightness brightness);
// The dialog barrier: black at 0.5 in the dark theme, 0.4 in the light one.
QColor dialogBarrier(ZavixBrightness brightness);

// How a modal layer opens and closes: a fade with a scale from fromScale.
struct ZavixLayerMotion {
    int openMs = 150;
    int closeMs = 150;
    qreal fromScale = 0.96;
};

// The confirmation dialog's card.
struct ZavixDialogMetrics {
    qreal radius = 14;
    qreal borderWidth = 1;
    qreal padding = 24;
    qreal tile = 44;
    qreal tileRadius = 12;
    qreal tileIcon = 22;
    qreal tileGap = 14; // tile to title
    qreal titleGap = 6; // title to message
    qreal messageSize = 13;
    qreal messageLineHeight = 1.6;
    qreal messageGap = 16; // message to the button bar
    // The button bar: buttons of one height, the bar's insets and gaps.
    int barPadY = 12;
    int barInsetX = 16;
    int buttonHeight = 34;
    int buttonGap = 8;
    int maxWidth = 420;
    // Below this window width the buttons stack and the card keeps a margin.
    int narrowBelow = 480;
    int narrowMargin = 24;
    ZavixLayerMotion motion{150, 150, 0.96};
};
inline constexpr ZavixDialogMetrics kDialogMetrics{};

// The anchored pop-up menu.
struct ZavixMenuMetrics {
    int rowHeight = 26;
    int dividerHeight = 9;
    int padY = 8;
    int maxWidth = 280;
    qreal radius = 8;
    qreal borderWidth = 1;
    qreal rowPadX = 10;
    qreal markSize = 14;
    qreal markGlyph = 12;
    qreal markGap = 6;
    qreal iconSize = 13;
    qreal iconGap = 8;
    qreal labelSize = 12;
    qreal labelSpacing = -0.1;
    // Placement: below the anchor by anchorGap, inside the window by windowPad.
    qreal anchorGap = 4;
    qreal windowPad = 8;
    ZavixLayerMotion motion{100, 80, 0.98};
};
inline constexpr ZavixMenuMetrics kMenuMetrics{};
// The menu's two shadows (elevation 8).
QList<BoxShadow> menuShadows();

// The outcome toast: a pill with a dot, the message and at most one action.
struct ZavixToastMetrics {
    // Room for the shadows around the pill (they fade out within it).
    qreal marginX = 24;
    qreal marginTop = 16;
    qreal marginBottom = 16;
    qreal padX = 14;
    qreal padY = 10;
    qreal dot = 14;
    qreal dotGlyph = 9;
    qreal dotGap = 10;
    qreal messageSize = 13;
    qreal minMessageWidth = 40;
    // The divider before the action, and the action's stadium.
    qreal dividerGap = 10;
    qreal dividerWidth = 1;
    qreal dividerHeight = 14;
    qreal dividerOpacity = 0.18;
    qreal actionInset = 8;
    qreal actionPadX = 10;
    qreal actionPadY = 2;
    qreal actionHoverOpacity = 0.12;
    qreal actionPressedOpacity = 0.22;
    // It rises this far while it comes in; the action shows once the pill is mostly in.
    qreal rise = 8;
    int enterMs = 250;
    int exitMs = 180;
    qreal actionShowsAt = 0.6;
};
inline constexpr ZavixToastMetrics kToastMetrics{};

// The themed tooltip bubble.
struct ZavixTooltipMetrics {
    qreal textSize = 12;
    qreal lineHeight = 1.4;
    qreal maxTextWidth = 280;
    qreal padX = 10;
    qreal padY = 5;
    qreal radius = 6;
    int textAlpha = 235;
    // Below the target by gap (above when there is no room), inside the window by windowPad.
    int gap = 6;
    int windowPad = 4;
};
inline constexpr ZavixTooltipMetrics kTooltipMetrics{};

} // namespace pelmora
