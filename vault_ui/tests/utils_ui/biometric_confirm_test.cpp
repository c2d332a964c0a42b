/*
 * Drives requireBiometricConfirm through a real dialog window, with fakes in place of the
 * biometric and password services. The fakes are handed to the confirmation through a container,
 * and a coroutine in the fixture awaits the result and stores it in an optional that the tests
 * poll. Depending on the capability reported, either the system prompt decides alone or a master
 * password dialog opens and is worked with key presses and clicks. The password fake records what
 * it is asked and can be parked on a gate, which lets a test act while a check is still running.
 * The fixture's helpers for typing and pressing keys need an open dialog, so tests wait for it
 * first.
 */
#include "vault_ui/utils/biometric_confirm.h"

#include "app_core/services/auth_service.h"
#include "app_core/services/service_providers.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "platform/async/completer.h"
#include "platform/rx/rx.h"
#include "vault_ui/utils/master_password_prompt.h"

#include "helper_window.h"

#include <QLineEdit>

namespace pelmora::ui {
namespace {

class FakeBiometrics final : public BiometricService {
public:
    QCoro::Task<BiometricCapability> capability(std::optional<QString>) override
    {
        // The throw sits inside a coroutine body, so the exception is kept in the task and comes
        // out where the caller awaits it, not at the call.
        if (capabilityFails)
            throw std::runtime_error("keychain unavailable");
        co_return current;
    }
    QCoro::Task<bool> enable() override { co_return false; }
    QCoro::Task<void> disable() override { co_return; }
    QCoro::Task<BiometricUnlockResult> unlockDetailed() override { co_return BiometricUnlockResult::failed; }
    QCoro::Task<bool> verify(QString reason) override
    {
        // Recorded before the failure switch, so a prompt that throws still counts as shown.
        reasons.append(reason);
        if (verifyFails)
            throw std::runtime_error("prompt failed");
        co_return verifyAnswer;
    }

    BiometricCapability current;
    bool capabilityFails = false;
    bool verifyFails = false;
    bool verifyAnswer = true;
    QStringList reasons;
};

// Only the password check is real here; "right horse" is the password.
class FakeAuth final : public AuthService {
public:
    FakeAuth(rx::Ref& ref, QStringList* tried, std::optional<async::Completer<void>>* gate)
        : AuthService(ref), tried_(tried), gate_(gate)
    {
    }
    QCoro::Task<void> unlock(QString) override { co_return; }
    QCoro::Task<void> createVault(QString) override { co_return; }
    QCoro::Task<void> bootstrapFromSync(BootstrapFromSyncArgs) override { co_return; }
    QCoro::Task<void> changeMasterPassword(QString, QString) override { co_return; }
    QCoro::Task<void> lock() override { co_return; }
    QCoro::Task<bool> verifyMasterPassword(QString password) override
    {
        // Noted on entry, ahead of the gate, so a second request shows up in the list even while
        // the first is still parked.
        tried_->append(password);
        if (*gate_) {
            // The coroutine waits on its own copy of the completer, kept in its frame; completing
            // the fixture's gate is what resumes it. With no gate set, the check answers without
            // suspending here.
            async::Completer<void> g = **gate_;
            co_await g;
        }
        // This one input stands for a check that could not be carried out, which is different from
        // the answer false.
        if (password == QStringLiteral("core down"))
            throw std::runtime_error("FfiError.io(field0: disk)");
        co_return password == QStringLiteral("right horse");
    }

private:
    QStringList* tried_;
    std::optional<async::Completer<void>>* gate_;
};

class BiometricConfirmTest : public testing::HelperWindowTest {
protected:
    // The container is built from `biometrics`, so that member has to stay declared before it. The
    // auth fake gets pointers to `tried` and `gate`, which lets a test set the gate after
    // construction.
    BiometricConfirmTest()
        : container(clock, {rx::overrideWithValue(biometricServiceProvider,
                                                  std::shared_ptr<BiometricService>(biometrics)),
                            rx::overrideWith(authServiceProvider, [this](rx::Ref& ref) -> std::unique_ptr<AuthService> {
                                return std::make_unique<FakeAuth>(ref, &tried, &gate);
                            })})
    {
    }

    // A dialog left open is cancelled while the fixture that awaits it lives.
    void TearDown() override
    {
        // A check parked on the gate is released first; only then is a dialog that is still open
        // cancelled and the remaining work drained.
        if (gate)
            gate->complete();
        if (prompt())
            key(Qt::Key_Escape);
        settle();
        HelperWindowTest::TearDown();
    }

    // Starts the confirmation; its answer lands in `answer`.
    void start(const QString& reason = QStringLiteral("Export your vault"))
    {
        // Keeping the task in a member lets start() return while the dialog is open. It does not
        // clear `answer`, so a test that starts twice resets it in between.
        running = runner(reason);
    }
    // Takes the reason by value because the coroutine outlives start(), whose default argument is
    // a temporary.
    QCoro::Task<> runner(QString reason)
    {
        QCoro::Task<bool> confirming = requireBiometricConfirm(&window, container, reason);
        // If the confirmation throws, this assignment is skipped and `answer` stays empty.
        answer = co_await confirming;
    }
    MasterPasswordPrompt* prompt() const { return host->findChild<MasterPasswordPrompt*>(); }
    MasterPasswordPrompt* openPrompt()
    {
        // A timeout is only a non-fatal failure and leaves a null result, so callers assert on the
        // pointer before using it.
        EXPECT_TRUE(QTest::qWaitFor([this] { return prompt() != nullptr; }, 5000));
        return prompt();
    }
    void type(const QString& text)
    {
        QLineEdit* line = prompt()->input()->lineEdit();
        // Selecting everything makes the new text replace the old: after "wrong horse", typing
        // "right horse" leaves just "right horse".
        line->selectAll();
        QTest::keyClicks(line, text);
    }
    void key(Qt::Key k)
    {
        // The key goes straight to the password field, whichever widget has focus.
        QTest::keyClick(prompt()->input()->lineEdit(), k);
        settle();
    }

    std::shared_ptr<FakeBiometrics> biometrics = std::make_shared<FakeBiometrics>();
    QStringList tried;
    std::optional<async::Completer<void>> gate;
    rx::Container container;
    // Empty until the confirmation has finished; the tests use that to tell "still open" from
    // "answered false".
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

TEST_F(BiometricConfirmTest, WithBiometricUnlockOnTheSystemPromptDecides)
{
    // The capability flags read, in order: available, enrolled, biometric unlock on. In the
    // "prompt failed" row verifyAnswer is true, so the expected false can only come from the
    // exception.
    const BiometricCase cases[] = {
        {"passed", {true, true, true}, true, false, true},
        {"cancelled", {true, true, true}, false, false, false},
        {"prompt failed", {true, true, true}, true, true, false},
        // Enrolment is not this check's business.
        {"not enrolled", {true, false, true}, true, false, true},
    };
    for (const BiometricCase& c : cases) {
        SCOPED_TRACE(c.name);
        biometrics->current = c.capability;
        biometrics->verifyAnswer = c.verifyAnswer;
        biometrics->verifyFails = c.verifyFails;
        biometrics->reasons.clear();
        // A leftover answer from the previous row would end the wait below at once.
        answer.reset();
        start(QStringLiteral("Show passkey details"));
        ASSERT_TRUE(QTest::qWaitFor([this] { return answer.has_value(); }, 5000));
        EXPECT_EQ(*answer, c.expected);
        // Comparing the whole list checks both that the prompt ran exactly once and that the
        // caller's text reached it unchanged.
        EXPECT_EQ(biometrics->reasons, QStringList{QStringLiteral("Show passkey details")});
        EXPECT_EQ(prompt(), nullptr);
        EXPECT_TRUE(tried.isEmpty());
    }
}

TEST_F(BiometricConfirmTest, AFailingCapabilityQueryReachesTheCaller)
{
    biometrics->capabilityFails = true;
    // Awaited directly instead of through start(), which would keep the exception inside
    // `running`. A failing query is thrown on, while a failing prompt counts as a refusal.
    EXPECT_THROW(pelmora::testing::waitFor(requireBiometricConfirm(&window, container, QStringLiteral("x"))),
                 std::runtime_error);
    EXPECT_EQ(prompt(), nullptr);
}

TEST_F(BiometricConfirmTest, WithoutBiometricsOnlyTheRightMasterPasswordConfirms)
{
    biometrics->current = {true, true, false}; // available, but biometric unlock is off
    start();
    MasterPasswordPrompt* p = openPrompt();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(biometrics->reasons.isEmpty());
    EXPECT_TRUE(p->input()->isObscured());
    EXPECT_EQ(QApplication::focusWidget(), p->input()->lineEdit());
    EXPECT_EQ(p->confirmButton()->label(), QStringLiteral("Confirm"));
    EXPECT_EQ(p->cancelButton()->label(), QStringLiteral("Cancel"));

    // A wrong password keeps the dialog open with the error under the field.
    type(QStringLiteral("wrong horse"));
    key(Qt::Key_Return);
    // The same pointer means the dialog was not rebuilt, which the later reads through `p` depend
    // on.
    ASSERT_EQ(prompt(), p);
    EXPECT_EQ(p->errorText(), QStringLiteral("That master password is incorrect. Please try again."));
    EXPECT_TRUE(p->input()->hasError());
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(QApplication::focusWidget(), p->input()->lineEdit());

    // Editing clears the error; the right one closes it with true.
    type(QStringLiteral("right horse"));
    EXPECT_EQ(p->errorText(), QString());
    // Enter on the keypad is a different Qt key from Return, used above; both must submit.
    key(Qt::Key_Enter);
    ASSERT_TRUE(QTest::qWaitFor([this] { return answer.has_value(); }, 5000));
    EXPECT_TRUE(*answer);
    EXPECT_EQ(tried, (QStringList{QStringLiteral("wrong horse"), QStringLiteral("right horse")}));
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
             // A point near the layer's corner, outside the card.
             QTest::mouseClick(host->layers().front(), Qt::LeftButton, {}, QPoint(5, 5));
             settle();
         }},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.name);
        answer.reset();
        start();
        ASSERT_NE(openPrompt(), nullptr);
        // The right password is in the field before each cancel, so a false answer cannot come
        // from a wrong or missing entry.
        type(QStringLiteral("right horse"));
        c.cancel();
        ASSERT_TRUE(QTest::qWaitFor([this] { return answer.has_value(); }, 5000));
        EXPECT_FALSE(*answer);
        EXPECT_TRUE(tried.isEmpty());
        // The closed dialog must be gone before the next pass, or openPrompt() could find the old
        // one.
        settle();
        EXPECT_EQ(prompt(), nullptr);
    }
}

TEST_F(BiometricConfirmTest, WhileCheckingTheButtonLoadsAndEnterSendsNothingMore)
{
    // The check now stays pending until the gate completes, which holds the dialog in its
    // verifying state.
    gate.emplace();
    start();
    MasterPasswordPrompt* p = openPrompt();
    ASSERT_NE(p, nullptr);
    type(QStringLiteral("right horse"));
    key(Qt::Key_Return);
    EXPECT_TRUE(p->isVerifying());
    EXPECT_TRUE(p->confirmButton()->options().loading);
    key(Qt::Key_Return);
    QTest::mouseClick(p->confirmButton(), Qt::LeftButton);
    settle();
    // One entry after two Return presses and a click: repeated submits are dropped, not queued.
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
    type(QStringLiteral("right horse"));
    key(Qt::Key_Return);
    key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([this] { return answer.has_value(); }, 5000));
    EXPECT_FALSE(*answer);
    // The parked check now resumes and passes, but the answer already given must stay false.
    gate->complete();
    settle();
    EXPECT_FALSE(*answer);
}

TEST_F(BiometricConfirmTest, AFailedCheckIsNotReportedAsAWrongPasswordAndNeverConfirms)
{
    setZh(true);
    start(QStringLiteral("导出保险库"));
    MasterPasswordPrompt* p = openPrompt();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->confirmButton()->label(), QStringLiteral("确认"));
    EXPECT_EQ(p->cancelButton()->label(), QStringLiteral("取消"));
    EXPECT_EQ(p->input()->lineEdit()->placeholderText(), QStringLiteral("主密码"));
    EXPECT_EQ(p->accessibleName(), QStringLiteral("请输入主密码确认"));

    type(QStringLiteral("core down"));
    // The check throws here, so the message says it could not be done for now; the next attempt
    // returns false and gets the wrong-password text. Both leave the dialog open for another try.
    key(Qt::Key_Return);
    EXPECT_EQ(prompt(), p);
    EXPECT_EQ(p->errorText(), QStringLiteral("暂时无法验证主密码,请重试。"));
    type(QStringLiteral("wrong"));
    key(Qt::Key_Return);
    EXPECT_EQ(p->errorText(), QStringLiteral("主密码不正确,请重新输入。"));
    EXPECT_FALSE(answer.has_value());
}

TEST_F(BiometricConfirmTest, AnEmptyFieldSendsNothing)
{
    start();
    ASSERT_NE(openPrompt(), nullptr);
    key(Qt::Key_Return);
    // The field was never typed in, so Return must neither reach the auth service nor close the
    // dialog.
    EXPECT_TRUE(tried.isEmpty());
    EXPECT_NE(prompt(), nullptr);
}

} // namespace
} // namespace pelmora::ui
