/*
 * Paints a soft background from two radial glows, whose positions and sizes are relative to the
 * box and so scale with it.
 */
#include "design_system/theme/gradients.h"

#include <QPainter>

#include <algorithm>

namespace pelmora {

QRadialGradient ZavixRadialGradient::toGradient(const QRectF& box) const
{
    // Centre coordinates run from -1 to 1 across the box. In a 400 by 200 box at the origin,
    // (-0.7, -0.8) lands at (60, 20).
    const QPointF c(box.center().x() + center.x() * box.width() / 2,
                    box.center().y() + center.y() * box.height() / 2);
    // The shorter side sets the size: 0.8 gives a radius of 160 in that box.
    QRadialGradient g(c, radius * std::min(box.width(), box.height()));
    g.setColorAt(0, color);
    g.setColorAt(1, withOpacity(color, 0));
    return g;
}

QList<ZavixRadialGradient> ZavixGradients::welcomeMesh(const ZavixColorScheme& scheme, ZavixBrightness brightness)
{
    if (brightness == ZavixBrightness::dark)
        return {{withOpacity(scheme.accent, 0.10), {-0.7, -0.8}, 0.8},
                {withOpacity(QColor::fromRgba(0xFF7C3AED), 0.08), {0.8, 0.6}, 0.9}};
    return {{withOpacity(scheme.accent, 0.06), {-0.6, -0.7}, 0.7},
            {withOpacity(QColor::fromRgba(0xFFF59E0B), 0.04), {0.7, 0.7}, 0.8}};
}

void ZavixGradients::paintWelcomeMesh(QPainter& painter, const QRectF& box, const ZavixColorScheme& scheme,
                                      ZavixBrightness brightness)
{
    // Both glows are nearly transparent and blend over whatever the painter already holds.
    for (const ZavixRadialGradient& g : welcomeMesh(scheme, brightness))
        painter.fillRect(box, g.toGradient(box));
}

} // namespace pelmora
