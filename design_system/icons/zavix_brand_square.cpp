/*
 * Draws the brand tile as three layers inside one rounded clip: a diagonal blue gradient, a soft
 * highlight and a darker lower edge. The static paintBackground does the drawing for this widget
 * and for PelmoraLogo, while the widget also adopts a child and centres it whenever it is resized.
 */
#include "design_system/icons/zavix_brand_square.h"

#include "design_system/theme/color_scheme.h"
#include "design_system/tokens/brand_rules.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace pelmora {

ZavixBrandSquare::ZavixBrandSquare(qreal size, QWidget* child, QWidget* parent)
    : QWidget(parent), size_(size), child_(child)
{
    setFixedSize(sizeHint());
    if (child_) {
        // The tile becomes the Qt parent and so deletes the child with itself. Reparenting hides a
        // widget, so show must follow.
        child_->setParent(this);
        child_->show();
    }
}

QSize ZavixBrandSquare::sizeHint() const
{
    const int s = int(std::ceil(size_));
    return {s, s};
}

void ZavixBrandSquare::resizeEvent(QResizeEvent*)
{
    if (child_) {
        const QSize cs = child_->sizeHint().isValid() ? child_->sizeHint() : child_->size();
        child_->setGeometry(QRect(QPoint((width() - cs.width()) / 2, (height() - cs.height()) / 2), cs));
    }
}

void ZavixBrandSquare::paintBackground(QPainter& painter, const QRectF& box)
{
    const qreal r = brandSquareRadius(box.width());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(box, r, r);
    // Intersecting keeps a clip the caller has already set; replacing it would let PelmoraLogo's
    // gradient spill past its rounded corners.
    painter.setClipPath(clip, Qt::IntersectClip);
    QLinearGradient base(box.topLeft(), box.bottomRight());
    base.setColorAt(0, QColor::fromRgba(0xFF0A84FF));
    base.setColorAt(1, QColor::fromRgba(0xFF003D8F));
    painter.fillRect(box, base);
    // Highlight at the upper left.
    const qreal shorter = std::min(box.width(), box.height());
    // On a 100 by 100 box at the origin the highlight is centred at (30, 20) and fades out over a
    // radius of 90.
    QRadialGradient glow(QPointF(box.center().x() - 0.4 * box.width() / 2, box.center().y() - 0.6 * box.height() / 2),
                         0.9 * shorter);
    glow.setColorAt(0, QColor::fromRgba(0x40FFFFFF));
    glow.setColorAt(1, QColor::fromRgba(0x00FFFFFF));
    painter.fillRect(box, glow);
    // Shade towards the bottom edge.
    QLinearGradient shade(box.topLeft(), box.bottomLeft());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(0.55, QColor(0, 0, 0, 0));
    shade.setColorAt(1, withOpacity(Qt::black, 0.12));
    painter.fillRect(box, shade);
    painter.restore();
}

void ZavixBrandSquare::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintBackground(p, QRectF(0, 0, size_, size_));
}

} // namespace pelmora
