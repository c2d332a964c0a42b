/*
 * Checks the confirmation asked for before a sensitive action: the system biometric prompt when
 * biometric unlock is on, and otherwise a master password dialog inside the helper window. The
 * fixture puts fake biometric and auth services into an rx container and runs the confirmation as
 * a coroutine that stores its result in a member. Tests start it, drive the dialog with real key
 * and mouse events, and wait for that result. A gate, filled before the password is sent, holds a
 * check in progress so that input during the wait can be tested.
 */
#include "vault_ui/utils/biometric_confirm.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/tests/fake_services.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "platform/async/completer.h"
#include "platform/rx/rx.h"
#include "vault_ui/utils/master_password_prompt.h"

#include "vault_ui/tests/utils/ui/helper_window.h"

#include <QLineEdit>

namespace pelmora::ui {

using namespace Qt::StringLiterals;

namespace {

using FakeBiometrics = ::pelmora::testing::FakeBiometrics;

using FakeAuth = ::pelmora::testing::FakeAuth;

class BiometricConfirmTest : public testing::HelperWindowTest {
protected:
    BiometricConfirmTest()
        : container(clock, {rx::overrideWithValue(biometricServiceProvider,
                                                  std::shared_ptr<BiometricService>(biometrics)),
                            rx::overrideWith(authServiceProvider, [this](rx::Ref& ref) -> std::unique_ptr<AuthService> {
                                // The fake gets pointers to the fixture's members, so a test can
                                // fill the gate after the container is built and read the tried
                                // passwords at any time.
                                return std::make_unique<FakeAuth>(ref, FakeAuth::Options{.verifyTries = &tried, .verifyGate = &gate});
                            })})
    {
    }

    // A dialog left open is cancelled while the fixture that awaits it lives.
    void TearDown() override
    {
        // Release a held check first, so it is not left waiting, then close a dialog that is still
        // open. Some tests end with the dialog on screen and rely on this.
        if (gate)
            gate->complete();
        if (prompt())
            key(Qt::Key_Escape);
        settle();
        HelperWindowTest::TearDown();
    }

    // Starts the confirmation; its answer lands in `answer`.
    void start(const QString& reason = u"Export your vault"_s)
    {
        // The task is kept in a member because the confirmation goes on after start() returns,
        // until the test answers it.
        running = runner(reason);
    }
    // Takes the reason by value: this coroutine can outlive the argument given to start(), which
    // is often a temporary. An exception would stop it before answer is set, so the test of a
    // failing query awaits the confirmation directly.
    QCoro::Task<> runner(QString reason)
    {
        QCoro::Task<bool> confirming = requireBiometricConfirm(&window, container, reason);
        answer = co_await confirming;
    }
    MasterPasswordPrompt* prompt() const { return host->findChild<MasterPasswordPrompt*>(); }
    // Returns a pointer, so it can only use EXPECT. After the wait runs out it gives nullptr,
    // which callers must check before using it.
    MasterPasswordPrompt* openPrompt()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return prompt() != nullptr; }, 5000));
        return prompt();
    }
    // Selects the old text first, so typing replaces it as a person would and the field sees real
    // edits.
    void type(const QString& text)
    {
        QLineEdit* line = prompt()->input()->lineEdit();
        line->selectAll();
        QTest::keyClicks(line, text);
    }
    // Needs an open dialog, since it sends the key to the field inside it.
    void key(Qt::Key k)
    {
        QTest::keyClick(prompt()->input()->lineEdit(), k);
        settle();
    }

    // This and the next two members must stay above the container, whose initializer uses them.
    std::shared_ptr<FakeBiometrics> biometrics = std::make_shared<FakeBiometrics>();
    QStringList tried;
    // Empty in most tests. Once filled, a password check waits until complete() is called.
    std::optional<async::Completer<void>> gate;
    rx::Container container;
    // No value means the confirmation is still open, which is different from a refusal, false.
    std::optional<bool> answer;
    std::optional<QCoro::Task<>> running;
};

struct BiometricCase {
    const char* name;
    BiometricCapability capability;
    bool verifyAnswer;
    bool verifyFails;
    bool expected;
};

// With biometric unlock on, the system prompt alone decides. A cancelled or failing prompt gives
// false and must not fall back to the password dialog. In the failing case verifyAnswer is true,
// so the false result can only come from the failure.
TEST_F(BiometricConfirmTest, WithBiometricUnlockOnTheSystemPromptDecides)
{
    const BiometricCase cases[] = {
        {"passed", {true, true, true}, true, false, true},
        {"cancelled", {true, true, true}, false, false, false},
        {"prompt failed", {true, true, true}, true, true, false},
        // Enrolment is not this check's business.
        {"not enrolled", {true, false, true}, true, false, true},
    };
    for (const BiometricCase& c : cases) {
        SCOPED_TRACE(c.name);
        biometrics->cap = c.capability;
        biometrics->verifyAnswer = c.verifyAnswer;
        biometrics->verifyFails = c.verifyFails;
        biometrics->reasons.clear();
        // Without this the wait below would end at once on the answer of the previous case.
        answer.reset();
        start(u"Show passkey details"_s);
        ASSERT_TRUE(QTest::qWaitFor([this] { return answer.has_value(); }, 5000));
        EXPECT_EQ(*answer, c.expected);
        EXPECT_EQ(biometrics->reasons, QStringList{u"Show passkey details"_s});
        EXPECT_EQ(prompt(), nullptr);
        EXPECT_TRUE(tried.isEmpty());
    }
}

TEST_F(BiometricConfirmTest, AFailingCapabilityQueryReachesTheCaller)
{
    biometrics->capabilityFails = true;
    // Awaited directly, without the runner, so the exception arrives here. It must not be turned
    // into a refusal or into a password dialog.
    EXPECT_THROW(pelmora::testing::waitFor(requireBiometricConfirm(&window, container, u"x"_s)),
                 std::runtime_error);
    EXPECT_EQ(prompt(), nullptr);
}

TEST_F(BiometricConfirmTest, WithoutBiometricsOnlyTheRightMasterPasswordConfirms)
{
    biometrics->cap = {true, true, false}; // available, but biometric unlock is off
    start();
    MasterPasswordPrompt* p = openPrompt();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(biometrics->reasons.isEmpty());
    EXPECT_TRUE(p->input()->isObscured());
    EXPECT_EQ(QApplication::focusWidget(), p->input()->lineEdit());
    EXPECT_EQ(p->confirmButton()->label(), u"Confirm"_s);
    EXPECT_EQ(p->cancelButton()->label(), u"Cancel"_s);

    // A wrong password keeps the dialog open with the error under the field.
    type(u"wrong horse"_s);
    key(Qt::Key_Return);
    // The same dialog object must still be open, not a new one. Stopping here also keeps the lines
    // below from using a stale pointer.
    ASSERT_EQ(prompt(), p);
    EXPECT_EQ(p->errorText(), u"That master password is incorrect. Please try again."_s);
    EXPECT_TRUE(p->input()->hasError());
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(QApplication::focusWidget(), p->input()->lineEdit());

    // Editing clears the error; the right one closes it with true.
    type(u"right horse"_s);
    EXPECT_EQ(p->errorText(), QString());
    // Enter on the keypad is a different key from Return, used above; both must submit.
    key(Qt::Key_Enter);
    ASSERT_TRUE(QTest::qWaitFor([this] { return answer.has_value(); }, 5000));
    EXPECT_TRUE(*answer);
    // Each password was sent once, in the order typed.
    EXPECT_EQ(tried, (QStringList{u"wrong horse"_s, u"right horse"_s}));
    settle();
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_FALSE(host->hasModalLayer());
}

TEST_F(BiometricConfirmTest, CancellingAnswersFalseWithoutAsking)
{
    struct CancelCase {
        const char* name;
        std::function<void()> cancel;
    };
    const CancelCase cases[] = {
        {"escape", [this] { key(Qt::Key_Escape); }},
        {"cancel button",
         [this] {
             QTest::mouseClick(prompt()->cancelButton(), Qt::LeftButton);
             settle();
         }},
        {"click beside the card",
         [this] {
             // A point near the corner of the layer that covers the window, away from the card in
             // it.
             QTest::mouseClick(host->layers().front(), Qt::LeftButton, {}, QPoint(5, 5));
             settle();
         }},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.name);
        answer.reset();
        start();
        ASSERT_NE(openPrompt(), nullptr);
        // The right password is typed before cancelling, so a false answer can only come from the
        // cancelling, and the empty list shows the text was never sent.
        type(u"right horse"_s);
        c.cancel();
        ASSERT_TRUE(QTest::qWaitFor([this] { return answer.has_value(); }, 5000));
        EXPECT_FALSE(*answer);
        EXPECT_TRUE(tried.isEmpty());
        settle();
        EXPECT_EQ(prompt(), nullptr);
    }
}

TEST_F(BiometricConfirmTest, WhileCheckingTheButtonLoadsAndEnterSendsNothingMore)
{
    // Filled before the password is sent, so the check stays pending and the state in between can
    // be seen.
    gate.emplace();
    start();
    MasterPasswordPrompt* p = openPrompt();
    ASSERT_NE(p, nullptr);
    type(u"right horse"_s);
    key(Qt::Key_Return);
    EXPECT_TRUE(p->isVerifying());
    EXPECT_TRUE(p->confirmButton()->options().loading);
    // Neither a second Return nor a click on the button may start another check while the first is
    // pending.
    key(Qt::Key_Return);
    QTest::mouseClick(p->confirmButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(tried.size(), 1);

    gate->complete();
    ASSERT_TRUE(QTest::qWaitFor([this] { return answer.has_value(); }, 5000));
    EXPECT_TRUE(*answer);
}

TEST_F(BiometricConfirmTest, CancellingWhileCheckingAnswersFalseEvenIfTheCheckPassesLater)
{
    gate.emplace();
    start();
    ASSERT_NE(openPrompt(), nullptr);
    type(u"right horse"_s);
    key(Qt::Key_Return);
    key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([this] { return answer.has_value(); }, 5000));
    EXPECT_FALSE(*answer);
    // The check now finishes after the dialog was cancelled. The late success must not turn the
    // refusal into a confirmation.
    gate->complete();
    settle();
    EXPECT_FALSE(*answer);
}

TEST_F(BiometricConfirmTest, AFailedCheckIsNotReportedAsAWrongPasswordAndNeverConfirms)
{
    setZh(true);
    start(u"导出保险库"_s);
    MasterPasswordPrompt* p = openPrompt();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->confirmButton()->label(), u"确认"_s);
    EXPECT_EQ(p->cancelButton()->label(), u"取消"_s);
    EXPECT_EQ(p->input()->lineEdit()->placeholderText(), u"主密码"_s);
    EXPECT_EQ(p->accessibleName(), u"请输入主密码确认"_s);

    // The fake fails the check itself for this text, so the message says that checking was not
    // possible. The next password is merely wrong and gets the other message. Neither closes the
    // dialog or sets an answer.
    type(u"core down"_s);
    key(Qt::Key_Return);
    EXPECT_EQ(prompt(), p);
    EXPECT_EQ(p->errorText(), u"暂时无法验证主密码,请重试。"_s);
    type(u"wrong"_s);
    key(Qt::Key_Return);
    EXPECT_EQ(p->errorText(), u"主密码不正确,请重新输入。"_s);
    EXPECT_FALSE(answer.has_value());
}

TEST_F(BiometricConfirmTest, AnEmptyFieldSendsNothing)
{
    start();
    ASSERT_NE(openPrompt(), nullptr);
    // Return on an empty field is ignored: no check is made and the dialog stays open, to be
    // closed by TearDown.
    key(Qt::Key_Return);
    EXPECT_TRUE(tried.isEmpty());
    EXPECT_NE(prompt(), nullptr);
}

} // namespace
} // namespace pelmora::ui
