/*
 * Shows one line of text that acts as a button while it has a tap handler. Mouse releases and
 * accessiblePress() both run that handler, and without one the link is drawn faint and refuses
 * presses. Style and colour are optional overrides resolved by the effective getters, which sizing
 * and painting share.
 */
#include "design_system/components/zavix_text_link.h"

#include "design_system/theme/painting.h"
#include "design_system/theme/theme.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace pelmora {

ZavixTextLink::ZavixTextLink(QString text, std::function<void()> onTap, std::optional<ZavixTextStyle> style,
                             std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), onTap_(std::move(onTap)), style_(style), color_(std::move(color))
{
    ensureAccessibleFactory();
    setAccessibleName(text_);
    setCursor(isInteractive() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ZavixTextLink::setOnTap(std::function<void()> onTap)
{
    onTap_ = std::move(onTap);
    setCursor(isInteractive() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The colour depends on whether a handler exists, so the link has to be redrawn.
    update();
}

ZavixTextStyle ZavixTextLink::effectiveStyle() const
{
    // The caption style is regular (400), so a default link is regular too.
    return style_.value_or(ZavixTextStyles::caption());
}

QColor ZavixTextLink::effectiveColor() const
{
    // The fading also applies to an explicit colour.
    return withOpacity(color_.value_or(zavix(this).accent), isInteractive() ? 1.0 : 0.4);
}

QSize ZavixTextLink::sizeHint() const
{
    const ZavixTextStyle st = effectiveStyle();
    // Rounded up plus one spare pixel: text 40.3 px wide gives 42.
    return {int(std::ceil(textWidth(text_, st.font()))) + 1, int(std::ceil(st.lineHeight()))};
}

void ZavixTextLink::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const ZavixTextStyle st = effectiveStyle();
    TextView view(text_, st.font(), st.lineHeight());
    view.setMaxLines(1);
    view.paint(p, QRectF(rect()), effectiveColor());
}

void ZavixTextLink::mousePressEvent(QMouseEvent* event)
{
    if (!isInteractive() || event->button() != Qt::LeftButton) {
        // Lets the parent widget receive a press the link does not use.
        event->ignore();
        return;
    }
    down_ = true;
}

void ZavixTextLink::mouseReleaseEvent(QMouseEvent* event)
{
    const bool was = down_;
    down_ = false;
    // Checked again because the handler may have been removed between press and release; calling
    // an empty std::function would throw.
    if (was && isInteractive() && rect().contains(event->position().toPoint())) {
        // The copy stays valid if the handler replaces itself through setOnTap() or deletes the
        // link.
        auto cb = onTap_;
        cb();
    }
}

void ZavixTextLink::accessibleState(QAccessible::State& state) const
{
    state.disabled = !isInteractive();
}

bool ZavixTextLink::accessiblePress()
{
    if (!isInteractive())
        return false;
    auto cb = onTap_;
    cb();
    return true;
}

} // namespace pelmora
