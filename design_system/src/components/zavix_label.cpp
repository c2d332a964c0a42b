/*
 * Shows wrapped text in a theme colour and tells layouts how tall it becomes at a given width.
 * Measuring and painting each build a TextView from the same text, font and line height, which
 * keeps the reserved height and the drawn lines in step. Setters that affect size also call
 * updateGeometry(); those for colour and alignment only repaint.
 */
#include "design_system/components/zavix_label.h"

#include "design_system/theme/painting.h"
#include "design_system/theme/theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

ZavixLabel::ZavixLabel(QString text, ZavixTextStyle style, ZavixColorRole role, QWidget* parent)
    : ThemedWidget(parent), text_(std::move(text)), style_(style), role_(role)
{
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout does not ask heightForWidth(), and wrapped lines would get no
    // room.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setAccessibleName(text_);
}

void ZavixLabel::setText(const QString& text)
{
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

void ZavixLabel::setRole(ZavixColorRole role)
{
    role_ = role;
    update();
}

void ZavixLabel::setColor(std::optional<QColor> color)
{
    color_ = std::move(color);
    update();
}

void ZavixLabel::setMaxLines(int lines)
{
    maxLines_ = lines;
    updateGeometry();
    update();
}

void ZavixLabel::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

QColor ZavixLabel::effectiveColor() const
{
    // An explicit colour wins; otherwise the role is looked up at each call, so it follows the
    // current scheme.
    return color_.value_or(scheme().role(role_));
}

int ZavixLabel::heightForWidth(int width) const
{
    // A layout asks with the width of its cell, which a capped or aligned
    // label never takes: the text wraps at the narrower of the two.
    width = std::min(width, maximumWidth());
    TextView v(text_, style_.font(), style_.lineHeight());
    v.setMaxLines(maxLines_);
    return int(std::ceil(v.heightForWidth(width)));
}

QSize ZavixLabel::sizeHint() const
{
    TextView v(text_, style_.font(), style_.lineHeight());
    // Rounded up plus one spare pixel: a natural width of 99.2 gives 101.
    const int w = int(std::ceil(v.naturalWidth())) + 1;
    return {w, heightForWidth(w)};
}

QSize ZavixLabel::minimumSizeHint() const
{
    // Room for one line, two font sizes wide: size 12 gives 24 px.
    return {int(std::ceil(style_.size * 2)), int(std::ceil(style_.lineHeight()))};
}

void ZavixLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    TextView v(text_, style_.font(), style_.lineHeight());
    v.setMaxLines(maxLines_);
    v.setAlignment(alignment_);
    v.paint(p, QRectF(rect()), effectiveColor());
}

} // namespace pelmora
