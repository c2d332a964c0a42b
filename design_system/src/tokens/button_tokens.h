#pragma once

#include "design_system/theme/color_scheme.h"
#include "design_system/theme/painting.h"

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
    qreal iconSize() const { return fontSize + 2; }
};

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

inline constexpr qreal kButtonRadius = 8;
inline constexpr qreal kButtonPressedScale = 0.97;
inline constexpr qreal kButtonDisabledOpacity = 0.45;

// Icon button colours for a state.
struct ZavixIconButtonColors {
    QColor foreground;
    QColor background; // transparent when none
};
ZavixIconButtonColors iconButtonColors(const ZavixColorScheme& scheme, bool active, bool hovered, bool pressed);

inline constexpr qreal kIconButtonPressedScale = 0.92;
inline constexpr qreal kIconButtonDisabledGlyphOpacity = 0.4;

} // namespace pelmora
