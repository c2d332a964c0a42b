// The coloured password input, driven with real events.
#include "design_system/components/colored_password_controller.h"
#include "design_system/components/zavix_input.h"
#include "design_system/tests/component_fixture.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace Qt::StringLiterals;
using pelmora::testing::ComponentTest;

// Compares rendered pixels. The text stays the same throughout, so a difference between the images
// comes from the colouring alone.
TEST_F(ComponentTest, ColouredPasswordInputRedrawsWhenColouringFlips)
{
    ColoredPasswordController controller(u"a1!"_s);
    ZavixInputOptions o;
    o.controller = &controller;
    o.monospace = true;
    auto* input = place(new ZavixInput(o));
    input->resize(200, 38);
    auto grab = [&] { return input->grab().toImage(); };
    const QImage colored = grab();
    controller.setEnabled(false);
    // Lets pending updates run before the next image is taken.
    QApplication::processEvents();
    const QImage plain = grab();
    EXPECT_NE(colored, plain);
    controller.setEnabled(true);
    QApplication::processEvents();
    // Colouring again must give back the very same image, with nothing left over from the plain
    // state.
    EXPECT_EQ(grab(), colored);
}

TEST_F(ComponentTest, ColouredPasswordSetFromCodeOrRevealedLooksLikeItsFirstText)
{
    const QString secret = u"a1!B2?"_s;
    auto make = [&](const QString& initial, bool obscure) {
        // Owned by the window, because the controller has to live on after this helper returns.
        auto* controller = new ColoredPasswordController(initial, &window_);
        ZavixInputOptions o;
        o.controller = controller;
        o.monospace = true;
        o.obscure = obscure;
        auto* input = place(new ZavixInput(o));
        input->resize(200, 38);
        return std::pair{input, controller};
    };
    // Renders the given input and its children only, so the other inputs that place() stacks at
    // the same spot don't get into the image.
    auto grab = [](ZavixInput* input) {
        QApplication::processEvents();
        return input->grab().toImage();
    };
    // The yardstick: a text present from construction and shown unmasked. Every row below must end
    // up identical to it, whichever way its text got there.
    const QImage reference = grab(make(secret, false).first);
    struct Row {
        const char* name;
        QStringList texts; // set from code, in order
        bool obscureFirst;
    };
    const Row rows[] = {
        {"set once", {secret}, false},
        {"after another text", {u"zz9"_s, secret}, false},
        {"after clearing", {u"zz9"_s, QString(), secret}, false},
        {"revealed after being obscured", {secret}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Starts empty, so the text arrives through setText and not through the constructor.
        auto [input, controller] = make(QString(), r.obscureFirst);
        for (const QString& t : r.texts)
            controller->setText(t);
        if (r.obscureFirst) {
            // Proves that the masking was in effect; without this, the match after revealing would
            // say little.
            EXPECT_NE(grab(input), reference); // masked
            input->setObscure(false);
        }
        EXPECT_EQ(grab(input), reference);
    }

    // A theme change recolours the editor itself.
    auto* input = make(secret, false).first;
    // Done last because the theme belongs to the whole window and the reference image was taken in
    // the light one.
    theme_.setBrightness(ZavixBrightness::dark);
    EXPECT_EQ(input->lineEdit()->palette().color(QPalette::Text), ZavixColorScheme::dark().text);
    // The text is the same as in the reference, so the difference is due to the dark theme.
    EXPECT_NE(grab(input), reference);
}

TEST_F(ComponentTest, TypingIntoAColouredPasswordKeepsTextCursorAndSelection)
{
    ColoredPasswordController controller;
    ZavixInputOptions o;
    o.controller = &controller;
    auto* input = place(new ZavixInput(o));
    input->resize(240, 38);
    input->focusEditor();
    QTest::keyClicks(input->lineEdit(), u"ab1!"_s);
    EXPECT_EQ(controller.text(), u"ab1!"_s);
    EXPECT_EQ(input->lineEdit()->cursorPosition(), 4);
    // Moves the cursor from 4 to 3, in front of the "!". Typing "9" there gives "ab19!" and brings
    // the cursor back to 4, so recolouring must not send it to the end at 5.
    QTest::keyClick(input->lineEdit(), Qt::Key_Left);
    QTest::keyClicks(input->lineEdit(), u"9"_s);
    EXPECT_EQ(controller.text(), u"ab19!"_s);
    EXPECT_EQ(input->lineEdit()->cursorPosition(), 4);
    input->lineEdit()->selectAll();
    // Flips the colouring off and on while everything is selected; redoing the formats must not
    // clear the selection.
    controller.setEnabled(false);
    controller.setEnabled(true);
    EXPECT_EQ(input->lineEdit()->selectedText(), u"ab19!"_s);
}
