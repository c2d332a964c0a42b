#include "components/zavix_card.h"

#include "theme/theme.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace pelmora {

ZavixCard::ZavixCard(QWidget* child, bool compact, qreal radius, QWidget* parent)
    : QWidget(parent), child_(child), compact_(compact), radius_(radius)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(padding(), padding(), padding(), padding());
    l->setSpacing(0);
    if (child_)
        l->addWidget(child_);
    anim_ = new QVariantAnimation(this);
    anim_->setDuration(120);
    anim_->setEasingCurve(QEasingCurve::OutCubic);
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        blend_ = v.toReal();
        update();
    });
    const ZavixColorScheme& s = zavix(this);
    fromFill_ = s.surface;
    fromBorder_ = s.border;
}

void ZavixCard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange && isVisible()) {
        anim_->stop();
        blend_ = 0;
        anim_->start();
    }
    QWidget::changeEvent(event);
}

void ZavixCard::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = zavix(this);
    const QColor fill = lerpColor(fromFill_, s.surface, blend_);
    const QColor border = lerpColor(fromBorder_, s.border, blend_);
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
