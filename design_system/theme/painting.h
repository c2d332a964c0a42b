#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QPair>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <functional>
#include <optional>

class QPainter;
class QPainterPath;

namespace pelmora {

// A soft box shadow as the toolkit of our designs describes it: colour,
// offset, blur radius and spread, painted around a rounded rectangle.
struct BoxShadow {
    QColor color;
    QPointF offset;
    qreal blur = 0;
    qreal spread = 0;
};

// Keeps the last few blurred shadow images of one component, so repainting
// (hover, a blinking cursor under a dialog) does not blur again.
class ShadowCache {
public:
    QImage lookup(const QString& key) const;
    void store(const QString& key, const QImage& image);

private:
    QList<QPair<QString, QImage>> entries_;
};

void paintBoxShadow(QPainter& painter, const QRectF& box, qreal radius, const BoxShadow& shadow,
                    ShadowCache* cache = nullptr);
// How far past its box, on each side, paintBoxShadow may paint the shadow.
QMargins boxShadowReach(const BoxShadow& shadow);

// A dialog's card: the surface in a rounded box, and the border drawn just
// inside its edge so the box's size stays the card's.
void paintDialogCard(QPainter& painter, const QRectF& box, qreal radius, qreal borderWidth, const QColor& surface,
                     const QColor& border);

// Lays out and paints a block of text: a line height as a multiple of the
// size, an optional line limit ending in an ellipsis, per-character formats.
class TextView {
public:
    TextView() = default;
    TextView(QString text, QFont font, qreal lineHeightPx = 0);

    void setText(const QString& text)
    {
        text_ = text;
        forgetLines();
    }
    void setFont(const QFont& font)
    {
        font_ = font;
        forgetLines();
    }
    void setLineHeight(qreal px) { lineHeight_ = px; }
    void setMaxLines(int lines) // 0: unlimited
    {
        maxLines_ = lines;
        forgetLines();
    }
    void setElide(bool elide)
    {
        elide_ = elide;
        forgetLines();
    }
    void setAlignment(Qt::Alignment a) { align_ = a; }
    void setWrap(bool wrap)
    {
        wrap_ = wrap;
        forgetLines();
    }
    void setFormats(QList<QTextLayout::FormatRange> formats) { formats_ = std::move(formats); }

    const QString& text() const { return text_; }
    const QFont& font() const { return font_; }
    qreal lineHeight() const;

    // Width of the text on one line, without wrapping.
    qreal naturalWidth() const;
    // Height when laid out in the given width (at least one line).
    qreal heightForWidth(qreal width) const;
    int lineCountForWidth(qreal width) const;
    // Where the first line's baseline falls below the top, wrapped at the width.
    qreal firstBaseline(qreal width) const;
    // Paints from the top-left corner, wrapped at the width, in the given
    // colour; the height is the text's own (heightForWidth).
    void paint(QPainter& painter, const QPointF& topLeft, qreal width, const QColor& color) const;
    // The same at the rectangle's top-left and width; its height is ignored.
    void paint(QPainter& painter, const QRectF& rect, const QColor& color) const;

private:
    struct Line {
        int start = 0;
        int length = 0;
        bool elided = false;
        qreal naturalHeight = 0; // with the fallback faces the line uses (CJK is taller than Inter)
        qreal naturalAscent = 0;
    };
    // The height a line takes: the fixed line height when one is set, else the
    // line's own, never less than the font's.
    qreal lineBox(const Line& line) const;
    // The lines at a width; the last width's lines are kept, so measuring
    // and then painting at that width lays the text out once.
    const QList<Line>& breakLines(qreal width) const;
    void forgetLines() { linesWidth_.reset(); }

    QString text_;
    QFont font_;
    qreal lineHeight_ = 0;
    int maxLines_ = 0;
    bool elide_ = true;
    bool wrap_ = true;
    Qt::Alignment align_ = Qt::AlignLeft;
    QList<QTextLayout::FormatRange> formats_;
    mutable std::optional<qreal> linesWidth_;
    mutable QList<Line> lines_;
};

// One line of text cut with an ellipsis at the rectangle's width.
void drawElidedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                    const QColor& color, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
qreal textWidth(const QString& text, const QFont& font);

// Paints as one group at an opacity (parts drawn over each other fade
// together, as a faded layer would, instead of showing through each other).
void paintFaded(QPainter& painter, const QRect& area, qreal opacity, const std::function<void(QPainter&)>& draw);

// A box with rounded corners, filled, and edged by a line of the given width
// lying just inside the rectangle (its centre half the width in, so a 1 px
// line stays sharp).
void paintOutlinedRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& fill,
                              const QColor& outline, qreal lineWidth = 1);
// The same with ends rounded to half the height.
void paintOutlinedPill(QPainter& painter, const QRectF& rect, const QBrush& fill, const QColor& outline,
                       qreal lineWidth = 1);
// A shape no rounded box describes (a card with its caret, a button its
// ripple is clipped to), filled and edged along the path itself: the line is
// centred on the path, so the caller places the path half the width in.
void paintOutlinedPath(QPainter& painter, const QPainterPath& path, const QBrush& fill, const QColor& outline,
                       qreal lineWidth = 1);

// A circular progress spinner: an arc turning with the phase (0..1).
void paintSpinner(QPainter& painter, const QRectF& box, const QColor& color, qreal strokeWidth, qreal phase);

} // namespace pelmora
