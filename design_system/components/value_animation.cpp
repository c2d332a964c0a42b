/*
 * Builds eased number animations that hand each step to a callback, and restarts them over a new
 * range.
 */
#include "design_system/components/value_animation.h"

#include <QVariantAnimation>

namespace pelmora {

QVariantAnimation* makeAnim(QObject* owner, int ms, QEasingCurve curve, std::function<void(qreal)> apply)
{
    auto* a = new QVariantAnimation(owner);
    a->setDuration(ms);
    a->setEasingCurve(curve);
    QObject::connect(a, &QVariantAnimation::valueChanged, owner,
                     [apply = std::move(apply)](const QVariant& v) { apply(v.toReal()); });
    return a;
}

void animateTo(QVariantAnimation* anim, qreal from, qreal to)
{
    // Stopped before the comparison, so an equal pair also ends a run still under way.
    anim->stop();
    if (qFuzzyCompare(from, to))
        return;
    anim->setStartValue(from);
    anim->setEndValue(to);
    anim->start();
}

} // namespace pelmora
