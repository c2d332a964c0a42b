#pragma once

#include "design_system/theme/theme.h"

#include <QList>
#include <QPointF>
#include <QRadialGradient>

class QPainter;

namespace pelmora {

// One radial blob: colour at the centre fading to transparent at the rim.
// The centre is an alignment in the box (-1 left/top, +1 right/bottom); the
// radius a fraction of the box's shorter side.
struct ZavixRadialGradient {
    QColor color;
    QPointF center;
    qreal radius = 0;

    QRadialGradient toGradient(const QRectF& box) const;
};

class ZavixGradients {
public:
    ZavixGradients() = delete;
    // The welcome-page mesh: two blobs, stacked in order over the background.
    static QList<ZavixRadialGradient> welcomeMesh(const ZavixColorScheme& scheme, ZavixBrightness brightness);
    static void paintWelcomeMesh(QPainter& painter, const QRectF& box, const ZavixColorScheme& scheme,
                                 ZavixBrightness brightness);
};

} // namespace pelmora
