/*
 * Checks the fade between auth pages at two levels: the pure function that computes one frame, and
 * whole transitions run by a router in a shown window. The second part uses real time, so a test
 * inspects the view right after a navigation for the state in flight, then settles and inspects
 * the end state. Finished transitions must leave the page in place, without an effect and without
 * stray widgets.
 */
#include "vault_ui/router/app_router.h"
#include "vault_ui/router/fade_page.h"
#include "vault_ui/router/route_navigator.h"

#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/overlay_host.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/rx/rx.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// The expected figures follow a cubic curve, mirrored when reversing, with inputs outside 0 to 1
// clamped. Opacity tolerates rounding error, while the offset is a whole pixel count and must
// match exactly.
TEST(FadePageFrameTest, EasesOutArrivingAndInLeaving)
{
    // Arriving at half time gives 1 - 0.5³ = 0.875, leaving an eighth of the 12 px offset: 1.5,
    // rounded to 2. Leaving at 0.5 gives 0.5³ = 0.125, so 10.5 px remain, rounded to 11.
    const struct {
        qreal value;
        bool reversing;
        qreal opacity;
        int dy; // of a 1000 px page
    } cases[] = {
        {0, false, 0, 12},
        {1, false, 1, 0},
        {0.5, false, 0.875, 2}, // ease-out: most of the way at half time
        {0, true, 0, 12},
        {1, true, 1, 0},
        {0.5, true, 0.125, 11}, // ease-in while reversing
        {-1, false, 0, 12},
        {2, false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << (c.reversing ? " reversing" : ""));
        const FadeFrame frame = fadePageFrame(c.value, c.reversing, 1000);
        EXPECT_NEAR(frame.opacity, c.opacity, 1e-9);
        EXPECT_EQ(frame.dy, c.dy);
    }
}

class FadeTransitionTest : public ::testing::Test {
protected:
    // Intro seen and no vault start the router at /welcome, in the top-level navigator where fades
    // happen. Animations stay on, and the window must be shown because the tests rely on
    // isVisible().
    void SetUp() override
    {
        container.set(introSeenProvider, true);
        router = std::make_unique<AppRouter>(container, placeholderRouteScreens());
        window.resize(640, 480);
        view = qobject_cast<RouteNavigator*>(router->createView(&window));
        view->setGeometry(window.rect());
        window.show();
    }
    // Spins the event loop so that animation timers advance, for at most five seconds. A failed
    // assertion leaves only this helper; the calling test carries on.
    void settle() { ASSERT_TRUE(QTest::qWaitFor([this] { return !view->isAnimating(); }, 5000)); }

    platform::VirtualScheduler scheduler;
    rx::Container container{scheduler};
    QWidget window;
    std::unique_ptr<AppRouter> router;
    RouteNavigator* view = nullptr;
};

TEST_F(FadeTransitionTest, AnArrivingAuthPageFadesInAndEndsInPlace)
{
    settle();
    QPointer<QWidget> welcome = view->currentPage();
    router->push(u"/welcome/create"_s);
    QPointer<QWidget> create = view->currentPage();
    ASSERT_TRUE(view->isAnimating());
    ASSERT_NE(create->graphicsEffect(), nullptr);
    EXPECT_GT(create->y(), 0); // starts a little below its place
    EXPECT_TRUE(welcome->isVisible()); // still seen beneath it

    // At the end the effect is removed and the covered page hidden, but that page stays alive for
    // a later pop.
    settle();
    EXPECT_EQ(create->graphicsEffect(), nullptr);
    EXPECT_EQ(create->geometry(), view->rect());
    EXPECT_FALSE(welcome->isVisible());
    EXPECT_FALSE(welcome.isNull());
}

TEST_F(FadeTransitionTest, APoppedAuthPageFadesOutOverTheOneBelowThenGoes)
{
    router->push(u"/welcome/create"_s);
    settle();
    QPointer<QWidget> create = view->currentPage();
    router->pop();
    ASSERT_TRUE(view->isAnimating());
    // Seen as its picture, above the page below: the page itself takes no
    // more input and carries no effect over its own controls' effects.
    EXPECT_FALSE(create->isVisible());
    EXPECT_EQ(create->graphicsEffect(), nullptr);
    int shown = 0;
    // Counts direct children only, so controls inside a page do not matter. Two are expected: the
    // page below and the picture of the leaving one.
    for (QWidget* child : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        shown += child->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 2);
    EXPECT_NE(view->currentPage(), create.data());
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(create.isNull());
    EXPECT_TRUE(view->currentPage()->isVisible());
}

// None of the four calls waits for the one before. Each must bring the running transition to its
// end state first, or a half-faded page, a leftover picture or an offset would remain.
TEST_F(FadeTransitionTest, ANavigationDuringATransitionFinishesItFirst)
{
    router->push(u"/welcome/create"_s);
    router->push(u"/welcome/kit"_s);
    router->pop();
    router->pop();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(router->location(), u"/welcome"_s);
    ASSERT_EQ(view->pages().size(), 1);
    EXPECT_TRUE(view->currentPage()->isVisible());
    EXPECT_EQ(view->currentPage()->geometry(), view->rect());
    EXPECT_EQ(view->currentPage()->graphicsEffect(), nullptr);
    // Only the one page is left on screen.
    int shown = 0;
    for (QWidget* child : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        shown += child->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 1);
}

TEST_F(FadeTransitionTest, ShellPagesAndSwitchedOffAnimationsChangeAtOnce)
{
    container.set(hasVaultProvider, true);
    container.set(isUnlockedProvider, true);
    router->go(u"/"_s);
    // go() reads the two flags just set without a flush, so "/" is allowed.
    EXPECT_FALSE(view->isAnimating()); // the shell is a default page

    router->go(u"/welcome/kit"_s);
    EXPECT_TRUE(view->isAnimating());
    settle();

    // The window's overlay host turns page transitions off with its own.
    OverlayHost::of(&window)->setAnimationsEnabled(false);
    router->go(u"/welcome/biometric"_s);
    EXPECT_FALSE(view->isAnimating());
    // Turned back on so that the last check depends on the router's own switch alone. Either
    // switch is enough to suppress the fade.
    OverlayHost::of(&window)->setAnimationsEnabled(true);
    router->setAnimationsEnabled(false);
    router->go(u"/welcome/autofill"_s);
    EXPECT_FALSE(view->isAnimating());
}

} // namespace
} // namespace pelmora::ui
