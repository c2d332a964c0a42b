#pragma once

#include "design_system/tokens/radius_tokens.h"

#include <QtGlobal>

namespace pelmora::ui {

// Every size, margin and radius the quick-access panel paints and lays out
// with, so a paint and the layout beside it cannot drift apart.
struct QuickAccessMetrics {
    // The card and its frame.
    struct Panel {
        int openWidth = 780;
        int openHeight = 520;
        qreal radius = kRadius2xl;
        qreal hairline = 0.5;
        int edge = 16; // the bar's, footer's and banner's side margin
        int barHeight = 60;
        int footerHeight = 36;
        int leftWidth = 300;
        int dividerClear = 1; // the lists keep off the dividers around them
        // The browser-extension banner's band under the search bar, and the
        // banner's place in it.
        int bannerBand = 50;
        int bannerTop = 8;
        int bannerBottom = 4;
        // The bar, right to left: "Esc", a gap, then square tool buttons.
        int escWidth = 40;
        int escGap = 8;
        int toolSize = 28;
        int toolGap = 6;
        int searchGap = 8;
        int searchInset = 12; // above and below the search field
        // No item on show: the logo, faint, above the line that says what to do.
        int emptyLogo = 120;
        qreal emptyLogoOpacity = 0.08;
        int emptyLogoGap = 16;
    } panel;

    // The locked card.
    struct Locked {
        int width = 560;
        int height = 280;
        int heightWithTouchId = 334; // taller when it offers Touch ID
        int logoTop = 28;
        int logoSize = 72;
        int nameTop = 108;
        int nameHeight = 26;
        qreal nameFontSize = 17;
        int nameWeight = 600;
        int fieldTop = 146;
        int fieldInset = 60;
        int fieldHeight = 48;
        int textInset = 40;
        // The error (two lines at most), then Touch ID, then the line under them.
        int errorTop = 200;
        int errorGap = 4;
        int touchIdTop = 240;
        int touchIdSize = 44;
        int touchIdGlyph = 24;
        int lineBelowTouchId = 54;
        int lineHeight = 20;
        int unlockSize = 32;
        qreal unlockRadius = kRadiusSm;
        int unlockGlyph = 16;
        int spinnerMs = 900;
    } locked;

    // The result and command list.
    struct Rows {
        int rowHeight = 48;
        int headerHeight = 28;
        int pad = 4;    // above the first row and below the last
        int inset = 8;  // a row's highlight from the list's sides
        qreal highlightRadius = kRadiusSm;
        int textInset = 10;
        int emptyInset = 16;
        int appIcon = 14;
        int appIconGap = 6;
        int mark = 28;
        qreal markRadius = kRadiusSm;
        int glyph = 18;
        int markGap = 10;
        int trailingGap = 8;
        int titleTop = 6;
        int titleHeight = 20;
        int subtitleTop = 25;
        int subtitleHeight = 18;
        int wheelDivisor = 2;
        int centreMs = 120; // the arrow keys' scroll to the active row
    } rows;

    // The detail pane's column and its value cards.
    struct Detail {
        int side = 20;
        int top = 16;
        int bottom = 6;
        int gap = 10;           // between the banner, the cards
        int headerHeight = 44;
        int headerGap = 12;
        // The header: the item's mark, its title, the "Open and fill" button.
        int headerMarkTop = 4;
        int headerMark = 36;
        int headerTitleX = 48;
        int headerButtonGap = 12;
        int spinner = 16;
        int spinnerStep = 24;
        // The two-factor banner.
        int codeBannerHeight = 32;
        qreal codeBannerRadius = kRadiusSm;
        int codeBannerIconX = 10;
        int codeBannerTextX = 34;
        int bannerIcon = 16;
        qreal washFrom = 0.14;
        qreal washTo = 0.03;
        // The browser-extension banner.
        qreal extensionRadius = kRadiusMd;
        int extensionIconX = 12;
        int extensionTextX = 36;
        int extensionButtonInset = 8;
        int extensionTextGap = 10;
    } detail;

    struct Card {
        int height = 58;
        int largeHeight = 64;     // for a value larger than largeValueSize
        qreal largeValueSize = 16;
        qreal radius = kRadiusMd;
        qreal hairline = 0.5;
        int textInset = 14;
        int labelTop = 8;
        int labelHeight = 18;
        int valueTop = 28;
        int valueBottom = 8;
        int wrapBottom = 12;
        int copyReserve = 50;     // right of the text: the copy glyph
        int copyX = 34;           // from the right edge
        int copyBox = 18;
        int copyGlyph = 14;
        int trailingStep = 34;
        int trailingSize = 28;
        int ring = 22;
        qreal ringStroke = 2;
        int ringStep = 30;
        // The two-factor code reads larger, spaced out.
        qreal codeValueSize = 18;
        qreal codeLetterSpacing = 2;
    } card;
};

inline constexpr QuickAccessMetrics kQaMetrics{};

} // namespace pelmora::ui
