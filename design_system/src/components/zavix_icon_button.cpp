/*
 * Runs a square icon button whose enabled state is simply whether it has a handler. A left press
 * shrinks it through setPressedFlag(), and a release inside it calls activate(), which emits
 * clicked() and then runs the handler. Two animations feed scale_ and glyphOpacity_, and
 * paintEvent() combines them with colours chosen from the active, hovered and pressed flags.
 */
#include "design_system/components/zavix_icon_button.h"

#include "design_system/components/value_animation.h"
#include "design_system/components/zavix_tooltip.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/button_tokens.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace pelmora {

ZavixIconButton::ZavixIconButton(ZavixIcons icon, std::function<void()> onPressed, QString tooltip, qreal size,
                                 bool active, QWidget* parent)
    : QWidget(parent), icon_(icon), onPressed_(std::move(onPressed)), size_(size), active_(active)
{
    ensureAccessibleFactory();
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    // The text is fetched through the lambda, so a later setTooltipText() needs no call on the
    // tooltip object.
    tooltip_ = new ZavixTooltip(this, [this] { return toolTip(); });
    setTooltipText(tooltip);
    scaleAnim_ = makeAnim(this, 80, QEasingCurve::OutCubic, [this](qreal v) {
        scale_ = v;
        update();
    });
    fadeAnim_ = makeAnim(this, 120, QEasingCurve::Linear, [this](qreal v) {
        glyphOpacity_ = v;
        update();
    });
    // Set directly rather than animated, so a button built without a handler is dimmed from its
    // first paint.
    glyphOpacity_ = isInteractive() ? 1 : kIconButtonDisabledGlyphOpacity;
    setCursor(isInteractive() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ZavixIconButton::setOnPressed(std::function<void()> onPressed)
{
    onPressed_ = std::move(onPressed);
    setCursor(isInteractive() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Starting from the current opacity lets a fade that is interrupted halfway turn round without
    // a jump.
    animateTo(fadeAnim_, glyphOpacity_, isInteractive() ? 1.0 : kIconButtonDisabledGlyphOpacity);
}

void ZavixIconButton::setActive(bool active)
{
    active_ = active;
    update();
}

void ZavixIconButton::setIcon(ZavixIcons icon)
{
    icon_ = icon;
    update();
}

void ZavixIconButton::setTooltipText(const QString& tooltip)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
}

QSize ZavixIconButton::sizeHint() const
{
    // Rounding up keeps a fractional size from being cut off: 28.5 gives a 29 px square.
    const int s = int(std::ceil(size_));
    return {s, s};
}

void ZavixIconButton::enterEvent(QEnterEvent*)
{
    if (isInteractive() && !hovered_) {
        hovered_ = true;
        update();
    }
}

void ZavixIconButton::leaveEvent(QEvent*)
{
    if (isInteractive() && hovered_) {
        hovered_ = false;
        update();
    }
}

void ZavixIconButton::setPressedFlag(bool on)
{
    if (!isInteractive() || pressed_ == on)
        return;
    pressed_ = on;
    animateTo(scaleAnim_, scale_, on ? kIconButtonPressedScale : 1.0);
    update();
}

void ZavixIconButton::mousePressEvent(QMouseEvent* event)
{
    if (!isInteractive() || event->button() != Qt::LeftButton) {
        // An ignored press travels on to the parent widget.
        event->ignore();
        return;
    }
    setPressedFlag(true);
}

void ZavixIconButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Read before setPressedFlag(false) clears it; a release without an earlier press must not
    // activate.
    const bool was = pressed_;
    setPressedFlag(false);
    if (was && rect().contains(event->position().toPoint()))
        activate();
}

void ZavixIconButton::activate()
{
    if (!isInteractive())
        return;
    // A slot on clicked() may delete the button or replace its handler. The guard skips the
    // handler after a deletion, and the copy means the handler present at the click is the one
    // that runs.
    auto callback = onPressed_;
    QPointer<ZavixIconButton> self(this);
    emit clicked();
    if (self && callback)
        callback();
}

bool ZavixIconButton::accessiblePress()
{
    if (!isInteractive())
        return false;
    activate();
    return true;
}

void ZavixIconButton::accessibleState(QAccessible::State& state) const
{
    state.disabled = !isInteractive();
    state.focusable = false;
}

void ZavixIconButton::paintEvent(QPaintEvent*)
{
    const ZavixIconButtonColors c = iconButtonColors(zavix(this), active_, hovered_, pressed_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, size_, size_);
    if (scale_ != 1) {
        // Moving the origin to the centre makes the button shrink towards its middle instead of
        // its top left corner.
        p.translate(box.center());
        p.scale(scale_, scale_);
        p.translate(-box.center());
    }
    if (c.background.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.background);
        p.drawRoundedRect(box, 6, 6);
    }
    // Set after the background is drawn, so only the glyph is dimmed.
    p.setOpacity(glyphOpacity_);
    paintIcon(p, box, icon_, 0.58 * size_, c.foreground);
}

} // namespace pelmora
