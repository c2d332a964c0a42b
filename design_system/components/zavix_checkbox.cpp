/*
 * Draws a check box with an optional label and reports presses without changing its own value.
 * activate() and the accessibility press both end in accessiblePress(), which hands the opposite
 * of value_ to the callback; the tick moves only when the owner answers with setValue(). The size
 * is worked out from the metrics and label in the constructor and then fixed.
 */
#include "design_system/components/zavix_checkbox.h"

#include "design_system/components/guarded_call.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

ZavixCheckbox::ZavixCheckbox(bool value, std::function<void(bool)> onChanged, std::optional<QString> label,
                             ZavixCheckboxSize size, QWidget* parent)
    : ZavixInteractive({.pointerCursor = true}, parent),
      metrics_(size == ZavixCheckboxSize::sm ? kCheckboxSmMetrics : kCheckboxMdMetrics), value_(value),
      onChanged_(std::move(onChanged)), label_(std::move(label))
{
    ensureAccessibleFactory();
    setAttribute(Qt::WA_TranslucentBackground);
    refreshInteractive();
    setAccessibleName(label_.value_or(QString()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

void ZavixCheckbox::setValue(bool value)
{
    // Setting a value never calls onChanged_, so an owner may call this from the callback without
    // a loop.
    if (value_ == value)
        return;
    value_ = value;
    update();
}

QFont ZavixCheckbox::labelFont() const
{
    return zavixFont(metrics_.labelSize, metrics_.labelWeight);
}

QSize ZavixCheckbox::sizeHint() const
{
    const ZavixCheckboxMetrics& m = metrics_;
    qreal w = m.box;
    qreal h = m.box;
    if (label_) {
        // With a box of 18, a gap of 8, a text of 50 and an inset of 4, the width is 84.
        w += m.labelGap + textWidth(*label_, labelFont());
        h = std::max<qreal>(h, QFontMetricsF(labelFont()).height());
    }
    return {int(std::ceil(w + 2 * m.inset)), int(std::ceil(h + 2 * m.padY))};
}

void ZavixCheckbox::activate()
{
    accessiblePress();
}

bool ZavixCheckbox::accessiblePress()
{
    // The callback and the wanted value are locals, so they outlast the checkbox if the callback
    // deletes it.
    auto cb = onChanged_;
    const bool wanted = !value_;
    if (cb)
        guardedCall(this, "ZavixCheckbox.onChanged", [&] { cb(wanted); });
    return true;
}

void ZavixCheckbox::accessibleState(QAccessible::State& state) const
{
    state.checkable = true;
    state.checked = value_;
    state.disabled = false;
}

void ZavixCheckbox::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    const ZavixCheckboxMetrics& m = metrics_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isHovered() || isPressed()) {
        p.setPen(Qt::NoPen);
        // Pressed wins over hovered when both hold.
        p.setBrush(isPressed() ? s.accentSoft : s.hover);
        p.drawRoundedRect(QRectF(rect()), m.hoverRadius, m.hoverRadius);
    }
    const QRectF box(m.inset, (height() - m.box) / 2.0, m.box, m.box);
    const qreal half = m.borderWidth / 2;
    // Inset by half the border, so the stroke stays within the box.
    const QRectF edge = box.adjusted(half, half, -half, -half);
    if (value_) {
        p.setPen(QPen(s.accent, m.borderWidth));
        p.setBrush(s.accent);
        p.drawRoundedRect(edge, m.boxRadius, m.boxRadius);
        paintIcon(p, box, ZavixIcons::check, m.glyph, Qt::white);
    } else {
        // The shadow goes first, so the box is painted over it.
        paintBoxShadow(p, box, m.boxRadius, {withOpacity(s.divider, 0.4), QPointF(0, 0.5), 0, 0});
        p.setPen(QPen(s.borderStrong, m.borderWidth));
        p.setBrush(s.surface);
        p.drawRoundedRect(edge, m.boxRadius, m.boxRadius);
    }
    if (label_) {
        const qreal left = box.right() + m.labelGap;
        drawElidedText(p, QRectF(left, 0, width() - left - m.inset, height()), *label_, labelFont(), s.text);
    }
}

} // namespace pelmora
