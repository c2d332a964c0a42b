#pragma once

#include "design_system/theme/color_scheme.h"

#include <QString>

namespace pelmora {

struct ZavixToggleMetrics {
    qreal trackWidth;
    qreal trackHeight;
    qreal thumbDiameter() const { return trackHeight - 4; }
    qreal thumbLeft(bool on) const { return on ? trackWidth - thumbDiameter() - 2 : 2; }
};
ZavixToggleMetrics toggleMetrics(bool small);
QColor toggleTrackColor(const ZavixColorScheme& scheme, bool on, bool hovered);

enum class ZavixCheckboxSize { sm, md };
struct ZavixCheckboxMetrics {
    qreal box;
    qreal glyph;
    qreal labelSize;
};
ZavixCheckboxMetrics checkboxMetrics(ZavixCheckboxSize size);

// Strength: scores clamp to 0..4; -1 (not yet evaluated) counts as 0.
int clampStrength(int score);
QColor strengthColor(const ZavixColorScheme& scheme, int score);
// Flex weights of the bar's coloured and remaining parts.
std::pair<int, int> strengthBarWeights(int score);
QString defaultStrengthDescription(int score);

} // namespace pelmora
