/*
 * Drives the two pages under /welcome that offer biometric unlock and AutoFill, with scripted
 * services standing in for the platform. A test assigns its service before the fixture's start(),
 * goes to the page's route, presses a button and calls settle() so that pending coroutines can
 * run. It then checks the toast, the route, the buttons and the provider flags. A closed CallGate
 * holds a service call half way, which makes the busy state observable. Leaving the biometric page
 * sets hasOnboardedProvider, while skipping the AutoFill page leaves it false.
 */
#include "vault_ui/tests/auth/auth_fixture.h"
#include "vault_ui/auth/enable_autofill_page.h"
#include "vault_ui/auth/enable_biometric_page.h"

#include "vault_ui/utils/error_texts.h"

#include <QGuiApplication>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

const StartFlags kJustCreated{true, true, true, true};

// What the page shows for a service call that threw `what`.
// What the English page says of a thrown error.
QString thrownText(const char* what)
{
    // The exception text follows the prefix unchanged, so the strings in the case table must match
    // those thrown by ScriptedBiometrics letter for letter.
    return u"biometric failed: "_s + QString::fromUtf8(what);
}

// Biometrics as a test scripts them; `enableGate` holds the system prompt open.
class ScriptedBiometrics final : public BiometricService {
public:
    BiometricCapability capabilityAnswer{true, true, false};
    std::optional<bool> enableAnswer = true; // none: throws
    bool capabilityThrows = false;
    int enableCalls = 0;
    CallGate enableGate;
    QCoro::Task<BiometricCapability> capability(std::optional<QString>) override
    {
        // In a coroutine this throw is stored in the task and surfaces where the page awaits it,
        // not at the call itself.
        if (capabilityThrows)
            throw std::runtime_error("PlatformException(biometric, no sensor service)");
        co_return capabilityAnswer;
    }
    QCoro::Task<bool> enable() override
    {
        // Counted before the gate and before any throw, so a held or failing call counts too:
        // "enable throws" expects 1, while "capability throws" expects 0 because the page never
        // gets this far.
        ++enableCalls;
        if (enableGate.closed) {
            // The completer has to be in the gate before the await suspends this call, or opening
            // the gate would have nothing to complete.
            async::Completer<void> wait;
            enableGate.waiting.push_back(wait);
            co_await wait;
        }
        // Read after the wait, so an answer changed while the prompt is held open still takes
        // effect.
        if (!enableAnswer)
            throw std::runtime_error("PlatformException(biometric, keychain refused)");
        co_return *enableAnswer;
    }
    QCoro::Task<void> disable() override { co_return; }
    QCoro::Task<BiometricUnlockResult> unlockDetailed() override { co_return BiometricUnlockResult::failed; }
    QCoro::Task<bool> verify(QString) override { co_return false; }
};

// A host whose AutoFill settings can be opened and switched on.
class ScriptedAutoFill final : public AutoFillService {
public:
    bool opens = true;
    bool enabled = false;
    int opensCalled = 0;
    // Lets a test show that a page already left no longer asks for the state.
    int stateReads = 0;
    CallGate openGate;
    QCoro::Task<AutoFillState> state() override
    {
        ++stateReads;
        // Built from the field on each call, so a test can flip `enabled` between two returns to
        // the app and the next read sees it.
        co_return AutoFillState{enabled, false, true};
    }
    QCoro::Task<int> registerItems(VaultItemList) override { co_return 0; }
    QCoro::Task<bool> openEnableSettings() override
    {
        ++opensCalled;
        if (openGate.closed) {
            async::Completer<void> wait;
            openGate.waiting.push_back(wait);
            co_await wait;
        }
        co_return opens;
    }
    QCoro::Task<void> clear() override { co_return; }
};

class EnableBiometricTest : public AuthFixture {
protected:
    // Hands over whatever `scripted` points to at this moment, so a test must replace or close its
    // gate first. The result can be null if another page is showing, hence the ASSERT_NE in the
    // callers.
    EnableBiometricPage* open()
    {
        biometrics = scripted;
        start(kJustCreated);
        // Cleared after start() so that a true value later shows that leaving the page set it.
        container->set(hasOnboardedProvider, false);
        router->go(u"/welcome/biometric"_s);
        settle();
        return page<EnableBiometricPage>();
    }
    // Shared with the fixture, so the test can still read the counters and work the gate while the
    // page uses the service.
    std::shared_ptr<ScriptedBiometrics> scripted = std::make_shared<ScriptedBiometrics>();
};

TEST_F(EnableBiometricTest, EachOutcomeShowsItsToastAndOnlySuccessLeaves)
{
    struct Case {
        const char* name;
        BiometricCapability capability;
        bool capabilityThrows;
        std::optional<bool> enableAnswer;
        // Expected calls to enable(): 0 where the capability check already ends the attempt.
        int prompts;
        QString toast;
        bool leaves;
    };
    const QString notEnrolled = u"Enroll Touch ID in System Settings first, then come back to enable."_s;
    const QList<Case> cases{
        // The available flag is not consulted: nothing enrolled means no prompt.
        {"available, nothing enrolled", {true, false, false}, false, true, 0, notEnrolled, false},
        {"no biometrics at all", {}, false, true, 0, notEnrolled, false},
        {"enabled", {true, true, false}, false, true, 1, u"Touch ID unlock enabled"_s, true},
        {"refused or cancelled", {true, true, false}, false, false, 1,
         u"Could not enable, please try again"_s, false},
        {"enable throws", {true, true, false}, false, std::nullopt, 1,
         thrownText("PlatformException(biometric, keychain refused)"),
         false},
        {"capability throws", {true, true, false}, true, true, 0,
         thrownText("PlatformException(biometric, no sensor service)"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh service for each row starts enableCalls at 0, so `prompts` is the count for that
        // row alone.
        scripted = std::make_shared<ScriptedBiometrics>();
        scripted->capabilityAnswer = c.capability;
        scripted->capabilityThrows = c.capabilityThrows;
        scripted->enableAnswer = c.enableAnswer;
        EnableBiometricPage* p = open();
        ASSERT_NE(p, nullptr);

        p->enableButton()->accessiblePress();
        settle();
        EXPECT_EQ(scripted->enableCalls, c.prompts);
        EXPECT_EQ(toastText(), c.toast);
        EXPECT_EQ(flag(hasOnboardedProvider), c.leaves);
        // Holds for failures as well: no outcome here may lock the vault again.
        EXPECT_TRUE(flag(isUnlockedProvider));
        if (c.leaves) {
            EXPECT_EQ(router->location(), u"/"_s);
        } else {
            // The page stays, both buttons usable again.
            EXPECT_EQ(router->location(), u"/welcome/biometric"_s);
            EXPECT_FALSE(p->isBusy());
            EXPECT_TRUE(p->enableButton()->isInteractive());
            EXPECT_TRUE(p->skipButton()->isInteractive());
        }
        // Each row builds everything anew, so the last one is taken down first. The widgets go
        // before the router and the container they work with, and settle() runs what is still
        // pending while the container exists.
        delete view;
        view = nullptr;
        router.reset();
        settle();
        container.reset();
    }
}

TEST_F(EnableBiometricTest, WhileThePromptIsOpenNeitherButtonActs)
{
    // enable() looks at the gate once, on entry, so it must be closed before the press.
    scripted->enableGate.close();
    EnableBiometricPage* p = open();
    ASSERT_NE(p, nullptr);
    p->enableButton()->accessiblePress();
    settle();
    ASSERT_TRUE(p->isBusy());
    EXPECT_FALSE(p->enableButton()->isInteractive());
    EXPECT_FALSE(p->skipButton()->isInteractive());
    p->enableButton()->accessiblePress();
    p->skipButton()->accessiblePress();
    p->enable(); // Enter on the focused button lands here too
    settle();
    // Three further attempts were made, two on Enable's path and one on Skip, yet the service saw
    // only the first press.
    EXPECT_EQ(scripted->enableCalls, 1);
    EXPECT_EQ(router->location(), u"/welcome/biometric"_s);

    // The held call now finishes with the default answer, true, and takes the success path.
    scripted->enableGate.open();
    settle();
    EXPECT_EQ(router->location(), u"/"_s);
    EXPECT_TRUE(flag(hasOnboardedProvider));
}

TEST_F(EnableBiometricTest, SkipEndsOnboardingWithoutTurningItOn)
{
    EnableBiometricPage* p = open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->enableButton()->label(), u"Enable Touch ID"_s);
    // From the keyboard: Tab from Enable reaches Skip.
    p->enableButton()->setFocus();
    QTest::keyClick(p->enableButton(), Qt::Key_Tab);
    ASSERT_TRUE(p->skipButton()->hasFocus());
    QTest::keyClick(p->skipButton(), Qt::Key_Space);
    settle();
    // Skipping must never reach the service, not even to ask and be refused.
    EXPECT_EQ(scripted->enableCalls, 0);
    EXPECT_EQ(router->location(), u"/"_s);
    EXPECT_TRUE(flag(hasOnboardedProvider));
    EXPECT_TRUE(flag(isUnlockedProvider));
}

class EnableAutofillTest : public AuthFixture {
protected:
    EnableAutofillPage* open()
    {
        start(kJustCreated);
        router->go(u"/welcome/autofill"_s);
        settle();
        return page<EnableAutofillPage>();
    }
    // Imitates a trip to the system settings and back. Emitting the signals directly needs no real
    // window switch, and going through Inactive first gives listeners a full change of state;
    // QGuiApplication::applicationState() itself does not change.
    static void becomeActive()
    {
        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    }
};

TEST_F(EnableAutofillTest, WithoutAnAutoFillChannelTheManualStepsAreShown)
{
    EnableAutofillPage* p = open(); // the application's own service: nothing to open on Linux
    ASSERT_NE(p, nullptr);
    p->openButton()->accessiblePress();
    settle();
    EXPECT_EQ(toastText(), u"In Settings → General → AutoFill & Passwords, select Pelmora"_s);
    EXPECT_EQ(router->location(), u"/welcome/autofill"_s);
    EXPECT_TRUE(p->openButton()->isInteractive());
    EXPECT_TRUE(p->skipButton()->isInteractive());

    becomeActive(); // still off: nothing happens
    settle();
    EXPECT_EQ(router->location(), u"/welcome/autofill"_s);
}

TEST_F(EnableAutofillTest, OpeningThenComingBackWithAutoFillOnLeavesForTheVault)
{
    auto host = std::make_shared<ScriptedAutoFill>();
    autofill = host;
    // Keeps openEnableSettings() pending, so the busy checks below run in the middle of the call.
    host->openGate.close();
    EnableAutofillPage* p = open();
    ASSERT_NE(p, nullptr);

    p->openButton()->accessiblePress();
    settle();
    EXPECT_TRUE(p->isBusy());
    EXPECT_FALSE(p->openButton()->isInteractive());
    EXPECT_FALSE(p->skipButton()->isInteractive());
    // Calls the page directly, past the disabled button, so the page itself has to refuse a second
    // attempt while busy.
    p->openSettings();
    p->skipButton()->accessiblePress();
    settle();
    EXPECT_EQ(host->opensCalled, 1);
    EXPECT_EQ(router->location(), u"/welcome/autofill"_s);

    host->openGate.open();
    settle();
    EXPECT_FALSE(p->isBusy());
    EXPECT_EQ(toastText(), QString()); // the settings are in front: nothing to say

    becomeActive(); // came back without switching it on
    settle();
    EXPECT_EQ(router->location(), u"/welcome/autofill"_s);
    EXPECT_EQ(toastText(), QString());

    // Switching it on is not enough by itself: the page notices at the next return to the app,
    // when it reads the state again.
    host->enabled = true;
    becomeActive();
    settle();
    EXPECT_EQ(toastText(), u"AutoFill is on"_s);
    EXPECT_EQ(router->location(), u"/"_s);

    // The page is gone: later returns read nothing and move nothing.
    const int reads = host->stateReads;
    becomeActive();
    settle();
    // Compared with a count taken after leaving, so the test does not fix how often the page reads
    // while it is open.
    EXPECT_EQ(host->stateReads, reads);
}

TEST_F(EnableAutofillTest, SkipLeavesAtOnceAndNeverMarksOnboarding)
{
    EnableAutofillPage* p = open();
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(flag(hasOnboardedProvider));
    p->skipButton()->accessiblePress();
    settle();
    EXPECT_EQ(router->location(), u"/"_s);
    // Unlike Skip on the biometric page, which sets this flag.
    EXPECT_FALSE(flag(hasOnboardedProvider));
}

} // namespace
} // namespace pelmora::ui::testing
