/*
 * Wraps one child in a padded, rounded panel that fades between colours when the palette changes.
 * changeEvent() restarts blend_ at 0, and paintEvent() mixes the stored old colours with the
 * current scheme until blend_ reaches 1.
 */
#include "design_system/components/zavix_card.h"

#include "design_system/components/value_animation.h"
#include "design_system/theme/theme.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace pelmora {

ZavixCard::ZavixCard(QWidget* child, bool compact, qreal radius, QWidget* parent)
    : QWidget(parent), child_(child), compact_(compact), radius_(radius)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(padding(), padding(), padding(), padding());
    l->setSpacing(0);
    // The child may be null; otherwise the layout makes the card its parent.
    if (child_)
        l->addWidget(child_);
    anim_ = makeAnim(this, 120, QEasingCurve::OutCubic, [this](qreal v) {
        blend_ = v;
        update();
    });
    const ZavixColorScheme& s = zavix(this);
    fromFill_ = s.surface;
    fromBorder_ = s.border;
}

void ZavixCard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange && isVisible()) {
        blend_ = 0;
        animateTo(anim_, 0.0, 1.0);
    }
    QWidget::changeEvent(event);
}

void ZavixCard::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = zavix(this);
    const QColor fill = lerpColor(fromFill_, s.surface, blend_);
    const QColor border = lerpColor(fromBorder_, s.border, blend_);
    // The new colours become the next starting point only once the fade is done. Storing them
    // earlier would make both ends equal and cut the fade short.
    if (blend_ >= 1) {
        fromFill_ = s.surface;
        fromBorder_ = s.border;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_ - 0.5, radius_ - 0.5);
}

} // namespace pelmora
