/*
 * Draws a hint as a rounded card with an icon on the left and an optional title above wrapped body
 * text. Its height depends on its width, so heightForWidth and paintEvent build the same text
 * views from the shared metrics and must add up the same gaps; a change to one needs the same
 * change in the other.
 */
#include "design_system/components/hint_card.h"

#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/display_tokens.h"
#include "design_system/theme/theme.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

namespace {
const ZavixHintCardMetrics& kM = kHintCardMetrics;

TextView titleView(const QString& t)
{
    return TextView(t, zavixFont(kM.titleSize, 600, -0.1));
}
TextView bodyView(const QString& t)
{
    return TextView(t, zavixFont(kM.bodySize), kM.bodySize * kM.bodyLineHeight);
}
} // namespace

HintCard::HintCard(ZavixIcons icon, HintTone tone, std::optional<QString> title, QString body, QWidget* parent)
    : ThemedWidget(parent), icon_(icon), tone_(tone), title_(std::move(title)), body_(std::move(body))
{
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    // A card without a title is announced by its body.
    setAccessibleName(title_.value_or(body_));
    setAccessibleDescription(body_);
}

int HintCard::heightForWidth(int width) const
{
    // The lower limit keeps the measuring width from shrinking to zero or below in a very narrow
    // card.
    const qreal inner = std::max<qreal>(kM.minTextWidth, width - kM.textLeft() - kM.padding);
    qreal h = bodyView(body_).heightForWidth(inner);
    if (title_)
        h += titleView(*title_).heightForWidth(inner) + kM.titleGap;
    // The minimum applies to the text block before the padding is added, so a single short line
    // can't make the card flatter than that.
    return int(std::ceil(std::max<qreal>(h, kM.minTextHeight) + 2 * kM.padding));
}

QSize HintCard::sizeHint() const
{
    return {kM.widthHint, heightForWidth(kM.widthHint)};
}

QSize HintCard::minimumSizeHint() const
{
    return {kM.minWidth, heightForWidth(kM.minWidth)};
}

void HintCard::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    const HintColors c = hintColors(s, tone_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal half = kM.borderWidth / 2;
    // A stroke is centred on its path, so the box moves in by half the border to keep the line
    // inside the widget. The radius shrinks by the same half, which leaves the outer edge at the
    // full radius.
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    p.setPen(c.border ? QPen(*c.border, kM.borderWidth) : Qt::NoPen);
    p.setBrush(c.background);
    p.drawRoundedRect(box, kM.radius - half, kM.radius - half);
    paintIcon(p, QRectF(kM.padding, kM.padding + kM.iconTop, kM.icon, kM.icon), icon_, kM.icon, c.icon);
    const qreal inner = width() - kM.textLeft() - kM.padding;
    qreal y = kM.padding;
    if (title_) {
        const TextView t = titleView(*title_);
        const qreal th = t.heightForWidth(inner);
        t.paint(p, QPointF(kM.textLeft(), y), inner, s.text);
        y += th + kM.titleGap;
    }
    bodyView(body_).paint(p, QPointF(kM.textLeft(), y), inner, s.textSecondary);
}

} // namespace pelmora
