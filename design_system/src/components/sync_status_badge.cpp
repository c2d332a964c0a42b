/*
 * Draws a one-line status: a coloured dot, a label and an optional detail. The dot and texts are
 * painted in paintEvent(), while the glow around the dot belongs to a graphics effect that
 * refreshGlow() has to update. sizeHint() and paintEvent() measure the same strings with the same
 * fonts and gaps, so they must change together.
 */
#include "design_system/components/sync_status_badge.h"

#include "design_system/components/outer_decoration.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/display_tokens.h"
#include "design_system/theme/theme.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

namespace {
const ZavixSyncBadgeMetrics& kM = kSyncBadgeMetrics;

QFont labelFont()
{
    return zavixFont(kM.textSize, 500);
}
QFont detailFont()
{
    return zavixFont(kM.textSize);
}
QString detailText(const QString& d)
{
    return QStringLiteral("· ") + d;
}
} // namespace

SyncStatusBadge::SyncStatusBadge(SyncState state, QString label, std::optional<QString> detail, QWidget* parent)
    : ThemedWidget(parent), state_(state), label_(std::move(label)), detail_(std::move(detail))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(showsDetail() ? label_ + QLatin1Char(' ') + detailText(*detail_) : label_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The effect must exist before refreshGlow() runs. setGraphicsEffect() hands its ownership to
    // the widget.
    glow_ = new OuterDecorationEffect(this);
    setGraphicsEffect(glow_);
    refreshGlow();
}

QColor SyncStatusBadge::dotColor() const
{
    return syncDotColor(scheme(), state_);
}

void SyncStatusBadge::refreshGlow()
{
    // Placed from the hint height, while paintEvent() centres the dot on height(). The two agree
    // at the hint size: height 16 and dot 6 put both tops at 5.
    glow_->setShadowBox(QRectF(0, (sizeHint().height() - kM.dot) / 2.0, kM.dot, kM.dot));
    glow_->setShadows({{withOpacity(dotColor(), kM.glowOpacity), QPointF(0, 0), kM.glowBlur, kM.glowSpread}},
                      kM.dot / 2);
}

void SyncStatusBadge::themeChanged()
{
    // The glow takes the dot's colour.
    refreshGlow();
    update();
}

QSize SyncStatusBadge::sizeHint() const
{
    qreal w = kM.dot + kM.dotGap + textWidth(label_, labelFont());
    if (showsDetail())
        w += kM.detailGap + textWidth(detailText(*detail_), detailFont());
    const qreal h = QFontMetricsF(labelFont()).height();
    // The extra pixel leaves slack for the last text: a width of 70.3 becomes 72.
    return {int(std::ceil(w)) + 1, int(std::ceil(h))};
}

void SyncStatusBadge::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal cy = height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor());
    p.drawEllipse(QRectF(0, cy - kM.dot / 2, kM.dot, kM.dot));
    qreal x = kM.dot + kM.dotGap;
    const qreal lw = textWidth(label_, labelFont());
    drawElidedText(p, QRectF(x, 0, lw + 1, height()), label_, labelFont(), s.textSecondary);
    if (showsDetail()) {
        x += lw + kM.detailGap;
        // The detail gets whatever width is left, so a badge narrower than its hint takes room
        // from the detail first.
        drawElidedText(p, QRectF(x, 0, width() - x, height()), detailText(*detail_), detailFont(), s.textTertiary);
    }
}

} // namespace pelmora
