/*
 * Sets up a fixed-size plus button on the shared icon button and gives it its own colours for the
 * resting, hovered and pressed states.
 */
#include "vault_ui/vault/list/item_create_button.h"

#include "design_system/theme/color_scheme.h"

namespace pelmora::ui {

namespace {
// A 30 square, radius 8, with a 15 plus.
constexpr int kSize = 30;
constexpr ZavixIconButtonMetrics kCreateButtonMetrics{8, 0.5, kIconButtonMetrics.motion};
} // namespace

ItemCreateButton::ItemCreateButton(std::function<void()> onPressed, QString tooltip, QWidget* parent)
    : ZavixIconButton(ZavixIcons::plus, std::move(onPressed), std::move(tooltip), kSize, false, parent,
                      kCreateButtonMetrics)
{
}

ZavixIconButtonColors ItemCreateButton::stateColours() const
{
    const ZavixColorScheme& s = scheme();
    // Pressed is tested first: a pressed button is usually hovered as well and would otherwise
    // keep the weaker 0.20 tint instead of 0.28.
    const QColor fill = isPressed()   ? withOpacity(s.accent, kPressTint)
                        : isHovered() ? withOpacity(s.accent, kHoverTint)
                                      : s.fill;
    return {s.accent, fill};
}

} // namespace pelmora::ui
