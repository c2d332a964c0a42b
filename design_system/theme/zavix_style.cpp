/*
 * Adapts Fusion for embedded stock widgets by answering a few metrics and hints and painting a few
 * elements itself, while the rest goes to the base style. The metrics shape the layout, and the
 * two draw methods then fill it with colours from the theme. These are read at paint time, so a
 * brightness switch needs a repaint but no new style.
 */
#include "design_system/theme/zavix_style.h"

#include "design_system/theme/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace pelmora {

// The proxy takes ownership of the Fusion style, but the theme is only borrowed and must outlive
// any drawing done through this style.
ZavixStyle::ZavixStyle(const Theme* theme) : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), theme_(theme)
{
}

int ZavixStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return 10;
    case PM_ScrollBarSliderMin:
        return 28;
    case PM_DefaultFrameWidth:
        return 0;
    // A width of 0 hides Qt's own cursor, leaving just the one the input paints; widgets without
    // the property keep Fusion's width.
    case PM_TextCursorWidth:
        // Line edits of our inputs draw their own cursor in the accent colour.
        // QLineEdit asks without the widget, passing it as the option's style object.
        if ((widget && widget->property("zavixAccentCursor").toBool()) ||
            (option && option->styleObject && option->styleObject->property("zavixAccentCursor").toBool()))
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int ZavixStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const
{
    switch (hint) {
    // Zero keeps scroll bars permanently visible instead of fading out after use.
    case SH_ScrollBar_Transient:
        return 0;
    case SH_LineEdit_PasswordCharacter:
        return 0x2022; // "•"
    case SH_ToolTip_WakeUpDelay:
        return 300;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

void ZavixStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const
{
    if (control != CC_ScrollBar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // An option of another type carries no orientation, so nothing is drawn.
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (!bar)
        return;
    const ZavixColorScheme& s = theme_->scheme();
    QRectF handle = subControlRect(control, option, SC_ScrollBarSlider, widget);
    // Trims 3 px from each side across the bar and 2 px from each end along it: a vertical handle
    // 10 wide is painted 4 wide. Only the paint shrinks; the area that takes the mouse stays as it
    // was.
    handle = bar->orientation == Qt::Vertical ? handle.adjusted(3, 2, -3, -2) : handle.adjusted(2, 3, -2, -3);
    const bool active = bar->state & (State_MouseOver | State_Sunken);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(active ? s.textTertiary : s.borderStrong);
    // Half the shorter side gives fully round ends, so a handle 4 wide gets a radius of 2.
    const qreal r = std::min(handle.width(), handle.height()) / 2;
    painter->drawRoundedRect(handle, r, r);
    painter->restore();
}

void ZavixStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    switch (element) {
    case PE_FrameFocusRect:
    case PE_PanelLineEdit:
    case PE_FrameLineEdit:
        return; // components draw their own box and focus ring
    case PE_PanelTipLabel: {
        const ZavixColorScheme& s = theme_->scheme();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(s.toastBackground);
        painter->drawRoundedRect(QRectF(option->rect), 6, 6);
        painter->restore();
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

} // namespace pelmora
