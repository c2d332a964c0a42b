/*
 * Draws the small building blocks of the item detail view: a one-pixel divider, an outlined
 * rounded card and an inset section caption. The two widgets read their colours from the theme
 * scheme at paint time and store none themselves.
 */
#include "vault_ui/vault/detail/detail_parts.h"

#include "design_system/theme/painting.h"
#include "design_system/components/zavix_label.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QHBoxLayout>
#include <QPainter>

namespace pelmora::ui {

DetailHairline::DetailHairline(QWidget* parent) : ThemedWidget(parent)
{
    setFixedHeight(1);
    // Mouse events pass through the line to whatever lies behind it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DetailHairline::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), scheme().divider);
}

DetailCard::DetailCard(qreal radius, bool filled, QWidget* parent) : ThemedWidget(parent), radius_(radius), filled_(filled)
{
}

void DetailCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The border is drawn in both cases; `filled_` changes only the inside colour.
    paintOutlinedRoundedRect(p, QRectF(rect()), radius_, filled_ ? scheme().fill : scheme().surface, scheme().border);
}

QWidget* makeDetailCaption(const QString& text, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(kSpace4, kSpace0, kSpace0, kSpace0);
    row->setSpacing(kSpace0);
    row->addWidget(new ZavixLabel(text, ZavixTextStyle{ZavixTextSize::small, 600, 0.6}, ZavixColorRole::textTertiary, box), 1);
    return box;
}

} // namespace pelmora::ui
