/*
 * Draws a pill with an optional icon and a label, and adds a round close chip as a child widget
 * when a close callback is given. sizeHint(), resizeEvent() and paintEvent() share the same
 * paddings and gaps, so they must change together. The chip asks the badge for its colour on each
 * paint and runs the callback through accessiblePress().
 */
#include "design_system/components/zavix_badge.h"

#include "design_system/components/guarded_call.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

ZavixBadge::ZavixBadge(QString label, ZavixBadgeTone tone, std::optional<ZavixIcons> icon, bool small,
                       std::function<void()> onClose, QWidget* parent)
    : ThemedWidget(parent), label_(std::move(label)), tone_(tone), icon_(icon), small_(small), onClose_(std::move(onClose))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(label_);
    // The chip must be created before setFixedSize(), because sizeHint() adds 18 (4 gap + 14 chip)
    // only when chip_ is set.
    if (onClose_)
        chip_ = new BadgeCloseChip([this] { return badgeColors(scheme(), tone_).foreground; }, onClose_, this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

QSize ZavixBadge::sizeHint() const
{
    // The font must match the one in paintEvent(), or the label no longer fits the fixed width.
    qreal w = 8 + textWidth(label_, zavixFont(fontSize(), 600, 0.1)) + rightPadding();
    if (icon_)
        w += fontSize() + 1 + 4;
    if (chip_)
        w += 4 + 14;
    return {int(std::ceil(w)), badgeHeight()};
}

void ZavixBadge::resizeEvent(QResizeEvent*)
{
    if (chip_)
        chip_->setGeometry(int(width() - rightPadding() - 14), (height() - 14) / 2, 14, 14);
}

void ZavixBadge::paintEvent(QPaintEvent*)
{
    const ToneColors c = badgeColors(scheme(), tone_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c.background);
    // Half the height as radius makes both ends full semicircles.
    const qreal r = height() / 2.0;
    p.drawRoundedRect(QRectF(rect()), r, r);
    qreal x = 8;
    if (icon_) {
        const qreal is = fontSize() + 1;
        paintIcon(p, QRectF(x, (height() - is) / 2, is, is), *icon_, is, c.foreground);
        x += is + 4;
    }
    const QFont f = zavixFont(fontSize(), 600, 0.1);
    const qreal tw = textWidth(label_, f);
    // One spare pixel keeps rounding from shortening a label that fits.
    drawElidedText(p, QRectF(x, 0, tw + 1, height()), label_, f, c.foreground);
}

BadgeCloseChip::BadgeCloseChip(std::function<QColor()> color, std::function<void()> onTap, QWidget* parent)
    : ZavixInteractive({.pointerCursor = true}, parent), color_(std::move(color)), onTap_(std::move(onTap))
{
    ensureAccessibleFactory();
    refreshInteractive();
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("关闭"));
}

bool BadgeCloseChip::accessiblePress()
{
    if (!onTap_)
        return false;
    // The callback may destroy the badge and this chip with it. The local copy stays alive through
    // the call, and no member is touched afterwards.
    auto cb = onTap_;
    guardedCall(this, "ZavixBadge.onClose", cb);
    return true;
}

void BadgeCloseChip::activate()
{
    accessiblePress();
}

void BadgeCloseChip::paintEvent(QPaintEvent*)
{
    const QColor c = color_();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isHovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(c, 0.18));
        p.drawEllipse(QRectF(rect()));
    }
    paintIcon(p, QRectF(rect()), ZavixIcons::close, 8, c);
}

} // namespace pelmora
