// Components driven with real events.
#include "design_system/components/colored_password_controller.h"
#include "design_system/components/colored_password_text.h"
#include "design_system/components/empty_state.h"
#include "design_system/components/password_strength_meter.h"
#include "design_system/components/secure_input_bridge.h"
#include "design_system/components/sync_status_badge.h"
#include "design_system/components/zavix_badge.h"
#include "design_system/components/guarded_call.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_card.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/virtual_animations.h"
#include "design_system/components/zavix_checkbox.h"
#include "design_system/components/zavix_field.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/components/zavix_skeleton.h"
#include "design_system/components/zavix_slider.h"
#include "design_system/components/zavix_tap_target.h"
#include "design_system/components/zavix_text_link.h"
#include "design_system/components/zavix_toggle.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/zavix_mark.h"
#include "design_system/theme/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QFontMetricsF>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace pelmora;

namespace {

// A shown, active window with a theme, holding the widgets under test.
class ComponentTest : public ::testing::Test {
protected:
    // The theme is installed before the window is shown, so the first paint already has its
    // colours. The window is made active because focus tests need one for focus to reach their
    // editors. A failed ASSERT here makes googletest skip the test body.
    void SetUp() override
    {
        theme_.install(&window_);
        window_.resize(640, 480);
        window_.show();
        QApplication::setActiveWindow(&window_);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }

    // Hands w to window_, which deletes it with itself unless the test deletes it first. All
    // placed widgets land on the same spot; that does no harm to simulated input, since QTest
    // sends it straight to the widget named rather than to whichever one is on top.
    template<typename W>
    W* place(W* w)
    {
        w->setParent(&window_);
        w->move(20, 20);
        // setParent hides a widget, even one that was visible, so it has to be shown again.
        w->show();
        // If either side is under 10, both are replaced by the size hint, with 10 as the floor: a
        // hint of 0 x 24 gives 10 x 24. This keeps rect().center() a point inside the widget.
        if (w->width() < 10 || w->height() < 10)
            w->resize(w->sizeHint().expandedTo(QSize(10, 10)));
        return w;
    }

    // Motion runs on the virtual clock: only this moves it.
    void waitAnimations(int ms = 260) { animations_.advance(ms); }

    // First, so they outlive the widgets and their animations.
    platform::VirtualScheduler clock_;
    // Built on clock_, so it must stay below it: members are constructed in this order and
    // destroyed in reverse.
    pelmora::testing::VirtualAnimations animations_{clock_};
    // Stands above window_, so the window and the widgets it owns are destroyed while their theme
    // still exists.
    Theme theme_{ZavixBrightness::light};
    QWidget window_;
};

// Qt keeps the interface and frees it with the widget, so callers must not delete it. The result
// can be null, which the tests guard against where a plain failure is wanted instead of a crash.
QAccessibleInterface* a11y(QWidget* w)
{
    return QAccessible::queryAccessibleInterface(w);
}

} // namespace

using ButtonTest = ComponentTest;

TEST_F(ButtonTest, PressScalesDownAndReleaseClicksOnce)
{
    int clicks = 0;
    auto* b = place(new ZavixButton(QStringLiteral("Save"), [&] { ++clicks; }));
    QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_TRUE(b->isPressed());
    // The scale moves with the clock, so it is read after 200 ms of virtual time, enough for the
    // press motion to settle at 0.97. The release gets the same time to return to 1.
    waitAnimations(200);
    EXPECT_NEAR(b->currentScale(), 0.97, 1e-6);
    EXPECT_EQ(clicks, 0); // only a completed tap calls back
    QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_FALSE(b->isPressed());
    EXPECT_EQ(clicks, 1);
    waitAnimations(200);
    EXPECT_NEAR(b->currentScale(), 1.0, 1e-6);
}

TEST_F(ButtonTest, PressedIsAlreadyClearWhenTheCallbackRuns)
{
    // Declared before the button exists so the lambda can capture it by reference; place() fills
    // it in before the click. The flag starts as true so that a callback that is not run fails the
    // test too.
    ZavixButton* b = nullptr;
    bool pressedDuringCallback = true;
    b = place(new ZavixButton(QStringLiteral("Go"), [&] { pressedDuringCallback = b->isPressed(); }));
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_FALSE(pressedDuringCallback);
}

TEST_F(ButtonTest, WithoutCallbackItIsDisabledDimmedAndIgnoresInput)
{
    // A null callback is what disables the button; there is no separate flag. The 0.45 opacity is
    // checked with no clock advance, so a button born disabled must start dimmed and not fade to
    // it.
    auto* b = place(new ZavixButton(QStringLiteral("Save"), nullptr));
    int clicked = 0;
    // With no callback to count, the signal shows whether a click got through.
    QObject::connect(b, &ZavixButton::clicked, [&] { ++clicked; });
    EXPECT_FALSE(b->isInteractive());
    EXPECT_NEAR(b->currentOpacity(), 0.45, 1e-6);
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(b->cursor().shape(), Qt::ArrowCursor);
    QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_FALSE(b->isPressed());
    waitAnimations(150);
    EXPECT_NEAR(b->currentScale(), 1.0, 1e-6);
    QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
    // QTest delivers the key to the widget itself, whatever its focus policy, so this exercises
    // the key handling and not just the missing focus.
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_EQ(clicked, 0);
    EXPECT_TRUE(a11y(b)->state().disabled);
}

TEST_F(ButtonTest, LoadingKeepsItsWidthAndTakesNoInput)
{
    int clicks = 0;
    auto* b = place(new ZavixButton(QStringLiteral("Create vault"), [&] { ++clicks; }));
    // The hint is compared across the switch because a layout sizes the button from it: a changed
    // hint would shift its neighbours when loading starts.
    const QSize before = b->sizeHint();
    b->setLoading(true);
    EXPECT_EQ(b->sizeHint(), before);
    EXPECT_FALSE(b->isInteractive());
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_EQ(clicks, 0);
    waitAnimations(200);
    EXPECT_NEAR(b->currentOpacity(), 0.45, 1e-6);
    // The clock is not advanced before the next click, so input must come back at once and not
    // when the fade to full opacity ends.
    b->setLoading(false);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonTest, KeyboardActivatesAFocusedButton)
{
    int clicks = 0;
    auto* b = place(new ZavixButton(QStringLiteral("OK"), [&] { ++clicks; }));
    // Works because the fixture made the window active; in an inactive window the button would not
    // receive focus.
    b->setFocus();
    EXPECT_TRUE(b->hasFocusRing());
    QTest::keyClick(b, Qt::Key_Space);
    // Space and Return each count as one full activation, hence two clicks from two keys.
    QTest::keyClick(b, Qt::Key_Return);
    EXPECT_EQ(clicks, 2);
}

TEST_F(ButtonTest, HoverFlagsFollowThePointerOnlyWhileInteractive)
{
    auto* b = place(new ZavixButton(QStringLiteral("Save"), [] {}));
    // The three points are the local, window and global positions. They can all be the same here,
    // since the event's arrival is what matters. It is sent by hand so that the test does not
    // depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(b, &enter);
    EXPECT_TRUE(b->isHovered());
    // Removing the callback disables the button while it is hovered. The Leave that follows is
    // then ignored, so the flag keeps the value it had when the button was disabled.
    b->setOnPressed(nullptr);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    EXPECT_TRUE(b->isHovered()); // kept while disabled
}

TEST_F(ButtonTest, IconButtonActiveColoursAndDisabledGlyph)
{
    int taps = 0;
    auto* active = place(new ZavixIconButton(ZavixIcons::starFill, [&] { ++taps; }, QStringLiteral("Favourite"), 28, true));
    QTest::mouseClick(active, Qt::LeftButton, {}, active->rect().center());
    EXPECT_EQ(taps, 1);
    auto* off = place(new ZavixIconButton(ZavixIcons::eye, nullptr, QStringLiteral("Show"), 28));
    // Without a callback the glyph goes to 0.4, a different figure from the 0.45 of a disabled
    // ZavixButton.
    EXPECT_NEAR(off->glyphOpacity(), 0.4, 1e-6);
    QTest::mousePress(off, Qt::LeftButton, {}, off->rect().center());
    EXPECT_FALSE(off->isPressed());
    EXPECT_EQ(off->focusPolicy(), Qt::NoFocus);
    // The label doubles as the tooltip, and stays available while the button is disabled.
    EXPECT_EQ(off->toolTip(), QStringLiteral("Show"));
}

TEST_F(ButtonTest, TextLinkAndTapTarget)
{
    int taps = 0;
    auto* link = place(new ZavixTextLink(QStringLiteral("Learn more"), [&] { ++taps; }));
    // Two pixels in from the left and at half height, so the click falls on the start of the text
    // however wide the link is.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, link->height() / 2));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(link->effectiveColor(), zavix(link).accent);
    auto* off = place(new ZavixTextLink(QStringLiteral("Learn more"), nullptr));
    // The tolerance is loose because an alpha held in a colour is rounded to the steps of its
    // channel.
    EXPECT_NEAR(off->effectiveColor().alphaF(), 0.4, 0.01);
    EXPECT_EQ(off->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(off->effectiveStyle().weight, 400);

    // A tap anywhere in the box, the child's transparent parts included.
    auto* child = new QWidget;
    // A plain QWidget that paints nothing, so the click at (90, 35) lands far from anything
    // visible yet inside the 100 x 40 box. The shared counter goes from 1 to 2.
    child->resize(100, 40);
    auto* target = place(new ZavixTapTarget(child, QStringLiteral("Open item"), [&] { ++taps; }, true));
    target->resize(100, 40);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(90, 35));
    EXPECT_EQ(taps, 2);
}

TEST_F(ComponentTest, AccessibilityRolesNamesAndStates)
{
    // One row per control and state. An empty checked means the control has no check state and
    // those expectations are skipped; false means it has one and it is off, as for the disabled
    // toggle.
    struct Row {
        const char* name;
        QWidget* widget;
        QAccessible::Role role;
        QString label;
        bool disabled;
        std::optional<bool> checked;
    };
    // Goes into the tap target whose last argument is false. With a null callback that target is
    // still announced as enabled, while the next row, with true and a null callback, is announced
    // as disabled.
    auto* handled = new QWidget;
    const Row rows[] = {
        {"button", place(new ZavixButton(QStringLiteral("Save"), [] {})), QAccessible::Button, "Save", false, {}},
        {"disabled button", place(new ZavixButton(QStringLiteral("Delete"), nullptr)), QAccessible::Button, "Delete",
         true, {}},
        {"icon button", place(new ZavixIconButton(ZavixIcons::copy, [] {}, QStringLiteral("Copy"))),
         QAccessible::Button, "Copy", false, {}},
        {"text link", place(new ZavixTextLink(QStringLiteral("Help"), nullptr)), QAccessible::Button, "Help", true, {}},
        {"tap target handled by child", place(new ZavixTapTarget(handled, QStringLiteral("Row"), nullptr, false)),
         QAccessible::Button, "Row", false, {}},
        {"tap target without tap", place(new ZavixTapTarget(new QWidget, QStringLiteral("Row"), nullptr, true)),
         QAccessible::Button, "Row", true, {}},
        {"toggle", place(new ZavixToggle(true, [](bool) {})), QAccessible::CheckBox, "", false, true},
        {"disabled toggle", place(new ZavixToggle(false, nullptr)), QAccessible::CheckBox, "", true, false},
        {"checkbox", place(new ZavixCheckbox(false, [](bool) {}, QStringLiteral("Digits"))), QAccessible::CheckBox,
         "Digits", false, false},
        {"slider", place(new ZavixSlider(20, 8, 64, 56, [](double) {})), QAccessible::Slider, "", false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QAccessibleInterface* i = a11y(r.widget);
        // Fatal because the lines below dereference the pointer. It ends the whole test, so later
        // rows are not run after a null.
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->role(), r.role);
        EXPECT_EQ(i->text(QAccessible::Name), r.label);
        EXPECT_EQ(bool(i->state().disabled), r.disabled);
        if (r.checked) {
            EXPECT_TRUE(i->state().checkable);
            EXPECT_EQ(bool(i->state().checked), *r.checked);
        }
    }
    // One node: the inner parts are not announced.
    auto* target = place(new ZavixTapTarget(new ZavixButton(QStringLiteral("Inner"), [] {}), QStringLiteral("Outer"),
                                            [] {}, true));
    EXPECT_EQ(a11y(target)->childCount(), 0);
}

TEST_F(ComponentTest, ACappedLabelInALayoutIsAsTallAsItsTextWrappedAtItsOwnWidth)
{
    // A layout asks for the height at the width of its cell; a label capped
    // narrower (here centred in the cell) wraps at its own width.
    auto* holder = new QWidget(&window_);
    auto* rows = new QVBoxLayout(holder);
    // Without margins the label's cell is the full 600 wide, which is the width the layout asks it
    // about.
    rows->setContentsMargins(0, 0, 0, 0);
    auto* label = new ZavixLabel(QStringLiteral("One tap per account. You remember one master password; the vault "
                                                "remembers the rest."),
                                 ZavixTextStyles::body());
    label->setMaximumWidth(160);
    rows->addWidget(label, 0, Qt::AlignHCenter);
    // This is the reference height: the text wrapped at the cap itself. Asking about 600 must give
    // the same answer, as the label can't grow past 160. A height worked out for 600 would be too
    // short and cut off the last lines.
    const int wrapped = label->heightForWidth(160);
    EXPECT_GT(wrapped, 2 * ZavixTextStyles::body().lineHeight()); // several lines at 160
    EXPECT_EQ(label->heightForWidth(600), wrapped);

    // The holder takes its height from its layout, which in turn asks the label, so a wrong answer
    // from the label would show up in the final geometry.
    holder->setGeometry(0, 0, 600, holder->heightForWidth(600));
    holder->show();
    // Lets the posted layout requests run; the sizes below are settled only after that.
    QCoreApplication::processEvents();
    EXPECT_EQ(label->width(), 160);
    EXPECT_GE(label->height(), wrapped);
}

TEST_F(ComponentTest, AMeasuredLabelMeasuresAgainWhenItsTextLimitOrCapChanges)
{
    // Measures are kept between layout passes; each change that moves them
    // must be seen at once, at widths already asked for.
    auto* label = place(new ZavixLabel(QStringLiteral("Short"), ZavixTextStyles::body()));
    // The short text is measured at 160 and at 600 first, so that both widths already have a kept
    // measure when the text changes. A measure left over from here would fail the checks that
    // follow.
    const int oneLine = label->heightForWidth(160);
    const int shortWidth = label->sizeHint().width();
    EXPECT_EQ(label->heightForWidth(600), oneLine);

    label->setText(QStringLiteral("One tap per account. You remember one master password; the vault "
                                  "remembers the rest."));
    const int wrapped = label->heightForWidth(160);
    EXPECT_GT(wrapped, 2 * oneLine);
    EXPECT_GT(label->sizeHint().width(), shortWidth);
    // Not capped yet, so 600 holds more words per line than 160 and needs fewer lines. The later
    // check at the same width, after the cap, expects the opposite result.
    EXPECT_LT(label->heightForWidth(600), wrapped);

    // One line brings back the height of the short text, and 0 lifts the limit again, so the full
    // wrapped height returns.
    label->setMaxLines(1);
    EXPECT_EQ(label->heightForWidth(160), oneLine);
    label->setMaxLines(0);
    EXPECT_EQ(label->heightForWidth(160), wrapped);

    // A cap set after measuring wraps a wide cell's text at the cap.
    label->setMaximumWidth(160);
    EXPECT_EQ(label->heightForWidth(600), wrapped);

    // The cap is still on, and the figures must still match those taken before it: the short text
    // fits on one line at 160.
    label->setText(QStringLiteral("Short"));
    EXPECT_EQ(label->heightForWidth(160), oneLine);
    EXPECT_EQ(label->sizeHint().width(), shortWidth);
}

TEST_F(ComponentTest, AccessiblePressRunsTheAction)
{
    int clicks = 0;
    auto* b = place(new ZavixButton(QStringLiteral("Save"), [&] { ++clicks; }));
    auto* action = a11y(b)->actionInterface();
    // Stops here with a clear failure if the button offers no actions, as the next line
    // dereferences the pointer.
    ASSERT_NE(action, nullptr);
    // No mouse or key is involved: assistive technology takes this path, and it must reach the
    // same callback as a click, once.
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
}

using ToggleTest = ComponentTest;

TEST_F(ToggleTest, TapAsksForTheOppositeAndTheThumbMoves)
{
    // Optional, so that a callback that did not run can be told apart from one that asked for
    // false.
    std::optional<bool> asked;
    ZavixToggle* t = nullptr;
    // The callback plays the part of the caller: it gets the value asked for and hands it back
    // with setValue, which sends the thumb from 2 to 20. It reaches the toggle through t, which is
    // set by the time of the click.
    t = place(new ZavixToggle(false, [&](bool v) {
        asked = v;
        t->setValue(v);
    }));
    EXPECT_EQ(t->thumbLeft(), 2);
    QTest::mouseClick(t, Qt::LeftButton, {}, t->rect().center());
    ASSERT_TRUE(asked);
    EXPECT_TRUE(*asked);
    waitAnimations(300);
    EXPECT_NEAR(t->thumbLeft(), 20, 1e-6);
    EXPECT_EQ(t->trackColor(), zavix(t).accent);

    // The last argument picks the smaller form, whose thumb stops at 16 instead of 20. Its value
    // is set from code here, so the motion does not depend on a tap.
    auto* small = place(new ZavixToggle(false, [&](bool) {}, true));
    small->setValue(true);
    waitAnimations(300);
    EXPECT_NEAR(small->thumbLeft(), 16, 1e-6);
}

TEST_F(ToggleTest, WithoutCallbackHalfOpaqueAndDeaf)
{
    auto* t = place(new ZavixToggle(true, nullptr));
    // Read without moving the clock: a toggle created without a callback starts half opaque. One
    // that loses its callback later fades there, as MotionsTurnBackFromWhereTheyAre relies on.
    EXPECT_NEAR(t->currentOpacity(), 0.5, 1e-6);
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
    // A second toggle for the fade, so that the thumb motion of the first row can't mix with it.
    auto* faded = place(new ZavixToggle(false, [](bool) {}));
    auto* icon = place(new ZavixIconButton(ZavixIcons::copy, [] {}, QStringLiteral("Copy")));
    // start sets a motion going, turnBack reverses it, value reads it, and settled is where it
    // must end: 2 is the thumb's place when off, 1 is full opacity or full scale.
    struct Row {
        const char* name;
        std::function<void()> start;
        std::function<void()> turnBack;
        std::function<qreal()> value;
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
        // Short enough to stop part of the way; the 300 ms further down are enough to finish.
        waitAnimations(40);
        const qreal reached = r.value();
        r.turnBack();
        // The clock has not moved since the reading, so the value must be the same one. A motion
        // that restarted from either of its ends would show here as a jump.
        EXPECT_DOUBLE_EQ(r.value(), reached);
        waitAnimations(300);
        EXPECT_NEAR(r.value(), r.settled, 1e-6);
    }
    // The toggle that went on and back is compared with a new one that was off from the start, to
    // show that the round trip left no tint behind.
    EXPECT_EQ(toggle->trackColor(), place(new ZavixToggle(false, [](bool) {}))->trackColor());
}

TEST_F(ComponentTest, CheckboxReportsTheOppositeAndKeepsNoValue)
{
    std::optional<bool> asked;
    // Starts checked, so the tap must ask for false. The callback only records the request and
    // does not call setValue, which is why value() is still true afterwards.
    auto* c = place(new ZavixCheckbox(true, [&](bool v) { asked = v; }, QStringLiteral("Symbols")));
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(c->width() - 6, c->height() / 2)); // on the label
    ASSERT_TRUE(asked);
    EXPECT_FALSE(*asked);
    EXPECT_TRUE(c->value()); // the caller decides
}

TEST_F(ComponentTest, SliderSnapsToDivisionsAndReportsWhileDragging)
{
    QList<double> values;
    // From 8 to 64 in 56 divisions makes each step (64 - 8) / 56 = 1, so whole numbers are the
    // only values it may report.
    auto* s = place(new ZavixSlider(8, 8, 64, 56, [&](double v) { values.append(v); }));
    s->resize(224, 28); // a track of 200
    const QRectF t = s->trackRect();
    EXPECT_DOUBLE_EQ(s->valueAt(t.left()), 8);
    EXPECT_DOUBLE_EQ(s->valueAt(t.right()), 64);
    // Half of the track is 8 + 0.5 * 56 = 36. A step is 200 / 56, about 3.6 pixels, so the extra
    // 0.3 pixel is less than a tenth of a step and must snap back to 36.
    EXPECT_DOUBLE_EQ(s->valueAt(t.left() + t.width() * 0.5 + 0.3), 36);
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(int(t.left() + t.width() / 2), 14));
    QTest::mouseMove(s, QPoint(int(t.right()), 14));
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(int(t.right()), 14));
    // How many reports a drag makes is left open. The first has to be 36, from the middle of the
    // track where the press landed, and it is read below, so the list must not be empty.
    ASSERT_GE(values.size(), 1);
    EXPECT_DOUBLE_EQ(values.first(), 36);
    for (double v : values)
        EXPECT_DOUBLE_EQ(v, std::round(v)); // whole steps only
}

// A multi-line box with a line range opens at its fewest lines, grows with
// what is typed and scrolls only past its most.
TEST_F(ComponentTest, MultiLineInputGrowsBetweenItsFewestAndMostLines)
{
    // A tall range and a short one, so that sizes which happen to suit one of them are not enough
    // to pass.
    const struct {
        int minLines;
        int maxLines;
    } cases[] = {{12, 40}, {3, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minLines);
        ZavixInputOptions o;
        o.keyboardType = ZavixKeyboardType::multiline;
        o.minLines = c.minLines;
        o.maxLines = c.maxLines;
        o.onChanged = [](const QString&) {};
        auto* input = place(new ZavixInput(o));
        // Sets the width and leaves the height to the input, since the height is what is being
        // tested.
        input->resize(400, input->height());
        QPlainTextEdit* edit = input->textEdit();
        ASSERT_NE(edit, nullptr);
        const qreal line = QFontMetricsF(edit->font()).lineSpacing();
        // Measured on the viewport, the area that shows text, in units of the font's line spacing.
        // The result is a fraction: with minLines 3, anything from 3 up to just under 4 passes,
        // which leaves room for padding but not for a spare line.
        const auto shownLines = [&] { return edit->viewport()->height() / line; };
        EXPECT_GE(shownLines(), c.minLines);
        EXPECT_LT(shownLines(), c.minLines + 1);

        input->focusEditor();
        // Each round types one letter and a Return, so n rounds leave n lines with text and an
        // empty one for the cursor. With minLines 3 the first call makes 4 rounds and so 5 lines.
        const auto typeLines = [&](int n) {
            for (int i = 0; i < n; ++i) {
                QTest::keyClicks(edit, QStringLiteral("x"));
                QTest::keyClick(edit, Qt::Key_Return);
            }
            // Lets resizing that is still queued take place before the height is read.
            QCoreApplication::processEvents();
        };
        // minLines + 2 lines of text (the last one empty): the box shows them all.
        typeLines(c.minLines + 1);
        EXPECT_GE(shownLines(), c.minLines + 2);
        // A scroll bar maximum of 0 means that all of the text fits.
        EXPECT_EQ(edit->verticalScrollBar()->maximum(), 0);
        // Past the most, the box stops and scrolls.
        typeLines(c.maxLines);
        EXPECT_GE(shownLines(), c.maxLines);
        EXPECT_LT(shownLines(), c.maxLines + 1);
        EXPECT_GT(edit->verticalScrollBar()->maximum(), 0);
        // Removed before the next case, so that its focus and size play no part there.
        delete input;
    }
}

// Secure keyboard entry follows the focus of obscured inputs.
class SecureInputTest : public ComponentTest {
protected:
    // Googletest runs just this override, so the base has to be called by hand. A failed ASSERT in
    // the base returns from the base alone: the lines here still run, and the test body is then
    // skipped.
    void SetUp() override
    {
        ComponentTest::SetUp();
        // The hooks only write down that they were called, so these tests leave the system's real
        // secure entry untouched.
        bridge_.enableHook = [this] { calls_.append(QStringLiteral("on")); };
        bridge_.disableHook = [this] { calls_.append(QStringLiteral("off")); };
        bridge_.attach(&window_);
        // A plain input that gives the focus somewhere to go. It is moved down so that it does not
        // lie under the input being tested.
        other_ = place(new ZavixInput(editable()));
        other_->move(20, 200);
    }
    // The callback does nothing, but it has to be there: an input with neither a controller nor a
    // callback is read-only.
    static ZavixInputOptions editable(bool obscure = false)
    {
        ZavixInputOptions o;
        o.obscure = obscure;
        o.onChanged = [](const QString&) {};
        return o;
    }
    SecureInputBridge bridge_;
    // The full history in order, not just the last state, so a doubled or missing switch shows up
    // in the comparison.
    QStringList calls_;
    ZavixInput* other_ = nullptr;
};

TEST_F(SecureInputTest, FocusGainAndLossSwitchSecureEntryOncePerFocus)
{
    auto* secret = place(new ZavixInput(editable(true)));
    secret->focusEditor();
    EXPECT_TRUE(secret->isSecureOn());
    EXPECT_EQ(calls_, QStringList{"on"});
    other_->focusEditor();
    EXPECT_EQ(calls_, (QStringList{"on", "off"}));
    // A second round with the same input: switching must work for each new focus, not just for the
    // first.
    secret->focusEditor();
    other_->focusEditor();
    EXPECT_EQ(calls_, (QStringList{"on", "off", "on", "off"}));
    // A plain input never touches it.
    calls_.clear();
    other_->focusEditor();
    EXPECT_TRUE(calls_.isEmpty());
}

TEST_F(SecureInputTest, RevealedWhileFocusedStillSwitchesOffOnBlur)
{
    auto* secret = place(new ZavixInput(editable(true)));
    secret->focusEditor();
    // The text becomes readable at once, but secure entry stays on until the focus leaves.
    // Switching off must therefore depend on having switched on, and not on whether the input is
    // still obscured at blur.
    secret->setObscure(false);
    EXPECT_EQ(secret->lineEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(calls_, QStringList{"on"});
    other_->focusEditor();
    EXPECT_EQ(calls_, (QStringList{"on", "off"}));
}

TEST_F(SecureInputTest, DestroyingAFocusedObscuredInputSwitchesOff)
{
    auto* secret = place(new ZavixInput(editable(true)));
    secret->focusEditor();
    // There is no move of focus to another input here. The destructor has to switch off, or secure
    // entry would stay on with no input left to end it.
    delete secret;
    EXPECT_EQ(calls_, (QStringList{"on", "off"}));
}

TEST_F(SecureInputTest, AWindowWithoutHooksLeavesSecureEntryAlone)
{
    // The quick-access panel: its own bridge, no hooks installed.
    QWidget panel;
    SecureInputBridge panelBridge;
    panelBridge.attach(&panel);
    panel.show();
    // Makes the panel the active window, so that the focus really arrives and the check does not
    // pass merely because nothing happened.
    QApplication::setActiveWindow(&panel);
    auto* secret = new ZavixInput(editable(true), &panel);
    secret->show();
    secret->focusEditor();
    // The input does ask for secure entry; it is the bridge without hooks that has nothing to
    // call. The list stays empty because it belongs to the main window's bridge, which must not be
    // reached from here.
    EXPECT_TRUE(secret->isSecureOn());
    delete secret;
    EXPECT_TRUE(calls_.isEmpty());
}

TEST_F(ComponentTest, InputIsReadOnlyWithoutControllerOrCallback)
{
    // Neither a controller nor onChanged is set, and that alone makes the input read-only. The
    // initial value is still shown.
    ZavixInputOptions shown;
    shown.initialValue = QStringLiteral("/home/alice/Pelmora");
    auto* display = place(new ZavixInput(shown));
    EXPECT_TRUE(display->isReadOnly());
    EXPECT_TRUE(display->lineEdit()->isReadOnly());
    EXPECT_EQ(display->lineEdit()->text(), shown.initialValue);

    QString seen;
    ZavixInputOptions edit;
    edit.onChanged = [&](const QString& t) { seen = t; };
    auto* input = place(new ZavixInput(edit));
    EXPECT_FALSE(input->isReadOnly());
    input->focusEditor();
    QTest::keyClicks(input->lineEdit(), QStringLiteral("abc"));
    EXPECT_EQ(seen, QStringLiteral("abc"));
    EXPECT_EQ(input->text(), QStringLiteral("abc"));

    // A shared controller drives the editor both ways.
    ZavixTextController controller(QStringLiteral("start"));
    ZavixInputOptions bound;
    // A controller is enough to make the input editable, with no onChanged.
    bound.controller = &controller;
    auto* b = place(new ZavixInput(bound));
    EXPECT_FALSE(b->isReadOnly());
    // First direction: text set on the controller shows up in the editor.
    controller.setText(QStringLiteral("from screen"));
    EXPECT_EQ(b->lineEdit()->text(), QStringLiteral("from screen"));
    b->focusEditor();
    // With everything selected, the typed text replaces the old one; otherwise the controller
    // would end up holding both. This is the second direction, from the editor to the controller.
    b->lineEdit()->selectAll();
    QTest::keyClicks(b->lineEdit(), QStringLiteral("typed"));
    EXPECT_EQ(controller.text(), QStringLiteral("typed"));
}

TEST_F(ComponentTest, InputBoxErrorWinsOverFocus)
{
    ZavixInputOptions o;
    o.onChanged = [](const QString&) {};
    auto* input = place(new ZavixInput(o));
    EXPECT_EQ(input->height(), 38);
    EXPECT_EQ(input->borderColor(), zavix(input).border);
    input->focusEditor();
    EXPECT_EQ(input->borderColor(), zavix(input).accent);
    EXPECT_DOUBLE_EQ(input->borderWidth(), 1.2);
    EXPECT_TRUE(input->showsFocusRing());
    // The focus has not moved, so both states hold at once. The error takes the border colour and
    // removes the ring, while the width stays at the 1.2 that focus had already given it.
    input->setError(true);
    EXPECT_EQ(input->borderColor(), zavix(input).danger);
    EXPECT_DOUBLE_EQ(input->borderWidth(), 1.2);
    EXPECT_FALSE(input->showsFocusRing());

    o.large = true;
    EXPECT_EQ(place(new ZavixInput(o))->height(), 44);
    ZavixInputOptions multi;
    // More than one line allowed is enough to select the multi-line editor; no keyboard type is
    // set. textEdit() is then non-null.
    multi.maxLines = 3;
    multi.onChanged = [](const QString&) {};
    auto* m = place(new ZavixInput(multi));
    EXPECT_TRUE(m->isMultiLine());
    EXPECT_NE(m->textEdit(), nullptr);
    EXPECT_GE(m->minimumHeight(), 88);
}

TEST_F(ComponentTest, FocusRingOutsideTheBoxIsRepaintedAwayOnBlur)
{
    ZavixInputOptions o;
    o.onChanged = [](const QString&) {};
    auto* input = place(new ZavixInput(o));
    // Fixed places, with room around the box for the ring and with the second input well away from
    // the sampled point.
    input->setGeometry(40, 40, 200, 38);
    auto* other = place(new ZavixInput(o));
    other->setGeometry(40, 200, 200, 38);
    // What the window shows (its backing store), just left of the box.
    auto shown = [&] {
        QApplication::processEvents();
        // For the box at (40, 40) and 38 high this is (39, 59): one pixel outside, where the input
        // can't erase the ring just by repainting itself.
        const QPoint at = input->geometry().topLeft() + QPoint(-1, input->height() / 2);
        // Taken from the screen and not with grab() on the input, which would paint the widget
        // afresh and cover just its own area. Pixels left behind outside the box would then go
        // unnoticed.
        return window_.screen()->grabWindow(window_.winId()).toImage().pixelColor(at);
    };
    const QColor before = shown();
    input->focusEditor();
    ASSERT_TRUE(input->showsFocusRing());
    EXPECT_NE(shown(), before);
    other->focusEditor();
    EXPECT_FALSE(input->showsFocusRing());
    // The same colour as before the focus shows that the window repainted the area around the box.
    EXPECT_EQ(shown(), before);
}

TEST_F(ComponentTest, SubmitCallsBackWithTheText)
{
    QString submitted;
    ZavixInputOptions o;
    o.onChanged = [](const QString&) {};
    o.onSubmitted = [&](const QString& t) { submitted = t; };
    auto* input = place(new ZavixInput(o));
    input->focusEditor();
    QTest::keyClicks(input->lineEdit(), QStringLiteral("hunter2"));
    // In a single-line input Return submits; the callback receives the text as it stands at that
    // moment.
    QTest::keyClick(input->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submitted, QStringLiteral("hunter2"));
}

TEST_F(ComponentTest, SearchBarIsAnInputWithTheSearchGlyph)
{
    QStringList seen;
    auto* bar = place(new ZavixSearchBar(QStringLiteral("Search"), nullptr, [&](const QString& t) { seen.append(t); }));
    EXPECT_EQ(bar->lineEdit()->placeholderText(), QStringLiteral("Search"));
    bar->focusEditor();
    QTest::keyClicks(bar->lineEdit(), QStringLiteral("gh"));
    // One report for each keystroke, each with the whole text so far, so a caller can filter while
    // the user types.
    EXPECT_EQ(seen, (QStringList{"g", "gh"}));
    // The options are built by a static function, so the glyph can be checked without creating a
    // widget.
    EXPECT_EQ(ZavixSearchBar::optionsFor({}, nullptr, nullptr).prefixIcon, ZavixIcons::search);
}

TEST_F(ComponentTest, StrengthMeterTooltipDefaultsToChinese)
{
    auto* meter = place(new PasswordStrengthMeter(3, QStringLiteral("Strong")));
    // The tooltip comes from the score and not from the English label. The literal holds non-ASCII
    // characters, so this source must stay in the encoding the compiler expects.
    EXPECT_EQ(meter->toolTip(), QStringLiteral("强 — 离线攻击需数月"));
    auto* custom = place(new PasswordStrengthMeter(3, QStringLiteral("Strong"), QStringLiteral("Months offline")));
    EXPECT_EQ(custom->toolTip(), QStringLiteral("Months offline"));
    // Without a label there is no tooltip, even when a text for one is passed.
    auto* bar = place(new PasswordStrengthMeter(2, std::nullopt, QStringLiteral("ignored")));
    EXPECT_TRUE(bar->toolTip().isEmpty());
}

TEST_F(ComponentTest, FaviconShowsDecodedBytesOrTheLetterTile)
{
    // A real image is encoded into memory, so the test needs no file. The three cases that follow
    // are bytes that decode, bytes that do not, and no bytes at all; the last two must both fall
    // back to the letter.
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    EXPECT_TRUE(place(new BrandFavicon(QStringLiteral("a.io"), QStringLiteral("A"), png, 36, 8))->showsImage());
    EXPECT_FALSE(place(new BrandFavicon(QStringLiteral("a.io"), QStringLiteral("A"), QByteArray("junk"), 36, 8))->showsImage());
    EXPECT_FALSE(place(new BrandFavicon(QStringLiteral("a.io"), QStringLiteral("A"), {}, 36, 8))->showsImage());
}

TEST_F(ComponentTest, MarkFollowsTheThemesAccent)
{
    auto* mark = place(new ZavixMark(32));
    // rgba() packs the channels as alpha, red, green, blue, so the leading FF means opaque. After
    // the brightness changes, the new accent is expected with no clock advance: the mark reports
    // it at once.
    EXPECT_EQ(mark->effectiveColor().rgba(), 0xFF007AFFu);
    theme_.setBrightness(ZavixBrightness::dark);
    EXPECT_EQ(mark->effectiveColor().rgba(), 0xFF0A84FFu);
    // A colour given by the caller wins over the accent. The theme is still dark at this point.
    EXPECT_EQ(place(new ZavixMark(32, QColor(Qt::white)))->effectiveColor(), QColor(Qt::white));
}

TEST_F(ComponentTest, BadgeMetricsAndCloseChip)
{
    auto* small = place(new ZavixBadge(QStringLiteral("2FA"), ZavixBadgeTone::success, ZavixIcons::check, true));
    EXPECT_EQ(small->height(), 16);
    EXPECT_DOUBLE_EQ(small->fontSize(), 10.5);
    int closed = 0;
    // Passing a close callback is what gives the badge its chip. This one leaves the small form
    // off, hence 20 high and not 16.
    auto* tag = place(new ZavixBadge(QStringLiteral("work"), ZavixBadgeTone::neutral, std::nullopt, false, [&] { ++closed; }));
    EXPECT_EQ(tag->height(), 20);
    EXPECT_DOUBLE_EQ(tag->rightPadding(), 2);
    // The chip is a widget of its own and is used directly below, so a null must stop the test
    // here.
    ASSERT_NE(tag->closeChip(), nullptr);
    EXPECT_FALSE(tag->closeChip()->isHovered());
    QTest::mouseClick(tag->closeChip(), Qt::LeftButton, {}, QPoint(7, 7));
    EXPECT_EQ(closed, 1);
}

TEST_F(ComponentTest, SyncBadgeShowsDetailOnlyWhenSynced)
{
    EXPECT_TRUE(place(new SyncStatusBadge(SyncState::synced, QStringLiteral("Synced"), QStringLiteral("just now")))->showsDetail());
    // Each of these badges has a detail text, so its absence can only come from the state. The
    // last check turns this around: the right state, but no text to show.
    for (SyncState s : {SyncState::syncing, SyncState::offline, SyncState::failed, SyncState::localOnly})
        EXPECT_FALSE(place(new SyncStatusBadge(s, QStringLiteral("x"), QStringLiteral("just now")))->showsDetail());
    EXPECT_FALSE(place(new SyncStatusBadge(SyncState::synced, QStringLiteral("Synced")))->showsDetail());
}

TEST_F(ComponentTest, SkeletonPaintsThePulseColourItReports)
{
    // Given a parent but not shown, so its pulse has not begun and it reports the theme's plain
    // fill.
    EXPECT_EQ((new ZavixSkeleton(120, 12, 6, &window_))->currentColor(), zavix(&window_).fill); // not started
    auto* bar = place(new ZavixSkeleton(120, 12, 6));
    QList<QRgb> seen;
    for (int i = 0; i < 4; ++i) {
        QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // With empty render flags, neither the window background nor child widgets are drawn, so
        // the transparent image receives just the bar's own painting.
        bar->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        // The clock stands still between painting and reading, so the colours must match exactly.
        // The pixel is the middle of the 120 x 12 bar, clear of its rounded ends.
        EXPECT_EQ(image.pixel(60, 6), bar->currentColor().rgba());
        seen.append(image.pixel(60, 6));
        // Spaces the four samples at 0, 250, 500 and 750 ms; the check after the loop compares the
        // first with the last.
        waitAnimations(250);
    }
    EXPECT_NE(seen.first(), seen.last()); // it pulses
}

TEST_F(ComponentTest, EmptyStateEntersOnceFromBelowAndSmall)
{
    auto* e = new ZavixEmptyState(ZavixIcons::search, QStringLiteral("No results"));
    // These are read before the widget is placed, so they describe the pose the entrance starts
    // from. A widget that began at full opacity would flash before moving in.
    EXPECT_DOUBLE_EQ(e->currentOpacity(), 0);
    EXPECT_DOUBLE_EQ(e->currentScale(), 0.96);
    EXPECT_DOUBLE_EQ(e->currentOffsetFraction(), 0.04);
    place(e);
    e->resize(300, 200);
    // The entrance lasts 400 ms; a loaded machine may take longer to run it.
    ASSERT_TRUE(animations_.advanceUntil([&] { return e->currentOpacity() == 1 && e->currentScale() == 1; }, 2000));
    EXPECT_DOUBLE_EQ(e->currentOpacity(), 1);
    EXPECT_DOUBLE_EQ(e->currentScale(), 1);
    EXPECT_DOUBLE_EQ(e->currentOffsetFraction(), 0);
    // New texts on a visible empty state must swap in place. The opacity is read straight away, so
    // a restarted entrance would show as 0.
    e->setTexts(QStringLiteral("Still nothing"), QStringLiteral("Try another word"));
    EXPECT_DOUBLE_EQ(e->currentOpacity(), 1); // no replay
}

TEST_F(ComponentTest, ColouredPasswordInputRedrawsWhenColouringFlips)
{
    ColoredPasswordController controller(QStringLiteral("a1!"));
    ZavixInputOptions o;
    o.controller = &controller;
    o.monospace = true;
    auto* input = place(new ZavixInput(o));
    input->resize(200, 38);
    // The whole input is rendered to an image, so any pixel that differs counts, not just the text
    // colour.
    auto grab = [&] { return input->grab().toImage(); };
    const QImage colored = grab();
    controller.setEnabled(false);
    // A redraw may be queued, so pending events are handled before the next image is taken.
    QApplication::processEvents();
    const QImage plain = grab();
    EXPECT_NE(colored, plain);
    controller.setEnabled(true);
    QApplication::processEvents();
    // Turning the colouring back on has to give the first image again, pixel for pixel.
    EXPECT_EQ(grab(), colored);
}

TEST_F(ComponentTest, ColouredPasswordSetFromCodeOrRevealedLooksLikeItsFirstText)
{
    const QString secret = QStringLiteral("a1!B2?");
    // Builds an input with its own controller. The controller is parented to window_ so that it
    // outlives this call. Font, size and position are the same each time, which makes the images
    // comparable.
    auto make = [&](const QString& initial, bool obscure) {
        auto* controller = new ColoredPasswordController(initial, &window_);
        ZavixInputOptions o;
        o.controller = controller;
        o.monospace = true;
        o.obscure = obscure;
        auto* input = place(new ZavixInput(o));
        input->resize(200, 38);
        return std::pair{input, controller};
    };
    auto grab = [](ZavixInput* input) {
        QApplication::processEvents();
        return input->grab().toImage();
    };
    // The text is given to the constructor here, and the other ways of reaching the same text are
    // measured against this image.
    const QImage reference = grab(make(secret, false).first);
    struct Row {
        const char* name;
        QStringList texts; // set from code, in order
        bool obscureFirst;
    };
    const Row rows[] = {
        {"set once", {secret}, false},
        {"after another text", {QStringLiteral("zz9"), secret}, false},
        {"after clearing", {QStringLiteral("zz9"), QString(), secret}, false},
        {"revealed after being obscured", {secret}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Starts empty, so the final text can only have arrived through setText.
        auto [input, controller] = make(QString(), r.obscureFirst);
        for (const QString& t : r.texts)
            controller->setText(t);
        if (r.obscureFirst) {
            // Shows that masking was in effect; without it, the comparison after revealing would
            // prove nothing.
            EXPECT_NE(grab(input), reference); // masked
            input->setObscure(false);
        }
        EXPECT_EQ(grab(input), reference);
    }

    // A theme change recolours the editor itself.
    auto* input = make(secret, false).first;
    // Every row is finished by now, so changing the theme can't disturb the reference image they
    // share.
    theme_.setBrightness(ZavixBrightness::dark);
    EXPECT_EQ(input->lineEdit()->palette().color(QPalette::Text), ZavixColorScheme::dark().text);
    EXPECT_NE(grab(input), reference);
}

TEST_F(ComponentTest, FieldLabelNamesItsInput)
{
    ZavixInputOptions o;
    o.hint = QStringLiteral("https://");
    o.onChanged = [](const QString&) {};
    auto* input = new ZavixInput(o);
    // Until it has a label, the input is announced by its hint.
    EXPECT_EQ(input->editor()->accessibleName(), QStringLiteral("https://"));
    // The field's label replaces the hint as the accessible name. It has to be set on the inner
    // editor, since that is the widget that takes the keyboard focus.
    place(new ZavixField(QStringLiteral("Website"), input, QStringLiteral("Used for autofill")));
    EXPECT_EQ(a11y(input->editor())->text(QAccessible::Name), QStringLiteral("Website"));
}

TEST_F(ComponentTest, TypingIntoAColouredPasswordKeepsTextCursorAndSelection)
{
    ColoredPasswordController controller;
    ZavixInputOptions o;
    o.controller = &controller;
    auto* input = place(new ZavixInput(o));
    input->resize(240, 38);
    input->focusEditor();
    QTest::keyClicks(input->lineEdit(), QStringLiteral("ab1!"));
    EXPECT_EQ(controller.text(), QStringLiteral("ab1!"));
    EXPECT_EQ(input->lineEdit()->cursorPosition(), 4);
    // Moves the cursor from 4 to 3, between the 1 and the exclamation mark. The 9 goes in there,
    // giving ab19! with the cursor at 4 again; a cursor that jumped to the end would be at 5.
    QTest::keyClick(input->lineEdit(), Qt::Key_Left);
    QTest::keyClicks(input->lineEdit(), QStringLiteral("9"));
    EXPECT_EQ(controller.text(), QStringLiteral("ab19!"));
    EXPECT_EQ(input->lineEdit()->cursorPosition(), 4);
    input->lineEdit()->selectAll();
    // Flipping the colouring restyles the text. If that were done by setting the text again, the
    // selection made above would be lost.
    controller.setEnabled(false);
    controller.setEnabled(true);
    EXPECT_EQ(input->lineEdit()->selectedText(), QStringLiteral("ab19!"));
}

namespace {

// The colour a component painted at a point, as it would reach the screen.
QColor paintedAt(QWidget* w, QPoint at)
{
    return w->grab().toImage().pixelColor(at);
}

// A shown window of its own with a theme.
struct ThemedWindow {
    // Same order as in the fixture, theme first and then show. Having its own theme lets a light
    // and a dark window exist side by side.
    explicit ThemedWindow(ZavixBrightness b) : theme(b)
    {
        theme.install(&window);
        window.resize(300, 200);
        window.show();
    }
    // Kept above window so that it is destroyed after the window and the cards inside it.
    Theme theme;
    QWidget window;
};

} // namespace

TEST_F(ComponentTest, ComponentsPaintWithTheThemeOfWhereverTheyAre)
{
    // Each case ends with the card somewhere; it must paint that place's surface.
    enum class Ends { dark, light };
    struct Case {
        const char* name;
        // Builds the card, moves it or switches a theme, and returns the card to be checked. Both
        // windows are passed in each time; a case uses the ones it needs.
        std::function<ZavixCard*(ThemedWindow& light, ThemedWindow& dark)> arrange;
        Ends ends;
    };
    const Case cases[] = {
        {"created in a dark window",
         [](ThemedWindow&, ThemedWindow& dark) { return new ZavixCard(nullptr, false, 12, &dark.window); },
         Ends::dark},
        {"created alone, then put into a dark window",
         [](ThemedWindow&, ThemedWindow& dark) {
             // Has no parent and so no window theme yet. It must pick up the dark one when it is
             // put into the window.
             auto* card = new ZavixCard(nullptr);
             card->setParent(&dark.window);
             return card;
         },
         Ends::dark},
        {"moved from a light window into a dark one",
         [](ThemedWindow& light, ThemedWindow& dark) {
             auto* card = new ZavixCard(nullptr, false, 12, &light.window);
             card->show();
             card->setParent(&dark.window);
             return card;
         },
         Ends::dark},
        {"moved inside a plain container",
         [](ThemedWindow& light, ThemedWindow& dark) {
             // Only the box changes parent. The card's own parent stays the same, so the card has
             // to notice that something above it has moved.
             auto* box = new QWidget(&light.window);
             auto* card = new ZavixCard(nullptr, false, 12, box);
             box->show();
             box->setParent(&dark.window);
             box->show();
             return card;
         },
         Ends::dark},
        {"inside a card moved into a dark window",
         [](ThemedWindow& light, ThemedWindow& dark) {
             // The card returned is the inner one, which is never reparented directly: the move
             // happens to the outer card that holds it.
             auto* inner = new ZavixCard(nullptr);
             auto* outer = new ZavixCard(inner, false, 12, &light.window);
             outer->setParent(&dark.window);
             outer->resize(200, 150);
             outer->show();
             return inner;
         },
         Ends::dark},
        {"its window switches to dark",
         [](ThemedWindow& light, ThemedWindow&) {
             auto* card = new ZavixCard(nullptr, false, 12, &light.window);
             light.theme.setBrightness(ZavixBrightness::dark);
             return card;
         },
         Ends::dark},
        {"its dark window switches to light",
         [](ThemedWindow&, ThemedWindow& dark) {
             auto* card = new ZavixCard(nullptr, false, 12, &dark.window);
             dark.theme.setBrightness(ZavixBrightness::light);
             return card;
         },
         Ends::light},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New windows for each case, since some cases change a theme. They are destroyed at the
        // end of the round, together with the cards in them.
        ThemedWindow light(ZavixBrightness::light);
        ThemedWindow dark(ZavixBrightness::dark);
        ZavixCard* card = c.arrange(light, dark);
        card->resize(80, 60);
        // Several cases end with setParent, which hides the card, so it is shown here for all of
        // them.
        card->show();
        waitAnimations(200); // a visible card cross-fades a theme change
        const ZavixColorScheme& expected =
            c.ends == Ends::dark ? ZavixColorScheme::dark() : ZavixColorScheme::light();
        // Compares addresses: the card must refer to the one shared scheme object, not to
        // something with equal colours. The painted pixel, in the middle of the 80 x 60 card, then
        // shows that the scheme is really used.
        EXPECT_EQ(&card->scheme(), &expected);
        EXPECT_EQ(paintedAt(card, QPoint(40, 30)), expected.surface);
    }
}

TEST_F(ComponentTest, AThemeSwitchCrossFadesACardFromWhatIsOnScreen)
{
    auto* card = place(new ZavixCard(nullptr));
    card->resize(80, 60);
    const QColor light = ZavixColorScheme::light().surface;
    const QColor dark = ZavixColorScheme::dark().surface;
    theme_.setBrightness(ZavixBrightness::dark);
    EXPECT_EQ(paintedAt(card, QPoint(40, 30)), light); // the fade starts where it was
    // Stops the fade part of the way to dark, so that the switch back begins from a mixed colour.
    waitAnimations(40);
    theme_.setBrightness(ZavixBrightness::light); // turns back half-way
    // Read before the clock moves again. Being neither light nor dark shows that the second fade
    // starts from the colour on screen and not from either end.
    const QColor turned = paintedAt(card, QPoint(40, 30));
    EXPECT_NE(turned, light);
    EXPECT_NE(turned, dark);
    waitAnimations(200);
    EXPECT_EQ(paintedAt(card, QPoint(40, 30)), light);
}

TEST_F(ComponentTest, ADestroyedThemeLeavesItsComponentsOnTheLightScheme)
{
    // A window apart from the fixture's, so that its theme can be destroyed while the window and
    // the card live on.
    QWidget window;
    auto* card = new ZavixCard(nullptr, false, 12, &window);
    {
        // The inner block ends the theme's life before the card's. Afterwards the card must refer
        // to the shared light scheme and hold nothing of the destroyed theme.
        Theme dark(ZavixBrightness::dark);
        dark.install(&window);
        EXPECT_EQ(&card->scheme(), &ZavixColorScheme::dark());
    }
    EXPECT_EQ(&card->scheme(), &ZavixColorScheme::light());
}

namespace {

// A ComponentLog whose lines the test reads.
struct CapturedLog {
    // In front of :: the name log is looked up as a namespace or type, so the member of that name
    // does not hide it. The lambda keeps this, so the object must stay where it was built and not
    // be copied or moved.
    CapturedLog() : log(log::Logger(QStringLiteral("[T] "), [this](const QString& l) { lines.append(l); })) {}
    // Declared before log, so the list exists before anything can be logged and is still there
    // while log is destroyed.
    QStringList lines;
    ComponentLog log;
};

} // namespace

TEST_F(ComponentTest, AThrowingCallbackIsLoggedAndTheComponentStaysUsable)
{
    CapturedLog captured;
    // Attached to the window, so the components placed in it report here.
    captured.log.attach(&window_);
    int calls = 0;
    // Counts before it throws, so the count proves that the callback ran. The exception has to be
    // stopped inside the component, because Qt does not support exceptions passing through its
    // event handling.
    auto boom = [&calls] {
        ++calls;
        throw std::runtime_error("boom");
    };
    struct Row {
        const char* name;
        const char* logged; // the callback's name in the log line
        std::function<QWidget*()> make;
        std::function<void(QWidget*)> act;
    };
    // Four pixels from the left edge, not the centre: the widgets are stretched to at least 200
    // wide below, and a short link or check box might have nothing at its middle.
    auto click = [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2)); };
    const Row rows[] = {
        {"button", "ZavixButton.onPressed", [&] { return new ZavixButton(QStringLiteral("Save"), boom); }, click},
        {"icon button", "ZavixIconButton.onPressed",
         [&] { return new ZavixIconButton(ZavixIcons::copy, boom, QStringLiteral("Copy")); }, click},
        {"toggle", "ZavixToggle.onChanged", [&] { return new ZavixToggle(false, [&](bool) { boom(); }); }, click},
        {"check box", "ZavixCheckbox.onChanged",
         [&] { return new ZavixCheckbox(false, [&](bool) { boom(); }, QStringLiteral("Symbols")); }, click},
        {"text link", "ZavixTextLink.onTap", [&] { return new ZavixTextLink(QStringLiteral("Learn more"), boom); },
         click},
        {"slider", "ZavixSlider.onChanged",
         [&] { return new ZavixSlider(30, 0, 100, 0, [&](double) { boom(); }); },
         [](QWidget* w) {
             // Pressing away from the value reports; each press reports anew as the value never changes.
             QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() - 14, w->height() / 2));
         }},
        {"input", "ZavixInput.onChanged",
         [&] {
             ZavixInputOptions o;
             o.onChanged = [&](const QString&) { boom(); };
             return new ZavixInput(o);
         },
         [](QWidget* w) { QTest::keyClick(static_cast<ZavixInput*>(w)->lineEdit(), Qt::Key_A); }},
        {"input submit", "ZavixInput.onSubmitted",
         [&] {
             ZavixInputOptions o;
             // Harmless, and needed to make the input editable, so that the throw in this row
             // comes from submitting alone.
             o.onChanged = [](const QString&) {};
             o.onSubmitted = [&](const QString&) { boom(); };
             return new ZavixInput(o);
         },
         [](QWidget* w) { QTest::keyClick(static_cast<ZavixInput*>(w)->lineEdit(), Qt::Key_Return); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        calls = 0;
        captured.lines.clear();
        QWidget* w = place(r.make());
        // At least 200 wide, which gives the slider a track long enough for a press near its right
        // end to be far from the value 30.
        w->resize(w->sizeHint().expandedTo(QSize(200, 10)));
        r.act(w);
        r.act(w); // still answers after a throw
        EXPECT_EQ(calls, 2);
        // Fatal, as the lines are indexed next. Two calls must leave two lines: a throw is neither
        // lost nor logged twice.
        ASSERT_EQ(captured.lines.size(), 2);
        EXPECT_TRUE(captured.lines[0].startsWith(QStringLiteral("[T] ")));
        EXPECT_TRUE(captured.lines[0].contains(QLatin1String(r.logged))) << captured.lines[0].toStdString();
        EXPECT_TRUE(captured.lines[0].contains(QStringLiteral("boom")));
        // Widgets that are not a ZavixInteractive give null here and skip the check. For the
        // others, the throw must not leave the pressed look behind.
        if (auto* interactive = qobject_cast<ZavixInteractive*>(w)) {
            EXPECT_FALSE(interactive->isPressed());
        }
        // Deleted before the next row, which also resets the count and the captured lines.
        delete w;
    }
}

TEST_F(ComponentTest, AThrowOfAnyTypeLeavesALine)
{
    CapturedLog captured;
    captured.log.attach(&window_);
    // An int is not a std::exception and has no message to log, so a handler for that type alone
    // would let it through. The line must still name the callback, with fixed words in place of
    // the message.
    auto* b = place(new ZavixButton(QStringLiteral("Go"), [] { throw 42; }));
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    ASSERT_EQ(captured.lines.size(), 1);
    EXPECT_TRUE(captured.lines[0].contains(QStringLiteral("ZavixButton.onPressed")));
    EXPECT_TRUE(captured.lines[0].contains(QStringLiteral("unknown error")));
}
