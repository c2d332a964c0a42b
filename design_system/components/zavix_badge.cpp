/*
 * Measures and paints a label pill with an optional icon and an optional close chip. sizeHint()
 * adds up the paddings, icon, label and chip, and the constructor fixes the widget to that size
 * once; painting and chip placement then use the same metrics from opposite ends, the label from
 * the left and the chip from the right. The chip's activate() and its accessibility press both end
 * in accessiblePress(), which runs the close callback.
 */
#include "design_system/components/zavix_badge.h"
#include "design_system/theme/component_texts.h"

#include "design_system/components/guarded_call.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

ZavixBadge::ZavixBadge(QString label, ZavixBadgeTone tone, std::optional<ZavixIcons> icon, bool small,
                       std::function<void()> onClose, QWidget* parent)
    : ThemedWidget(parent), label_(std::move(label)), tone_(tone), icon_(icon), small_(small),
      onClose_(std::move(onClose))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(label_);
    // The colour is asked for at each paint, so the chip follows the badge's tone and theme. The
    // chip has to exist before sizeHint() runs below, which adds its width only when chip_ is set.
    if (onClose_)
        chip_ = new BadgeCloseChip([this] { return badgeColors(scheme(), tone_).foreground; }, onClose_, this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

QSize ZavixBadge::sizeHint() const
{
    const ZavixBadgeMetrics& m = kBadgeMetrics;
    qreal w = m.padLeft + textWidth(label_, zavixFont(fontSize(), 600, 0.1)) + rightPadding();
    if (icon_)
        w += fontSize() + 1 + m.iconGap;
    if (chip_)
        w += m.chipGap + m.chip;
    return {int(std::ceil(w)), badgeHeight()};
}

void ZavixBadge::resizeEvent(QResizeEvent*)
{
    if (chip_)
    {
        const int chip = int(kBadgeMetrics.chip);
        // With a width of 80, a right padding of 4 and a chip of 14, the chip starts at x 62.
        chip_->setGeometry(int(width() - rightPadding() - chip), (height() - chip) / 2, chip, chip);
    }
}

void ZavixBadge::paintEvent(QPaintEvent*)
{
    const ToneColors c = badgeColors(scheme(), tone_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c.background);
    const qreal r = height() / 2.0;
    p.drawRoundedRect(QRectF(rect()), r, r);
    qreal x = kBadgeMetrics.padLeft;
    if (icon_) {
        // The glyph is a point larger than the label.
        const qreal is = fontSize() + 1;
        paintIcon(p, QRectF(x, (height() - is) / 2, is, is), *icon_, is, c.foreground);
        x += is + kBadgeMetrics.iconGap;
    }
    const QFont f = zavixFont(fontSize(), 600, 0.1);
    const qreal tw = textWidth(label_, f);
    // One spare pixel keeps a rounding difference from eliding a label that fits.
    drawElidedText(p, QRectF(x, 0, tw + 1, height()), label_, f, c.foreground);
}

BadgeCloseChip::BadgeCloseChip(std::function<QColor()> color, std::function<void()> onTap, QWidget* parent)
    : ZavixInteractive({.pointerCursor = true}, parent), color_(std::move(color)), onTap_(std::move(onTap))
{
    ensureAccessibleFactory();
    refreshInteractive();
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(componentText(parent, ComponentText::close));
}

bool BadgeCloseChip::accessiblePress()
{
    if (!onTap_)
        return false;
    // A local copy keeps the function alive if the callback deletes the badge and this chip with
    // it.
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
        p.setBrush(withOpacity(c, kBadgeMetrics.chipHoverOpacity));
        p.drawEllipse(QRectF(rect()));
    }
    paintIcon(p, QRectF(rect()), ZavixIcons::close, kBadgeMetrics.chipGlyph, c);
}

} // namespace pelmora
