/*
 * Turns Qt's pointer, key and focus events into hover, press and focus state and into activate().
 * Handlers that set new state check isInteractive() first and then call interactionChanged(); the
 * animations write scale_, opacity_ and ripple_ and call motionStep(). Press motion and ripple are
 * optional: until setPressMotion() or enableRipple() has run, their animation pointers are null
 * and the handlers skip them. A subclass whose takesTaps() answer changes has to call
 * refreshInteractive(), as nothing here polls it.
 */
#include "design_system/components/zavix_interactive.h"

#include "design_system/components/value_animation.h"
#include "design_system/theme/painting.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace pelmora {

ZavixInteractive::ZavixInteractive(ZavixInteraction interaction, QWidget* parent)
    : ThemedWidget(parent), interaction_(interaction)
{
}

void ZavixInteractive::setPressMotion(const ZavixPressMotion& motion)
{
    motion_ = motion;
    scaleAnim_ = makeAnim(this, motion_.scaleMs, QEasingCurve::OutCubic, [this](qreal v) {
        scale_ = v;
        motionStep();
    });
    fadeAnim_ = makeAnim(this, motion_.fadeMs, QEasingCurve::Linear, [this](qreal v) {
        opacity_ = v;
        motionStep();
    });
    // Set directly rather than animated, so a component that starts out disabled is faded from its
    // first paint.
    opacity_ = isInteractive() ? 1 : motion_.disabledOpacity;
}

void ZavixInteractive::enableRipple(const ZavixRipple& ripple)
{
    rippleStyle_ = ripple;
    rippleAnim_ = makeAnim(this, rippleStyle_.growMs, QEasingCurve::OutCubic, [this](qreal v) {
        ripple_ = v;
        motionStep();
    });
}

void ZavixInteractive::refreshInteractive()
{
    const bool on = isInteractive();
    if (interaction_.pointerCursor)
        setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (interaction_.takesFocus) {
        setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
        // The policy only governs how focus is gained; focus already held has to be given up
        // separately.
        if (!on && hasFocus())
            clearFocus();
    }
    // Starts from the opacity reached so far, so switching back in mid-fade turns round without a
    // jump.
    if (fadeAnim_)
        animateTo(fadeAnim_, opacity_, on ? 1.0 : motion_.disabledOpacity);
    interactionChanged();
}

void ZavixInteractive::setInteraction(ZavixInteraction interaction)
{
    interaction_ = interaction;
    // refreshInteractive() leaves the focus policy alone when takesFocus is false, so it has to be
    // dropped here.
    if (!interaction_.takesFocus) {
        setFocusPolicy(Qt::NoFocus);
        if (hasFocus())
            clearFocus();
    }
    refreshInteractive();
}

void ZavixInteractive::interactionChanged()
{
    update();
}

void ZavixInteractive::motionStep()
{
    update();
}

void ZavixInteractive::setPressed(bool on)
{
    if (pressed_ == on)
        return;
    pressed_ = on;
    if (scaleAnim_)
        animateTo(scaleAnim_, scale_, on ? motion_.pressedScale : 1.0);
    interactionChanged();
}

void ZavixInteractive::paintRipple(QPainter& p, const QPainterPath& shape, const QColor& foreground) const
{
    if (!isInteractive() || rippleAlpha_ <= 0)
        return;
    const QRectF box = shape.boundingRect();
    // No point of the box is farther than its diagonal from a press inside it, so the full circle
    // covers the shape from wherever it starts: a 120 by 50 box gives 130, and ripple_ at 0.5
    // draws a radius of 65.
    const qreal maxR = std::hypot(box.width(), box.height());
    p.save();
    p.setClipPath(shape);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(foreground, rippleStyle_.opacity));
    p.drawEllipse(rippleCenter_, maxR * ripple_, maxR * ripple_);
    p.restore();
}

void ZavixInteractive::enterEvent(QEnterEvent*)
{
    if (!isInteractive() || hovered_)
        return;
    hovered_ = true;
    interactionChanged();
}

void ZavixInteractive::leaveEvent(QEvent*)
{
    if (!isInteractive() || !hovered_)
        return;
    hovered_ = false;
    interactionChanged();
}

void ZavixInteractive::mousePressEvent(QMouseEvent* event)
{
    if (!isInteractive() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (rippleAnim_) {
        rippleCenter_ = event->position();
        rippleAlpha_ = 1;
        animateTo(rippleAnim_, 0.0, 1.0);
    }
    setPressed(true);
    pressedAt(event->position());
}

void ZavixInteractive::mouseMoveEvent(QMouseEvent* event)
{
    if (pressed_)
        draggedTo(event->position());
    else
        event->ignore();
}

// Qt sends the release to the widget that took the press even when the pointer has left it, so
// checking rect() lets the user cancel by dragging away. isInteractive() is asked again because it
// may have changed during the press.
void ZavixInteractive::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool wasPressed = pressed_;
    setPressed(false);
    if (rippleAnim_) {
        rippleAlpha_ = 0; // the ink goes with the press
        motionStep();
    }
    // Pressed is already clear when the component is activated.
    if (wasPressed && isInteractive() && rect().contains(event->position().toPoint()))
        activate();
}

void ZavixInteractive::keyPressEvent(QKeyEvent* event)
{
    const int k = event->key();
    // Auto-repeat is left out so that holding a key activates only once; repeats go on to the base
    // class.
    if (interaction_.keyActivation && isInteractive() && !event->isAutoRepeat() &&
        (k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter)) {
        activate();
        return;
    }
    ThemedWidget::keyPressEvent(event);
}

void ZavixInteractive::changeEvent(QEvent* event)
{
    ThemedWidget::changeEvent(event);
    // Switched on or off as a widget (disabled while busy, or with its
    // parent): fades, cursor and focus follow as for its own rule.
    if (event->type() == QEvent::EnabledChange)
        refreshInteractive();
}

void ZavixInteractive::focusInEvent(QFocusEvent* event)
{
    if (isInteractive() && !focused_) {
        focused_ = true;
        interactionChanged();
    }
    ThemedWidget::focusInEvent(event);
}

void ZavixInteractive::focusOutEvent(QFocusEvent* event)
{
    if (focused_) {
        focused_ = false;
        interactionChanged();
    }
    ThemedWidget::focusOutEvent(event);
}

} // namespace pelmora
