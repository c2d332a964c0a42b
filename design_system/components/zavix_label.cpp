/*
 * Measures and paints wrapped text through a TextView built from the text, style and line limit.
 * Layouts call sizeHint() and heightForWidth(), whose measures are cached; a setter that changes
 * the text or the line limit must drop them with forgetMeasures() before updateGeometry() makes
 * the layout ask again. Role, colour and alignment touch only painting, so their setters just
 * repaint.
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
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setAccessibleName(text_);
}

void ZavixLabel::setText(const QString& text)
{
    if (text != text_)
        forgetMeasures();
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
    if (lines != maxLines_)
        forgetMeasures();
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
    // A colour set explicitly wins; otherwise the role is looked up on each call, so the label
    // follows the current scheme.
    return color_.value_or(scheme().role(role_));
}

qreal ZavixLabel::firstBaseline(int width) const
{
    TextView v(text_, style_.font(), style_.lineHeight());
    v.setMaxLines(maxLines_);
    return v.firstBaseline(width < 0 ? this->width() : width);
}

void ZavixLabel::forgetMeasures()
{
    naturalWidth_.reset();
    // Empty entries have width -1, which no real width matches.
    heights_.fill({});
    nextHeight_ = 0;
}

int ZavixLabel::heightForWidth(int width) const
{
    // A layout asks with the width of its cell, which a capped or aligned
    // label never takes: the text wraps at the narrower of the two.
    width = std::min(width, maximumWidth());
    for (const HeightAtWidth& known : heights_) {
        if (known.width == width)
            return known.height;
    }
    TextView v(text_, style_.font(), style_.lineHeight());
    v.setMaxLines(maxLines_);
    const int height = int(std::ceil(v.heightForWidth(width)));
    // The four entries are filled in turn: after widths 100, 200, 300 and 400, a fifth one
    // replaces 100.
    heights_[nextHeight_] = {width, height};
    nextHeight_ = (nextHeight_ + 1) % heights_.size();
    return height;
}

QSize ZavixLabel::sizeHint() const
{
    if (!naturalWidth_)
        naturalWidth_ = TextView(text_, style_.font(), style_.lineHeight()).naturalWidth();
    // One pixel more than the rounded-up text width: 80.2 gives 82.
    const int w = int(std::ceil(*naturalWidth_)) + 1;
    return {w, heightForWidth(w)};
}

QSize ZavixLabel::minimumSizeHint() const
{
    return {int(std::ceil(style_.size * 2)), int(std::ceil(style_.lineHeight()))};
}

void ZavixLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Same font, line height and limit as in heightForWidth(), so the painted lines match the
    // height the layout was told.
    TextView v(text_, style_.font(), style_.lineHeight());
    v.setMaxLines(maxLines_);
    v.setAlignment(alignment_);
    v.paint(p, QRectF(rect()), effectiveColor());
}

} // namespace pelmora
