#pragma once

#include "design_system/theme/color_scheme.h"
#include "design_system/theme/component_texts.h"
#include "design_system/theme/painting.h"
#include "design_system/tokens/motion_tokens.h"

#include <QString>

namespace pelmora {

struct ZavixToggleMetrics {
    qreal trackWidth;
    qreal trackHeight;
    // Room between the track's edge and the thumb.
    qreal thumbInset = 2;
    // One motion carries the thumb and the track colour.
    int moveMs = 200;
    // Only the thumb shrinks while pressed; the whole switch fades while it takes no input.
    ZavixPressMotion motion{0.92, 80, 0.5, 200};
    constexpr qreal thumbDiameter() const { return trackHeight - 2 * thumbInset; }
    constexpr qreal thumbLeft(bool on) const { return on ? trackWidth - thumbDiameter() - thumbInset : thumbInset; }
};
inline constexpr ZavixToggleMetrics kToggleMetrics{40, 22};
inline constexpr ZavixToggleMetrics kSmallToggleMetrics{32, 18};
ZavixToggleMetrics toggleMetrics(bool small);
// The thumb's shadow: accent-tinted once the switch is mostly on.
BoxShadow toggleThumbShadow(const ZavixColorScheme& scheme, bool on);
QColor toggleTrackColor(const ZavixColorScheme& scheme, bool on, bool hovered);

enum class ZavixCheckboxSize { sm, md };
struct ZavixCheckboxMetrics {
    qreal box;
    qreal glyph;
    qreal labelSize;
    int labelWeight = 500;
    // The box's left inset; the whole tap area keeps it on both sides.
    qreal inset = 4;
    qreal labelGap = 8;
    qreal padY = 2;
    qreal boxRadius = 3.5;
    qreal borderWidth = 1;
    // The tinted area under the pointer.
    qreal hoverRadius = 6;
};
inline constexpr ZavixCheckboxMetrics kCheckboxSmMetrics{14, 10, 12};
inline constexpr ZavixCheckboxMetrics kCheckboxMdMetrics{16, 11.5, 12.5};
ZavixCheckboxMetrics checkboxMetrics(ZavixCheckboxSize size);

struct ZavixSliderMetrics {
    qreal height = 28;
    qreal widthHint = 200;
    qreal trackHeight = 2;
    qreal trackRadius = 1;
    // The halo under the pointer; the track leaves room for it at both ends.
    qreal haloRadius = 12;
    qreal haloOpacity = 0.08;
    qreal thumbRadius = 6;
    qreal ringRadius = 5.75;
    qreal ringWidth = 0.5;
    BoxShadow thumbShadow{QColor::fromRgba(0x33000000), QPointF(0, 0.5), 1.73, 0};
    // Arrow keys move by a division, or by this part of the range without divisions.
    int keySteps = 20;
};
inline const ZavixSliderMetrics kSliderMetrics{};

// Strength: scores clamp to 0..4; -1 (not yet evaluated) counts as 0.
int clampStrength(int score);
QColor strengthColor(const ZavixColorScheme& scheme, int score);
// Flex weights of the bar's coloured and remaining parts.
std::pair<int, int> strengthBarWeights(int score);
// The id of a score's description (the meter's default, and the screens').
ComponentText strengthDescriptionText(int score);
QString defaultStrengthDescription(int score);

} // namespace pelmora
