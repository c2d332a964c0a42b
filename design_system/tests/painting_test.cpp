// Text blocks and shadows painted into images.
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

QImage blank(QSize size = QSize(320, 120))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The bounding box of every painted pixel.
QRect inkBounds(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

} // namespace

TEST(TextViewPaint, PlacesLinesByAlignmentAndIgnoresTheRectHeight)
{
    struct Row {
        const char* name;
        Qt::Alignment align;
    };
    const Row rows[] = {{"left", Qt::AlignLeft}, {"centre", Qt::AlignHCenter}, {"right", Qt::AlignRight}};
    constexpr qreal left = 40;
    constexpr qreal top = 10;
    constexpr qreal width = 200;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TextView v(u"MMMM\nMMMM"_s, zavixFont(13), 20);
        v.setAlignment(r.align);
        QImage byCorner = blank();
        {
            QPainter p(&byCorner);
            v.paint(p, QPointF(left, top), width, Qt::black);
        }
        const QRect ink = inkBounds(byCorner);
        ASSERT_FALSE(ink.isEmpty());
        // Both lines are there: the second starts one line height lower.
        EXPECT_GE(ink.top(), top);
        EXPECT_GT(ink.bottom(), top + 20);
        EXPECT_LE(ink.bottom(), top + 40);
        if (r.align == Qt::AlignLeft)
            EXPECT_NEAR(ink.left(), left, 3);
        else if (r.align == Qt::AlignRight)
            EXPECT_NEAR(ink.right(), left + width, 3);
        else
            EXPECT_NEAR((ink.left() + ink.right()) / 2.0, left + width / 2, 3);

        // A rectangle paints the same whatever its height.
        QImage byRect = blank();
        {
            QPainter p(&byRect);
            v.paint(p, QRectF(left, top, width, 1), Qt::black);
        }
        EXPECT_EQ(byRect, byCorner);
    }
}

TEST(TextViewPaint, MeasuringBeforeAChangeNeverLeaksIntoTheLayout)
{
    // A view measured at one width, then changed, lays out its new state.
    TextView v(u"one two three four five six seven eight nine ten"_s, zavixFont(13), 20);
    const int wrapped = v.lineCountForWidth(80);
    ASSERT_GT(wrapped, 1);
    v.setMaxLines(1);
    EXPECT_EQ(v.lineCountForWidth(80), 1);
    v.setMaxLines(0);
    v.setWrap(false);
    EXPECT_EQ(v.lineCountForWidth(80), 1);
    v.setWrap(true);
    EXPECT_EQ(v.lineCountForWidth(80), wrapped);
    v.setText(u"one"_s);
    EXPECT_EQ(v.lineCountForWidth(80), 1);
    v.setText(u"one two three four five six seven eight nine ten"_s);
    v.setFont(zavixFont(26));
    EXPECT_GT(v.lineCountForWidth(80), wrapped);
    v.setText(QString());
    EXPECT_EQ(v.lineCountForWidth(80), 0);
    EXPECT_DOUBLE_EQ(v.heightForWidth(80), 20); // an empty view still takes a line
}

TEST(BoxShadowPaint, ACacheNeverHandsBackAnotherShadow)
{
    // One cache through a sequence of shadows, some repeated: every paint
    // matches the same shadow painted without a cache.
    struct Row {
        const char* name;
        QRectF box;
        qreal radius;
        BoxShadow shadow;
    };
    const BoxShadow base{QColor::fromRgba(0x40000000), QPointF(0, 4), 12, 0};
    BoxShadow blue = base;
    blue.color = QColor::fromRgba(0x400A84FF);
    BoxShadow spread = base;
    spread.spread = 3;
    BoxShadow blur = base;
    blur.blur = 20;
    const Row rows[] = {
        {"base", QRectF(60, 30, 160, 50), 12, base},
        {"other colour", QRectF(60, 30, 160, 50), 12, blue},
        {"base again", QRectF(60, 30, 160, 50), 12, base},
        {"wider box", QRectF(60, 30, 180, 50), 12, base},
        {"moved box, same size", QRectF(80, 40, 160, 50), 12, base},
        {"other radius", QRectF(60, 30, 160, 50), 4, base},
        {"spread", QRectF(60, 30, 160, 50), 12, spread},
        {"blur", QRectF(60, 30, 160, 50), 12, blur},
        {"other colour again", QRectF(60, 30, 160, 50), 12, blue},
    };
    ShadowCache cache;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QImage cached = blank();
        {
            QPainter p(&cached);
            paintBoxShadow(p, r.box, r.radius, r.shadow, &cache);
        }
        QImage fresh = blank();
        {
            QPainter p(&fresh);
            paintBoxShadow(p, r.box, r.radius, r.shadow);
        }
        EXPECT_FALSE(inkBounds(fresh).isEmpty());
        EXPECT_EQ(cached, fresh);
    }
}

// The outline lies inside the rectangle at its width, the fill inside the
// outline, and the corners are cut at the radius; a pill's ends are half its
// height round. A path is edged along itself, so a path placed half the width
// in paints as the box does.
TEST(OutlinedBoxPaint, EdgeInsideTheRectFillWithinAndRoundCorners)
{
    const QColor fill(0x20, 0x80, 0xF0);
    const QColor edge(0xF0, 0x20, 0x20);
    enum class Form { box, pill, path };
    const struct {
        const char* what;
        QSize size;
        Form form;
        qreal radius;
        int lineWidth;
    } cases[] = {
        {"box", QSize(60, 40), Form::box, 10, 1},
        {"thick box", QSize(60, 40), Form::box, 10, 2},
        {"pill", QSize(80, 24), Form::pill, 0, 1},
        {"thick pill", QSize(80, 24), Form::pill, 0, 2},
        {"path", QSize(60, 40), Form::path, 10, 1},
        {"thick path", QSize(60, 40), Form::path, 10, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage image = blank(c.size);
        const QRectF rect(QPointF(0, 0), c.size);
        {
            QPainter p(&image);
            switch (c.form) {
            case Form::box: paintOutlinedRoundedRect(p, rect, c.radius, fill, edge, c.lineWidth); break;
            case Form::pill: paintOutlinedPill(p, rect, fill, edge, c.lineWidth); break;
            case Form::path: {
                const qreal in = c.lineWidth / 2.0;
                QPainterPath shape;
                shape.addRoundedRect(rect.adjusted(in, in, -in, -in), c.radius, c.radius);
                paintOutlinedPath(p, shape, fill, edge, c.lineWidth);
                break;
            }
            }
            // The painter's own pen and brush are left as they were.
            EXPECT_EQ(p.pen().color(), QColor(Qt::black));
            EXPECT_EQ(p.brush().style(), Qt::NoBrush);
        }
        EXPECT_EQ(inkBounds(image), QRect(QPoint(0, 0), c.size));
        const int midY = c.size.height() / 2;
        const int midX = c.size.width() / 2;
        // A sharp edge of the line's width on every side, in the outline colour.
        for (int i = 0; i < c.lineWidth; ++i) {
            EXPECT_EQ(QColor(image.pixel(midX, i)), edge) << i;
            EXPECT_EQ(QColor(image.pixel(midX, c.size.height() - 1 - i)), edge) << i;
            if (c.form != Form::pill) {
                EXPECT_EQ(QColor(image.pixel(i, midY)), edge) << i;
            }
        }
        EXPECT_EQ(QColor(image.pixel(midX, c.lineWidth)), fill);
        EXPECT_EQ(QColor(image.pixel(midX, midY)), fill);
        // The corner pixel is outside the rounding.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(c.size.width() - 1, c.size.height() - 1)), 0);
    }
    // A pill's left end is round: nothing painted at its left edge near the top.
    QImage pill = blank(QSize(80, 24));
    {
        QPainter p(&pill);
        paintOutlinedPill(p, QRectF(0, 0, 80, 24), fill, edge);
    }
    EXPECT_EQ(qAlpha(pill.pixel(0, 4)), 0);
    EXPECT_GT(qAlpha(pill.pixel(0, 12)), 0);
}

// A line thinner than a pixel covers the edge pixel only in part: the outline
// blends over the fill, neither hidden under it nor drawn at full strength.
TEST(OutlinedBoxPaint, HairlineBlendsOverTheFill)
{
    const QColor fill(0x00, 0x00, 0xFF);
    const QColor edge(0xFF, 0x00, 0x00);
    QImage image = blank(QSize(60, 40));
    {
        QPainter p(&image);
        paintOutlinedRoundedRect(p, QRectF(0, 0, 60, 40), 10, fill, edge, 0.5);
    }
    const QColor top(image.pixel(30, 0));
    EXPECT_GT(top.red(), 0x40);
    EXPECT_LT(top.red(), 0xFF);
    EXPECT_EQ(QColor(image.pixel(30, 1)), fill);
}

// Without a fill only the line is painted; what was under the shape shows.
TEST(OutlinedBoxPaint, PathWithoutFillLeavesTheInside)
{
    const QColor edge(0xF0, 0x20, 0x20);
    QImage image = blank(QSize(40, 30));
    {
        QPainter p(&image);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0.5, 0.5, 39, 29), 8, 8);
        paintOutlinedPath(p, shape, Qt::NoBrush, edge);
    }
    EXPECT_EQ(QColor(image.pixel(20, 0)), edge);
    EXPECT_EQ(qAlpha(image.pixel(20, 15)), 0);
}
