// What assistive technology sees of the components, driven with real events.
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_checkbox.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_slider.h"
#include "design_system/components/zavix_tap_target.h"
#include "design_system/components/zavix_text_link.h"
#include "design_system/components/zavix_toggle.h"
#include "design_system/tests/component_fixture.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace Qt::StringLiterals;
using pelmora::testing::ComponentTest;

// Reads each control through Qt's accessibility interface, as a screen reader would, and compares
// it with one table row. A null callback stands for a control without an action.
TEST_F(ComponentTest, AccessibilityRolesNamesAndStates)
{
    struct Row {
        const char* name;
        QWidget* widget;
        QAccessible::Role role;
        QString label;
        bool disabled;
        // Left empty for controls that have no on/off state; the loop then skips the two
        // check-state expectations.
        std::optional<bool> checked;
    };
    // A bare widget as the tap target's child. With no callback, the target's last argument
    // decides the outcome: false announces it as enabled, true as disabled.
    auto* handled = new QWidget;
    const Row rows[] = {
        {"button", place(new ZavixButton(u"Save"_s, [] {})), QAccessible::Button, "Save", false, {}},
        {"disabled button", place(new ZavixButton(u"Delete"_s, nullptr)), QAccessible::Button, "Delete",
         true, {}},
        {"icon button", place(new ZavixIconButton(ZavixIcons::copy, [] {}, u"Copy"_s)),
         QAccessible::Button, "Copy", false, {}},
        {"text link", place(new ZavixTextLink(u"Help"_s, nullptr)), QAccessible::Button, "Help", true, {}},
        {"tap target handled by child", place(new ZavixTapTarget(handled, u"Row"_s, nullptr, false)),
         QAccessible::Button, "Row", false, {}},
        {"tap target without tap", place(new ZavixTapTarget(new QWidget, u"Row"_s, nullptr, true)),
         QAccessible::Button, "Row", true, {}},
        {"toggle", place(new ZavixToggle(true, [](bool) {})), QAccessible::CheckBox, "", false, true},
        {"disabled toggle", place(new ZavixToggle(false, nullptr)), QAccessible::CheckBox, "", true, false},
        {"checkbox", place(new ZavixCheckbox(false, [](bool) {}, u"Digits"_s)), QAccessible::CheckBox,
         "Digits", false, false},
        {"slider", place(new ZavixSlider(20, 8, 64, 56, [](double) {})), QAccessible::Slider, "", false, {}},
    };
    for (const Row& r : rows) {
        // Adds the row's name to a failure message, since all rows share the same expectations.
        SCOPED_TRACE(r.name);
        QAccessibleInterface* i = a11y(r.widget);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->role(), r.role);
        EXPECT_EQ(i->text(QAccessible::Name), r.label);
        EXPECT_EQ(bool(i->state().disabled), r.disabled);
        // This tests whether the row has an expectation, not whether the control is checked: the
        // disabled toggle expects false and still gets compared.
        if (r.checked) {
            EXPECT_TRUE(i->state().checkable);
            EXPECT_EQ(bool(i->state().checked), *r.checked);
        }
    }
    // One node: the inner parts are not announced.
    auto* target = place(new ZavixTapTarget(new ZavixButton(u"Inner"_s, [] {}), u"Outer"_s,
                                            [] {}, true));
    // The wrapped button is a real control with a role of its own, so a count of 0 shows that the
    // target hides it and the action isn't offered twice.
    EXPECT_EQ(a11y(target)->childCount(), 0);
}

// The press goes through the action interface with no mouse or key event, so it covers the path
// that assistive tools take to the callback.
TEST_F(ComponentTest, AccessiblePressRunsTheAction)
{
    int clicks = 0;
    auto* b = place(new ZavixButton(u"Save"_s, [&] { ++clicks; }));
    auto* action = a11y(b)->actionInterface();
    ASSERT_NE(action, nullptr);
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
}

// A control switched off with its widget (a dialog's button held until it is
// armed, a form inside a disabled panel) is announced as disabled and a
// press from an assistive tool does nothing, as a click would do nothing.
TEST_F(ComponentTest, AControlSwitchedOffIsAnnouncedAndPressedAsOff)
{
    // One counter serves the callbacks of all rows, which is why the loop sets it back to 0 for
    // each row.
    int presses = 0;
    struct Row {
        const char* name;
        QWidget* widget;
        // True when the row switches off the panel around the control instead of the control
        // itself. Qt passes the disabled state down to children, and the control has to notice
        // that too.
        bool offThroughParent;
    };
    auto* panel = place(new QWidget);
    // place() would move the button into the window, so this helper parents it to the panel
    // instead. setParent hides a widget, hence the show() after it.
    const auto inPanel = [&](QWidget* w) {
        w->setParent(panel);
        w->show();
        return w;
    };
    const Row rows[] = {
        {"button", place(new ZavixButton(u"Allow"_s, [&] { ++presses; })), false},
        {"icon button", place(new ZavixIconButton(ZavixIcons::copy, [&] { ++presses; }, u"Copy"_s)), false},
        {"toggle", place(new ZavixToggle(false, [&](bool) { ++presses; })), false},
        {"checkbox", place(new ZavixCheckbox(false, [&](bool) { ++presses; }, u"Digits"_s)), false},
        {"button in a panel switched off", inPanel(new ZavixButton(u"Save"_s, [&] { ++presses; })), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        (r.offThroughParent ? panel : r.widget)->setEnabled(false);
        // The interface is fetched once, while the control is off, and used again after it is back
        // on, so its state has to be read live and not kept from the first query.
        QAccessibleInterface* i = a11y(r.widget);
        ASSERT_NE(i, nullptr);
        EXPECT_TRUE(i->state().disabled);
        EXPECT_FALSE(i->state().focusable);
        // Cleared before the press that must do nothing, so the 1 expected at the end of the round
        // can come only from the press made after switching back on.
        presses = 0;
        i->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(presses, 0);

        (r.offThroughParent ? panel : r.widget)->setEnabled(true);
        EXPECT_FALSE(i->state().disabled);
        // The same action object path works again once the control is on, without setting a new
        // callback.
        i->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(presses, 1);
    }
}

// A slider tells assistive tools its value and range, follows the keys, and
// takes a value set by the tool as if the person had moved it.
TEST_F(ComponentTest, SliderAnnouncesItsValue)
{
    QList<double> reported;
    // Declared before it is created because the callback needs it. The callback captures the
    // variable by reference and so sees the finished slider when it runs.
    ZavixSlider* slider = nullptr;
    slider = place(new ZavixSlider(20, 8, 64, 56, [&](double v) {
        reported.append(v);
        // The caller writes the reported value back, and the value interface is then expected to
        // show it.
        slider->setValue(v);
    }));
    slider->setFocus();
    QAccessibleValueInterface* value = a11y(slider)->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toDouble(), 20.0);
    EXPECT_EQ(value->minimumValue().toDouble(), 8.0);
    EXPECT_EQ(value->maximumValue().toDouble(), 64.0);
    // The range divided by the divisions: (64 - 8) / 56 = 1.
    EXPECT_EQ(value->minimumStepSize().toDouble(), 1.0);

    // One key press moves one division, from 20 to 21.
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(value->currentValue().toDouble(), 21.0);
    // Off the divisions and out of range: snapped and clamped, as a drag is.
    value->setCurrentValue(30.4);
    // Beyond the maximum of 64, so 64 is what gets reported.
    value->setCurrentValue(500);
    // Must be dropped without a report. A failed conversion to double yields 0, which would clamp
    // to 8 and show up as a fourth entry below.
    value->setCurrentValue(u"not a number"_s);
    // 21 comes from the key, 30 from snapping 30.4 to a whole step, and 64 from clamping 500.
    EXPECT_EQ(reported, (QList<double>{21.0, 30.0, 64.0}));
    EXPECT_EQ(value->currentValue().toDouble(), 64.0);

    // Controls without a value offer no value interface.
    EXPECT_EQ(a11y(place(new ZavixButton(u"Save"_s, [] {})))->valueInterface(), nullptr);
}
