#include "design_system/components/hint_card.h"

#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

namespace {
TextView titleView(const QString& t)
{
    return TextView(t, zavixFont(13, 600, -0.1));
}
TextView bodyView(const QString& t)
{
    return TextView(t, zavixFont(12), 12 * 1.5);
}
constexpr qreal kTextLeft = 12 + 16 + 10;
} // namespace

HintCard::HintCard(ZavixIcons icon, HintTone tone, std::optional<QString> title, QString body, QWidget* parent)
    : ThemedWidget(parent), icon_(icon), tone_(tone), title_(std::move(title)), body_(std::move(body))
{
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setAccessibleName(title_.value_or(body_));
    setAccessibleDescription(body_);
}

int HintCard::heightForWidth(int width) const
{
    const qreal inner = std::max<qreal>(20, width - kTextLeft - 12);
    qreal h = bodyView(body_).heightForWidth(inner);
    if (title_)
        h += titleView(*title_).heightForWidth(inner) + 2;
    return int(std::ceil(std::max<qreal>(h, 17) + 24));
}

QSize HintCard::sizeHint() const
{
    return {360, heightForWidth(360)};
}

QSize HintCard::minimumSizeHint() const
{
    return {120, heightForWidth(120)};
}

void HintCard::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    const HintColors c = hintColors(s, tone_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(c.border ? QPen(*c.border, 1) : Qt::NoPen);
    p.setBrush(c.background);
    p.drawRoundedRect(box, 9.5, 9.5);
    paintIcon(p, QRectF(12, 12 + 1, 16, 16), icon_, 16, c.icon);
    const qreal inner = width() - kTextLeft - 12;
    qreal y = 12;
    if (title_) {
        const TextView t = titleView(*title_);
        const qreal th = t.heightForWidth(inner);
        t.paint(p, QPointF(kTextLeft, y), inner, s.text);
        y += th + 2;
    }
    bodyView(body_).paint(p, QPointF(kTextLeft, y), inner, s.textSecondary);
}

} // namespace pelmora
