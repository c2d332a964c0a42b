/*
 * Paints shadows, cards, text blocks, faded groups, outlines and a spinner through the caller's
 * QPainter. A blurred shadow is drawn in black into an image, has its alpha blurred and tinted,
 * may be kept in a ShadowCache, and is then drawn with the box itself cut out of the clip.
 * TextView breaks its text into lines for a width, and measuring and painting both read those
 * lines, so a block takes the height it was measured at. The kept lines hold for one width and are
 * laid out again once a setter has called forgetLines().
 */
#include "design_system/theme/painting.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextLine>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pelmora {

namespace {

// Three box-blur passes approximate a Gaussian of the given sigma.
void blurAlpha(QImage& img, qreal sigma)
{
    if (sigma <= 0.3)
        return;
    const int w = img.width();
    const int h = img.height();
    // Half-width of the averaging window in pixels, at least 1. A sigma of 6.27 gives r = 6, a
    // window of 13 pixels, and three passes spread the alpha by at most 18 pixels.
    const int r = std::max(1, int(std::round(sigma * 0.93)));
    std::vector<int> a(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x)
            a[size_t(y) * size_t(w) + size_t(x)] = qAlpha(line[x]);
    }
    std::vector<int> tmp(a.size());
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            // Maps a position along the current row or column to the flat array, so one loop
            // serves both directions.
            auto at = [&](int i) -> int& {
                const int x = horizontal ? i : o;
                const int y = horizontal ? o : i;
                return a[size_t(y) * size_t(w) + size_t(x)];
            };
            auto out = [&](int i) -> int& {
                const int x = horizontal ? i : o;
                const int y = horizontal ? o : i;
                return tmp[size_t(y) * size_t(w) + size_t(x)];
            };
            // Running sum of the window around position 0. Positions outside the image count as
            // zero, so alpha fades out towards the edges instead of being smeared along them.
            int sum = 0;
            for (int i = -r; i <= r; ++i)
                sum += (i >= 0 && i < inner) ? at(i) : 0;
            for (int i = 0; i < inner; ++i) {
                out(i) = sum / (2 * r + 1);
                // Slides the window by one: the pixel entering on the right is added and the one
                // leaving on the left subtracted, so the cost per pixel does not grow with r.
                const int add = i + r + 1;
                const int sub = i - r;
                sum += (add < inner ? at(add) : 0) - (sub >= 0 ? at(sub) : 0);
            }
        }
        // The result becomes the input of the next pass, and the old input is overwritten as
        // scratch space.
        a.swap(tmp);
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    // Colour is dropped here and black with the new alpha written back, which is a valid
    // premultiplied pixel at any alpha.
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgba(0, 0, 0, a[size_t(y) * size_t(w) + size_t(x)]);
    }
}

} // namespace

QImage ShadowCache::lookup(const QString& key) const
{
    // A miss returns a null image, which paintBoxShadow() takes as the sign to render. A hit does
    // not move the entry, so eviction follows the order of storing, not of use.
    for (const auto& e : entries_) {
        if (e.first == key)
            return e.second;
    }
    return {};
}

void ShadowCache::store(const QString& key, const QImage& image)
{
    // Newest first, so the entry dropped past six is the one stored longest ago.
    entries_.prepend({key, image});
    while (entries_.size() > 6)
        entries_.removeLast();
}

namespace {
// Blur radius to sigma, as the design tools define it; the blurred image
// reaches three sigmas past the shape.
int blurMargin(qreal blur)
{
    // A blur of 10 gives a sigma of 6.27 and, rounded up, a margin of 19.
    return blur <= 0 ? 0 : int(std::ceil((blur * 0.57735 + 0.5) * 3));
}
} // namespace

QMargins boxShadowReach(const BoxShadow& s)
{
    if (s.color.alpha() == 0)
        return {};
    // The offset takes from the side it moves away from and adds to the opposite one. With blur
    // 10, no spread and offset (0, 4), the reach is 19 left, 15 top, 19 right and 23 bottom; a
    // negative reach becomes 0.
    const qreal out = s.spread + blurMargin(s.blur);
    const auto side = [](qreal v) { return std::max(0, int(std::ceil(v))); };
    return {side(out - s.offset.x()), side(out - s.offset.y()), side(out + s.offset.x()), side(out + s.offset.y())};
}

void paintDialogCard(QPainter& painter, const QRectF& box, qreal radius, qreal borderWidth, const QColor& surface,
                     const QColor& border)
{
    // The painter is not saved here, so antialiasing, the pen and the brush stay changed for the
    // caller.
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.fillPath(shape, surface);
    // The pen is centred on its path, so the path moves in by half the border and its radius
    // shrinks by as much. With radius 12 and a 1 px border the line runs at 11.5, and its outer
    // edge keeps the box's rounding.
    const qreal half = borderWidth / 2;
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(half, half, -half, -half), radius - half, radius - half);
}

void paintBoxShadow(QPainter& painter, const QRectF& box, qreal radius, const BoxShadow& s, ShadowCache* cache)
{
    if (s.color.alpha() == 0)
        return;
    const QRectF shape = box.adjusted(-s.spread, -s.spread, s.spread, s.spread).translated(s.offset);
    // A negative spread larger than the radius would turn it negative, so it stops at square
    // corners.
    const qreal r = std::max<qreal>(0, radius + s.spread);
    // Without blur no image is needed: the spread and shifted shape is filled directly, less the
    // box.
    if (s.blur <= 0) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(s.color);
        QPainterPath outer;
        outer.addRoundedRect(shape, r, r);
        QPainterPath inner;
        inner.addRoundedRect(box, radius, radius);
        painter.drawPath(outer.subtracted(inner));
        painter.restore();
        return;
    }
    const qreal sigma = s.blur * 0.57735 + 0.5;
    const int margin = blurMargin(s.blur);
    // The image is rendered in device pixels, so the shadow is not scaled up on a high-density
    // screen.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize size(int(std::ceil((shape.width() + 2 * margin) * dpr)),
                     int(std::ceil((shape.height() + 2 * margin) * dpr)));
    if (size.isEmpty())
        return;
    QString key;
    QImage img;
    // The key holds what changes the pixels: size, radius, blur, spread, colour and pixel ratio.
    // The offset is left out because it only moves the finished image, so shadows differing in
    // offset alone share an entry.
    if (cache) {
        key = QStringLiteral("%1x%2 r%3 b%4 s%5 c%6 d%7")
                  .arg(shape.width(), 0, 'f', 2)
                  .arg(shape.height(), 0, 'f', 2)
                  .arg(r, 0, 'f', 2)
                  .arg(s.blur, 0, 'f', 2)
                  .arg(s.spread, 0, 'f', 2)
                  .arg(s.color.rgba(), 0, 16)
                  .arg(dpr, 0, 'f', 2);
        img = cache->lookup(key);
    }
    if (img.isNull()) {
        img = QImage(size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            // The inner scope ends this painter before blurAlpha() reads and rewrites the pixels.
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(dpr, dpr);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawRoundedRect(QRectF(margin, margin, shape.width(), shape.height()), r, r);
        }
        // The blur counts in image pixels, so the logical sigma is scaled as the shape was.
        blurAlpha(img, sigma * dpr);
        // Tint the blurred alpha with the shadow colour.
        {
            QPainter p(&img);
            // SourceIn replaces the black with the shadow colour and multiplies its alpha by the
            // blurred one, so a half-transparent colour halves the shadow's strength.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(img.rect(), s.color);
        }
        // Set last because the steps above address the image in device pixels; from here on it
        // draws at its logical size.
        img.setDevicePixelRatio(dpr);
        if (cache)
            cache->store(key, img);
    }
    painter.save();
    // Only outside the box: the shadow never tints a translucent surface.
    QPainterPath clip;
    clip.addRect(shape.adjusted(-margin, -margin, margin, margin));
    QPainterPath hole;
    hole.addRoundedRect(box, radius, radius);
    // Intersecting keeps a clip the caller has already set.
    painter.setClipPath(clip.subtracted(hole), Qt::IntersectClip);
    // The shape sits one margin inside the image, so the image starts one margin up and left of
    // it.
    painter.drawImage(QPointF(shape.left() - margin, shape.top() - margin), img);
    painter.restore();
}

TextView::TextView(QString text, QFont font, qreal lineHeightPx)
    : text_(std::move(text)), font_(std::move(font)), lineHeight_(lineHeightPx)
{
}

qreal TextView::lineHeight() const
{
    if (lineHeight_ > 0)
        return lineHeight_;
    return QFontMetricsF(font_).height();
}

qreal TextView::naturalWidth() const
{
    qreal w = 0;
    // Line breaks in the text still count: the widest part between them decides.
    for (const QString& part : text_.split(QLatin1Char('\n')))
        w = std::max(w, textWidth(part, font_));
    return std::ceil(w);
}

const QList<TextView::Line>& TextView::breakLines(qreal width) const
{
    // After forgetLines() the optional is empty and equals no width, so the text is laid out
    // again.
    if (linesWidth_ == width)
        return lines_;
    // Recorded before the early return, so the empty result of an empty text is kept as well.
    linesWidth_ = width;
    lines_.clear();
    if (text_.isEmpty())
        return lines_;
    QList<Line> lines;
    QString t = text_;
    // QTextLayout breaks at a line separator, not at a newline. The swap is one character for one,
    // so line starts and format ranges still fit the original text.
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(t, font_);
    QTextOption opt;
    opt.setWrapMode(wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(opt);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // At least 1 px wide, so a zero or negative width still yields lines.
        line.setLineWidth(std::max<qreal>(1, width));
        // With a limit of 2 this is reached when one line is already stored. The length first runs
        // to the end of the text, so that paint() has the whole remainder to shorten.
        if (maxLines_ > 0 && lines.size() == maxLines_ - 1) {
            // The last allowed line takes the rest of the text, elided when it overflows.
            Line last{line.textStart(), int(t.size()) - line.textStart(), false, line.height(), line.ascent()};
            const QString rest = t.mid(last.start);
            // The half pixel of tolerance keeps rounding from eliding text that fits. A further
            // line break elides even short text, since what follows it could not be shown.
            last.elided = elide_ && (textWidth(rest, font_) > width + 0.5 || rest.contains(QChar::LineSeparator));
            // When not elided, the line goes back to its own break; with eliding off, the text
            // beyond it is simply not painted.
            if (!last.elided)
                last.length = line.textLength();
            lines.append(last);
            break;
        }
        lines.append({line.textStart(), line.textLength(), false, line.height(), line.ascent()});
    }
    layout.endLayout();
    lines_ = std::move(lines);
    return lines_;
}

int TextView::lineCountForWidth(qreal width) const
{
    // Empty text counts 0 lines here, although heightForWidth() still gives it the height of one.
    return int(breakLines(width).size());
}

qreal TextView::lineBox(const Line& line) const
{
    if (lineHeight_ > 0)
        return lineHeight_;
    return std::max(line.naturalHeight, lineHeight());
}

qreal TextView::firstBaseline(qreal width) const
{
    const QList<Line>& lines = breakLines(width);
    if (lines.isEmpty()) {
        const QFontMetricsF fm(font_);
        return (lineHeight() - fm.height()) / 2 + fm.ascent();
    }
    // As painted: half the extra line height above the line's own box.
    const Line& first = lines.first();
    // A fixed line height of 20 over a natural height of 16 with ascent 12 puts the baseline at 2
    // + 12 = 14.
    return (lineBox(first) - first.naturalHeight) / 2 + first.naturalAscent;
}

qreal TextView::heightForWidth(qreal width) const
{
    const QList<Line>& lines = breakLines(width);
    if (lines.isEmpty())
        return std::ceil(lineHeight());
    qreal h = 0;
    for (const Line& l : lines)
        h += lineBox(l);
    // Rounded up once for the whole block: three lines of 19.5 make 58.5, returned as 59.
    return std::ceil(h);
}

void TextView::paint(QPainter& painter, const QRectF& rect, const QColor& color) const
{
    paint(painter, rect.topLeft(), rect.width(), color);
}

void TextView::paint(QPainter& painter, const QPointF& topLeft, qreal width, const QColor& color) const
{
    if (text_.isEmpty())
        return;
    QString t = text_;
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QList<Line> lines = breakLines(width);
    const QFontMetricsF fm(font_);
    painter.save();
    painter.setPen(color);
    painter.setFont(font_);
    qreal y = topLeft.y();
    for (const Line& l : lines) {
        const qreal lh = lineBox(l);
        QString s = t.mid(l.start, l.length);
        // The break character ends the line but is not part of what is drawn.
        while (!l.elided && s.endsWith(QChar::LineSeparator))
            s.chop(1);
        if (l.elided) {
            // The remaining paragraphs run on as one line, so the ellipsis falls at the width
            // rather than at the first break.
            s.replace(QChar::LineSeparator, QLatin1Char(' '));
            s = fm.elidedText(s, Qt::ElideRight, width);
        }
        QTextLayout layout(s, font_);
        QList<QTextLayout::FormatRange> ranges;
        // Formats count from the start of the whole text and are cut to this line, then shifted. A
        // format over 5 to 12 on a line starting at 10 becomes start 0, length 2.
        for (const auto& f : formats_) {
            const int a = std::max(f.start, l.start);
            const int b = std::min(f.start + f.length, l.start + int(s.size()));
            if (b > a)
                ranges.append({a - l.start, b - a, f.format});
        }
        layout.setFormats(ranges);
        QTextOption opt;
        // The break was already chosen by breakLines(); wrapping again could push words into a
        // second line that is never drawn.
        opt.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(opt);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid())
            line.setLineWidth(width);
        layout.endLayout();
        if (line.isValid()) {
            // The layout itself stays left-aligned; the measured width places the line for centre
            // and right alignment.
            const qreal w = line.naturalTextWidth();
            qreal x = topLeft.x();
            if (align_ & Qt::AlignHCenter)
                x = topLeft.x() + (width - w) / 2;
            else if (align_ & Qt::AlignRight)
                x = topLeft.x() + width - w;
            // Half-leading: the extra line height is split above and below.
            const qreal top = y + (lh - line.height()) / 2;
            line.setPosition(QPointF(0, 0));
            layout.draw(&painter, QPointF(x, top));
        }
        y += lh;
    }
    painter.restore();
}

qreal textWidth(const QString& text, const QFont& font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

void drawElidedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                    const QColor& color, Qt::Alignment alignment)
{
    const QFontMetricsF fm(font);
    const QString shown = fm.elidedText(text, Qt::ElideRight, rect.width());
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, int(alignment) | Qt::TextSingleLine, shown);
    painter.restore();
}

void paintFaded(QPainter& painter, const QRect& area, qreal opacity, const std::function<void(QPainter&)>& draw)
{
    // Near full opacity the layer is skipped and draw gets the caller's own painter.
    if (opacity >= 0.999) {
        draw(painter);
        return;
    }
    if (opacity <= 0.001 || area.isEmpty())
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage layer((QSizeF(area.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        // Only the render hints carry over to the layer. Pen, brush and font start at their
        // defaults, so draw must set what it uses.
        p.setRenderHints(painter.renderHints());
        // Lets draw use the same coordinates as on the real painter; whatever it paints outside
        // the area is lost.
        p.translate(-area.topLeft());
        draw(p);
    }
    painter.save();
    // Multiplied, so nested fades combine: 0.5 inside 0.5 shows at 0.25.
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(area.topLeft(), layer);
    painter.restore();
}

void paintOutlinedRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& fill,
                              const QColor& outline, qreal lineWidth)
{
    // The radius is that of the line's centre and is not reduced here, unlike in
    // paintDialogCard().
    const qreal in = lineWidth / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(outline, lineWidth));
    painter.setBrush(fill);
    painter.drawRoundedRect(rect.adjusted(in, in, -in, -in), radius, radius);
    painter.restore();
}

void paintOutlinedPill(QPainter& painter, const QRectF& rect, const QBrush& fill, const QColor& outline,
                       qreal lineWidth)
{
    // The line's centre spans the height less one line width, so half of that gives full
    // semicircles: 15.5 for a height of 32 and a 1 px line.
    paintOutlinedRoundedRect(painter, rect, (rect.height() - lineWidth) / 2, fill, outline, lineWidth);
}

void paintOutlinedPath(QPainter& painter, const QPainterPath& path, const QBrush& fill, const QColor& outline,
                       qreal lineWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(outline, lineWidth));
    painter.setBrush(fill);
    painter.drawPath(path);
    painter.restore();
}

void paintSpinner(QPainter& painter, const QRectF& box, const QColor& color, qreal strokeWidth, qreal phase)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF r = box.adjusted(strokeWidth / 2, strokeWidth / 2, -strokeWidth / 2, -strokeWidth / 2);
    // The arc grows and shrinks while it turns.
    const qreal sweep = 60 + 200 * (0.5 - 0.5 * std::cos(phase * 2 * M_PI));
    // Two clockwise turns per phase, ending at the angle it began, while the sweep goes from 60
    // degrees to 260 at phase 0.5 and back to 60. Phase 1 thus matches phase 0 and the animation
    // can loop without a jump.
    const qreal start = -phase * 720;
    // drawArc() takes sixteenths of a degree, and negative angles run clockwise.
    painter.drawArc(r, int(start * 16), int(-sweep * 16));
    painter.restore();
}

} // namespace pelmora
