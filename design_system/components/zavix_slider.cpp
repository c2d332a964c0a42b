/*
 * Turns pointer positions, keys and requests from assistive tools into values on a range. Each
 * path ends in report, which calls onChanged but leaves value_ alone; the owner must call setValue
 * for the thumb to move. Values from input pass through snap, so they stay in range and on a
 * division, while a value from the owner is kept as given. Painting uses thumbCenterX and
 * trackRect, the same geometry that valueAt inverts.
 */
#include "design_system/components/zavix_slider.h"

#include "design_system/components/guarded_call.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

// A max below min is raised to min, because std::clamp needs ordered bounds; the range is then a
// single point.
ZavixSlider::ZavixSlider(double value, double min, double max, int divisions, std::function<void(double)> onChanged,
                         QWidget* parent, const ZavixSliderMetrics& metrics)
    : ZavixInteractive({.pointerCursor = true, .takesFocus = true}, parent), metrics_(metrics), value_(value),
      min_(min), max_(std::max(max, min)), divisions_(divisions), onChanged_(std::move(onChanged))
{
    ensureAccessibleFactory();
    setAttribute(Qt::WA_TranslucentBackground);
    refreshInteractive();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(metrics_.height));
}

// Does not call onChanged, so the owner can call it from inside that callback without a loop.
void ZavixSlider::setValue(double value)
{
    if (value == value_)
        return;
    value_ = value;
    update();
    // Assistive tools read the new value out.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, value_);
        QAccessible::updateAccessibility(&event);
    }
}

QRectF ZavixSlider::trackRect() const
{
    // The track leaves room for the hover halo at both ends.
    const qreal halo = metrics_.haloRadius;
    const qreal h = metrics_.trackHeight;
    return QRectF(halo, height() / 2.0 - h / 2, std::max<qreal>(0, width() - 2 * halo), h);
}

// Rounds to the nearest division counted from min. With 0 to 10 in 4 divisions the step is 2.5, so
// 6 becomes round(2.4) * 2.5 = 5. Without divisions the value is only clamped.
double ZavixSlider::snap(double v) const
{
    v = std::clamp(v, min_, max_);
    if (divisions_ > 0 && max_ > min_) {
        const double step = (max_ - min_) / divisions_;
        v = min_ + std::round((v - min_) / step) * step;
    }
    return v;
}

double ZavixSlider::valueAt(qreal x) const
{
    const QRectF t = trackRect();
    const double f = t.width() > 0 ? std::clamp((x - t.left()) / t.width(), 0.0, 1.0) : 0.0;
    return snap(min_ + f * (max_ - min_));
}

qreal ZavixSlider::thumbCenterX() const
{
    const QRectF t = trackRect();
    // Clamped because setValue takes any value; an empty range puts the thumb at the left end.
    const double f = max_ > min_ ? (std::clamp(value_, min_, max_) - min_) / (max_ - min_) : 0.0;
    return t.left() + f * t.width();
}

QSize ZavixSlider::sizeHint() const
{
    return {int(metrics_.widthHint), int(metrics_.height)};
}

void ZavixSlider::report(double v)
{
    if (v == value_ || !onChanged_)
        return;
    // A copy keeps the function alive even if the callback deletes the slider.
    auto cb = onChanged_;
    guardedCall(this, "ZavixSlider.onChanged", [&] { cb(v); });
}

void ZavixSlider::pressedAt(QPointF position)
{
    report(valueAt(position.x()));
}

void ZavixSlider::draggedTo(QPointF position)
{
    report(valueAt(position.x()));
}

double ZavixSlider::step() const
{
    return (max_ - min_) / (divisions_ > 0 ? divisions_ : metrics_.keySteps);
}

// Snapping after the step brings an off-grid value back onto the divisions: on 0 to 10 in 4, Right
// from 6 gives 8.5, then 7.5.
void ZavixSlider::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Down)
        report(snap(value_ - step()));
    else if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Up)
        report(snap(value_ + step()));
    else
        ZavixInteractive::keyPressEvent(e);
}

void ZavixSlider::accessibleState(QAccessible::State& state) const
{
    state.focusable = true;
}

std::optional<AccessibleComponent::Value> ZavixSlider::accessibleValue() const
{
    return Value{.current = value_, .minimum = min_, .maximum = max_, .step = step()};
}

void ZavixSlider::setAccessibleValue(double value)
{
    report(snap(value));
}

void ZavixSlider::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    const ZavixSliderMetrics& m = metrics_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF t = trackRect();
    const qreal cx = thumbCenterX();
    const qreal cy = height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(s.divider);
    p.drawRoundedRect(t, m.trackRadius, m.trackRadius);
    p.setBrush(s.accent);
    p.drawRoundedRect(QRectF(t.left(), t.top(), cx - t.left(), t.height()), m.trackRadius, m.trackRadius);
    // Dragging is pressing.
    if (isHovered() || isPressed() || hasFocus()) {
        // Painted before the thumb, which then covers its middle.
        p.setBrush(withOpacity(s.accent, m.haloOpacity));
        p.drawEllipse(QPointF(cx, cy), m.haloRadius, m.haloRadius);
    }
    // The thumb looks the same while dragged.
    const qreal r = m.thumbRadius;
    const QRectF thumb(cx - r, cy - r, 2 * r, 2 * r);
    paintBoxShadow(p, thumb, r, m.thumbShadow, &shadows_);
    p.setBrush(Qt::white);
    p.drawEllipse(thumb);
    p.setPen(QPen(s.border, m.ringWidth));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(cx, cy), m.ringRadius, m.ringRadius);
}

} // namespace pelmora
