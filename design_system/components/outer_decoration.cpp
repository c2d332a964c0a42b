/*
 * Draws a list of box shadows and then the widget itself, so the widget covers whatever part of a
 * shadow lies beneath it. The setters store shadows, scale and box and ask for a repaint; draw()
 * combines them afresh on each paint. The reach gathered from the possible shadows is only handed
 * out through reach() and has no influence on painting.
 */
#include "design_system/components/outer_decoration.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

OuterDecorationEffect::OuterDecorationEffect(QObject* parent) : QGraphicsEffect(parent) {}

void OuterDecorationEffect::setShadows(const QList<BoxShadow>& shadows, qreal radius)
{
    shadows_ = shadows;
    radius_ = radius;
    // The reach is fixed (boundingRectFor), and a widget's update covers it.
    update();
}

void OuterDecorationEffect::setPossibleShadows(const QList<BoxShadow>& shadows)
{
    // Starts from zero, so a new list replaces the old reach. Each side keeps its own maximum:
    // left reaches of 4 and 9 give 9, whichever shadow the 9 came from.
    reach_ = {};
    for (const BoxShadow& s : shadows) {
        const QMargins m = boxShadowReach(s);
        reach_ = {std::max(reach_.left(), m.left()), std::max(reach_.top(), m.top()),
                  std::max(reach_.right(), m.right()), std::max(reach_.bottom(), m.bottom())};
    }
}

void OuterDecorationEffect::setScale(qreal scale)
{
    if (scale == scale_)
        return;
    scale_ = scale;
    update();
}

void OuterDecorationEffect::setShadowBox(std::optional<QRectF> box)
{
    shadowBox_ = box;
    update();
}

QRectF OuterDecorationEffect::boundingRectFor(const QRectF& rect) const
{
    // A fixed reach keeps the bounding rect stable while shadows change.
    const qreal m = 20;
    // Shadows have to fit in these 20 pixels per side, since Qt takes this rect as the area the
    // effect may touch.
    return rect.adjusted(-m, -m, m, m);
}

void OuterDecorationEffect::draw(QPainter* painter)
{
    QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
    // The stored box is relative to the widget's corner, so it is shifted to where the source
    // starts.
    if (shadowBox_)
        box = shadowBox_->translated(box.topLeft());
    if (!shadows_.isEmpty()) {
        QRectF b = box;
        if (scale_ != 1) {
            const QPointF c = box.center();
            // Scales about the centre: a 100 x 40 box at 0.9 becomes 90 x 36, inset by 5 and 2.
            // The radius shrinks alike, while the source is drawn unscaled.
            b = QRectF(c.x() - box.width() * scale_ / 2, c.y() - box.height() * scale_ / 2, box.width() * scale_,
                       box.height() * scale_);
        }
        for (const BoxShadow& s : shadows_)
            paintBoxShadow(*painter, b, radius_ * scale_, s, &cache_);
    }
    drawSource(painter);
}

} // namespace pelmora
