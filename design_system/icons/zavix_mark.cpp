/*
 * Strokes the shield mark from coordinates on a small design grid that is scaled to the box. The
 * static paint takes a finished colour, so PelmoraLogo can use it in white, while the widget
 * passes its own colour or the accent of the scheme in effect.
 */
#include "design_system/icons/zavix_mark.h"

#include "design_system/theme/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace pelmora {

ZavixMark::ZavixMark(qreal size, std::optional<QColor> color, QWidget* parent)
    : ThemedWidget(parent), size_(size), color_(std::move(color))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

QColor ZavixMark::effectiveColor() const
{
    return color_.value_or(scheme().accent);
}

QSize ZavixMark::sizeHint() const
{
    const int s = int(std::ceil(size_));
    return {s, s};
}

void ZavixMark::paint(QPainter& painter, const QRectF& box, const QColor& color)
{
    // Designed on a 32-unit square.
    const qreal u = box.width() / 32.0;
    // Only the width sets the scale, so the box should be square. In a box 64 wide one unit is 2
    // pixels, the stroke 4 and the ring's radius 6.
    auto pt = [&](qreal x, qreal y) { return QPointF(box.left() + x * u, box.top() + y * u); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2 * u);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    QPainterPath shield;
    shield.moveTo(pt(16, 2.5));
    shield.lineTo(pt(4, 6.5));
    shield.lineTo(pt(4, 15.7));
    shield.cubicTo(pt(4, 23.1), pt(9, 27.6), pt(16, 29.5));
    shield.cubicTo(pt(23, 27.6), pt(28, 23.1), pt(28, 15.7));
    shield.lineTo(pt(28, 6.5));
    shield.closeSubpath();
    painter.drawPath(shield);
    // The ring ends at y 17, where the upright of the cross begins; the bar crosses halfway down
    // at 19.5.
    painter.drawEllipse(pt(16, 14), 3 * u, 3 * u);
    painter.drawLine(pt(16, 17), pt(16, 22));
    painter.drawLine(pt(14.5, 19.5), pt(17.5, 19.5));
    painter.restore();
}

void ZavixMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(0, 0, size_, size_), effectiveColor());
}

} // namespace pelmora
