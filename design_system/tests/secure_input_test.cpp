// Secure keyboard entry around obscured inputs, driven with real events.
#include "design_system/components/secure_input_bridge.h"
#include "design_system/components/zavix_input.h"
#include "design_system/tests/component_fixture.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace Qt::StringLiterals;
using pelmora::testing::ComponentTest;

// Secure keyboard entry follows the focus of obscured inputs.
class SecureInputTest : public ComponentTest {
protected:
    // The base SetUp runs first because window_ and place() come from the fixture below this one.
    void SetUp() override
    {
        ComponentTest::SetUp();
        // The hooks only append to calls_, so a test reads both the number and the order of
        // switches from one list.
        bridge_.enableHook = [this] { calls_.append(u"on"_s); };
        bridge_.disableHook = [this] { calls_.append(u"off"_s); };
        bridge_.attach(&window_);
        other_ = place(new ZavixInput(editable()));
        other_->move(20, 200);
    }
    static ZavixInputOptions editable(bool obscure = false)
    {
        ZavixInputOptions o;
        o.obscure = obscure;
        o.onChanged = [](const QString&) {};
        return o;
    }
    SecureInputBridge bridge_;
    QStringList calls_;
    ZavixInput* other_ = nullptr;
};

TEST_F(SecureInputTest, FocusGainAndLossSwitchSecureEntryOncePerFocus)
{
    auto* secret = place(new ZavixInput(editable(true)));
    secret->focusEditor();
    EXPECT_TRUE(secret->isSecureOn());
    // Comparing the whole list also fails on a repeated "on", which isSecureOn() alone would not
    // show.
    EXPECT_EQ(calls_, QStringList{"on"});
    other_->focusEditor();
    EXPECT_EQ(calls_, (QStringList{"on", "off"}));
    // A second round trip must add exactly one more pair, so the expected list grows from two
    // entries to four.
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
    // The editor stays focused while its echo mode turns to Normal. calls_ must still hold only
    // "on", so the switch off belongs to the blur and not to the reveal.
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
    // No other input takes the focus before the delete, so the "off" has to come from the
    // destruction itself.
    delete secret;
    EXPECT_EQ(calls_, (QStringList{"on", "off"}));
}

TEST_F(SecureInputTest, AWindowWithoutHooksLeavesSecureEntryAlone)
{
    // The quick-access panel: its own bridge, no hooks installed.
    QWidget panel;
    // Declared after panel, so it is destroyed first, while the widget it is attached to still
    // exists.
    SecureInputBridge panelBridge;
    panelBridge.attach(&panel);
    panel.show();
    // Qt gives keyboard focus only within the active window, so the panel is activated before its
    // editor is focused.
    QApplication::setActiveWindow(&panel);
    auto* secret = new ZavixInput(editable(true), &panel);
    secret->show();
    secret->focusEditor();
    // The input reports secure entry as on even without hooks; only the calls out are absent.
    EXPECT_TRUE(secret->isSecureOn());
    delete secret;
    EXPECT_TRUE(calls_.isEmpty());
}
