// The locked panel: master password, Touch ID and one unlock at a time.

#include "vault_ui/tests/quick_access/qa_dialog_fixture.h"

#include "design_system/components/zavix_interactive.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::QuickAccessDialogTest;

// A single panel goes through the whole path without being reopened: Enter on an empty field, a
// wrong password, an edit, then the right password. search() gives null while the locked form is
// up, so it tells which of the two forms is on show.
TEST_F(QuickAccessDialogTest, LockedPanelShowsTheErrorThenUnlocksIntoAFocusedSearch)
{
    container.set(isUnlockedProvider, false);
    open();
    ZavixInput* field = passwordField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(search(), nullptr);

    press(field->lineEdit(), Qt::Key_Return); // empty: nothing happens
    EXPECT_FALSE(field->hasError());

    type(field->lineEdit(), u"wrong"_s);
    press(field->lineEdit(), Qt::Key_Return);
    // The verdict can come after the key press has returned, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasError(); }));
    // In the interface's language, as the unlock page says it.
    EXPECT_EQ(field->accessibleDescription(), u"That master password is incorrect. Please try again."_s);
    // The rejected text stays in the field, where a typing slip can be corrected.
    EXPECT_EQ(field->text(), u"wrong"_s);
    EXPECT_FALSE(container.read(isUnlockedProvider));
    type(field->lineEdit(), u"x"_s); // an edit clears the error
    EXPECT_FALSE(field->hasError());

    // type() adds to what the field holds: left as it is, the field would end up with "wrongxright
    // horse".
    field->setText(QString());
    type(field->lineEdit(), u"right horse"_s);
    press(field->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return search() != nullptr; }));
    EXPECT_TRUE(container.read(isUnlockedProvider));
    // Focus may arrive after the search field exists, hence a second wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return search()->hasFocus(); }));
}

// One answer of the Touch ID prompt and what the panel must make of it. A case with throws set
// ends in an error whatever its answer says: "thrown" carries success and still must not unlock.
struct BiometricCase {
    const char* label;
    BiometricUnlockResult answer;
    bool throws;
    bool unlocks;
    const char* error; // "" for none
};

TEST_F(QuickAccessDialogTest, LockedWithTouchIdOnThePromptComesUpByItselfAndEachAnswerIsHandled)
{
    // All three flags are needed for the prompt to come up by itself; with the third one false, as
    // in the next test, the button is there but no prompt appears.
    biometrics->cap = {true, true, true};
    const BiometricCase cases[] = {
        {"cancelled", BiometricUnlockResult::canceled, false, false, ""},
        {"invalidated", BiometricUnlockResult::invalidated, false, false,
         "Touch ID was reset (due to a system or app update) — unlock with your master password, then re-enable it "
         "in Settings."},
        {"failed", BiometricUnlockResult::failed, false, false, "Biometric unlock failed — please use your master password"},
        {"thrown", BiometricUnlockResult::success, true, false, "Biometric unlock failed — please use your master password"},
        {"success", BiometricUnlockResult::success, false, true, ""},
    };
    for (const BiometricCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Locks the vault and resets the prompt count, so that a case does not depend on the one
        // before it.
        container.set(isUnlockedProvider, false);
        biometrics->prompts = 0;
        biometrics->answer = c.answer;
        biometrics->throws = c.throws;
        open();
        EXPECT_EQ(biometrics->prompts, 1) << "asked once, right after the panel appeared";
        EXPECT_EQ(container.read(isUnlockedProvider), c.unlocks);
        if (c.unlocks) {
            ASSERT_NE(search(), nullptr);
            EXPECT_TRUE(QTest::qWaitFor([&] { return search()->hasFocus(); }));
        } else {
            ZavixInput* field = passwordField();
            ASSERT_NE(field, nullptr);
            EXPECT_TRUE(field->lineEdit()->hasFocus());
            // An empty string has a zero first character, so "cancelled" expects no error: backing
            // out of the prompt is not a failure.
            EXPECT_EQ(field->hasError(), *c.error != 0);
            EXPECT_EQ(field->accessibleDescription(), QString::fromUtf8(c.error));
            // The button stays after a refusal, a reset or an exception, so Touch ID can still be
            // pressed.
            ASSERT_NE(named<QWidget>("qaTouchId"), nullptr);
        }
        QuickAccessDialog::close(&window);
        settle();
    }
}

TEST_F(QuickAccessDialogTest, TouchIdButtonFollowsWhatTheDeviceAndTheVaultOffer)
{
    container.set(isUnlockedProvider, false);
    struct Case {
        const char* label;
        BiometricCapability cap;
        bool button;
        const char* toast; // after a click on the button
    };
    const Case cases[] = {
        {"no biometrics", {false, false, false}, false, ""},
        {"not enabled for this vault", {true, true, false}, true,
         "This vault hasn't enabled Touch ID yet. Unlock with your master password, then enable it in Settings → "
         "Security."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        biometrics->cap = c.cap;
        biometrics->prompts = 0;
        // The capability was changed behind the provider's back; the value it may have kept from
        // the previous case must be dropped before open() reads it.
        container.invalidate(biometricCapabilityProvider);
        open();
        EXPECT_EQ(biometrics->prompts, 0) << "no prompt without Touch ID unlock on";
        ASSERT_NE(passwordField(), nullptr);
        QWidget* button = named<QWidget>("qaTouchId");
        EXPECT_EQ(button != nullptr, c.button);
        if (button) {
            EXPECT_EQ(button->accessibleName(), u"Touch ID"_s);
            click(button);
            EXPECT_EQ(toastText(), QString::fromUtf8(c.toast));
            // The click explains itself with the toast and must not reach the system prompt.
            EXPECT_EQ(biometrics->prompts, 0);
        }
        QuickAccessDialog::close(&window);
        settle();
        clock.advance(10000); // the toast has gone
        settle();
    }
}

TEST_F(QuickAccessDialogTest, WhileAnUnlockRunsNeitherButtonNorEnterStartsAnother)
{
    container.set(isUnlockedProvider, false);
    biometrics->cap = {true, true, true};
    // Keeps the prompt unanswered until gate.complete(). The answer is a cancel, so the unlock at
    // the end can come from the typed password and from nothing else.
    biometrics->hold = true;
    biometrics->answer = BiometricUnlockResult::canceled;
    open();
    ASSERT_EQ(biometrics->prompts, 1);
    QWidget* unlock = named<QWidget>("qaUnlock");
    QWidget* touchId = named<QWidget>("qaTouchId");
    ASSERT_NE(unlock, nullptr);
    ASSERT_NE(touchId, nullptr);
    EXPECT_FALSE(static_cast<ZavixInteractive*>(unlock)->isInteractive()) << "the unlock square shows its spinner";
    // The password is the right one, so if Enter or the square got through, the vault would open
    // and the check below would fail.
    type(passwordField()->lineEdit(), u"right horse"_s);
    press(passwordField()->lineEdit(), Qt::Key_Return);
    click(unlock);
    click(touchId);
    EXPECT_EQ(biometrics->prompts, 1);
    EXPECT_FALSE(container.read(isUnlockedProvider));

    biometrics->gate.complete();
    settle();
    // The same button serves again once the prompt has ended, and the text typed meanwhile was
    // kept.
    EXPECT_TRUE(static_cast<ZavixInteractive*>(unlock)->isInteractive());
    click(unlock); // the typed password, now
    ASSERT_TRUE(QTest::qWaitFor([&] { return search() != nullptr; }));
    EXPECT_TRUE(container.read(isUnlockedProvider));
}

} // namespace
} // namespace pelmora::ui
