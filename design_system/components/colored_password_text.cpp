/*
 * Draws a password in per-character colours. Measuring and painting both go through view(), which
 * builds a fresh TextView from the current fields and scheme, so the size reported to the layout
 * and the text on screen follow the same settings. The static makeView does the same work for
 * callers that have no widget.
 */
#include "design_system/components/colored_password_text.h"

#include "design_system/components/colored_password_controller.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

ColoredPasswordText::ColoredPasswordText(QString value, qreal fontSize, int fontWeight, qreal letterSpacing,
                                         int maxLines, bool softWrap, Overflow overflow, QWidget* parent)
    : ThemedWidget(parent), value_(std::move(value)), fontSize_(fontSize), fontWeight_(fontWeight),
      letterSpacing_(letterSpacing), maxLines_(maxLines), softWrap_(softWrap), overflow_(overflow)
{
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout would not ask for heightForWidth, and wrapped lines would not get
    // their height.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

void ColoredPasswordText::setValue(const QString& value)
{
    value_ = value;
    // A new value can change the size hints, so the parent layout is told as well; a new alignment
    // below only needs a repaint.
    updateGeometry();
    update();
}

void ColoredPasswordText::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

TextView ColoredPasswordText::makeView(const QString& value, qreal fontSize, int fontWeight, qreal letterSpacing,
                                       int maxLines, bool softWrap, Overflow overflow,
                                       const ZavixColorScheme& scheme)
{
    TextView v(value, zavixFont(fontSize, fontWeight, letterSpacing, true));
    v.setMaxLines(maxLines);
    v.setWrap(softWrap);
    v.setElide(overflow == Overflow::ellipsis);
    // The colours are fixed for the scheme passed in, so a view kept across a theme change would
    // show the old ones.
    v.setFormats(passwordColorRanges(value, scheme));
    return v;
}

TextView ColoredPasswordText::view() const
{
    TextView v = makeView(value_, fontSize_, fontWeight_, letterSpacing_, maxLines_, softWrap_, overflow_, scheme());
    v.setAlignment(alignment_);
    return v;
}

int ColoredPasswordText::heightForWidth(int width) const
{
    return int(std::ceil(view().heightForWidth(width)));
}

QSize ColoredPasswordText::sizeHint() const
{
    const TextView v = view();
    // Rounds up and adds a spare pixel: a natural width of 80.2 gives 82. The height is then
    // measured at that same width.
    const int w = int(std::ceil(v.naturalWidth())) + 1;
    return {w, int(std::ceil(v.heightForWidth(w)))};
}

QSize ColoredPasswordText::minimumSizeHint() const
{
    // Can shrink to about one character wide and one line high.
    return {int(fontSize_), int(std::ceil(view().lineHeight()))};
}

void ColoredPasswordText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setClipRect(rect());
    view().paint(p, QRectF(rect()), scheme().text);
}

} // namespace pelmora
