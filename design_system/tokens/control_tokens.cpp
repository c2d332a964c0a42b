/*
 * Picks metrics and colours for toggles, checkboxes and the strength meter from their state. The
 * strength functions all pass the score through clampStrength() first, so colour, bar and
 * description agree even for a score out of range.
 */
#include "design_system/tokens/control_tokens.h"


#include <algorithm>

namespace pelmora {

ZavixToggleMetrics toggleMetrics(bool small)
{
    return small ? kSmallToggleMetrics : kToggleMetrics;
}

BoxShadow toggleThumbShadow(const ZavixColorScheme& s, bool on)
{
    return on ? BoxShadow{withOpacity(s.accent, 0.28), QPointF(0, 0.5), 3, 0}
              : BoxShadow{QColor(0, 0, 0, 0x1F), QPointF(0, 0.5), 2, 0};
}

QColor toggleTrackColor(const ZavixColorScheme& s, bool on, bool hovered)
{
    if (on)
        return hovered ? s.accentStrong : s.accent;
    return hovered ? s.borderStrong : s.border;
}

ZavixCheckboxMetrics checkboxMetrics(ZavixCheckboxSize size)
{
    return size == ZavixCheckboxSize::sm ? kCheckboxSmMetrics : kCheckboxMdMetrics;
}

int clampStrength(int score)
{
    return std::clamp(score, 0, 4);
}

QColor strengthColor(const ZavixColorScheme& s, int score)
{
    switch (clampStrength(score)) {
    case 0:
        return s.danger;
    case 1:
    case 2:
        return s.warning;
    case 3:
        return s.success;
    // After the clamp only 4 can reach this.
    default:
        return s.accent;
    }
}

std::pair<int, int> strengthBarWeights(int score)
{
    const int c = clampStrength(score);
    // The weights add up to 5: score 3 gives 4 and 1, and score 4 leaves no remainder. Even score
    // 0 fills one fifth, so the bar is never empty.
    return {c + 1, 4 - c};
}

ComponentText strengthDescriptionText(int score)
{
    // Indexed by score, so the order must run from weakest to strongest, with one entry for each
    // value the clamp lets through.
    static constexpr ComponentText kByScore[] = {ComponentText::strengthVeryWeak, ComponentText::strengthWeak,
                                                 ComponentText::strengthFair, ComponentText::strengthStrong,
                                                 ComponentText::strengthVeryStrong};
    return kByScore[clampStrength(score)];
}

QString defaultStrengthDescription(int score)
{
    return componentText(true, strengthDescriptionText(score));
}

} // namespace pelmora
