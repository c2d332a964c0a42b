#pragma once

#include "design_system/theme/color_scheme.h"
#include "design_system/theme/painting.h"
#include "design_system/tokens/motion_tokens.h"

#include <QColor>

#include <optional>

namespace pelmora {

enum class ZavixButtonVariant { primary, secondary, ghost, soft };
enum class ZavixButtonSize { sm, md, lg };

// Metrics of one button size.
struct ZavixButtonSpec {
    qreal height;
    qreal paddingX;
    qreal fontSize;
    qreal gap;
    constexpr qreal iconSize() const { return fontSize + 2; }
};

// Everything a text button measures and how it moves.
struct ZavixButtonMetrics {
    ZavixButtonSpec sm{28, 10, 12, 6};
    ZavixButtonSpec md{34, 14, 13, 7};
    ZavixButtonSpec lg{42, 18, 14, 8};
    qreal radius = 8;
    qreal borderWidth = 1;
    int labelWeight = 600;
    qreal labelSpacing = -0.1;
    // The narrowest label, in font sizes.
    qreal minLabelEms = 2;
    ZavixPressMotion motion{0.97, 80, 0.45, 120};
    ZavixRipple ripple{260, 0.1};
    int spinnerMs = 900;
    qreal spinnerStroke = 2;
    // The white gloss over the primary gradient, top to bottom.
    int glossAlpha = 0x0A;

    constexpr const ZavixButtonSpec& spec(ZavixButtonSize size) const
    {
        return size == ZavixButtonSize::sm ? sm : size == ZavixButtonSize::md ? md : lg;
    }
};
inline constexpr ZavixButtonMetrics kButtonMetrics{};

ZavixButtonSpec buttonSpec(ZavixButtonSize size);

// The five colours of one variant. A primary button without danger paints the
// accent gradient instead of the flat backgrounds (gradient is then true).
struct ZavixButtonVisual {
    QColor base;
    QColor foreground;
    std::optional<QColor> border;
    QColor hover;
    QColor pressed;
    bool gradient = false;
};

ZavixButtonVisual buttonVisual(const ZavixColorScheme& scheme, ZavixButtonVariant variant, bool danger);
// A button that is not interactive shows its base; pressed wins over hovered.
QColor resolveButtonBackground(const ZavixButtonVisual& visual, bool interactive, bool hovered, bool pressed);

// The primary gradient's two stops (same in both themes).
std::pair<QColor, QColor> primaryGradientStops(bool hovered);
// The primary drop shadow; none while pressed.
std::optional<BoxShadow> primaryDropShadow(bool hovered, bool pressed);
// The focus ring: spread 2, no blur, accent at 0.28.
BoxShadow buttonFocusRing(const ZavixColorScheme& scheme);

// Icon button colours for a state.
struct ZavixIconButtonColors {
    QColor foreground;
    QColor background; // transparent when none
};
ZavixIconButtonColors iconButtonColors(const ZavixColorScheme& scheme, bool active, bool hovered, bool pressed);

// The square icon-only button. Its disabled fade dims only the glyph.
struct ZavixIconButtonMetrics {
    qreal radius = 6;
    // The glyph's size as a part of the button's.
    qreal glyphRatio = 0.58;
    ZavixPressMotion motion{0.92, 80, 0.4, 120};
};
inline constexpr ZavixIconButtonMetrics kIconButtonMetrics{};

} // namespace pelmora
