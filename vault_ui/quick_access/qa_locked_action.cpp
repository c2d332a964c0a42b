/*
 * Draws one of two fixed-size buttons, chosen at construction, and runs a callback when activated.
 * The busy flag ties it together: it blocks activation, turns the hover fill off on the round look
 * and swaps the square look's padlock for a spinner. A looping animation feeds the spinner's phase
 * and asks for a repaint at each step.
 */
#include "vault_ui/quick_access/qa_locked_action.h"

#include "design_system/components/value_animation.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/components/zavix_tooltip.h"
#include "design_system/theme/painting.h"
#include "vault_ui/quick_access/qa_metrics.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace pelmora::ui {

namespace {

const QuickAccessMetrics::Locked& qaLocks = kQaMetrics.locked;

} // namespace

QaLockedAction::QaLockedAction(Look look, const QString& name, std::function<void()> onTap, QWidget* parent)
    : ZavixInteractive({.pointerCursor = true}, parent), look_(look), onTap_(std::move(onTap))
{
    setAccessibleName(name);
    setToolTip(name);
    new ZavixTooltip(this, [this] { return toolTip(); });
    // The fixed size also sets the minimum size, which sizeHint() hands to the layout.
    const int side = look_ == Look::unlock ? qaLocks.unlockSize : qaLocks.touchIdSize;
    setFixedSize(side, side);
    spinner_ = makeAnim(this, qaLocks.spinnerMs, QEasingCurve::Linear, [this](qreal v) {
        phase_ = v;
        update();
    });
    spinner_->setStartValue(0.0);
    spinner_->setEndValue(1.0);
    // Loops until stop(): one turn takes 900 ms, so the phase is 0.5 after 450.
    spinner_->setLoopCount(-1);
}

void QaLockedAction::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    // Only the square look paints the phase; running this for the round one would repaint it for
    // nothing.
    if (busy_ && look_ == Look::unlock)
        spinner_->start();
    else
        spinner_->stop();
    // Must follow the change of busy_, which takesTaps() reads.
    refreshInteractive();
    update();
}

void QaLockedAction::activate()
{
    if (!busy_ && onTap_)
        onTap_();
}

void QaLockedAction::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the round look's 1 px outline, centred on the edge, is not clipped by
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPointF c = box.center();
    if (look_ == Look::unlock) {
        QPainterPath path;
        path.addRoundedRect(box, qaLocks.unlockRadius, qaLocks.unlockRadius);
        p.fillPath(path, isPressed() ? scheme().accentStrong : scheme().accent);
        const qreal g = qaLocks.unlockGlyph;
        const QRectF glyph(c.x() - g / 2, c.y() - g / 2, g, g);
        if (busy_)
            paintSpinner(p, glyph.adjusted(1, 1, -1, -1), Qt::white, 2, phase_);
        else
            paintIcon(p, glyph, ZavixIcons::lock, qaLocks.unlockGlyph, Qt::white);
        return;
    }
    p.setPen(QPen(scheme().border, 1));
    p.setBrush(isHovered() && !busy_ ? scheme().hover : scheme().fill);
    p.drawEllipse(box);
    const qreal g = qaLocks.touchIdGlyph;
    paintIcon(p, QRectF(c.x() - g / 2, c.y() - g / 2, g, g), ZavixIcons::fingerprint, qaLocks.touchIdGlyph, scheme().accent);
}

} // namespace pelmora::ui
