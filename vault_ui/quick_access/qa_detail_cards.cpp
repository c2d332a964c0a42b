/*
 * Paints the parts of the quick-access detail pane: value cards, the banner and the header, plus
 * two helpers that format codes and passwords for display. The widgets hold only what they are
 * given; a click goes out through a callback set at construction. A wrapped card is laid out
 * twice, once to tell its owner the height it needs and again to paint, so both passes go through
 * one layout function with the same font and width.
 */
#include "vault_ui/quick_access/qa_detail_cards.h"

#include "design_system/components/zavix_button.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "vault_ui/quick_access/qa_metrics.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace pelmora::ui {

namespace {

const QuickAccessMetrics::Card& qaCard = kQaMetrics.card;
const QuickAccessMetrics::Detail& qaDetail = kQaMetrics.detail;

// Lays out a wrapped value: at word boundaries, and anywhere inside a word
// too long for a line (a link, a key); line breaks in the text are kept.
struct QaWrappedText {
    QTextLayout layout;
    qreal height = 0;
};

// Fills `out` in place, because a QTextLayout can't be copied.
void qaLayOutWrapped(QaWrappedText& out, const QString& text, const QFont& font, qreal width)
{
    QString shown = text;
    // QTextLayout handles a single paragraph and doesn't break at a newline; a line separator
    // makes it start a new line.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    out.layout.setText(shown);
    out.layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    out.layout.setTextOption(option);
    const qreal leading = QFontMetricsF(font).leading();
    qreal y = 0;
    out.layout.beginLayout();
    for (QTextLine line = out.layout.createLine(); line.isValid(); line = out.layout.createLine()) {
        // At least 1, so a card narrower than its margins still gives the layout a positive width.
        line.setLineWidth(std::max<qreal>(1, width));
        // Leading goes above every line, the first included: with leading 2 and line height 15,
        // three lines end at 51.
        y += leading;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    out.layout.endLayout();
    // Rounded up, so the cast to int in heightFor can't cut off part of the last line.
    out.height = std::ceil(y);
}

} // namespace

QaValueCard::QaValueCard(QString label, QString value, std::function<void()> onClick, QWidget* parent, QaCardLook look)
    : ThemedWidget(parent), label_(std::move(label)), value_(std::move(value)), onClick_(std::move(onClick)), look_(look)
{
    setCursor(Qt::PointingHandCursor);
    // Reads the members, since the parameters have been moved from. The description is the text on
    // show, so a masked password is described by its bullets.
    setAccessibleName(label_);
    setAccessibleDescription(value_);
    // A wrapped card takes the height its text needs (heightFor).
    if (!look_.wrap)
        setFixedHeight(look_.valueSize > qaCard.largeValueSize ? qaCard.largeHeight : qaCard.height);
    // Repaints the card when the pointer enters or leaves; paintEvent picks the fill by
    // underMouse().
    setAttribute(Qt::WA_Hover);
}

int QaValueCard::heightFor(int width) const
{
    // The constructor's setFixedHeight also set the minimum, so this is the card's one height at
    // any width.
    if (!look_.wrap)
        return minimumHeight();
    QaWrappedText text;
    qaLayOutWrapped(text, value_, valueFont(), valueWidth(width));
    return std::max(qaCard.height, qaCard.valueTop + int(text.height) + qaCard.wrapBottom);
}

void QaValueCard::setTrailing(QWidget* trailing)
{
    // The card becomes the parent and so deletes the control. setParent hides a widget, hence the
    // show(). The position comes from resizeEvent, so call this before the card gets its size.
    // `trailing` must not be null.
    trailing_ = trailing;
    trailing_->setParent(this);
    trailing_->show();
}

void QaValueCard::resizeEvent(QResizeEvent*)
{
    if (trailing_)
        trailing_->setGeometry(width() - qaCard.copyX - qaCard.trailingStep, (height() - qaCard.trailingSize) / 2, qaCard.trailingSize,
                               qaCard.trailingSize);
}

void QaValueCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal half = qaCard.hairline;
    const QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    QPainterPath path;
    path.addRoundedRect(r, qaCard.radius, qaCard.radius);
    p.fillPath(path, underMouse() ? scheme().hover : scheme().fill);
    p.setPen(QPen(scheme().border, qaCard.hairline));
    p.drawPath(path);
    // The right edge left for text; it moves left past the copy glyph, then the trailing control,
    // then the ring.
    int right = width() - qaCard.copyReserve;
    if (trailing_)
        right -= qaCard.trailingStep;
    if (look_.ring) {
        // The code's remaining time as a ring left of the copy glyph.
        const QRectF ring(right - qaCard.ring, (height() - qaCard.ring) / 2.0, qaCard.ring, qaCard.ring);
        // Half the stroke, so the line stays inside the ring's box.
        const qreal inset = qaCard.ringStroke / 2;
        p.setPen(QPen(scheme().border, qaCard.ringStroke));
        p.drawEllipse(ring.adjusted(inset, inset, -inset, -inset));
        p.setPen(QPen(scheme().accent, qaCard.ringStroke, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. This
        // starts at the top and runs clockwise: a share of 0.5 gives -2880, half the circle.
        p.drawArc(ring.adjusted(inset, inset, -inset, -inset), 90 * 16, -int(std::clamp(*look_.ring, 0.0, 1.0) * 360 * 16));
        right -= qaCard.ringStep;
    }
    p.setFont(ZavixTextStyles::caption().font());
    p.setPen(scheme().textSecondary);
    p.drawText(QRect(qaCard.textInset, qaCard.labelTop, right - qaCard.textInset, qaCard.labelHeight), Qt::AlignLeft | Qt::AlignVCenter,
               label_);
    p.setFont(valueFont());
    p.setPen(scheme().text);
    const QRect valueBox(qaCard.textInset, qaCard.valueTop, right - qaCard.textInset, height() - qaCard.valueTop - qaCard.valueBottom);
    if (look_.wrap) {
        QaWrappedText text;
        // Must use the width heightFor measured with; another width would break lines elsewhere
        // and the text could outgrow the card.
        qaLayOutWrapped(text, value_, valueFont(), valueWidth(width()));
        text.layout.draw(&p, QPointF(valueBox.left(), valueBox.top()));
    } else {
        p.drawText(valueBox, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(value_, Qt::ElideRight, valueBox.width()));
    }
    paintIcon(p, QRectF(width() - qaCard.copyX, (height() - qaCard.copyBox) / 2.0, qaCard.copyBox, qaCard.copyBox), ZavixIcons::copy,
              qaCard.copyGlyph, scheme().textTertiary);
}

void QaValueCard::mouseReleaseEvent(QMouseEvent* e)
{
    // A release outside the card does nothing, so a press can be called off by dragging away.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick_)
        onClick_();
}

QFont QaValueCard::valueFont() const
{
    const qreal size = look_.valueSize > 0 ? look_.valueSize : ZavixTextStyles::body().font().pixelSize();
    return zavixFont(size, 400, look_.letterSpacing, look_.monospace);
}

qreal QaValueCard::valueWidth(int width)
{
    // Makes no allowance for a trailing control or a ring; the wrapped notes card has neither.
    return width - qaCard.copyReserve - qaCard.textInset;
}

QaCodeBanner::QaCodeBanner(QString text, QWidget* parent) : ThemedWidget(parent), text_(std::move(text))
{
    setObjectName(QStringLiteral("qaCodeBanner"));
    setAccessibleName(text_);
    setFixedHeight(qaDetail.codeBannerHeight);
}

void QaCodeBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wash(0, 0, width(), 0);
    // Both ends use the accent and differ only in alpha, so the wash follows the theme.
    QColor from = scheme().accent;
    from.setAlphaF(qaDetail.washFrom);
    QColor to = scheme().accent;
    to.setAlphaF(qaDetail.washTo);
    wash.setColorAt(0, from);
    wash.setColorAt(1, to);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), qaDetail.codeBannerRadius, qaDetail.codeBannerRadius);
    p.fillPath(path, wash);
    paintIcon(p, QRectF(qaDetail.codeBannerIconX, (height() - qaDetail.bannerIcon) / 2.0, qaDetail.bannerIcon, qaDetail.bannerIcon),
              ZavixIcons::shield, qaDetail.bannerIcon, scheme().accent);
    p.setFont(ZavixTextStyles::caption().withWeight(500).font());
    p.setPen(scheme().accent);
    p.drawText(QRect(qaDetail.codeBannerTextX, 0, width() - qaDetail.codeBannerTextX - qaDetail.codeBannerIconX, height()),
               Qt::AlignLeft | Qt::AlignVCenter, text_);
}

QaDetailHeader::QaDetailHeader(const QString& fillLabel, std::function<void()> onFill, QWidget* parent)
    : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("qaDetailHeader"));
    ZavixButton::Options small;
    small.size = ZavixButtonSize::sm;
    fill_ = new ZavixButton(fillLabel, std::move(onFill), small, this);
    fill_->setObjectName(QStringLiteral("qaOpenAndFill"));
}

void QaDetailHeader::resizeEvent(QResizeEvent*)
{
    const QSize hint = fill_->sizeHint();
    // The button keeps its preferred size at the right edge. paintEvent reads this geometry to end
    // the title before it.
    fill_->setGeometry(width() - hint.width(), (height() - hint.height()) / 2, hint.width(), hint.height());
}

void QaDetailHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // `mark` and `loading` are plain public fields, so whoever changes them must call update() to
    // have them drawn.
    paintQaItemMark(p, QRectF(0, qaDetail.headerMarkTop, qaDetail.headerMark, qaDetail.headerMark), mark, brightness());
    int right = fill_->geometry().left() - qaDetail.headerButtonGap;
    if (loading) {
        // A quiet arc while the full item is on its way.
        p.setPen(QPen(scheme().textTertiary, 2, Qt::SolidLine, Qt::RoundCap));
        // Three quarters of a circle from the top; it stands still, as no angle changes between
        // paints.
        p.drawArc(QRectF(right - qaDetail.spinner, (height() - qaDetail.spinner) / 2.0, qaDetail.spinner, qaDetail.spinner), 90 * 16, 270 * 16);
        right -= qaDetail.spinnerStep;
    }
    p.setFont(ZavixTextStyles::heading().withWeight(600).font());
    p.setPen(scheme().text);
    p.drawText(QRect(qaDetail.headerTitleX, 0, right - qaDetail.headerTitleX, height()), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(mark.title, Qt::ElideRight, right - qaDetail.headerTitleX));
}

QString groupedQaCode(const QString& code)
{
    // "123456" becomes "123 456". This is for display; the pane hands the plain code to the copy
    // callback.
    return code.size() == 6 ? code.left(3) + QLatin1Char(' ') + code.mid(3) : code;
}

QString maskOf(const QString& password)
{
    // A password of 3 characters shows 8 bullets, one of 12 shows 12 and one of 40 shows 16, so
    // very short and very long lengths aren't given away.
    return QString(std::clamp(int(password.size()), 8, 16), QChar(0x2022));
}

} // namespace pelmora::ui
