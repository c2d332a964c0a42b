/*
 * Maps mouse positions and arrow keys to values in a range and reports them to the owner. Input
 * goes through snap(), which limits it to the range and rounds it to a division, and then through
 * report(). The slider does not store the reported value itself: the thumb moves once the owner
 * calls setValue(). trackRect() is the shared geometry for both hit testing and painting.
 */
#include "design_system/components/zavix_slider.h"

#include "design_system/theme/painting.h"
#include "design_system/theme/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {
constexpr qreal kOverlayRadius = 12;
constexpr qreal kThumbRadius = 6;
} // namespace

// A maximum below the minimum is raised to it, which leaves a range of zero width instead of an
// inverted one that std::clamp could not take.
ZavixSlider::ZavixSlider(double value, double min, double max, int divisions, std::function<void(double)> onChanged,
                         QWidget* parent)
    : QWidget(parent), value_(value), min_(min), max_(std::max(max, min)), divisions_(divisions),
      onChanged_(std::move(onChanged))
{
    ensureAccessibleFactory();
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(28);
}

void ZavixSlider::setValue(double value)
{
    value_ = value;
    update();
}

QRectF ZavixSlider::trackRect() const
{
    // The track leaves room for the hover halo at both ends.
    return QRectF(kOverlayRadius, height() / 2.0 - 1, std::max<qreal>(0, width() - 2 * kOverlayRadius), 2);
}

double ZavixSlider::snap(double v) const
{
    v = std::clamp(v, min_, max_);
    // The range check avoids dividing by a zero step. For 0 to 10 in 4 divisions the step is 2.5,
    // so 6 becomes round(2.4) * 2.5 = 5.
    if (divisions_ > 0 && max_ > min_) {
        const double step = (max_ - min_) / divisions_;
        v = min_ + std::round((v - min_) / step) * step;
    }
    return v;
}

double ZavixSlider::valueAt(qreal x) const
{
    const QRectF t = trackRect();
    // A widget too narrow for any track yields the minimum instead of a division by zero.
    const double f = t.width() > 0 ? std::clamp((x - t.left()) / t.width(), 0.0, 1.0) : 0.0;
    return snap(min_ + f * (max_ - min_));
}

qreal ZavixSlider::thumbCenterX() const
{
    const QRectF t = trackRect();
    // setValue() stores what it is given, so the clamp here keeps the thumb on the track: 15 in a
    // range of 0 to 10 draws at the right end.
    const double f = max_ > min_ ? (std::clamp(value_, min_, max_) - min_) / (max_ - min_) : 0.0;
    return t.left() + f * t.width();
}

QSize ZavixSlider::sizeHint() const
{
    return {200, 28};
}

void ZavixSlider::report(double v)
{
    // Compared with the stored value, so a drag within one division stays silent once the owner
    // has accepted that value.
    if (v == value_ || !onChanged_)
        return;
    auto cb = onChanged_;
    cb(v);
}

void ZavixSlider::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    update();
}

void ZavixSlider::leaveEvent(QEvent*)
{
    hovered_ = false;
    update();
}

void ZavixSlider::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    dragging_ = true;
    update();
    // Pressing anywhere on the track reports that position at once, before any movement.
    report(valueAt(e->position().x()));
}

void ZavixSlider::mouseMoveEvent(QMouseEvent* e)
{
    if (dragging_)
        report(valueAt(e->position().x()));
}

void ZavixSlider::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
    update();
}

void ZavixSlider::keyPressEvent(QKeyEvent* e)
{
    // Without divisions a key moves a twentieth of the range, 5 for 0 to 100. At either end snap()
    // gives back the stored limit and report() drops it.
    const double step = divisions_ > 0 ? (max_ - min_) / divisions_ : (max_ - min_) / 20.0;
    if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Down)
        report(snap(value_ - step));
    else if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Up)
        report(snap(value_ + step));
    else
        QWidget::keyPressEvent(e);
}

void ZavixSlider::accessibleState(QAccessible::State& state) const
{
    state.focusable = true;
}

void ZavixSlider::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = zavix(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF t = trackRect();
    const qreal cx = thumbCenterX();
    const qreal cy = height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(s.divider);
    p.drawRoundedRect(t, 1, 1);
    p.setBrush(s.accent);
    // The filled part ends under the thumb's centre, so the thumb painted later covers its end.
    p.drawRoundedRect(QRectF(t.left(), t.top(), cx - t.left(), t.height()), 1, 1);
    if (hovered_ || dragging_ || hasFocus()) {
        p.setBrush(withOpacity(s.accent, 0.08));
        p.drawEllipse(QPointF(cx, cy), kOverlayRadius, kOverlayRadius);
    }
    // The thumb looks the same while dragged.
    const QRectF thumb(cx - kThumbRadius, cy - kThumbRadius, 2 * kThumbRadius, 2 * kThumbRadius);
    paintBoxShadow(p, thumb, kThumbRadius, {QColor::fromRgba(0x33000000), QPointF(0, 0.5), 1.73, 0}, &shadows_);
    p.setBrush(Qt::white);
    p.drawEllipse(thumb);
    p.setPen(QPen(s.border, 0.5));
    p.setBrush(Qt::NoBrush);
    // The radius is 6 less half the 0.5 px pen, so the ring ends at the thumb's edge.
    p.drawEllipse(QPointF(cx, cy), 5.75, 5.75);
}

} // namespace pelmora
