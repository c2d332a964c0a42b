// Buttons, icon buttons, text links and tap targets, driven with real events.
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_tap_target.h"
#include "design_system/components/zavix_text_link.h"
#include "design_system/tests/component_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pelmora;
using namespace Qt::StringLiterals;
using pelmora::testing::ComponentTest;

using ButtonTest = ComponentTest;

// Splits a click into press and release, so the state between the two can be checked. The waits
// advance the virtual clock, so the scale has settled without any real delay.
TEST_F(ButtonTest, PressScalesDownAndReleaseClicksOnce)
{
    int clicks = 0;
    auto* b = place(new ZavixButton(u"Save"_s, [&] { ++clicks; }));
    QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_TRUE(b->isPressed());
    waitAnimations(200);
    EXPECT_NEAR(b->currentScale(), 0.97, 1e-6);
    EXPECT_EQ(clicks, 0); // only a completed tap calls back
    QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_FALSE(b->isPressed());
    EXPECT_EQ(clicks, 1);
    waitAnimations(200);
    EXPECT_NEAR(b->currentScale(), 1.0, 1e-6);
}

// A callback may open a dialog or change the button, so it must find the pressed state already
// cleared.
TEST_F(ButtonTest, PressedIsAlreadyClearWhenTheCallbackRuns)
{
    ZavixButton* b = nullptr;
    // Starts as true so that the test also fails if the callback doesn't run at all.
    bool pressedDuringCallback = true;
    b = place(new ZavixButton(u"Go"_s, [&] { pressedDuringCallback = b->isPressed(); }));
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_FALSE(pressedDuringCallback);
}

TEST_F(ButtonTest, WithoutCallbackItIsDisabledDimmedAndIgnoresInput)
{
    auto* b = place(new ZavixButton(u"Save"_s, nullptr));
    int clicked = 0;
    // There is no callback to count with, so the clicked signal is counted instead.
    QObject::connect(b, &ZavixButton::clicked, [&] { ++clicked; });
    EXPECT_FALSE(b->isInteractive());
    EXPECT_NEAR(b->currentOpacity(), 0.45, 1e-6);
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(b->cursor().shape(), Qt::ArrowCursor);
    QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_FALSE(b->isPressed());
    // Time for a press animation to run; the scale must still be 1 afterwards, which shows that
    // none was started.
    waitAnimations(150);
    EXPECT_NEAR(b->currentScale(), 1.0, 1e-6);
    QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_EQ(clicked, 0);
    EXPECT_TRUE(a11y(b)->state().disabled);
}

// Loading suspends a button that has an action, without removing the action.
TEST_F(ButtonTest, LoadingKeepsItsWidthAndTakesNoInput)
{
    int clicks = 0;
    auto* b = place(new ZavixButton(u"Create vault"_s, [&] { ++clicks; }));
    // Taken before loading starts, so that swapping the content can't make the layout around the
    // button jump.
    const QSize before = b->sizeHint();
    b->setLoading(true);
    EXPECT_EQ(b->sizeHint(), before);
    EXPECT_FALSE(b->isInteractive());
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_EQ(clicks, 0);
    waitAnimations(200);
    EXPECT_NEAR(b->currentOpacity(), 0.45, 1e-6);
    b->setLoading(false);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    // Exactly 1: the click made while loading was dropped, not kept for later, and the callback
    // still works afterwards.
    EXPECT_EQ(clicks, 1);
}

// Switched off as a widget (held while busy or until armed, or inside a
// panel switched off), a control with an action looks and acts as one
// without: faded, no focus, a pointing cursor no more; back on, it is whole.
TEST_F(ButtonTest, SwitchedOffAsAWidgetItFadesAndComesBackWhole)
{
    auto* panel = place(new QWidget);
    // Not passed to place(), which would move it from the panel to the window.
    auto* inPanel = new ZavixButton(u"Save"_s, [] {});
    inPanel->setParent(panel);
    inPanel->show();
    auto* allow = place(new ZavixButton(u"Allow"_s, [] {}));
    auto* copy = place(new ZavixIconButton(ZavixIcons::copy, [] {}, u"Copy"_s));
    // The loop expects this control to take focus and to have StrongFocus once it is back on, so
    // the icon button is made reachable by keyboard first.
    copy->setKeyboardReachable(true);
    const struct {
        const char* name;
        ZavixInteractive* control;
        // The widget that gets disabled: the control itself or, in the last row, the panel that
        // holds it.
        QWidget* switched;
        // A function and not a number, because the value is read twice, once faded and once
        // restored.
        std::function<qreal()> look; // the button's opacity, the icon's glyph
        qreal faded;
    } cases[] = {
        {"button", allow, allow, [allow] { return allow->currentOpacity(); }, 0.45},
        {"icon button", copy, copy, [copy] { return copy->glyphOpacity(); }, 0.4},
        {"button in a panel", inPanel, panel, [inPanel] { return inPanel->currentOpacity(); }, 0.45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Focus is given first, so the row starts from a control that can hold it and NoFocus
        // afterwards is a real change.
        c.control->setFocus();
        ASSERT_TRUE(c.control->hasFocus());
        c.switched->setEnabled(false);
        EXPECT_FALSE(c.control->isInteractive());
        // Long enough for the fade to reach its end value, which is compared to within 1e-6.
        waitAnimations(400);
        EXPECT_NEAR(c.look(), c.faded, 1e-6);
        EXPECT_EQ(c.control->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(c.control->cursor().shape(), Qt::ArrowCursor);

        // Only the enabled state is switched back. Opacity, focus policy and cursor have to follow
        // by themselves.
        c.switched->setEnabled(true);
        EXPECT_TRUE(c.control->isInteractive());
        waitAnimations(400);
        EXPECT_NEAR(c.look(), 1.0, 1e-6);
        EXPECT_EQ(c.control->focusPolicy(), Qt::StrongFocus);
        EXPECT_EQ(c.control->cursor().shape(), Qt::PointingHandCursor);
    }
}

// Space and Return each activate the button once, which makes 2.
TEST_F(ButtonTest, KeyboardActivatesAFocusedButton)
{
    int clicks = 0;
    auto* b = place(new ZavixButton(u"OK"_s, [&] { ++clicks; }));
    b->setFocus();
    EXPECT_TRUE(b->hasFocusRing());
    QTest::keyClick(b, Qt::Key_Space);
    QTest::keyClick(b, Qt::Key_Return);
    EXPECT_EQ(clicks, 2);
}

TEST_F(ButtonTest, HoverFlagsFollowThePointerOnlyWhileInteractive)
{
    auto* b = place(new ZavixButton(u"Save"_s, [] {}));
    // Sent straight to the widget, so the test doesn't depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(b, &enter);
    EXPECT_TRUE(b->isHovered());
    // Removing the callback makes the button non-interactive while it is hovered. The leave event
    // that follows is ignored, so the flag keeps its last value.
    b->setOnPressed(nullptr);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    EXPECT_TRUE(b->isHovered()); // kept while disabled
}

// The active button must still report its tap, while the one without a callback takes no press and
// no focus but keeps its label as tooltip.
TEST_F(ButtonTest, IconButtonActiveColoursAndDisabledGlyph)
{
    int taps = 0;
    auto* active = place(new ZavixIconButton(ZavixIcons::starFill, [&] { ++taps; }, u"Favourite"_s, 28, true));
    QTest::mouseClick(active, Qt::LeftButton, {}, active->rect().center());
    EXPECT_EQ(taps, 1);
    auto* off = place(new ZavixIconButton(ZavixIcons::eye, nullptr, u"Show"_s, 28));
    EXPECT_NEAR(off->glyphOpacity(), 0.4, 1e-6);
    QTest::mousePress(off, Qt::LeftButton, {}, off->rect().center());
    EXPECT_FALSE(off->isPressed());
    EXPECT_EQ(off->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(off->toolTip(), u"Show"_s);
}

TEST_F(ButtonTest, TextLinkAndTapTarget)
{
    int taps = 0;
    auto* link = place(new ZavixTextLink(u"Learn more"_s, [&] { ++taps; }));
    // Clicks near the left edge at mid-height, where the text starts, since the widget may be
    // wider than its text.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, link->height() / 2));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(link->effectiveColor(), zavix(link).accent);
    auto* off = place(new ZavixTextLink(u"Learn more"_s, nullptr));
    // The wider tolerance leaves room for the rounding of alpha to a whole number inside QColor.
    EXPECT_NEAR(off->effectiveColor().alphaF(), 0.4, 0.01);
    EXPECT_EQ(off->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(off->effectiveStyle().weight, 400);

    // A tap anywhere in the box, the child's transparent parts included.
    auto* child = new QWidget;
    // At 100 by 40, a bare widget draws nothing at the clicked point (90, 35), so the tap must be
    // caught by the target's box and not by visible content.
    child->resize(100, 40);
    auto* target = place(new ZavixTapTarget(child, u"Open item"_s, [&] { ++taps; }, true));
    target->resize(100, 40);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(90, 35));
    // The counter stood at 1 after the link, so 2 means the target reported one tap.
    EXPECT_EQ(taps, 2);
}
