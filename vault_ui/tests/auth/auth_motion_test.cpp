// The onboarding and unlock pages' motion on the virtual clock: staggered
// entrances, the error's cross-fade, the hint bubble, the introduction's
// dots and Skip.
#include "vault_ui/tests/auth/auth_fixture.h"
#include "vault_ui/auth/create_master_password_page.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/auth/welcome_page.h"

#include "vault_ui/auth/intro_page.h"
#include "design_system/components/motion.h"
#include "platform/testing/virtual_animations.h"

#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

// The values are, in order, unlocked, hasVault, hasAccount and introSeen. Having seen the
// introduction keeps these tests out of it.
const StartFlags kFirstRun{false, false, false, true};
const StartFlags kLockedVault{false, true, true, true};

// Adds stepped animation frames to the fixture. settle() runs posted work but leaves an animation
// at its first frame, so a test can look at the starting look, move on with frames() and compare a
// chosen moment with the curve.
class AuthMotionTest : public AuthFixture {
protected:
    void TearDown() override
    {
        // The base class drops the container as its last step, with no settle() after it, so
        // deletions posted by that are carried out here.
        AuthFixture::TearDown();
        pelmora::testing::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The page's motion runs only when the frames are advanced.
    void frames(qint64 ms) { motion.advance(ms); }
    // OutCubic is 1 - (1 - t)^3: half way through the time, 0.875 of the way is done. The tests
    // compare with this value, which a linear motion at 0.5 would miss.
    static qreal outCubic(qreal t) { return motion::eased(QEasingCurve::OutCubic, t); }

    // Refers to the base class's clock. As a member of the derived class it is made after the
    // clock and destroyed before it.
    pelmora::testing::VirtualAnimations motion{clock};
};

// One element of a page's entrance: when it starts and how long it runs.
struct Entrance {
    const char* name;
    // A function and not a pointer, because the page exists only after start() has run for its
    // row.
    std::function<QWidget*(QWidget* page)> element;
    int delayMs;
    int durationMs;
};

// A page with the flags to start from and the parts of it that enter; delays count from the page's
// first frame.
struct PageEntrance {
    const char* location;
    StartFlags flags;
    std::vector<Entrance> elements;
};

// Walks each page along one time line, looking at every element twice, and then checks that
// nothing of the motion is left on it. The delays and durations in the table are the expected
// values, so a changed timing in a page has to be changed here too.
TEST_F(AuthMotionTest, PagesEnterElementByElementOnTheirOwnTimings)
{
    const PageEntrance pages[] = {
        {"/welcome",
         kFirstRun,
         {{"button column", [](QWidget* p) { return static_cast<WelcomePage*>(p)->createButton()->parentWidget(); }, 240, 360},
          {"connect link", [](QWidget* p) { return static_cast<WelcomePage*>(p)->connectLink(); }, 320, 360}}},
        {"/unlock",
         kLockedVault,
         {{"field block", [](QWidget* p) { return static_cast<UnlockPage*>(p)->passwordInput()->parentWidget(); },
           160, 320}}},
        {"/welcome/create",
         kFirstRun,
         {{"first field", [](QWidget* p) { return static_cast<CreateMasterPasswordPage*>(p)->passwordInput()->parentWidget(); },
           180, 320},
          {"confirmation", [](QWidget* p) { return static_cast<CreateMasterPasswordPage*>(p)->confirmInput()->parentWidget(); },
           260, 320},
          {"create button",
           [](QWidget* p) { return static_cast<CreateMasterPasswordPage*>(p)->createButton()->parentWidget(); }, 360,
           320}}},
    };
    for (const PageEntrance& pe : pages) {
        SCOPED_TRACE(pe.location);
        start(pe.flags);
        // Navigates only where the start flags did not already lead to the page, so an entrance is
        // not disturbed by a second navigation.
        if (router->location() != QLatin1String(pe.location)) {
            router->go(QString::fromLatin1(pe.location));
            settle();
        }
        QWidget* p = shownPage();
        ASSERT_NE(p, nullptr);
        // Every element is hidden in the first frame.
        for (const Entrance& e : pe.elements) {
            SCOPED_TRACE(e.name);
            // The Reveal has to exist as well as be at 0: once an entrance is over there is none,
            // and the opacity reads 1.
            ASSERT_NE(Reveal::of(e.element(p)), nullptr);
            EXPECT_EQ(Reveal::opacityOf(e.element(p)), 0);
        }
        // Each element: just before its delay ends it has not moved; half
        // way through its motion it stands where the curve says. In time order.
        struct Check {
            qint64 at;
            const Entrance* e;
            bool midway;
        };
        std::vector<Check> checks;
        for (const Entrance& e : pe.elements) {
            // For the welcome page's button column (240, 360) the checks fall at 216 and 240 + 180
            // = 420; for its link (320, 360) at 296 and 500.
            checks.push_back({e.delayMs - 24, &e, false});
            checks.push_back({e.delayMs + e.durationMs / 2, &e, true});
        }
        // Frames only move forwards, and the elements' motions overlap. Sorted, the welcome page's
        // checks come at 216, 296, 420 and 500, so the steps between them are 216, 80, 124 and 80.
        std::sort(checks.begin(), checks.end(), [](const Check& a, const Check& b) { return a.at < b.at; });
        qint64 now = 0;
        for (const Check& c : checks) {
            SCOPED_TRACE(c.e->name);
            frames(c.at - now);
            now = c.at;
            QWidget* w = c.e->element(p);
            if (!c.midway) {
                EXPECT_EQ(Reveal::opacityOf(w), 0);
                continue;
            }
            // The curve gives 0.875 here; the tolerance accepts 0.795 to 0.955, which leaves room
            // for where the frames fall.
            EXPECT_NEAR(Reveal::opacityOf(w), outCubic(0.5), 0.08);
            auto* effect = qobject_cast<MotionEffect*>(w->graphicsEffect());
            ASSERT_NE(effect, nullptr);
            EXPECT_GT(effect->offset().y(), 0) << "still a little low";
        }
        // The longest entrances end at 680 (320 + 360 and 360 + 320), and the last check on those
        // pages is at 500 or 520, so 800 more is past every end.
        frames(800);
        settle();
        for (const Entrance& e : pe.elements) {
            SCOPED_TRACE(e.name);
            EXPECT_EQ(Reveal::of(e.element(p)), nullptr);
            EXPECT_EQ(e.element(p)->graphicsEffect(), nullptr);
        }
        // The next row calls start() again, so this one is taken down in the order TearDown()
        // uses. The null view keeps TearDown() from deleting it a second time.
        delete view;
        view = nullptr;
        router.reset();
        settle();
        container.reset();
    }
}

// The elements that enter in holders of their own: at rest, what they draw
// just outside their box (the button's shadow, the focused field's ring) is
// drawn, not cut at the holder's edge.
TEST_F(AuthMotionTest, HeldElementsDrawTheirShadowAndRingWhole)
{
    struct Case {
        const char* name;
        const char* location;
        std::function<QWidget*(QWidget* page)> element;
        bool focus;       // clicked first: the ring shows
        QPoint probe;     // from the element's edge outwards, the side by its sign
        QPoint reference; // further out, where nothing is drawn
        bool darker;      // a shadow, else the accent ring
    };
    const auto welcomeButton = [](QWidget* p) -> QWidget* { return static_cast<WelcomePage*>(p)->createButton(); };
    const auto createButton = [](QWidget* p) -> QWidget* {
        return static_cast<CreateMasterPasswordPage*>(p)->createButton();
    };
    const auto firstField = [](QWidget* p) -> QWidget* {
        return static_cast<CreateMasterPasswordPage*>(p)->passwordInput();
    };
    const auto hintField = [](QWidget* p) -> QWidget* { return static_cast<CreateMasterPasswordPage*>(p)->hintInput(); };
    const Case cases[] = {
        {"welcome button's shadow", "/welcome", welcomeButton, false, {0, 4}, {-30, 4}, true},
        {"create button's shadow", "/welcome/create", createButton, false, {0, 4}, {-30, 4}, true},
        {"first field's ring above", "/welcome/create", firstField, true, {0, -1}, {0, -10}, false},
        {"first field's ring on the left", "/welcome/create", firstField, true, {-1, 0}, {-10, 0}, false},
        {"hint field's ring below", "/welcome/create", hintField, true, {0, 1}, {-30, 1}, false},
    };
    // The elements are judged at rest, so entrances are switched off. The switch is not part of
    // the fixture, and the guard turns it back on even when an assertion leaves the test early.
    motion::setEnabled(false);
    const auto restore = qScopeGuard([] { motion::setEnabled(true); });
    for (const ZavixBrightness brightness : {ZavixBrightness::light, ZavixBrightness::dark}) {
        theme.setBrightness(brightness);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (brightness == ZavixBrightness::dark ? ", dark" : ", light"));
            // The dark page's shadow is too faint to tell from a picture.
            if (c.darker && brightness == ZavixBrightness::dark)
                continue;
            start(kFirstRun);
            if (router->location() != QLatin1String(c.location)) {
                router->go(QString::fromLatin1(c.location));
                settle();
            }
            QWidget* element = c.element(shownPage());
            ASSERT_NE(element, nullptr);
            if (c.focus) {
                // Clicks the window at the element's centre, so the press finds its way to the
                // field as a real one would. Focus lands on a widget inside the element, which is
                // why the check below asks for an ancestor.
                QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                                  element->mapTo(&window, element->rect().center()));
                settle();
                ASSERT_TRUE(element->isAncestorOf(QApplication::focusWidget()));
            }
            const QImage shot = window.grab().toImage();
            const QRect box(element->mapTo(&window, QPoint(0, 0)), element->size());
            // Outside the edge the offset points to, in line with the box's centre.
            const auto from = [&](QPoint d) {
                // QRect's right() and bottom() are the last pixels inside the box, so an offset of
                // 1, like -1 from left() or top(), is the first pixel outside. A zero offset means
                // the box's centre on that axis.
                const int x = d.x() < 0 ? box.left() + d.x() : d.x() > 0 ? box.right() + d.x() : box.center().x();
                const int y = d.y() < 0 ? box.top() + d.y() : d.y() > 0 ? box.bottom() + d.y() : box.center().y();
                return QPoint(x, y);
            };
            // A reference sideways of a point below stays at the probe's height.
            const QPoint probe = from(c.probe);
            // For a shadow the probe is 4 below the bottom centre, and the reference, {-30, 4}, is
            // 30 left of the box in the same row. The ring above the field has {0, -10} and goes
            // through `from`, 10 above the top.
            const QPoint reference = c.reference.x() != 0 && c.reference.y() != 0
                                         ? QPoint(box.left() + c.reference.x(), probe.y())
                                         : from(c.reference);
            const QRgb seen = shot.pixel(probe);
            const QRgb background = shot.pixel(reference);
            // A difference of 4 in each channel is just enough. This shows only that something is
            // drawn; the next check tells a shadow from a ring.
            EXPECT_GE(colourDistance(seen, background), 12) << "nothing drawn outside the element";
            // A shadow must lower the channel sum. A ring need not match the accent exactly, as it
            // may be blended with what lies under it; it has to be closer to it than the
            // background is.
            if (c.darker)
                EXPECT_LT(qRed(seen) + qGreen(seen) + qBlue(seen), qRed(background) + qGreen(background) + qBlue(background));
            else
                EXPECT_LT(colourDistance(seen, theme.scheme().accent.rgb()),
                          colourDistance(background, theme.scheme().accent.rgb()));
            delete view;
            view = nullptr;
            router.reset();
            settle();
            container.reset();
        }
    }
}

TEST_F(AuthMotionTest, AButtonStillEnteringTakesTheClickAtOnce)
{
    start(kFirstRun);
    auto* p = page<WelcomePage>();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(Reveal::opacityOf(p->createButton()->parentWidget()), 0);
    // The button's holder is still at opacity 0, which hides it without disabling it; a page that
    // blocked input during its entrance would stay where it is.
    QTest::mouseClick(p->createButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(router->location(), u"/welcome/create"_s);
    // Back at the welcome page: its entrance is not played again.
    frames(1000);
    // The 1000 before this outlasts the welcome page's longest entrance, 680. Going back must show
    // the very same page object, and `p` is used again only after that has been asserted.
    router->pop();
    settle();
    auto* back = page<WelcomePage>();
    ASSERT_EQ(back, p);
    EXPECT_EQ(Reveal::of(p->createButton()->parentWidget()), nullptr);
    EXPECT_EQ(Reveal::opacityOf(p->connectLink()), 1);
}

TEST_F(AuthMotionTest, AMinimisedWindowOpensItsPagesAtRest)
{
    // Minimised before start(), because the page is built there. With no frame advanced, a missing
    // Reveal means that the entrance was never set up, not that it has ended.
    window.setWindowState(window.windowState() | Qt::WindowMinimized);
    start(kLockedVault);
    auto* p = page<UnlockPage>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Reveal::of(p->passwordInput()->parentWidget()), nullptr);
    EXPECT_EQ(p->passwordInput()->parentWidget()->graphicsEffect(), nullptr);
    window.showNormal();
}

class UnlockMotionTest : public AuthMotionTest {
protected:
    // Hands back the unlock page with its own entrance finished (160 + 320 = 480, well within the
    // 1000), so any effect seen later comes from what the test does.
    UnlockPage* open()
    {
        start(kLockedVault);
        advance(300); // past the automatic biometric step
        frames(1000); // the entrance is over
        return page<UnlockPage>();
    }
    // Leaves the outcome at its first frame: settle() lets the answer arrive, but no frames are
    // advanced.
    void submit(UnlockPage* p, const QString& text)
    {
        type(p->passwordInput(), text);
        if (text.isEmpty()) {
            p->passwordInput()->lineEdit()->selectAll();
            QTest::keyClick(p->passwordInput()->lineEdit(), Qt::Key_Backspace);
        }
        enter(p->passwordInput());
        settle();
    }
    // The field sits in the block that enters, and that block in the column whose snapshot is
    // faded.
    static QWidget* column(UnlockPage* p) { return p->passwordInput()->parentWidget()->parentWidget(); }
};

TEST_F(UnlockMotionTest, ANewErrorCrossFadesOverTheOldOneAndTheFirstJustAppears)
{
    UnlockPage* p = open();
    ASSERT_NE(p, nullptr);
    submit(p, u"wrong horse"_s);
    ASSERT_FALSE(p->errorText().isEmpty());
    EXPECT_EQ(SnapshotFade::on(column(p)), nullptr) << "the first message has nothing to fade from";

    // An empty password gives another message than a wrong one, and that change of text is what
    // starts the fade.
    submit(p, QString());
    ASSERT_EQ(p->errorText(), u"Please enter your master password"_s);
    SnapshotFade* fade = SnapshotFade::on(column(p));
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->opacity(), 1);
    // Typing while the messages trade places reaches the field at once.
    QTest::keyClicks(p->passwordInput()->lineEdit(), u"ab"_s);
    EXPECT_EQ(p->passwordInput()->text(), u"ab"_s);

    frames(120);
    // Still the same fade object, so typing two letters neither ended nor restarted it. At 120 it
    // is half gone, and at 280 in all it is over.
    ASSERT_EQ(SnapshotFade::on(column(p)), fade);
    EXPECT_NEAR(fade->opacity(), 0.5, 0.08);
    frames(160);
    settle();
    EXPECT_EQ(SnapshotFade::on(column(p)), nullptr);

    // The same message again is no change: nothing fades.
    submit(p, QString());
    // The first submit clears the typed letters on its way. The second meets an empty field and
    // the message already shown, so only the repeated failure is left to react to.
    submit(p, QString());
    EXPECT_EQ(SnapshotFade::on(column(p)), nullptr);
}

TEST_F(UnlockMotionTest, TheHintBubbleRisesAndGrowsIntoPlaceEachTimeItAppears)
{
    UnlockPage* p = open();
    ASSERT_NE(p, nullptr);
    // The second round shows that the entrance belongs to every appearance of the bubble, not just
    // to the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        submit(p, u"wrong horse"_s);
        ASSERT_TRUE(p->hintShown());
        QWidget* bubble = p->hintBubble();
        auto* effect = qobject_cast<MotionEffect*>(bubble->graphicsEffect());
        ASSERT_NE(effect, nullptr);
        // Starting look: invisible, at 96% size and 6 below its place. After 130 it is on the
        // curve's half-way value, and after 330 in all the effect has been taken off.
        EXPECT_EQ(effect->opacity(), 0);
        EXPECT_NEAR(effect->scale(), 0.96, 1e-9);
        EXPECT_NEAR(effect->offset().y(), 6, 1e-9);
        frames(130);
        EXPECT_NEAR(effect->opacity(), outCubic(0.5), 0.08);
        EXPECT_GT(effect->scale(), 0.96);
        EXPECT_LT(effect->offset().y(), 6);
        frames(200);
        EXPECT_EQ(bubble->graphicsEffect(), nullptr);
        // 48 above the field's lower edge (the box around it reaches further for the ring).
        QWidget* field = p->passwordInput();
        // Maps the field's lower edge through its block into the coordinates hintRect() uses. With
        // a lower edge at 59 in a block placed at y 200, that is 259, and the bubble must end at
        // 211.
        EXPECT_EQ(p->hintRect().bottom(), field->parentWidget()->mapToParent(field->geometry().bottomLeft()).y() - 48);
        // Typing hides it; the next failure brings it back with its entrance.
        QTest::keyClicks(p->passwordInput()->lineEdit(), u"x"_s);
        EXPECT_FALSE(p->hintShown());
    }
}

TEST_F(UnlockMotionTest, TheRecoveryEntryFadesInTheFirstTimeItShows)
{
    UnlockPage* p = open();
    ASSERT_NE(p, nullptr);
    submit(p, u"wrong horse"_s);
    // One failure is not enough to offer recovery; the second one brings the entry up.
    EXPECT_FALSE(p->forgotButton()->isVisible());
    submit(p, u"wrong horse again"_s);
    ASSERT_TRUE(p->forgotButton()->isVisible());
    // The motion is on the button's parent because a QWidget holds a single graphics effect, and
    // the button already uses its own for the shadow.
    QWidget* entry = p->forgotButton()->parentWidget();
    EXPECT_EQ(Reveal::opacityOf(entry), 0);
    frames(160);
    EXPECT_NEAR(Reveal::opacityOf(entry), outCubic(0.5), 0.08);
    frames(200);
    EXPECT_EQ(Reveal::of(entry), nullptr);
    // Its own look (the button's shadow effect) is untouched by the motion.
    EXPECT_NE(p->forgotButton()->graphicsEffect(), nullptr);
}

class IntroMotionTest : public AuthMotionTest {
protected:
    IntroPage* open()
    {
        // Set before start(), which takes the preferences as an override. The folder is new for
        // each test, so the introduction is not yet stored as seen.
        preferences = std::make_shared<PreferencesService>(
            PreferenceStore::openFile(dir.filePath(u"prefs.ini"_s)));
        start({false, false, false, false});
        return page<IntroPage>();
    }
    QTemporaryDir dir;
};

TEST_F(IntroMotionTest, TheDotsTradeLengthAndColourOverTheirMotion)
{
    IntroPage* p = open();
    ASSERT_NE(p, nullptr);
    // dotLook() gives a dot's length as x and its share of the active colour as y: 22 and 1 for
    // the current slide, 6 and 0 for the others.
    EXPECT_EQ(p->dotLook(0), QPointF(22, 1));
    EXPECT_EQ(p->dotLook(1), QPointF(6, 0));
    p->next();
    settle();
    EXPECT_EQ(p->currentIndex(), 1);
    EXPECT_EQ(p->dotLook(0), QPointF(22, 1)) << "the motion starts where the dots stood";
    frames(130);
    const qreal v = outCubic(0.5);
    // With v = 0.875 the old dot has shrunk to 22 - 14 = 8 and the new one has grown to 6 + 14 =
    // 20.
    EXPECT_NEAR(p->dotLook(0).x(), 22 - 16 * v, 1.5);
    EXPECT_NEAR(p->dotLook(1).x(), 6 + 16 * v, 1.5);
    EXPECT_NEAR(p->dotLook(1).y(), v, 0.08);
    frames(200);
    EXPECT_EQ(p->dotLook(0), QPointF(6, 0));
    EXPECT_EQ(p->dotLook(1), QPointF(22, 1));
}

TEST_F(IntroMotionTest, SkipFadesAwayOnTheLastSlideAndTakesNoTapFromTheStart)
{
    IntroPage* p = open();
    ASSERT_NE(p, nullptr);
    p->goToSlide(kIntroSlideCount - 1);
    settle();
    ASSERT_EQ(p->currentIndex(), kIntroSlideCount - 1);
    EXPECT_EQ(p->skipOpacity(), 1);
    frames(100);
    EXPECT_NEAR(p->skipOpacity(), 0.5, 0.1);
    ASSERT_TRUE(p->skipLink()->isVisible()) << "still seen while it fades";
    // Clicked while still visible at about half opacity. A tap that got through would show in the
    // route or in the stored introSeen, so both are checked.
    QTest::mouseClick(p->skipLink(), Qt::LeftButton);
    settle();
    EXPECT_EQ(router->location(), u"/intro"_s) << "a fading Skip takes no tap";
    EXPECT_FALSE(preferences->introSeen());
    frames(140);
    EXPECT_EQ(p->skipOpacity(), 0);
    EXPECT_FALSE(p->skipLink()->isVisible());

    // Back one slide: Skip is there at once and works while it fades in.
    p->goToSlide(kIntroSlideCount - 2);
    settle();
    ASSERT_TRUE(p->skipLink()->isVisible());
    // Part of the way into the fade-in. Fading out refuses taps, fading in accepts them, and the
    // stored flag shows that this one was taken.
    frames(48);
    EXPECT_LT(p->skipOpacity(), 1);
    QTest::mouseClick(p->skipLink(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(preferences->introSeen());
}

} // namespace
} // namespace pelmora::ui::testing
