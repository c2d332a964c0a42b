// The toggle, and motions retargeted half-way, driven with real events.
#include "design_system/components/outer_decoration.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_toggle.h"
#include "design_system/tests/component_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace pelmora;
using namespace Qt::StringLiterals;
using pelmora::testing::ComponentTest;

using ToggleTest = ComponentTest;

TEST_F(ToggleTest, TapAsksForTheOppositeAndTheThumbMoves)
{
    // Left empty until the callback runs, which tells "never asked" apart from "asked for false".
    std::optional<bool> asked;
    // Declared ahead of its creation so that the callback can capture it by reference. The
    // callback runs on the click, when t is already set.
    ZavixToggle* t = nullptr;
    t = place(new ZavixToggle(false, [&](bool v) {
        asked = v;
        t->setValue(v);
    }));
    // The thumb rests at 2 when off and at 20 when on, a travel of 18.
    EXPECT_EQ(t->thumbLeft(), 2);
    QTest::mouseClick(t, Qt::LeftButton, {}, t->rect().center());
    ASSERT_TRUE(asked);
    EXPECT_TRUE(*asked);
    waitAnimations(300);
    EXPECT_NEAR(t->thumbLeft(), 20, 1e-6);
    EXPECT_EQ(t->trackColor(), zavix(t).accent);

    // The third argument selects the smaller form, whose thumb stops at 16. The value is set
    // directly here, so the thumb also has to move without a tap.
    auto* small = place(new ZavixToggle(false, [&](bool) {}, true));
    small->setValue(true);
    waitAnimations(300);
    EXPECT_NEAR(small->thumbLeft(), 16, 1e-6);
}

TEST_F(ToggleTest, WithoutCallbackHalfOpaqueAndDeaf)
{
    auto* t = place(new ZavixToggle(true, nullptr));
    EXPECT_NEAR(t->currentOpacity(), 0.5, 1e-6);
    // The enter event is sent by hand, so the hover check does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(t, &enter);
    EXPECT_FALSE(t->isHovered());
    QTest::mousePress(t, Qt::LeftButton, {}, t->rect().center());
    EXPECT_FALSE(t->isPressed());
    EXPECT_EQ(t->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ComponentTest, MotionsTurnBackFromWhereTheyAre)
{
    // A motion retargeted half-way starts from the value it has reached
    // (no jump) and settles on the last target.
    auto* toggle = place(new ZavixToggle(false, [](bool) {}));
    auto* faded = place(new ZavixToggle(false, [](bool) {}));
    auto* icon = place(new ZavixIconButton(ZavixIcons::copy, [] {}, u"Copy"_s));
    struct Row {
        const char* name;
        std::function<void()> start;
        std::function<void()> turnBack;
        std::function<qreal()> value;
        // The value at rest after turning back, which is also where each motion began: thumb at 2,
        // full opacity, full scale.
        qreal settled;
    };
    const Row rows[] = {
        {"toggle thumb", [&] { toggle->setValue(true); }, [&] { toggle->setValue(false); },
         [&] { return toggle->thumbLeft(); }, 2},
        {"toggle fade", [&] { faded->setOnChanged(nullptr); }, [&] { faded->setOnChanged([](bool) {}); },
         [&] { return faded->currentOpacity(); }, 1},
        {"icon button press", [&] { QTest::mousePress(icon, Qt::LeftButton, {}, icon->rect().center()); },
         [&] { QTest::mouseRelease(icon, Qt::LeftButton, {}, icon->rect().center()); },
         [&] { return icon->currentScale(); }, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.start();
        // 40 ms leaves the motion under way, while the 300 ms further down is enough to finish it.
        waitAnimations(40);
        // For the fade row, this lies on the way from 1 towards the 0.5 of a toggle without
        // callback. Restoring the callback must keep that value at first and then bring it back to
        // 1.
        const qreal reached = r.value();
        r.turnBack();
        EXPECT_DOUBLE_EQ(r.value(), reached);
        waitAnimations(300);
        EXPECT_NEAR(r.value(), r.settled, 1e-6);
    }
    // A fresh toggle that is off supplies the expected colour, so the track has to return along
    // with the thumb.
    EXPECT_EQ(toggle->trackColor(), place(new ZavixToggle(false, [](bool) {}))->trackColor());
}

TEST_F(ToggleTest, AStandaloneSwitchIsReachedByTabAndFlippedBySpaceOrEnter)
{
    // Two switches after one button: only the one that stands alone takes the focus.
    auto* before = place(new ZavixButton(u"Before"_s, [] {}));
    std::vector<bool> asked;
    ZavixToggle* alone = nullptr;
    alone = place(new ZavixToggle(false, [&](bool v) {
        asked.push_back(v);
        // Applying the value matters for the key presses below: each one asks for the opposite of
        // the current value.
        alone->setValue(v);
    }));
    alone->setTakesFocus(true);
    alone->move(20, 80);
    auto* inRow = place(new ZavixToggle(false, [](bool) {}));
    inRow->move(20, 120);
    // Taking the focus has to be requested with setTakesFocus(); a toggle has no focus policy by
    // default.
    EXPECT_EQ(inRow->focusPolicy(), Qt::NoFocus);

    before->setFocus(Qt::TabFocusReason);
    // Keys go to the window handle rather than to a widget, so Qt itself picks the receiver and
    // moves the focus on Tab.
    QTest::keyClick(window_.windowHandle(), Qt::Key_Tab);
    // An assertion that stops the test, because the ring and the key presses below mean nothing
    // unless this switch has the focus.
    ASSERT_EQ(QApplication::focusWidget(), alone) << "Tab passed the switch by";
    EXPECT_TRUE(alone->hasFocusRing());
    auto* ring = qobject_cast<OuterDecorationEffect*>(alone->graphicsEffect());
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->shadows().size(), 1) << "no focus ring drawn";
    // A positive reach means the ring extends beyond the left edge of the widget.
    EXPECT_GT(ring->reach().left(), 0);

    QTest::keyClick(window_.windowHandle(), Qt::Key_Space);
    // Space asked for true and the callback set it, so Return now asks for false. That gives the
    // list {true, false}.
    QTest::keyClick(window_.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));

    QTest::keyClick(window_.windowHandle(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), inRow);
    EXPECT_TRUE(ring->shadows().isEmpty()) << "the ring stayed after the focus left";

    // Without a callback it takes no input, and so no focus.
    alone->setOnChanged(nullptr);
    // The missing callback outweighs the earlier setTakesFocus(true).
    EXPECT_EQ(alone->focusPolicy(), Qt::NoFocus);
}
