/*
 * Supplies the shadows and the backdrop tint that set floating surfaces apart from the page, each
 * stack pairing a wide soft shadow with a tight one.
 */
#include "design_system/tokens/overlay_tokens.h"

namespace pelmora {

QList<BoxShadow> floatingShadows(ZavixBrightness brightness)
{
    // The top byte is alpha: 0x80 is about 0.5 here, against about 0.1 for 0x1A in light.
    if (brightness == ZavixBrightness::dark)
        return {{QColor::fromRgba(0x80000000), QPointF(0, 8), 24, 0}, {QColor::fromRgba(0x4D000000), QPointF(0, 2), 6, 0}};
    return {{QColor::fromRgba(0x1A0F172A), QPointF(0, 8), 24, 0}, {QColor::fromRgba(0x0A0F172A), QPointF(0, 2), 6, 0}};
}

QColor dialogBarrier(ZavixBrightness brightness)
{
    return withOpacity(Qt::black, brightness == ZavixBrightness::dark ? 0.5 : 0.4);
}

QList<BoxShadow> menuShadows()
{
    return {{withOpacity(Qt::black, 0.12), QPointF(0, 4), 10, 0}, {withOpacity(Qt::black, 0.06), QPointF(0, 1), 3, 0}};
}

} // namespace pelmora
