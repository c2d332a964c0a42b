/*
 * Paints an inline notice as a rounded box with an icon on the left and the title above the body.
 * Its height comes from the wrapped text: heightForWidth() measures the text views that
 * paintEvent() draws, with the same gap and padding, so a change to the stacking belongs in both.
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
const ZavixHintCardMetrics& kHintCardM = kHintCardMetrics;

TextView hintCardTitleView(const QString& t)
{
    return TextView(t, zavixFont(kHintCardM.titleSize, 600, -0.1));
}
TextView bodyView(const QString& t)
{
    return TextView(t, zavixFont(kHintCardM.bodySize), kHintCardM.bodySize * kHintCardM.bodyLineHeight);
}
} // namespace

HintCard::HintCard(ZavixIcons icon, HintTone tone, std::optional<QString> title, QString body, QWidget* parent)
    : ThemedWidget(parent), icon_(icon), tone_(tone), title_(std::move(title)), body_(std::move(body))
{
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    // Without a title the body serves as the accessible name, so the name is not left out.
    setAccessibleName(title_.value_or(body_));
    setAccessibleDescription(body_);
}

int HintCard::heightForWidth(int width) const
{
    // The floor keeps the text from being measured at a zero or negative width when the card is
    // squeezed.
    const qreal inner = std::max<qreal>(kHintCardM.minTextWidth, width - kHintCardM.textLeft() - kHintCardM.padding);
    qreal h = bodyView(body_).heightForWidth(inner);
    if (title_)
        h += hintCardTitleView(*title_).heightForWidth(inner) + kHintCardM.titleGap;
    // A short text still gets minTextHeight; the padding is then added above and below and the sum
    // rounded up to whole pixels.
    return int(std::ceil(std::max<qreal>(h, kHintCardM.minTextHeight) + 2 * kHintCardM.padding));
}

QSize HintCard::sizeHint() const
{
    return {kHintCardM.widthHint, heightForWidth(kHintCardM.widthHint)};
}

QSize HintCard::minimumSizeHint() const
{
    return {kHintCardM.minWidth, heightForWidth(kHintCardM.minWidth)};
}

void HintCard::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    const HintColors c = hintColors(s, tone_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen draws centred on its path, so the box is inset by half the border to keep the stroke
    // inside the widget: a border 2 wide insets it by 1. The radius shrinks by the same half,
    // which keeps the outer corner at the full radius.
    const qreal half = kHintCardM.borderWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    p.setPen(c.border ? QPen(*c.border, kHintCardM.borderWidth) : Qt::NoPen);
    p.setBrush(c.background);
    p.drawRoundedRect(box, kHintCardM.radius - half, kHintCardM.radius - half);
    paintIcon(p, QRectF(kHintCardM.padding, kHintCardM.padding + kHintCardM.iconTop, kHintCardM.icon, kHintCardM.icon), icon_, kHintCardM.icon, c.icon);
    const qreal inner = width() - kHintCardM.textLeft() - kHintCardM.padding;
    // The text starts at the top padding; a title pushes the body down by its height and the gap.
    qreal y = kHintCardM.padding;
    if (title_) {
        const TextView t = hintCardTitleView(*title_);
        const qreal th = t.heightForWidth(inner);
        t.paint(p, QPointF(kHintCardM.textLeft(), y), inner, s.text);
        y += th + kHintCardM.titleGap;
    }
    bodyView(body_).paint(p, QPointF(kHintCardM.textLeft(), y), inner, s.textSecondary);
}

} // namespace pelmora
