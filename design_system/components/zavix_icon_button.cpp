/*
 * Draws a square button around one glyph and turns a press into a signal, then a callback. Having
 * a callback decides whether it takes taps, so replacing the callback also refreshes the
 * interactive base. Hover, press, scale and opacity are read from that base while painting, so
 * setters that change just the look ask for a repaint.
 */
#include "design_system/components/zavix_icon_button.h"

#include "design_system/components/guarded_call.h"
#include "design_system/components/zavix_tooltip.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

ZavixIconButton::ZavixIconButton(ZavixIcons icon, std::function<void()> onPressed, QString tooltip, qreal size,
                                 bool active, QWidget* parent, const ZavixIconButtonMetrics& metrics)
    : ZavixInteractive({.pointerCursor = true}, parent), metrics_(metrics), icon_(icon),
      onPressed_(std::move(onPressed)), size_(size), active_(active)
{
    ensureAccessibleFactory();
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    tooltip_ = new ZavixTooltip(this, [this] { return toolTip(); });
    setTooltipText(tooltip);
    setPressMotion(metrics_.motion);
    refreshInteractive();
}

void ZavixIconButton::setOnPressed(std::function<void()> onPressed)
{
    onPressed_ = std::move(onPressed);
    refreshInteractive();
}

void ZavixIconButton::setKeyboardReachable(bool reachable)
{
    reachable_ = reachable;
    setInteraction({.pointerCursor = true, .takesFocus = reachable, .keyActivation = reachable});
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
    // Rounds up, so a size of 27.5 gets a 28 px widget and the drawn box is not clipped.
    const int s = int(std::ceil(size_));
    return {s, s};
}

void ZavixIconButton::activate()
{
    if (!isInteractive())
        return;
    // A slot of clicked() may replace onPressed_ or delete the button. The copy keeps the callback
    // of this press, and the QPointer turns null on deletion, in which case the callback is
    // skipped.
    auto callback = onPressed_;
    QPointer<ZavixIconButton> self(this);
    emit clicked();
    if (self && callback)
        guardedCall(this, "ZavixIconButton.onPressed", callback);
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
    state.focusable = reachable_ && isInteractive();
}

ZavixIconButtonColors ZavixIconButton::stateColours() const
{
    return iconButtonColors(scheme(), active_, isHovered(), isPressed());
}

void ZavixIconButton::paintEvent(QPaintEvent*)
{
    const ZavixIconButtonColors c = stateColours();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, size_, size_);
    const qreal scale = currentScale();
    if (scale != 1) {
        // Moves the centre to the origin, scales, then moves back; without this the button would
        // shrink towards its top left corner.
        p.translate(box.center());
        p.scale(scale, scale);
        p.translate(-box.center());
    }
    if (c.background.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.background);
        p.drawRoundedRect(box, metrics_.radius, metrics_.radius);
    }
    if (hasFocusRing()) {
        p.setPen(QPen(scheme().accent, 2));
        p.setBrush(Qt::NoBrush);
        // The 2 px pen straddles its path, so an inset of 1 keeps the whole ring inside the box.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), metrics_.radius, metrics_.radius);
    }
    p.setOpacity(glyphOpacity());
    paintIcon(p, box, icon_, metrics_.glyphRatio * size_, glyphColour(c));
}

} // namespace pelmora
