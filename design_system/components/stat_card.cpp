/*
 * Lays out and paints a tile with a label, an icon, one large figure and an optional caption.
 * heightForWidth() and paintEvent() add up the same parts in the same order, so a change to a gap
 * or font has to reach both. The figure is drawn digit by digit in equal cells, while the label
 * and caption are wrapped text measured through the same helpers that paint them.
 */
#include "design_system/components/stat_card.h"

#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/display_tokens.h"
#include "design_system/theme/theme.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

namespace {
const ZavixStatCardMetrics& kStatCardM = kStatCardMetrics;

TextView labelView(const QString& t)
{
    return TextView(t, zavixFont(kStatCardM.labelSize, 500));
}
QFont valueFont()
{
    return zavixFont(kStatCardM.valueSize, 600, -0.8);
}
// Tabular figures: every digit takes the width of the widest one, so
// counters do not jump as they change (Qt 6.4 has no font-feature switch).
void drawTabular(QPainter& p, QPointF origin, const QString& text, const QFont& font, qreal maxWidth)
{
    const QFontMetricsF fm(font);
    qreal cell = 0;
    for (char c = '0'; c <= '9'; ++c)
        cell = std::max(cell, fm.horizontalAdvance(QLatin1Char(c)));
    const qreal spacing = font.letterSpacing();
    qreal x = origin.x();
    for (QChar ch : text) {
        // A digit advances by the widest digit's width and is centred in that cell. If the widest
        // is 20 and a "1" is 10, the "1" is drawn 5 further right and the next character starts 20
        // plus spacing later. Other characters keep their own width.
        const qreal adv = ch.isDigit() ? cell : fm.horizontalAdvance(ch);
        // The first character that would pass maxWidth ends the drawing, so a long figure loses
        // whole characters at its end and gets no ellipsis.
        if (x + adv - origin.x() > maxWidth)
            break;
        const qreal glyph = fm.horizontalAdvance(ch);
        p.drawText(QPointF(x + (adv - glyph) / 2, origin.y()), QString(ch));
        x += adv + spacing;
    }
}

TextView captionView(const QString& t)
{
    return TextView(t, zavixFont(kStatCardM.captionSize));
}
} // namespace

StatCard::StatCard(QString label, QString value, std::optional<QString> caption, ZavixIcons icon, StatTone tone,
                   QWidget* parent)
    : ThemedWidget(parent), label_(std::move(label)), value_(std::move(value)), caption_(std::move(caption)),
      icon_(icon),
      tone_(tone)
{
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setAccessibleName(label_ + QLatin1Char(' ') + value_);
}

int StatCard::heightForWidth(int width) const
{
    const qreal inner = std::max<qreal>(kStatCardM.minLabelWidth, width - 2 * kStatCardM.padding - kStatCardM.icon - kStatCardM.iconGap);
    // The label shares its row with the icon, so the row is as high as the taller of the two. The
    // caption below has the full inner width.
    qreal h = std::max<qreal>(labelView(label_).heightForWidth(inner), kStatCardM.icon) + kStatCardM.labelGap + kStatCardM.valueSize;
    if (caption_)
        h += kStatCardM.captionGap + captionView(*caption_).heightForWidth(width - 2 * kStatCardM.padding);
    return int(std::ceil(h + 2 * kStatCardM.padding));
}

QSize StatCard::sizeHint() const
{
    return {kStatCardM.widthHint, heightForWidth(kStatCardM.widthHint)};
}

QSize StatCard::minimumSizeHint() const
{
    return {kStatCardM.minWidth, heightForWidth(kStatCardM.minWidth)};
}

void StatCard::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    const QColor tone = statColor(s, tone_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal half = kStatCardM.borderWidth / 2;
    p.setPen(QPen(s.border, kStatCardM.borderWidth));
    p.setBrush(s.surface);
    // The path runs along the middle of the border, so its radius is smaller by half the border:
    // with radius 12 and border 1 the path uses 11.5 and the outer edge comes out at 12.
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kStatCardM.radius - half, kStatCardM.radius - half);
    const qreal left = kStatCardM.padding;
    const qreal inner = width() - 2 * kStatCardM.padding;
    const qreal labelW = inner - kStatCardM.icon - kStatCardM.iconGap;
    const TextView l = labelView(label_);
    const qreal lh = std::max<qreal>(l.heightForWidth(labelW), kStatCardM.icon);
    l.paint(p, QPointF(left, kStatCardM.padding), labelW, s.textSecondary);
    // The icon is centred on the label's first line.
    const qreal iconTop = kStatCardM.padding + (QFontMetricsF(zavixFont(kStatCardM.labelSize, 500)).height() - kStatCardM.icon) / 2;
    paintIcon(p, QRectF(width() - kStatCardM.padding - kStatCardM.icon, iconTop, kStatCardM.icon, kStatCardM.icon), icon_, kStatCardM.icon, tone);
    qreal y = kStatCardM.padding + lh + kStatCardM.labelGap;
    // Line height 1.0: the figure's box is exactly 28 high.
    p.save();
    p.setFont(valueFont());
    p.setPen(tone);
    {
        QFont plain = valueFont();
        // drawTabular() adds the letter spacing itself, taken from the font it is passed, so the
        // painter's font has none.
        plain.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        p.setFont(plain);
        const QFontMetricsF fm(plain);
        // Centre the cap height in the 28 px line.
        const qreal baseline = y + kStatCardM.valueSize / 2 + fm.capHeight() / 2;
        drawTabular(p, QPointF(left, baseline), value_, valueFont(), inner);
    }
    p.restore();
    y += kStatCardM.valueSize;
    if (caption_) {
        y += kStatCardM.captionGap;
        captionView(*caption_).paint(p, QPointF(left, y), inner, s.textSecondary);
    }
}

} // namespace pelmora
