/*
 * Drives the unlock page and its recovery dialog through a running app: typed passwords, the hint
 * bubble, the shake, scripted biometrics, reset with the recovery key and erasing. Tests prepare
 * the account, the biometrics, the theme or the language first, then start the app, because the
 * page takes these up as it opens. Time is held by the test's clock: advance() and
 * VirtualAnimations move it, and settle() lets pending answers arrive. Closed gates keep a call in
 * flight, so that repeated input can be tried against it. Tests that loop over cases take the app
 * down at the end of each round and start another.
 */
#include "vault_ui/tests/auth/auth_fixture.h"
#include "vault_ui/auth/recovery_reset_dialog.h"
#include "vault_ui/auth/unlock_page.h"

#include "vault_ui/l10n/labels.h"
#include "vault_ui/utils/error_texts.h"

#include "platform/testing/virtual_animations.h"
#include "design_system/components/motion.h"
#include "design_system/theme/interface_language.h"
#include "app_core/services/common/core_failure.h"

#include <QImage>
#include <QScreen>
#include <QPointer>
#include <QScopeGuard>

#include <cstdlib>
#include <string_view>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

// These flags alone lead the router to "/unlock"; no test here has to navigate to its first unlock
// page.
const StartFlags kLocked{false, true, true, true};

// Biometrics as a test scripts them.
class UnlockPageScriptedBiometrics final : public BiometricService {
public:
    // Given back on each capability() call. A test that wants another answer changes it before the
    // app starts.
    BiometricCapability capabilityAnswer{true, true, true};
    std::optional<BiometricUnlockResult> result = BiometricUnlockResult::canceled; // none: throws
    // Counts the calls of unlockDetailed(), including those that end in an exception.
    int prompts = 0;
    QCoro::Task<BiometricCapability> capability(std::optional<QString>) override { co_return capabilityAnswer; }
    QCoro::Task<bool> enable() override { co_return true; }
    QCoro::Task<void> disable() override { co_return; }
    QCoro::Task<BiometricUnlockResult> unlockDetailed() override
    {
        ++prompts;
        // Thrown inside the coroutine, so the exception travels in the task and comes out where
        // the page awaits it, not at the call itself.
        if (!result)
            throw std::runtime_error("PlatformException(biometric, sensor busy)");
        co_return *result;
    }
    QCoro::Task<bool> verify(QString) override { co_return false; }
};

class UnlockPageTest : public AuthFixture {
protected:
    // Returns the page only after the moment of the automatic biometric attempt. Tests that look
    // at what happens before or during it call start() themselves.
    UnlockPage* open()
    {
        start(kLocked);
        advance(300); // past the automatic biometric step
        return page<UnlockPage>();
    }
    // One full failed attempt, answer included. The text must differ from account->password, or
    // the page would unlock; with unlockGate closed the attempt would still be out on return.
    void fail(UnlockPage* p, const QString& text = u"wrong horse"_s)
    {
        type(p->passwordInput(), text);
        enter(p->passwordInput());
        settle();
    }
    // The button that opens the dialog shows only from the second failure on, hence two attempts.
    // Tests coming through here therefore begin with failureCount() and unlockCalls at 2.
    RecoveryResetDialog* openRecovery(UnlockPage* p)
    {
        fail(p);
        fail(p);
        p->forgotButton()->accessiblePress();
        settle();
        return recoveryDialog();
    }
    // Built by the app's own wording function from the English texts, so it can only be compared
    // while the interface is in English.
    QString invalidText() const
    {
        return authErrorMessage(AppLocalizationsEn(), AuthErrorKind::invalidCredentials, u"unlock"_s,
                                u"FfiError.InvalidCredentials"_s);
    }
};

TEST_F(UnlockPageTest, WrongPasswordsShowTheErrorHintAndShakeAndOfferRecoveryAfterTwo)
{
    UnlockPage* p = open();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->biometricBlock()->isHidden()); // no biometrics on this host

    // An empty field is turned away by the page itself: a message, but no call to the account, no
    // counted failure and no shake.
    enter(p->passwordInput());
    settle();
    EXPECT_EQ(p->errorText(), u"Please enter your master password"_s);
    EXPECT_EQ(account->unlockCalls, 0);
    EXPECT_EQ(p->shakeCount(), 0);

    fail(p);
    EXPECT_EQ(p->errorText(), invalidText());
    EXPECT_EQ(p->failureCount(), 1);
    EXPECT_EQ(p->shakeCount(), 1);
    EXPECT_TRUE(p->hintShown());
    EXPECT_EQ(p->hintText(), *account->hint);
    EXPECT_FALSE(p->forgotButton()->isVisible());
    EXPECT_EQ(p->passwordInput()->text(), u"wrong horse"_s);

    // A single typed character is enough to take the hint away; the failure count is not touched
    // by it.
    QTest::keyClicks(p->passwordInput()->lineEdit(), u"x"_s);
    EXPECT_FALSE(p->hintShown());

    fail(p);
    EXPECT_EQ(p->failureCount(), 2);
    EXPECT_TRUE(p->forgotButton()->isVisible());
    // Eight more make ten with the two above. The empty Enter at the start is not among them, as
    // it never reached the account.
    for (int i = 0; i < 8; ++i)
        fail(p);
    EXPECT_EQ(account->unlockCalls, 10); // no lockout

    type(p->passwordInput(), account->password);
    enter(p->passwordInput());
    settle();
    EXPECT_TRUE(flag(isUnlockedProvider));
    EXPECT_EQ(router->location(), u"/"_s);
}

TEST_F(UnlockPageTest, TheHintFloatsOverTheFieldAndTheSubmitSquareIsWhole)
{
    start(kLocked);
    // The failure's sway runs on the test's clock: on a fast machine it was
    // still under way when the positions were read.
    pelmora::testing::VirtualAnimations motion(clock);
    // Failed before it was ever laid out, as the screen renderer does it.
    auto* p = new UnlockPage(*container, u"/unlock"_s);
    // The page is made straight on the container, without the router, and is still hidden and
    // unsized when the failure arrives. The bubble's place therefore cannot come from a layout
    // done before the failure.
    p->passwordInput()->setText(u"wrong horse"_s);
    p->unlock();
    settle();
    ASSERT_EQ(p->failureCount(), 1);
    p->resize(720, 760);
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p));
    // Lets the sway run out, so the field is back at rest when its position is read.
    motion.advance(500);
    settle();

    QWidget* field = p->passwordInput();
    // The column is two levels above the field. The bubble must be its direct child, otherwise
    // bubble->geometry() and the rectangles mapped to the column could not be compared.
    QWidget* column = field->parentWidget()->parentWidget();
    QWidget* bubble = p->hintBubble();
    ASSERT_TRUE(p->hintShown());
    ASSERT_EQ(bubble->parentWidget(), column);
    // Centred just above the field, never over it (its shadow may reach it).
    const QRect blockRect(field->mapTo(column, QPoint(0, 0)), field->size());
    const QRect card = p->hintRect();
    EXPECT_TRUE(bubble->geometry().contains(card));
    // The card ends 48 pixels above the field's last row. With a field 48 high at y 300, bottom()
    // is 347 and the card ends at 299, one row above it; a taller field would be overlapped and
    // fail the next check.
    EXPECT_EQ(card.bottom(), blockRect.bottom() - 48);
    EXPECT_LT(card.bottom(), blockRect.top());
    EXPECT_NEAR(card.center().x(), blockRect.center().x(), 1);

    // The submit square lies wholly inside the field.
    int squares = 0;
    for (QWidget* w : field->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Only direct children are searched, and the square is known by its size alone, so the
        // count below makes sure that exactly one such child was found and tested.
        if (w->size() == QSize(32, 32)) {
            ++squares;
            EXPECT_TRUE(field->rect().contains(w->geometry())) << w->x() << "," << w->y();
        }
    }
    EXPECT_EQ(squares, 1);
    // Not owned by the router or the fixture's view, so the test deletes it while the container is
    // still there.
    delete p;
}

// A wrong password, typed and sent as a person does: the bubble that comes
// with it lies over nothing to be read above the field (the product name),
// and the field does not move under the person's hands as it comes and goes.
TEST_F(UnlockPageTest, TheHintBubbleCoversNotTheProductNameAndMovesNothing)
{
    struct Case {
        const char* name;
        QSize window;
        InterfaceLanguage language;
        QString hint;
    };
    const QString longHint =
        u"the street we lived on in the first flat, then the cat's name, then the year we moved away"_s;
    const Case cases[] = {
        {"desktop", {1180, 760}, InterfaceLanguage::en, u"the usual, plus the year"_s},
        {"desktop, long hint in Chinese", {1180, 760}, InterfaceLanguage::zh, longHint},
        {"narrow", {390, 700}, InterfaceLanguage::en, longHint},
        {"short, scrolled", {820, 420}, InterfaceLanguage::zh, u"老地方加年份"_s},
    };
    // Made before the first page, so the entrance runs on the test's clock too and ends exactly
    // when advance() says so.
    pelmora::testing::VirtualAnimations motion(clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Size, language and hint are all in place before open(), so each page is laid out for its
        // case from the start.
        window.resize(c.window);
        setInterfaceLanguage(c.language);
        const auto restore = qScopeGuard([] { setInterfaceLanguage(InterfaceLanguage::unset); });
        account->hint = c.hint;
        UnlockPage* p = open();
        ASSERT_NE(p, nullptr);
        motion.advance(1000); // the entrance
        settle();
        ZavixInput* field = p->passwordInput();
        QWidget* column = p->hintBubble()->parentWidget();
        // Brings a widget's rectangle into the column's coordinates, the ones hintRect() already
        // uses, so that card, name and field can be compared directly.
        const auto inColumn = [&](QWidget* w) { return QRect(w->mapTo(column, QPoint(0, 0)), w->size()); };
        // Measured after the entrance and before any input. Both later checks compare against this
        // one rectangle, so a shift that comes with the bubble and stays is caught as well.
        const QRect fieldBefore = inColumn(field);

        // Mouse and keys go to the window and not to the field, so Qt finds the receiver itself,
        // by position and by focus, as with real input.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, field->mapTo(&window, field->rect().center()));
        // The string_view leaves out the literal's closing zero character, which a loop over the
        // bare array would send as a key.
        for (const char ch : std::string_view("wrong horse"))
            QTest::keyClick(window.windowHandle(), ch);
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        settle();
        motion.advance(1000); // the shake and the bubble's rise
        settle();
        ASSERT_TRUE(p->hintShown());

        // Read once the rise has ended; while it runs, the card may still be elsewhere.
        const QRect card = p->hintRect();
        const QRect name = inColumn(p->productName());
        EXPECT_FALSE(card.intersects(name)) << "card " << card.top() << ".." << card.bottom() << ", name "
                                            << name.top() << ".." << name.bottom();
        EXPECT_LT(card.bottom(), fieldBefore.top()) << "the bubble lies over the field";
        EXPECT_EQ(inColumn(field), fieldBefore) << "the field moved when the bubble came";

        QTest::keyClick(window.windowHandle(), 'x');
        settle();
        EXPECT_FALSE(p->hintShown());
        EXPECT_EQ(inColumn(field), fieldBefore) << "the field moved when the bubble went";

        // The view goes first, then the router, and the container last, after settle() has let
        // queued work run. Clearing the pointer keeps the next round from meeting a deleted view.
        delete view;
        view = nullptr;
        router.reset();
        settle();
        container.reset();
    }
}

// What the window shows on the screen (not a fresh render): a stray line
// left behind by a move or an entrance shows only there.
TEST_F(UnlockPageTest, NothingIsLeftDrawnUnderTheFieldAfterTheEntranceAndTheShake)
{
    for (const ZavixBrightness brightness : {ZavixBrightness::light, ZavixBrightness::dark}) {
        SCOPED_TRACE(brightness == ZavixBrightness::dark ? "dark" : "light");
        theme.setBrightness(brightness);
        window.resize(1180, 760);
        pelmora::testing::VirtualAnimations motion(clock);
        UnlockPage* p = open();
        ASSERT_NE(p, nullptr);
        ZavixInput* field = p->passwordInput();
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, field->mapTo(&window, field->rect().center()));
        motion.advance(1000);
        for (const char ch : std::string_view("wrong horse"))
            QTest::keyClick(window.windowHandle(), ch);
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        settle();
        motion.advance(1500);
        settle();
        // Real time, which the virtual clock does not cover: the window system needs a moment to
        // put the last frame on the screen.
        QTest::qWait(50);
        const QPoint at = field->mapTo(&window, QPoint(0, 0));
        // Reaches 40 pixels past the field on the left, right and bottom and 120 above it, where
        // the bubble appears. A field 320 by 48 at (430, 400) gives a rectangle at (390, 280), 400
        // wide and 208 high.
        const QRect around(at.x() - 40, at.y() - 120, field->width() + 80, field->height() + 160);
        // Leaves out the field's interior but keeps its outer two pixels, so the border is still
        // compared.
        const QRect inside = QRect(at, field->size()).adjusted(2, 2, -2, -2);
        // Compares the pixels on the screen with a new rendering of the same state. What differs
        // was left behind by an earlier frame. The result lists positions relative to the field's
        // corner.
        const auto leftOnScreen = [&] {
            QTest::qWait(50);
            const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
            const QImage fresh = window.grab().toImage();
            int differing = 0;
            QString where;
            for (int y = around.top(); y <= around.bottom(); ++y) {
                for (int x = around.left(); x <= around.right(); ++x) {
                    // Inside the field the text cursor blinks on its own timer.
                    if (inside.contains(x, y))
                        continue;
                    // Small colour differences are let through. All larger ones are counted, but
                    // only the first five are written out, which keeps the failure message short.
                    if (colourDistance(shown.pixel(x, y), fresh.pixel(x, y)) > 24 && differing++ < 5)
                        where += u" (%1,%2)"_s.arg(x - at.x()).arg(y - at.y());
                }
            }
            return differing == 0 ? QString() : where;
        };
        EXPECT_EQ(leftOnScreen(), QString()) << "after the shake, relative to the field's top left";
        QTest::keyClick(window.windowHandle(), 'x'); // the bubble goes
        motion.advance(500);
        settle();
        EXPECT_EQ(leftOnScreen(), QString()) << "after the bubble went, relative to the field's top left";

        delete view;
        view = nullptr;
        router.reset();
        settle();
        container.reset();
    }
}

// The field's focus ring and its red border are drawn whole on the left,
// where the field starts, in both themes and in the middle of the shake.
TEST_F(UnlockPageTest, TheFieldsRingAndErrorBorderAreNotCutOnTheLeft)
{
    // The page at rest: its entrance would draw the field faded in.
    motion::setEnabled(false);
    // The switch holds for the whole process, so it has to go back on even if an ASSERT leaves the
    // test early; later tests rely on animations.
    const auto restore = qScopeGuard([] { motion::setEnabled(true); });
    for (const ZavixBrightness brightness : {ZavixBrightness::light, ZavixBrightness::dark}) {
        SCOPED_TRACE(brightness == ZavixBrightness::dark ? "dark" : "light");
        theme.setBrightness(brightness);
        UnlockPage* p = open();
        ASSERT_NE(p, nullptr);
        ZavixInput* field = p->passwordInput();
        const ZavixColorScheme& colours = theme.scheme();
        // Takes a new picture and maps the field anew on each call, so the offset follows the
        // field while it sways. Negative offsets lie outside its left edge, and 0 is its first
        // column, read at half height.
        const auto pixelAt = [&](int dx) {
            const QImage shot = window.grab().toImage();
            const QPoint left = field->mapTo(&window, QPoint(0, field->height() / 2));
            return shot.pixel(left.x() + dx, left.y());
        };

        // Focused with a click: the ring shows just outside the field's left edge.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                          field->mapTo(&window, field->rect().center()));
        settle();
        ASSERT_TRUE(field->lineEdit()->hasFocus());
        // Ten pixels out is taken as plain background, one pixel out as the ring. The value is
        // kept for the border check further down.
        const QRgb background = pixelAt(-10);
        const QRgb ring = pixelAt(-1);
        EXPECT_GE(colourDistance(ring, background), 12) << "no focus ring left of the field";
        // A difference alone could be a shadow; the pixel must also be nearer to the accent colour
        // than the background is.
        EXPECT_LT(colourDistance(ring, colours.accent.rgb()), colourDistance(background, colours.accent.rgb()));

        // A wrong password: the field sways; its left border stays drawn
        // while it is furthest to the left.
        pelmora::testing::VirtualAnimations motion(clock);
        const int rest = field->x();
        for (const char c : std::string_view("wrong horse"))
            QTest::keyClick(window.windowHandle(), c);
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        settle();
        ASSERT_EQ(p->shakeCount(), 1);
        // Stops the clock in mid-sway, at the first moment the field is at least 5 pixels left of
        // its resting place. If that does not come within 450, the test ends here.
        ASSERT_TRUE(motion.advanceUntil([&] { return field->x() <= rest - 5; }, 450)) << "the field never swayed left";
        const QRgb border = pixelAt(0);
        // If the background is 200 away from the danger colour, the border pixel has to be less
        // than 100 away. A cut edge would show the background and miss this by far.
        EXPECT_LT(colourDistance(border, colours.danger.rgb()), colourDistance(background, colours.danger.rgb()) / 2)
            << "the red border is cut at the field's left edge";
        motion.advance(500);
        EXPECT_EQ(field->x(), rest);

        delete view;
        view = nullptr;
        router.reset();
        settle();
        container.reset();
    }
}

TEST_F(UnlockPageTest, EnterWhileAnUnlockIsOutSendsNothing)
{
    // Keeps the first attempt out while the second Enter arrives. Had the page sent both,
    // unlockCalls would be 2 here and two failures would be counted after the gate opens.
    account->unlockGate.close();
    UnlockPage* p = open();
    type(p->passwordInput(), u"wrong horse"_s);
    enter(p->passwordInput());
    enter(p->passwordInput());
    settle();
    EXPECT_EQ(account->unlockCalls, 1);
    EXPECT_TRUE(p->isBusy());
    account->unlockGate.open();
    settle();
    EXPECT_FALSE(p->isBusy());
    EXPECT_EQ(p->failureCount(), 1);
}

TEST_F(UnlockPageTest, NoStoredHintMeansNoBubble)
{
    // The shake must not depend on the hint: without one the failure still shakes the field, and
    // just the bubble stays away.
    account->hint.reset();
    UnlockPage* p = open();
    fail(p);
    EXPECT_EQ(p->shakeCount(), 1);
    EXPECT_FALSE(p->hintShown());
}

TEST_F(UnlockPageTest, RecoveryDialogChecksLengthAndExactMatchBeforeCallingTheCore)
{
    UnlockPage* p = open();
    RecoveryResetDialog* d = openRecovery(p);
    ASSERT_NE(d, nullptr);
    struct Case {
        QString password, confirm, error;
    };
    // The first password has 11 characters, one too few, though both entries agree. The second has
    // exactly 12 and passes the length check, so the difference in case alone must stop it. The
    // key field is still empty in both rounds.
    const QList<Case> cases{
        {u"elevenchars"_s, u"elevenchars"_s,
         u"New master password must be at least 12 characters"_s},
        {u"twelve-chars"_s, u"TWELVE-CHARS"_s, u"The new passwords do not match"_s},
    };
    for (const Case& c : cases) {
        type(d->newPasswordInput(), c.password);
        type(d->confirmInput(), c.confirm);
        enter(d->confirmInput());
        settle();
        EXPECT_EQ(d->errorText(), c.error);
    }
    EXPECT_EQ(account->resetCalls, 0);

    // A wrong key: the core's refusal, the dialog stays.
    type(d->keyInput(), u"QZ-WRONG"_s);
    // The new password is still in its field from the last case; with the confirmation now equal,
    // both local checks pass and the key goes to the core.
    type(d->confirmInput(), u"twelve-chars"_s);
    enter(d->confirmInput());
    settle();
    EXPECT_EQ(account->resetCalls, 1);
    // The expected text comes from the same function and the same kind of failure, so the test
    // checks which error is shown without repeating its wording.
    EXPECT_EQ(d->errorText(),
              friendlyError(std::make_exception_ptr(CoreFailureError(CoreErrorKind::invalidCredentials)),
                            u"recovery"_s, d));
    EXPECT_EQ(recoveryDialog(), d);
}

TEST_F(UnlockPageTest, ResetWithTheKeyUnlocksWithTheNewPasswordOnly)
{
    // Copied before the reset, because account->password may hold the new one afterwards.
    const QString old = account->password;
    const QString fresh = u"a brand new passphrase"_s;
    account->resetGate.close();
    UnlockPage* p = open();
    RecoveryResetDialog* d = openRecovery(p);
    ASSERT_NE(d, nullptr);
    type(d->keyInput(), account->recoveryKey);
    type(d->newPasswordInput(), fresh);
    type(d->confirmInput(), fresh);
    // Three tries in a row, two by Enter and one by the button. The closed gate keeps the first in
    // flight, so the other two must be dropped.
    enter(d->confirmInput());
    enter(d->confirmInput());
    d->resetButton()->accessiblePress();
    settle();
    EXPECT_EQ(account->resetCalls, 1); // in flight: nothing more is sent
    account->resetGate.open();
    settle();
    EXPECT_EQ(recoveryDialog(), nullptr);
    EXPECT_EQ(toastText(), u"Master password reset — unlock with your new password"_s);
    // The reset also clears the page behind the dialog. With the count back at 0 the recovery
    // button hides again and would need two new failures.
    EXPECT_EQ(p->failureCount(), 0);
    EXPECT_FALSE(p->forgotButton()->isVisible());
    EXPECT_TRUE(p->passwordInput()->text().isEmpty());
    EXPECT_TRUE(p->errorText().isEmpty());

    fail(p, old);
    EXPECT_EQ(p->errorText(), invalidText());
    EXPECT_FALSE(p->hintShown()); // the old hint is forgotten on this visit
    type(p->passwordInput(), fresh);
    enter(p->passwordInput());
    settle();
    EXPECT_EQ(router->location(), u"/"_s);
}

TEST_F(UnlockPageTest, EraseClearsTheFlagsAndGoesToWelcome)
{
    UnlockPage* p = open();
    RecoveryResetDialog* d = openRecovery(p);
    ASSERT_NE(d, nullptr);
    // Uses the link by keyboard; Return must open the confirmation and not erase straight away.
    d->eraseLink()->setFocus();
    QTest::keyClick(d->eraseLink(), Qt::Key_Return);
    settle();
    ASSERT_NE(confirmDialog(), nullptr);
    EXPECT_EQ(confirmDialog()->confirmButton()->label(), u"Erase"_s);
    confirmDialog()->confirmButton()->accessiblePress();
    settle();
    EXPECT_EQ(account->eraseCalls, 1);
    EXPECT_FALSE(flag(hasAccountProvider));
    EXPECT_FALSE(flag(hasVaultProvider));
    EXPECT_FALSE(flag(isUnlockedProvider));
    EXPECT_EQ(router->location(), u"/welcome"_s);
    EXPECT_EQ(toastText(), u"Local data erased"_s);
}

TEST_F(UnlockPageTest, AnEraseTheCoreFinishedUpdatesTheFlagsEvenIfTheDialogWentAway)
{
    account->eraseGate.close();
    UnlockPage* p = open();
    RecoveryResetDialog* d = openRecovery(p);
    ASSERT_NE(d, nullptr);
    // Called directly, since the way through the link has its own test. The erase is confirmed but
    // cannot finish while the gate is closed.
    d->eraseLocal();
    settle();
    confirmDialog()->confirmButton()->accessiblePress();
    settle();
    ASSERT_EQ(account->eraseCalls, 1);
    // The dialog goes away while its erase is still out. What follows, the flags and the change of
    // page, must therefore not hang on the dialog being alive.
    d->dismiss();
    settle();
    EXPECT_EQ(recoveryDialog(), nullptr);
    account->eraseGate.open();
    settle();
    EXPECT_FALSE(flag(hasAccountProvider));
    EXPECT_FALSE(flag(hasVaultProvider));
    // The router's own rules leave "/unlock" once nothing is on this device.
    EXPECT_EQ(router->location(), u"/welcome"_s);
}

TEST_F(UnlockPageTest, AFailedEraseKeepsTheFlagsAndShowsTheError)
{
    account->eraseFails = true;
    UnlockPage* p = open();
    RecoveryResetDialog* d = openRecovery(p);
    d->eraseLocal();
    settle();
    confirmDialog()->confirmButton()->accessiblePress();
    settle();
    // The flags may change only after an erase that succeeded; otherwise the app would go to the
    // welcome page while the data is still here.
    EXPECT_TRUE(flag(hasAccountProvider));
    EXPECT_TRUE(flag(hasVaultProvider));
    EXPECT_FALSE(d->errorText().isEmpty());
    EXPECT_EQ(recoveryDialog(), d);
}

// One scripted answer and what the page must make of it. An empty result stands for a thrown
// exception, and its expected text is worked out in the loop instead of being read from error.
struct BioCase {
    const char* name;
    std::optional<BiometricUnlockResult> result;
    QString error;
    bool unlocked;
};

TEST_F(UnlockPageTest, BiometricOutcomes)
{
    const QList<BioCase> cases{
        {"success", BiometricUnlockResult::success, {}, true},
        {"cancelled", BiometricUnlockResult::canceled, {}, false},
        {"invalidated", BiometricUnlockResult::invalidated,
         u"Touch ID was reset (due to a system or app update) — unlock with your master password, then "
                        "re-enable it in Settings."_s,
         false},
        {"failed", BiometricUnlockResult::failed,
         u"Biometric unlock failed — please use your master password"_s, false},
        {"thrown", std::nullopt, {}, false},
    };
    for (const BioCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own biometrics and account, so prompts starts at 0 and nothing from
        // an unlocked case reaches the next. Both must be in place before start().
        auto bio = std::make_shared<UnlockPageScriptedBiometrics>();
        bio->result = c.result;
        biometrics = bio;
        account = std::make_shared<SampleAccount>();
        start(kLocked);
        // A successful unlock leaves this page, which may then be deleted. QPointer turns null in
        // that case, where a plain pointer would dangle.
        const QPointer<UnlockPage> p = page<UnlockPage>();
        ASSERT_FALSE(p.isNull());
        advance(300);
        EXPECT_EQ(bio->prompts, 1); // the automatic attempt
        EXPECT_EQ(flag(isUnlockedProvider), c.unlocked);
        if (c.unlocked) {
            EXPECT_EQ(router->location(), u"/"_s);
        } else {
            ASSERT_FALSE(p.isNull());
            const QString expected =
                c.result ? c.error
                         : friendlyError(std::make_exception_ptr(std::runtime_error("PlatformException(biometric, sensor busy)")),
                                         u"Biometric"_s, p);
            EXPECT_EQ(p->errorText(), expected);
            // Biometric failures do not count as wrong passwords: they neither bring recovery
            // closer nor shake the field nor show the hint.
            EXPECT_EQ(p->failureCount(), 0);
            EXPECT_EQ(p->shakeCount(), 0);
            EXPECT_FALSE(p->hintShown());
        }
        delete view;
        view = nullptr;
        router.reset();
        settle();
    }
}

TEST_F(UnlockPageTest, TheAutomaticPromptComesOncePerRunAndTypingSuppressesIt)
{
    auto bio = std::make_shared<UnlockPageScriptedBiometrics>();
    biometrics = bio;
    start(kLocked);
    UnlockPage* p = page<UnlockPage>();
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->biometricBlock()->isHidden());
    // The first page carries a mark: a later page never does, even at the
    // address the freed first page had.
    p->setProperty("firstUnlockPage", true);
    // Typed before the clock has moved, so it comes ahead of the automatic attempt; the 300 that
    // follow would otherwise have set it off.
    QTest::keyClicks(p->passwordInput()->lineEdit(), u"c"_s);
    advance(300);
    EXPECT_EQ(bio->prompts, 0);

    // A later unlock page of the same run only focuses the field.
    container->set(isUnlockedProvider, true);
    router->go(u"/"_s);
    settle();
    container->set(isUnlockedProvider, false);
    settle();
    ASSERT_EQ(router->location(), u"/unlock"_s);
    ASSERT_NE(page<UnlockPage>(), nullptr);
    ASSERT_FALSE(page<UnlockPage>()->property("firstUnlockPage").isValid());
    advance(300);
    // The first page never prompted, yet its turn is used up: the automatic attempt belongs to the
    // run, and a suppressed one is not made up for later.
    EXPECT_EQ(bio->prompts, 0);

    // Enabled: the button prompts; not enabled: it explains instead.
    page<UnlockPage>()->biometricButton()->accessiblePress();
    settle();
    EXPECT_EQ(bio->prompts, 1);
}

TEST_F(UnlockPageTest, BiometricsNotEnabledExplainsWithoutPrompting)
{
    auto bio = std::make_shared<UnlockPageScriptedBiometrics>();
    // Changed before open(), as the page asks for the capability when it comes up. The other two
    // values stay true, so the button is there but may not prompt.
    bio->capabilityAnswer.enabled = false;
    biometrics = bio;
    UnlockPage* p = open();
    // open() has already passed the time of the automatic attempt, so this shows that it was
    // skipped and not merely still to come.
    EXPECT_EQ(bio->prompts, 0);
    p->biometricButton()->accessiblePress();
    settle();
    EXPECT_EQ(bio->prompts, 0);
    EXPECT_EQ(toastText(), u"This vault hasn't enabled Touch ID yet. Unlock with your master password, "
                                          "then enable it in Settings → Security."_s);
}

} // namespace
} // namespace pelmora::ui::testing
