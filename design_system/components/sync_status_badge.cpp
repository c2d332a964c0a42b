/*
 * Shows a state as a coloured dot with a glow, followed by a label and an optional detail. The dot
 * and texts are painted by the widget, while the glow comes from a graphics effect that keeps its
 * own box and colour. refreshGlow() therefore has to run whenever the colour changes, and its box
 * must match the circle in paintEvent().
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
const ZavixSyncBadgeMetrics& kSyncStatusBadgeM = kSyncBadgeMetrics;

QFont syncStatusBadgeLabelFont()
{
    return zavixFont(kSyncStatusBadgeM.textSize, 500);
}
QFont detailFont()
{
    return zavixFont(kSyncStatusBadgeM.textSize);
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
    // The effect must exist before refreshGlow() uses it. setGraphicsEffect() makes the widget its
    // owner.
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
    // The box is the dot's own square, centred vertically: a height of 16 and a dot of 8 give a
    // top of 4. Half the dot as corner radius turns it into a circle.
    glow_->setShadowBox(QRectF(0, (sizeHint().height() - kSyncStatusBadgeM.dot) / 2.0, kSyncStatusBadgeM.dot, kSyncStatusBadgeM.dot));
    glow_->setShadows({{withOpacity(dotColor(), kSyncStatusBadgeM.glowOpacity), QPointF(0, 0), kSyncStatusBadgeM.glowBlur, kSyncStatusBadgeM.glowSpread}},
                      kSyncStatusBadgeM.dot / 2);
}

void SyncStatusBadge::themeChanged()
{
    // The glow takes the dot's colour.
    refreshGlow();
    update();
}

QSize SyncStatusBadge::sizeHint() const
{
    qreal w = kSyncStatusBadgeM.dot + kSyncStatusBadgeM.dotGap + textWidth(label_, syncStatusBadgeLabelFont());
    if (showsDetail())
        w += kSyncStatusBadgeM.detailGap + textWidth(detailText(*detail_), detailFont());
    const qreal h = QFontMetricsF(syncStatusBadgeLabelFont()).height();
    // Rounded up with one pixel to spare, matching the extra 1 in the label's rectangle, so
    // fractional text widths do not cause an ellipsis. A width of 44.4 becomes 46.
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
    p.drawEllipse(QRectF(0, cy - kSyncStatusBadgeM.dot / 2, kSyncStatusBadgeM.dot, kSyncStatusBadgeM.dot));
    qreal x = kSyncStatusBadgeM.dot + kSyncStatusBadgeM.dotGap;
    const qreal lw = textWidth(label_, syncStatusBadgeLabelFont());
    drawElidedText(p, QRectF(x, 0, lw + 1, height()), label_, syncStatusBadgeLabelFont(), s.textSecondary);
    if (showsDetail()) {
        x += lw + kSyncStatusBadgeM.detailGap;
        drawElidedText(p, QRectF(x, 0, width() - x, height()), detailText(*detail_), detailFont(), s.textTertiary);
    }
}

} // namespace pelmora
