#include "design_system/icons/zavix_icon.h"

#include "design_system/theme/theme.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

ZavixIcon::ZavixIcon(ZavixIcons icon, qreal size, std::optional<QColor> color, QWidget* parent)
    : ThemedWidget(parent), icon_(icon), size_(size), color_(std::move(color))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

void ZavixIcon::setIcon(ZavixIcons icon)
{
    icon_ = icon;
    update();
}

void ZavixIcon::setColor(std::optional<QColor> color)
{
    color_ = std::move(color);
    update();
}

QColor ZavixIcon::effectiveColor() const
{
    return color_.value_or(scheme().textSecondary);
}

QSize ZavixIcon::sizeHint() const
{
    const int s = int(std::ceil(size_));
    return {s, s};
}

void ZavixIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintIcon(p, QRectF(rect()), icon_, size_, effectiveColor());
}

} // namespace pelmora
