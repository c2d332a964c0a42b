/*
 * Draws a check box with an optional label and turns clicks into calls of the owner's callback. A
 * left press followed by a release inside the widget ends in accessiblePress(), which passes the
 * opposite of the current value to the callback. The displayed value changes only through
 * setValue(), so an owner that accepts the click has to call it. Sizing and painting both read the
 * metrics of the chosen size and must agree on the margins.
 */
#include "design_system/components/zavix_checkbox.h"

#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace pelmora {

namespace {
QFont labelFont(ZavixCheckboxSize size)
{
    return zavixFont(checkboxMetrics(size).labelSize, 500);
}
} // namespace

ZavixCheckbox::ZavixCheckbox(bool value, std::function<void(bool)> onChanged, std::optional<QString> label,
                             ZavixCheckboxSize size, QWidget* parent)
    : QWidget(parent), value_(value), onChanged_(std::move(onChanged)), label_(std::move(label)), size_(size)
{
    ensureAccessibleFactory();
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label_.value_or(QString()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The size is fixed once, from the label and size already set by the initialisers.
    setFixedSize(sizeHint());
}

void ZavixCheckbox::setValue(bool value)
{
    if (value_ == value)
        return;
    value_ = value;
    update();
}

QSize ZavixCheckbox::sizeHint() const
{
    const ZavixCheckboxMetrics m = checkboxMetrics(size_);
    qreal w = m.box;
    qreal h = m.box;
    if (label_) {
        w += 8 + textWidth(*label_, labelFont(size_));
        h = std::max<qreal>(h, QFontMetricsF(labelFont(size_)).height());
    }
    // The 8 px leave 4 on each side, where paintEvent() starts the box and ends the label. A 16 px
    // box without a label gives 24 by 20.
    return {int(std::ceil(w + 8)), int(std::ceil(h + 4))};
}

void ZavixCheckbox::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    update();
}

void ZavixCheckbox::leaveEvent(QEvent*)
{
    hovered_ = false;
    update();
}

void ZavixCheckbox::mousePressEvent(QMouseEvent* e)
{
    // Any other button clears the flag, so a right press during a left press cancels the click.
    down_ = e->button() == Qt::LeftButton;
    update();
}

void ZavixCheckbox::mouseReleaseEvent(QMouseEvent* e)
{
    const bool was = down_;
    down_ = false;
    update();
    if (was && rect().contains(e->position().toPoint()))
        accessiblePress();
}

bool ZavixCheckbox::accessiblePress()
{
    // The local copy keeps the callable alive even if the handler deletes this widget; no member
    // is touched after the call.
    auto cb = onChanged_;
    if (cb)
        cb(!value_);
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
    const ZavixColorScheme& s = zavix(this);
    const ZavixCheckboxMetrics m = checkboxMetrics(size_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered_ || down_) {
        p.setPen(Qt::NoPen);
        p.setBrush(down_ ? s.accentSoft : s.hover);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const QRectF box(4, (height() - m.box) / 2.0, m.box, m.box);
    if (value_) {
        p.setPen(QPen(s.accent, 1));
        p.setBrush(s.accent);
        // The half-pixel inset keeps the 1 px outline inside the box.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
        paintIcon(p, box, ZavixIcons::check, m.glyph, Qt::white);
    } else {
        paintBoxShadow(p, box, 3.5, {withOpacity(s.divider, 0.4), QPointF(0, 0.5), 0, 0});
        p.setPen(QPen(s.borderStrong, 1));
        p.setBrush(s.surface);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    }
    if (label_)
        drawElidedText(p, QRectF(box.right() + 8, 0, width() - box.right() - 8 - 4, height()), *label_,
                       labelFont(size_), s.text);
}

} // namespace pelmora
