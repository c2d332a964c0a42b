/*
 * Paints the application logo, a gradient tile with a white mark on it, either as a widget or,
 * through the static paint, into a box on another painter. ZavixBrandSquare supplies the gradient
 * and ZavixMark the shield; the rounded outline is a clip set here before either of them draws.
 */
#include "design_system/icons/pelmora_logo.h"

#include "design_system/icons/zavix_brand_square.h"
#include "design_system/icons/zavix_mark.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace pelmora {

PelmoraLogo::PelmoraLogo(qreal size, QWidget* parent) : QWidget(parent), size_(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

QSize PelmoraLogo::sizeHint() const
{
    const int s = int(std::ceil(size_));
    return {s, s};
}

void PelmoraLogo::paint(QPainter& painter, const QRectF& box)
{
    // For a box 100 wide r is 22.46 and the gradient spans a square of 144.92, so the logo shows
    // only the middle of it.
    const qreal r = 0.2246 * box.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(box, r, r);
    painter.setClipPath(clip);
    // A larger square's gradient, clipped to the logo's own radius.
    ZavixBrandSquare::paintBackground(painter, box.adjusted(-r, -r, r, r));
    const qreal markSide = box.width() * 0.62;
    ZavixMark::paint(painter,
                     QRectF(box.center().x() - markSide / 2, box.center().y() - markSide / 2, markSide, markSide),
                     Qt::white);
    painter.restore();
}

void PelmoraLogo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(0, 0, size_, size_));
}

} // namespace pelmora
