/*
 * Draws an on/off switch and animates its thumb, track colour, press scale and fade. A click or
 * accessiblePress() only offers the opposite value to the callback; the switch moves when
 * setValue() is called. setValue() stores the target first and then animate() starts a motion
 * towards it from whatever is on screen. Painting reads just the animated members, so it never
 * needs to know whether a motion is running.
 */
#include "design_system/components/zavix_toggle.h"

#include "design_system/components/value_animation.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/control_tokens.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace pelmora {

ZavixToggle::ZavixToggle(bool value, std::function<void(bool)> onChanged, bool small, QWidget* parent)
    : QWidget(parent), value_(value), onChanged_(std::move(onChanged)), small_(small)
{
    ensureAccessibleFactory();
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    const ZavixToggleMetrics m = toggleMetrics(small_);
    // Position, colour and opacity start at their final values, so a new switch appears without
    // any motion.
    thumbLeft_ = m.thumbLeft(value_);
    colorT_ = value_ ? 1 : 0;
    opacity_ = isInteractive() ? 1 : 0.5;
    setFixedSize(sizeHint());
    setCursor(isInteractive() ? Qt::PointingHandCursor : Qt::ArrowCursor);

    // One 200 ms ease-out-cubic motion carries the thumb and the track colour.
    moveAnim_ = makeAnim(this, 200, QEasingCurve::OutCubic, [this](qreal t) {
        const ZavixToggleMetrics mm = toggleMetrics(small_);
        const qreal fromLeft = moveAnim_->property("fromLeft").toReal();
        const qreal fromColor = moveAnim_->property("fromColor").toReal();
        // The target is read from value_ on each tick, while the start stays fixed in the
        // animation's properties. From 2 to a target of 18, t = 0.5 gives 2 + 16 * 0.5 = 10.
        thumbLeft_ = fromLeft + (mm.thumbLeft(value_) - fromLeft) * t;
        colorT_ = fromColor + ((value_ ? 1.0 : 0.0) - fromColor) * t;
        update();
    });
    scaleAnim_ = makeAnim(this, 80, QEasingCurve::OutCubic, [this](qreal v) {
        thumbScale_ = v;
        update();
    });
    fadeAnim_ = makeAnim(this, 200, QEasingCurve::Linear, [this](qreal v) {
        opacity_ = v;
        update();
    });
    setAccessibleName(QString());
}

void ZavixToggle::setValue(bool value)
{
    if (value == value_)
        return;
    // Has to precede animate(), whose ticks take their target from it.
    value_ = value;
    animate();
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        // In this event the flag says which state changed, not its new value; a reader gets that
        // from accessibleState().
        changed.checked = true;
        QAccessibleStateChangeEvent ev(this, changed);
        QAccessible::updateAccessibility(&ev);
    }
}

void ZavixToggle::animate()
{
    // The current place and colour become the new start, so a switch reversed halfway turns back
    // from there instead of jumping to an end.
    moveAnim_->setProperty("fromLeft", thumbLeft_);
    moveAnim_->setProperty("fromColor", colorT_);
    animateTo(moveAnim_, 0.0, 1.0);
}

void ZavixToggle::setOnChanged(std::function<void(bool)> onChanged)
{
    onChanged_ = std::move(onChanged);
    setCursor(isInteractive() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    animateTo(fadeAnim_, opacity_, isInteractive() ? 1.0 : 0.5);
}

QColor ZavixToggle::trackColor() const
{
    const ZavixColorScheme& s = zavix(this);
    // Both ends take the hover state into account, so hovering also tints the colours passed
    // through mid-motion.
    return lerpColor(toggleTrackColor(s, false, hovered_), toggleTrackColor(s, true, hovered_), colorT_);
}

QSize ZavixToggle::sizeHint() const
{
    const ZavixToggleMetrics m = toggleMetrics(small_);
    return {int(m.trackWidth), int(m.trackHeight)};
}

void ZavixToggle::enterEvent(QEnterEvent*)
{
    if (isInteractive()) {
        hovered_ = true;
        update();
    }
}

void ZavixToggle::leaveEvent(QEvent*)
{
    if (isInteractive()) {
        hovered_ = false;
        update();
    }
}

void ZavixToggle::mousePressEvent(QMouseEvent* e)
{
    if (!isInteractive() || e->button() != Qt::LeftButton) {
        // Passes a press the switch cannot use on to the parent widget.
        e->ignore();
        return;
    }
    pressed_ = true;
    animateTo(scaleAnim_, thumbScale_, 0.92);
}

void ZavixToggle::mouseReleaseEvent(QMouseEvent* e)
{
    if (!isInteractive() || !pressed_)
        return;
    pressed_ = false;
    // The thumb grows back even when the release falls outside and no value is offered.
    animateTo(scaleAnim_, thumbScale_, 1.0);
    if (rect().contains(e->position().toPoint()))
        accessiblePress();
}

bool ZavixToggle::accessiblePress()
{
    if (!isInteractive())
        return false;
    // Copied so that a handler which calls setOnChanged() or deletes the switch does not destroy
    // the callable while it runs.
    auto cb = onChanged_;
    cb(!value_);
    return true;
}

void ZavixToggle::accessibleState(QAccessible::State& state) const
{
    state.checkable = true;
    state.checked = value_;
    state.disabled = !isInteractive();
}

void ZavixToggle::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = zavix(this);
    const ZavixToggleMetrics m = toggleMetrics(small_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The whole switch fades as one, so the track never shows through the thumb.
    paintFaded(painter, rect(), opacity_, [&](QPainter& p) {
        const QRectF track(0, 0, m.trackWidth, m.trackHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(trackColor());
        p.drawRoundedRect(track, m.trackHeight / 2, m.trackHeight / 2);
        // The centre below uses the unscaled diameter, so the thumb shrinks in place: 16 px at
        // 0.92 is 14.72, which is 0.64 less on each side.
        const qreal d = m.thumbDiameter() * thumbScale_;
        const QPointF c(thumbLeft_ + m.thumbDiameter() / 2, 2 + m.thumbDiameter() / 2);
        const QRectF thumb(c.x() - d / 2, c.y() - d / 2, d, d);
        // The shadow is not blended; it changes from neutral to accent once the colour passes the
        // midpoint.
        const BoxShadow shadow = colorT_ > 0.5 ? BoxShadow{withOpacity(s.accent, 0.28), QPointF(0, 0.5), 3, 0}
                                               : BoxShadow{QColor(0, 0, 0, 0x1F), QPointF(0, 0.5), 2, 0};
        paintBoxShadow(p, thumb, d / 2, shadow, &shadows_);
        p.setBrush(Qt::white);
        p.drawEllipse(thumb);
    });
}

} // namespace pelmora
