/*
 * Turns a transition's linear progress into an eased opacity and a downward offset; at curved 0, a
 * 1000-pixel page sits 12 pixels low.
 */
#include "vault_ui/router/fade_page.h"

#include <QtMath>

namespace pelmora::ui {

FadeFrame fadePageFrame(qreal routeValue, bool reversing, int height, const FadePageMotion& motion)
{
    const qreal t = qBound(0.0, routeValue, 1.0);
    const qreal curved = QEasingCurve(reversing ? motion.reverseCurve : motion.forwardCurve).valueForProgress(t);
    return FadeFrame{curved, qRound((1 - curved) * motion.slide * height)};
}

} // namespace pelmora::ui
