#pragma once

#include <QEasingCurve>

namespace pelmora::ui {

// How an onboarding or unlock page comes and goes: it fades in while sliding
// up from a little below its place, and leaves the same way, faster.
struct FadePageMotion {
    int forwardMs = 220;
    int reverseMs = 160;
    qreal slide = 0.012; // of the page's height
    QEasingCurve::Type forwardCurve = QEasingCurve::OutCubic;
    QEasingCurve::Type reverseCurve = QEasingCurve::InCubic;
};

struct FadeFrame {
    qreal opacity = 1;
    int dy = 0; // downwards from the page's place
};

// The look of the page when its transition stands at routeValue (0 hidden,
// 1 in place); reversing, the value runs from 1 down to 0 on the reverse curve.
FadeFrame fadePageFrame(qreal routeValue, bool reversing, int height, const FadePageMotion& motion = {});

} // namespace pelmora::ui
