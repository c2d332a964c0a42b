/*
 * Draws one line of clickable text sized to its content. Style and colour fall back to the caption
 * style and the scheme's accent. A tap goes from activate to accessiblePress, the path assistive
 * tools use too, and from there to onTap.
 */
#include "design_system/components/zavix_text_link.h"

#include "design_system/components/guarded_call.h"
#include "design_system/theme/painting.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

ZavixTextLink::ZavixTextLink(QString text, std::function<void()> onTap, std::optional<ZavixTextStyle> style,
                             std::optional<QColor> color, QWidget* parent)
    : ZavixInteractive({.pointerCursor = true}, parent), text_(std::move(text)), onTap_(std::move(onTap)),
      style_(style), color_(std::move(color))
{
    ensureAccessibleFactory();
    setAccessibleName(text_);
    refreshInteractive();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ZavixTextStyle ZavixTextLink::effectiveStyle() const
{
    // The caption style is regular (400), so a default link is regular too.
    return style_.value_or(ZavixTextStyles::caption());
}

QColor ZavixTextLink::effectiveColor() const
{
    // A colour passed in is dimmed too when the link is not interactive.
    return withOpacity(color_.value_or(scheme().accent), isInteractive() ? 1.0 : 0.4);
}

QSize ZavixTextLink::sizeHint() const
{
    const ZavixTextStyle st = effectiveStyle();
    // Rounded up with one spare pixel, so that rounding in the text layout does not cut the last
    // letter: 40.2 gives 42.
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

void ZavixTextLink::activate()
{
    accessiblePress();
}

void ZavixTextLink::accessibleState(QAccessible::State& state) const
{
    state.disabled = !isInteractive();
}

bool ZavixTextLink::accessiblePress()
{
    if (!isInteractive())
        return false;
    // The copy stays valid even if the tap deletes this link.
    auto cb = onTap_;
    guardedCall(this, "ZavixTextLink.onTap", cb);
    return true;
}

} // namespace pelmora
