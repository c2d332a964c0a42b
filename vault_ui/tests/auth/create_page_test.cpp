/*
 * Takes the master password page from typing to a created vault and checks the rules, the strength
 * rating, the confirmation and the window mode on the way. A typed text is rated after a short
 * debounce; Enter applies the rules and, when they pass, opens a confirmation whose confirm button
 * starts the creation. SampleAccount supplies the answers: its rate function picks the score, its
 * gates hold back ratings or the creation, and its counters show what was called. advance() moves
 * time past the debounce and settle() lets pending work finish, so their order decides which state
 * a check sees.
 */
#include "vault_ui/tests/auth/auth_fixture.h"
#include "vault_ui/auth/create_master_password_page.h"
#include "vault_ui/auth/welcome_page.h"

#include "platform/memory/wipe_text.h"

#include "vault_ui/tests/utils/ui/planted_secret.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

// 22 characters, well over the minimum of 12, and with lower-case letters, so that toUpper() gives
// a different text for the case checks.
const QString kGood = u"maple-orbit-lantern-42"_s;

class CreatePageTest : public AuthFixture {
protected:
    CreateMasterPasswordPage* open()
    {
        start({});
        router->push(u"/welcome/create"_s);
        settle();
        return page<CreateMasterPasswordPage>();
    }
    // Does not wait for the rating: a test that wants the score first calls advance(300), and one
    // that wants Enter to land inside the debounce does not. An empty hint leaves the field
    // untouched, but a hint of blanks is typed.
    void fill(CreateMasterPasswordPage* p, const QString& pw, const QString& confirm, const QString& hint = {})
    {
        type(p->passwordInput(), pw);
        type(p->confirmInput(), confirm);
        if (!hint.isEmpty())
            type(p->hintInput(), hint);
    }
    // ASSERT_NE returns from this helper alone, so after a missing dialog the calling test goes on
    // to its own checks. The first settle() lets the dialog open, the second lets the creation run
    // as far as its gate allows.
    void acceptConfirmation()
    {
        settle();
        ConfirmDialog* dialog = confirmDialog();
        ASSERT_NE(dialog, nullptr);
        dialog->confirmButton()->accessiblePress();
        settle();
    }
};

struct RuleCase {
    const char* name;
    QString password;
    QString confirm;
    QString hint;
    int rating; // what the generator service answers
    bool waitForRating;
    QString error; // empty: the confirmation opens
};

TEST_F(CreatePageTest, EachRuleStopsCreationWithItsText)
{
    const QString shortText = u"Master password must be at least 12 characters"_s;
    const QString weak = u"Master password is too weak — use 4+ unrelated words, or 14+ chars mixing case/digits/symbols"_s;
    const QString mismatch = u"The two passwords do not match"_s;
    const QString inHint = u"The hint must not contain your master password"_s;
    // The rows mark the borders. Eleven characters fail on length even when rated 4, and twelve
    // pass; a rating of 1 is too weak, and 2 is enough. The confirmation must match in case, while
    // the hint is searched without regard to case: the whole password in capitals is refused, the
    // part maple is allowed.
    const QList<RuleCase> cases{
        {"eleven characters", u"abcdefghijk"_s, u"abcdefghijk"_s, {}, 4, true, shortText},
        {"rated weak", u"aaaaaaaaaaaa"_s, u"aaaaaaaaaaaa"_s, {}, 1, true, weak},
        // Enter inside the debounce: the text is rated before it is judged.
        {"weak within the debounce", u"aaaaaaaaaaaa"_s, u"aaaaaaaaaaaa"_s, {}, 0, false, weak},
        {"confirmation differs in case", kGood, kGood.toUpper(), {}, 3, true, mismatch},
        {"hint holds the password in capitals", kGood, kGood, u"Mine: "_s + kGood.toUpper(), 3, true,
         inHint},
        {"hint holds only a part", kGood, kGood, u"maple"_s, 3, true, {}},
        {"twelve characters rated fair", u"abcdefghijkl"_s, u"abcdefghijkl"_s, {}, 2, true, {}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaced before open(), so that the page meets this row's rating and createCalls starts
        // from zero.
        account = std::make_shared<SampleAccount>();
        const int rating = c.rating;
        account->rate = [rating](const QString&) { return rating; };
        CreateMasterPasswordPage* p = open();
        ASSERT_NE(p, nullptr);
        fill(p, c.password, c.confirm, c.hint);
        if (c.waitForRating)
            advance(300);
        enter(p->confirmInput());
        settle();
        EXPECT_EQ(p->errorText(), c.error);
        // Either a rule's text is shown or the confirmation is open, not both. Passing the rules
        // must not create anything yet, hence the zero on the next line.
        EXPECT_EQ(confirmDialog() != nullptr, c.error.isEmpty());
        EXPECT_EQ(account->createCalls, 0);
        if (ConfirmDialog* d = confirmDialog())
            d->dismiss();
        settle();
        delete view;
        view = nullptr;
        router.reset();
        settle();
    }
}

// A typed password is rated a moment after the last key; leaving before then
// cancels the rating timer, which keeps its callback until its time and so
// outlives the page and its inputs. Its copy must not be freed unwiped.
TEST_F(CreatePageTest, APasswordTypedJustBeforeLeavingIsWipedWithThePendingRating)
{
    const core::testing::Planted planted = core::testing::plantShort(15);
    CreateMasterPasswordPage* p = open();
    ASSERT_NE(p, nullptr);
    QString typed = plantedText(planted);
    type(p->passwordInput(), typed);
    // The test's own copy has to go as well, or whereLeft() could find it and the page would be
    // blamed.
    wipeString(typed);
    // Short of the debounce, so the rating is still pending when the page is deleted.
    advance(100);

    delete view;
    view = nullptr;
    router.reset();
    settle();
    advance(1000); // the cancelled timer's time: its callback goes
    EXPECT_TRUE(account->ratedTexts.isEmpty());
    const std::string where = whereLeft(planted);
    EXPECT_TRUE(where.empty()) << where;
}

TEST_F(CreatePageTest, OnlyTheLatestTextsRatingIsShown)
{
    // The two texts get opposite scores, 0 for the one ending in b and 4 for the other, so the
    // score shown tells whose answer was used. The closed gate keeps both ratings waiting until
    // the test releases them in reverse order.
    account->rate = [](const QString& text) { return text.endsWith(QLatin1Char('b')) ? 0 : 4; };
    account->rateGate.close();
    CreateMasterPasswordPage* p = open();
    type(p->passwordInput(), u"aaaaaaaaaaaaa"_s);
    advance(300);
    QTest::keyClicks(p->passwordInput()->lineEdit(), u"b"_s);
    advance(100);
    EXPECT_EQ(account->ratedTexts.size(), 1); // still within the debounce
    // Now 300 ms since the last key, so the second text is sent for rating while the first is
    // still unanswered.
    advance(200);
    ASSERT_EQ(account->ratedTexts, (QStringList{u"aaaaaaaaaaaaa"_s, u"aaaaaaaaaaaaab"_s}));
    EXPECT_EQ(p->strengthLabel(), u"Evaluating…"_s);
    account->rateGate.release(1); // the latest text answers first
    settle();
    EXPECT_EQ(p->score(), 0);
    account->rateGate.open(); // the older text's "very strong" arrives late
    settle();
    EXPECT_EQ(p->score(), 0);
    EXPECT_EQ(p->strengthLabel(), u"Too weak"_s);

    // Clearing the field takes effect at once, without advance() or settle(): the score becomes
    // -1, for no rating, and the meter's parent is hidden.
    type(p->passwordInput(), QString());
    EXPECT_EQ(p->score(), -1);
    EXPECT_TRUE(p->meter()->parentWidget()->isHidden());
}

TEST_F(CreatePageTest, AFailedRatingFallsBackToLength)
{
    // 7 still scores 0 and 8 gives 1; 19 still scores 3 and 20 gives 4. The sixteen letters typed
    // below get 3 when the rating throws, which passes the weakness rule, so the confirmation
    // opens.
    EXPECT_EQ(CreateMasterPasswordPage::scoreFromLength(7), 0);
    EXPECT_EQ(CreateMasterPasswordPage::scoreFromLength(8), 1);
    EXPECT_EQ(CreateMasterPasswordPage::scoreFromLength(12), 2);
    EXPECT_EQ(CreateMasterPasswordPage::scoreFromLength(19), 3);
    EXPECT_EQ(CreateMasterPasswordPage::scoreFromLength(20), 4);
    account->rate = [](const QString&) -> int { throw std::runtime_error("rating unavailable"); };
    CreateMasterPasswordPage* p = open();
    fill(p, u"abcdefghijklmnop"_s, u"abcdefghijklmnop"_s);
    enter(p->confirmInput());
    settle();
    EXPECT_EQ(p->score(), 3);
    EXPECT_NE(confirmDialog(), nullptr);
}

TEST_F(CreatePageTest, CreatesOnceStoresTheTrimmedHintAndGoesToTheKit)
{
    // Holds the creation open, which gives the later Enters and the button press a time in which a
    // second creation could start.
    account->createGate.close();
    CreateMasterPasswordPage* p = open();
    fill(p, kGood, kGood, u"  orbit things  "_s);
    advance(300);
    enter(p->confirmInput());
    acceptConfirmation();
    ASSERT_EQ(account->createCalls, 1);
    // A creation is out: Enter and the button send nothing more.
    enter(p->confirmInput());
    enter(p->hintInput());
    p->createButton()->accessiblePress();
    settle();
    EXPECT_EQ(account->createCalls, 1);
    EXPECT_EQ(confirmDialog(), nullptr);

    account->createGate.open();
    settle();
    EXPECT_EQ(account->password, kGood);
    EXPECT_EQ(account->storedHint, std::optional<QString>(u"orbit things"_s));
    EXPECT_TRUE(flag(isUnlockedProvider));
    EXPECT_TRUE(flag(hasVaultProvider));
    EXPECT_TRUE(flag(hasAccountProvider));
    EXPECT_EQ(router->location(), u"/welcome/kit"_s);
}

TEST_F(CreatePageTest, ABlankHintIsNotStoredAndRefusingTheConfirmationChangesNothing)
{
    CreateMasterPasswordPage* p = open();
    // fill() types these blanks because the text is not empty. Trimming leaves nothing, and the
    // account must then hold no hint rather than an empty one.
    fill(p, kGood, kGood, u"   "_s);
    advance(300);
    enter(p->confirmInput());
    settle();
    ASSERT_NE(confirmDialog(), nullptr);
    confirmDialog()->cancelButton()->accessiblePress();
    settle();
    EXPECT_EQ(account->createCalls, 0);
    EXPECT_EQ(router->location(), u"/welcome/create"_s);

    // Nothing is typed again: the page keeps its texts after a refusal, so Enter is enough to
    // bring the confirmation back.
    enter(p->confirmInput());
    acceptConfirmation();
    EXPECT_EQ(account->createCalls, 1);
    EXPECT_EQ(account->storedHint, std::nullopt);
}

// The warning about the master password is read, not skipped: no button
// holds the focus when it opens, so an Enter typed on from the field does
// nothing; Tab reaches the confirm button, and Tab again Back.
TEST_F(CreatePageTest, TheConfirmationTakesNoEnterUntilAButtonIsReached)
{
    struct Case {
        const char* name;
        QList<int> keys;
        int creates;
        const char* location;
        bool stillOpen;
    };
    const Case cases[] = {
        {"Enter", {Qt::Key_Return}, 0, "/welcome/create", true},
        {"keypad Enter", {Qt::Key_Enter}, 0, "/welcome/create", true},
        {"Tab, then Enter on the confirm button", {Qt::Key_Tab, Qt::Key_Return}, 1, "/welcome/kit", false},
        {"Tab twice, then Enter on Back", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, 0, "/welcome/create", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        account = std::make_shared<SampleAccount>();
        CreateMasterPasswordPage* p = open();
        ASSERT_NE(p, nullptr);
        fill(p, kGood, kGood);
        advance(300);
        enter(p->confirmInput());
        settle();
        ConfirmDialog* dialog = confirmDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_NE(QApplication::focusWidget(), dialog->confirmButton());
        // Each key goes where the focus is, as the window delivers it.
        for (const int key : c.keys) {
            // Looked up again for each key, because Tab moves the focus. When no widget has it,
            // the key goes to the window, so the rows with a lone Enter still deliver one.
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : view->window(), Qt::Key(key));
            settle();
        }
        if (c.stillOpen) {
            EXPECT_NE(confirmDialog(), nullptr) << "the warning stays until a button answers it";
        }
        // Count and location together tell which button answered: one creation and /welcome/kit
        // for confirm, none and /welcome/create for Back.
        EXPECT_EQ(account->createCalls, c.creates);
        EXPECT_EQ(router->location(), QString::fromLatin1(c.location));
        delete view;
        view = nullptr;
        router.reset();
        settle();
    }
}

TEST_F(CreatePageTest, WelcomeButtonsPushAndBackReturns)
{
    start({});
    auto* welcome = page<WelcomePage>();
    ASSERT_NE(welcome, nullptr);
    // The welcome page is the bottom of the stack, with nothing to go back to. The create page is
    // pushed on top of it and does show the button.
    EXPECT_FALSE(welcome->scaffold()->backButton()->isVisible());
    welcome->createButton()->accessiblePress();
    settle();
    EXPECT_EQ(router->pageLocations(), (QStringList{u"/welcome"_s, u"/welcome/create"_s}));
    auto* create = page<CreateMasterPasswordPage>();
    ASSERT_NE(create, nullptr);
    AuthBackButton* back = create->findChild<AuthBackButton*>();
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    settle();
    EXPECT_EQ(router->location(), u"/welcome"_s);

    // The link is given the focus and opened with Return, so its keyboard use is covered beside
    // the accessible press and the mouse click above.
    page<WelcomePage>()->connectLink()->setFocus();
    QTest::keyClick(page<WelcomePage>()->connectLink(), Qt::Key_Return);
    settle();
    EXPECT_EQ(router->location(), u"/welcome/bootstrap"_s);
}

TEST_F(CreatePageTest, TheWindowTakesTheVaultModeWhileShownAndGetsAuthBackOnlyWithoutAVault)
{
    QStringList modes;
    // Has to be in the list before open() starts the app. The sender appends each mode it is asked
    // for, so modes keeps the requests in order.
    extraOverrides.push_back(rx::overrideWithValue(
        windowModeSenderProvider, WindowModeSender([&modes](const QString& mode) { modes << mode; })));

    // Back to the welcome page without creating.
    CreateMasterPasswordPage* p = open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(modes, QStringList{u"vault"_s});
    QTest::mouseClick(p->findChild<AuthBackButton*>(), Qt::LeftButton);
    settle();
    ASSERT_EQ(router->location(), u"/welcome"_s);
    EXPECT_EQ(window.findChild<CreateMasterPasswordPage*>(), nullptr);
    EXPECT_EQ(modes, (QStringList{u"vault"_s, u"auth"_s}));

    // Created: the page goes away with the vault unlocked and asks nothing more.
    modes.clear();
    router->push(u"/welcome/create"_s);
    settle();
    p = page<CreateMasterPasswordPage>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(modes, QStringList{u"vault"_s});
    fill(p, kGood, kGood);
    advance(300);
    enter(p->confirmInput());
    acceptConfirmation();
    ASSERT_EQ(router->location(), u"/welcome/kit"_s);
    settle();
    // The page must be gone before modes is read, because in the first half the request for auth
    // came with its leaving. With a vault created, vault has to stay the last mode asked for.
    EXPECT_EQ(window.findChild<CreateMasterPasswordPage*>(), nullptr);
    EXPECT_EQ(modes, QStringList{u"vault"_s});
}

} // namespace
} // namespace pelmora::ui::testing
