/*
 * Paints a rounded, bordered surface around one child widget and fades its colours when the theme
 * changes. Each colour has a from and a to value, and blend_, driven by the animation, says how
 * far between them the card is; paintEvent() mixes them on each repaint. A hidden card skips the
 * fade and takes the new colours at once.
 */
#include "design_system/components/zavix_card.h"

#include "design_system/components/value_animation.h"
#include "design_system/theme/painting.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmora {

ZavixCard::ZavixCard(QWidget* child, bool compact, qreal radius, QWidget* parent, const ZavixCardMetrics& metrics)
    : ThemedWidget(parent), metrics_(metrics), child_(child), compact_(compact), radius_(radius)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(padding(), padding(), padding(), padding());
    l->setSpacing(0);
    if (child_)
        l->addWidget(child_);
    anim_ = makeAnim(this, metrics_.themeFadeMs, QEasingCurve::OutCubic, [this](qreal v) {
        blend_ = v;
        update();
    });
    // Equal pairs, so the first paint shows the current theme whatever blend_ holds.
    fromFill_ = toFill_ = scheme().surface;
    fromBorder_ = toBorder_ = scheme().border;
}

void ZavixCard::themeChanged()
{
    if (isVisible()) {
        // From what is on screen now, even half-way through a fade.
        fromFill_ = lerpColor(fromFill_, toFill_, blend_);
        fromBorder_ = lerpColor(fromBorder_, toBorder_, blend_);
        blend_ = 0;
        animateTo(anim_, 0.0, 1.0);
    } else {
        blend_ = 1;
    }
    // Set only after the mix above, which still needs the old targets to work out the colours on
    // screen.
    toFill_ = scheme().surface;
    toBorder_ = scheme().border;
    update();
}

QPainterPath ZavixCard::inside() const
{
    const qreal w = metrics_.borderWidth;
    QPainterPath path;
    // A radius of 12 with a border of 1 gives 11; a border wider than the radius gives square
    // corners.
    path.addRoundedRect(QRectF(rect()).adjusted(w, w, -w, -w), std::max<qreal>(0, radius_ - w),
                        std::max<qreal>(0, radius_ - w));
    return path;
}

void ZavixCard::paintEvent(QPaintEvent*)
{
    const QColor fill = lerpColor(fromFill_, toFill_, blend_);
    const QColor border = lerpColor(fromBorder_, toBorder_, blend_);
    const qreal half = metrics_.borderWidth / 2;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, metrics_.borderWidth));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radius_ - half, radius_ - half);
}

} // namespace pelmora
