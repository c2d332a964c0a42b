/*
 * Shows one glyph of the icon font as a widget. The ink is held as either a scheme role or a fixed
 * colour and is turned into a colour only when asked for, so a role gives the colour of the scheme
 * in effect at each paint. The setters change the state and request a repaint.
 */
#include "design_system/icons/zavix_icon.h"

#include "design_system/theme/theme.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

ZavixIcon::ZavixIcon(ZavixIcons icon, qreal size, std::optional<QColor> color, QWidget* parent)
    : ThemedWidget(parent), icon_(icon), size_(size),
      ink_(color ? Ink(*color) : Ink(ZavixColorRole::textSecondary))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

ZavixIcon::ZavixIcon(ZavixIcons icon, qreal size, ZavixColorRole role, QWidget* parent)
    : ZavixIcon(icon, size, std::nullopt, parent)
{
    // The delegated constructor has already set textSecondary; the requested role replaces it
    // before the first paint.
    ink_ = role;
}

void ZavixIcon::setIcon(ZavixIcons icon)
{
    icon_ = icon;
    update();
}

void ZavixIcon::setColor(std::optional<QColor> color)
{
    ink_ = color ? Ink(*color) : Ink(ZavixColorRole::textSecondary);
    update();
}

void ZavixIcon::setRole(ZavixColorRole role)
{
    ink_ = role;
    update();
}

void ZavixIcon::set(ZavixIcons icon, ZavixColorRole role)
{
    icon_ = icon;
    ink_ = role;
    update();
}

void ZavixIcon::setPadding(const QMargins& padding)
{
    // The margins come first because sizeHint reads them: a 16 glyph with a left margin of 4 gives
    // a widget of 20 by 16.
    setContentsMargins(padding);
    setFixedSize(sizeHint());
    update();
}

QColor ZavixIcon::effectiveColor() const
{
    if (const auto* role = std::get_if<ZavixColorRole>(&ink_))
        return scheme().role(*role);
    return std::get<QColor>(ink_);
}

QSize ZavixIcon::sizeHint() const
{
    const int s = int(std::ceil(size_));
    return QSize(s, s).grownBy(contentsMargins());
}

void ZavixIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintIcon(p, QRectF(contentsRect()), icon_, size_, effectiveColor());
}

} // namespace pelmora
