/*
 * Draws a rounded statistics card: label and icon on the top row, a large toned figure below, and
 * an optional caption. heightForWidth() and paintEvent() add up the same stack of 16 padding,
 * label row, 8 gap, 28 figure line and caption, so a spacing change must go into both. Both size
 * hints also take their height from heightForWidth().
 */
#include "design_system/components/stat_card.h"

#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

namespace {
TextView labelView(const QString& t)
{
    return TextView(t, zavixFont(12, 500));
}
QFont valueFont()
{
    return zavixFont(28, 600, -0.8);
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
        // A narrow digit is centred in its cell: 10 wide in a cell of 16, it starts 3 further
        // right. Other characters keep their own advance, so their offset is 0.
        const qreal adv = ch.isDigit() ? cell : fm.horizontalAdvance(ch);
        // Drawing stops at the first character that would pass maxWidth. The rest is dropped
        // without an ellipsis.
        if (x + adv - origin.x() > maxWidth)
            break;
        const qreal glyph = fm.horizontalAdvance(ch);
        p.drawText(QPointF(x + (adv - glyph) / 2, origin.y()), QString(ch));
        x += adv + spacing;
    }
}

TextView captionView(const QString& t)
{
    return TextView(t, zavixFont(11));
}
} // namespace

StatCard::StatCard(QString label, QString value, std::optional<QString> caption, ZavixIcons icon, StatTone tone,
                   QWidget* parent)
    : ThemedWidget(parent), label_(std::move(label)), value_(std::move(value)), caption_(std::move(caption)), icon_(icon),
      tone_(tone)
{
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth(), so the card can grow when a narrow width makes its text
    // taller.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setAccessibleName(label_ + QLatin1Char(' ') + value_);
}

int StatCard::heightForWidth(int width) const
{
    // Takes off two 16 paddings, the 14 icon and its 8 gap: a width of 180 leaves 126 for the
    // label. With a label up to 14 high and no caption, the result is 14 + 8 + 28 + 32 = 82.
    const qreal inner = std::max<qreal>(20, width - 32 - 14 - 8);
    qreal h = std::max<qreal>(labelView(label_).heightForWidth(inner), 14) + 8 + 28;
    if (caption_)
        h += 8 + captionView(*caption_).heightForWidth(width - 32);
    return int(std::ceil(h + 32));
}

QSize StatCard::sizeHint() const
{
    return {180, heightForWidth(180)};
}

QSize StatCard::minimumSizeHint() const
{
    return {120, heightForWidth(120)};
}

void StatCard::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    const QColor tone = statColor(s, tone_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(s.border, 1));
    p.setBrush(s.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
    const qreal left = 16;
    const qreal inner = width() - 32;
    const qreal labelW = inner - 14 - 8;
    const TextView l = labelView(label_);
    const qreal lh = std::max<qreal>(l.heightForWidth(labelW), 14);
    l.paint(p, QPointF(left, 16), labelW, s.textSecondary);
    // Centred on one line of the label font, not on the whole label, so the icon stays beside the
    // first line when the label wraps.
    paintIcon(p, QRectF(width() - 16 - 14, 16 + (QFontMetricsF(zavixFont(12, 500)).height() - 14) / 2, 14, 14), icon_,
              14, tone);
    qreal y = 16 + lh + 8;
    // Line height 1.0: the figure's box is exactly 28 high.
    p.save();
    p.setFont(valueFont());
    p.setPen(tone);
    {
        QFont plain = valueFont();
        // Glyphs are drawn one at a time and drawTabular() moves x by the spacing itself.
        plain.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        p.setFont(plain);
        const QFontMetricsF fm(plain);
        // Centre the cap height in the 28 px line.
        const qreal baseline = y + 14 + fm.capHeight() / 2;
        drawTabular(p, QPointF(left, baseline), value_, valueFont(), inner);
    }
    p.restore();
    y += 28;
    if (caption_) {
        y += 8;
        captionView(*caption_).paint(p, QPointF(left, y), inner, s.textSecondary);
    }
}

} // namespace pelmora
