// The checkbox and the slider, driven with real events.
#include "design_system/components/zavix_checkbox.h"
#include "design_system/components/zavix_slider.h"
#include "design_system/tests/component_fixture.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace Qt::StringLiterals;
using pelmora::testing::ComponentTest;

TEST_F(ComponentTest, CheckboxReportsTheOppositeAndKeepsNoValue)
{
    // Optional, so that "not called" and "called with false" can be told apart.
    std::optional<bool> asked;
    auto* c = place(new ZavixCheckbox(true, [&](bool v) { asked = v; }, u"Symbols"_s));
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(c->width() - 6, c->height() / 2)); // on the label
    ASSERT_TRUE(asked);
    EXPECT_FALSE(*asked);
    EXPECT_TRUE(c->value()); // the caller decides
}

TEST_F(ComponentTest, SliderSnapsToDivisionsAndReportsWhileDragging)
{
    QList<double> values;
    auto* s = place(new ZavixSlider(8, 8, 64, 56, [&](double v) { values.append(v); }));
    // The range of 56 steps over 200 pixels gives about 3.6 pixels per step.
    s->resize(224, 28); // a track of 200
    const QRectF t = s->trackRect();
    EXPECT_DOUBLE_EQ(s->valueAt(t.left()), 8);
    EXPECT_DOUBLE_EQ(s->valueAt(t.right()), 64);
    // The middle is 8 + 56 / 2 = 36. The extra 0.3 pixel is less than a tenth of a step, so it
    // snaps back to 36.
    EXPECT_DOUBLE_EQ(s->valueAt(t.left() + t.width() * 0.5 + 0.3), 36);
    // Cutting the position to a whole pixel loses under a third of a step, so the press still
    // lands on 36.
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(int(t.left() + t.width() / 2), 14));
    QTest::mouseMove(s, QPoint(int(t.right()), 14));
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(int(t.right()), 14));
    ASSERT_GE(values.size(), 1);
    // The press itself reports, before the pointer moves. How many reports the drag adds is left
    // open.
    EXPECT_DOUBLE_EQ(values.first(), 36);
    for (double v : values)
        EXPECT_DOUBLE_EQ(v, std::round(v)); // whole steps only
}
