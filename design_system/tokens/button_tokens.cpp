/*
 * Turns a button's variant, size and state into colours, shadows and metrics, without painting
 * anything. A caller first gets the visual for a variant, then resolves its background for the
 * current state. When the visual's gradient flag is set, the gradient stops and the drop shadow
 * supply the look instead.
 */
#include "design_system/tokens/button_tokens.h"

#include <algorithm>

namespace pelmora {

ZavixButtonSpec buttonSpec(ZavixButtonSize size)
{
    return kButtonMetrics.spec(size);
}

ZavixButtonVisual buttonVisual(const ZavixColorScheme& s, ZavixButtonVariant variant, bool danger)
{
    const QColor white(0xFF, 0xFF, 0xFF);
    switch (variant) {
    case ZavixButtonVariant::primary:
        if (danger)
            return {s.danger, white, std::nullopt, withOpacity(s.danger, 0.88), withOpacity(s.danger, 0.78), false};
        // The flat colours only stand in for the gradient (used when painting is flat).
        return {s.accent, white, std::nullopt, s.accent, s.accent, true};
    case ZavixButtonVariant::secondary:
        return {s.surface, danger ? s.danger : s.text, s.border, s.hover, s.fill, false};
    case ZavixButtonVariant::ghost:
        return {QColor(0, 0, 0, 0), danger ? s.danger : s.text, std::nullopt, s.hover, s.fill, false};
    case ZavixButtonVariant::soft:
        // Soft is finished after the switch, since its hover and pressed colours are computed from
        // the base colour's own alpha.
        break;
    }
    const QColor base = danger ? s.dangerSoft : s.accentSoft;
    const qreal a = base.alphaF();
    // Hover and pressed strengthen the tint up to a cap. A base alpha of 0.1 gives 0.17 and 0.23,
    // while 0.2 would give 0.34 and 0.46 and is held at 0.3 and 0.4.
    return {base,
            danger ? s.danger : s.accent,
            std::nullopt,
            withOpacity(base, std::clamp(a * 1.7, 0.0, 0.3)),
            withOpacity(base, std::clamp(a * 2.3, 0.0, 0.4)),
            false};
}

QColor resolveButtonBackground(const ZavixButtonVisual& v, bool interactive, bool hovered, bool pressed)
{
    // Tested first, so a disabled button ignores a hover or press that is still set.
    if (!interactive)
        return v.base;
    if (pressed)
        return v.pressed;
    if (hovered)
        return v.hover;
    return v.base;
}

std::pair<QColor, QColor> primaryGradientStops(bool hovered)
{
    if (hovered)
        return {QColor::fromRgba(0xFF0071E8), QColor::fromRgba(0xFF003D8F)};
    return {QColor::fromRgba(0xFF0A84FF), QColor::fromRgba(0xFF0055B8)};
}

std::optional<BoxShadow> primaryDropShadow(bool hovered, bool pressed)
{
    // Also tested before hover, as a pressed button is usually hovered too.
    if (pressed)
        return std::nullopt;
    const QColor base = QColor::fromRgba(0xFF1E3A8A);
    if (hovered)
        return BoxShadow{withOpacity(base, 0.24), QPointF(0, 2.5), 8, 0};
    return BoxShadow{withOpacity(base, 0.16), QPointF(0, 1.5), 6, 0};
}

BoxShadow buttonFocusRing(const ZavixColorScheme& s)
{
    return {withOpacity(s.accent, 0.28), QPointF(0, 0), 0, 2};
}

ZavixIconButtonColors iconButtonColors(const ZavixColorScheme& s, bool active, bool hovered, bool pressed)
{
    // The active state outranks the pointer: its colours stay the same under hover and press.
    if (active)
        return {s.success, s.successSoft};
    if (pressed)
        return {s.textSecondary, s.fill};
    if (hovered)
        return {s.textSecondary, s.hover};
    return {s.textSecondary, QColor(0, 0, 0, 0)};
}

} // namespace pelmora
