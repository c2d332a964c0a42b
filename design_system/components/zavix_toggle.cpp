/*
 * Draws an on/off switch that doesn't change its own value: a tap, a key or an accessibility press
 * calls onChanged with the opposite value, and the thumb moves once setValue() is given it.
 * setValue() starts one animation that drives both the thumb position and the track colour;
 * paintEvent() draws from those values and from the base class's press scale and fade. The focus
 * ring is a separate graphics effect that exists while the switch takes the focus itself, and it
 * is refreshed on interaction and theme changes.
 */
#include "design_system/components/zavix_toggle.h"

#include "design_system/components/guarded_call.h"
#include "design_system/components/outer_decoration.h"
#include "design_system/tokens/button_tokens.h"
#include "design_system/components/value_animation.h"

#include <QPainter>
#include <QVariantAnimation>

namespace pelmora {

ZavixToggle::ZavixToggle(bool value, std::function<void(bool)> onChanged, bool small, QWidget* parent)
    : ZavixInteractive({.pointerCursor = true}, parent), metrics_(small ? kSmallToggleMetrics : kToggleMetrics),
      value_(value), onChanged_(std::move(onChanged))
{
    ensureAccessibleFactory();
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // Both animated values start at their end positions, so the first paint shows the given value
    // without motion.
    thumbLeft_ = metrics_.thumbLeft(value_);
    colorT_ = value_ ? 1 : 0;
    setFixedSize(sizeHint());
    // The press shrinks only the thumb (painted from currentScale()).
    setPressMotion(metrics_.motion);
    refreshInteractive();

    // One ease-out-cubic motion carries the thumb and the track colour.
    moveAnim_ = makeAnim(this, metrics_.moveMs, QEasingCurve::OutCubic, [this](qreal t) {
        // The target is read from value_ at each tick. Turning on from a fromColor_ of 0.25, t =
        // 0.5 gives 0.25 + 0.75 * 0.5 = 0.625.
        thumbLeft_ = fromLeft_ + (metrics_.thumbLeft(value_) - fromLeft_) * t;
        colorT_ = fromColor_ + ((value_ ? 1.0 : 0.0) - fromColor_) * t;
        update();
    });
    setAccessibleName(QString());
}

void ZavixToggle::setValue(bool value)
{
    // An equal value starts no motion and announces nothing, so a caller may repeat it freely.
    if (value == value_)
        return;
    value_ = value;
    animate();
    if (QAccessible::isActive()) {
        // The event says which state changed, not its new value; accessibleState() gives that, so
        // value_ has to be set first.
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent ev(this, changed);
        QAccessible::updateAccessibility(&ev);
    }
}

void ZavixToggle::animate()
{
    // Starting from the current position lets a flip in mid-motion turn back without a jump.
    fromLeft_ = thumbLeft_;
    fromColor_ = colorT_;
    animateTo(moveAnim_, 0.0, 1.0);
}

void ZavixToggle::setOnChanged(std::function<void(bool)> onChanged)
{
    onChanged_ = std::move(onChanged);
    refreshInteractive();
}

void ZavixToggle::setTakesFocus(bool on)
{
    setInteraction({.pointerCursor = true, .takesFocus = on, .keyActivation = on});
    if (on && !ring_) {
        ring_ = new OuterDecorationEffect(this);
        setGraphicsEffect(ring_);
    } else if (!on && ring_) {
        setGraphicsEffect(nullptr); // deletes the effect
        ring_ = nullptr;
    }
    refreshRing();
}

void ZavixToggle::refreshRing()
{
    if (!ring_)
        return;
    const BoxShadow ring = buttonFocusRing(scheme());
    ring_->setPossibleShadows({ring});
    ring_->setShadows(hasFocusRing() ? QList<BoxShadow>{ring} : QList<BoxShadow>{}, metrics_.trackHeight / 2);
}

void ZavixToggle::interactionChanged()
{
    refreshRing();
    ZavixInteractive::interactionChanged();
}

void ZavixToggle::themeChanged()
{
    refreshRing();
    update();
}

QColor ZavixToggle::trackColor() const
{
    const ZavixColorScheme& s = scheme();
    return lerpColor(toggleTrackColor(s, false, isHovered()), toggleTrackColor(s, true, isHovered()), colorT_);
}

QSize ZavixToggle::sizeHint() const
{
    return {int(metrics_.trackWidth), int(metrics_.trackHeight)};
}

void ZavixToggle::activate()
{
    accessiblePress();
}

bool ZavixToggle::accessiblePress()
{
    if (!isInteractive())
        return false;
    // A copy, because the callback may call setOnChanged() and would otherwise destroy the
    // function that is running.
    auto cb = onChanged_;
    const bool wanted = !value_;
    guardedCall(this, "ZavixToggle.onChanged", [&] { cb(wanted); });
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
    const ZavixToggleMetrics& m = metrics_;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The whole switch fades as one, so the track never shows through the thumb.
    paintFaded(painter, rect(), currentOpacity(), [&](QPainter& p) {
        const QRectF track(0, 0, m.trackWidth, m.trackHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(trackColor());
        p.drawRoundedRect(track, m.trackHeight / 2, m.trackHeight / 2);
        // The thumb shrinks about its centre: at scale 0.9 a diameter of 20 becomes 18, one pixel
        // in on each side.
        const qreal d = m.thumbDiameter() * currentScale();
        const QPointF c(thumbLeft_ + m.thumbDiameter() / 2, m.thumbInset + m.thumbDiameter() / 2);
        const QRectF thumb(c.x() - d / 2, c.y() - d / 2, d, d);
        paintBoxShadow(p, thumb, d / 2, toggleThumbShadow(scheme(), colorT_ > 0.5), &shadows_);
        p.setBrush(Qt::white);
        p.drawEllipse(thumb);
    });
}

} // namespace pelmora
