#pragma once

#include <QEasingCurve>

#include <functional>

class QObject;
class QVariantAnimation;

namespace pelmora {

// Internal to the components: the small eased animations that carry one
// number (a scale, an opacity, a blend) of a widget.

// An animation owned by the widget that hands each value to apply.
QVariantAnimation* makeAnim(QObject* owner, int ms, QEasingCurve curve, std::function<void(qreal)> apply);
// Restarts the animation from where the value is now; stops it when the
// value is already there.
void animateTo(QVariantAnimation* anim, qreal from, qreal to);

} // namespace pelmora
