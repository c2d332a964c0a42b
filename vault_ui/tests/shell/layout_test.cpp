/*
 * Checks which layout each width gives, from the bare breakpoints through the two-pane scaffold to
 * the whole shell, and when the shell starts a sync. The window's width chooses between desktop,
 * tablet and phone, while the scaffold arranges its panes by the width left to it, so a tablet
 * window can have a sidebar and still no detail pane. The sync test replaces the services in the
 * container and moves virtual time and the app's lifecycle state by hand.
 */
#include "vault_ui/common/layout_mode.h"
#include "vault_ui/mobile/mobile_layouts.h"
#include "vault_ui/shell/adaptive_scaffold.h"
#include "vault_ui/shell/desktop_sidebar.h"
#include "vault_ui/shell/main_shell.h"
#include "vault_ui/shell/phone_tab_bar.h"
#include "vault_ui/vault/home/vault_home_page.h"

#include "app_core/services/host/app_lifecycle.h"
#include "app_core/services/sync/auto_sync.h"
#include "app_core/services/sync/sync_service.h"
#include "app_core/tests/fake_services.h"
#include "platform/testing/wait.h"
#include "vault_ui/tests/shell/shell_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <QLabel>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

struct WidthCase {
    double width;
    LayoutMode mode;
};

TEST(LayoutModeTest, BreakpointsAreMeasuredOnTheGivenWidth)
{
    const WidthCase cases[] = {
        {1280, LayoutMode::desktop}, {960, LayoutMode::desktop}, {959.9, LayoutMode::tablet},
        {959, LayoutMode::tablet},   {700, LayoutMode::tablet},  {600, LayoutMode::tablet},
        {599, LayoutMode::mobile},   {0, LayoutMode::mobile},
    };
    for (const WidthCase& c : cases)
        EXPECT_EQ(layoutModeOf(c.width), c.mode) << c.width;
}

// The inner widget stays 200 wide throughout, which would be mobile by itself; only the window's
// resize from 1000 to 599 changes the answer.
TEST(LayoutModeTest, AWidgetIsJudgedByItsWindowNotItsOwnWidth)
{
    QWidget window;
    window.resize(1000, 600);
    auto* narrow = new QWidget(&window);
    narrow->setGeometry(0, 0, 200, 600);
    EXPECT_EQ(layoutModeOf(narrow), LayoutMode::desktop);
    window.resize(599, 600);
    EXPECT_EQ(layoutModeOf(narrow), LayoutMode::mobile);
}

// From 600 up both panes show: the list keeps 240 and the detail takes the rest, 360 at a width of
// 600. Below that the list fills the width and the detail is hidden, as rows down to 420 and as a
// column under it.
TEST(AdaptiveScaffoldTest, ArrangementFollowsTheWidthItIsGiven)
{
    using A = AdaptiveScaffold::Arrangement;
    const std::pair<int, A> cases[] = {{1040, A::listAndDetail}, {600, A::listAndDetail}, {599, A::listRow},
                                       {420, A::listRow},        {419, A::listColumn}};
    for (const auto& [width, arrangement] : cases) {
        auto* list = new QLabel(u"list"_s);
        auto* detail = new QLabel(u"detail"_s);
        AdaptiveScaffold scaffold(list, detail);
        scaffold.resize(width, 500);
        scaffold.show();
        EXPECT_EQ(scaffold.arrangement(), arrangement) << width;
        if (arrangement == A::listAndDetail) {
            EXPECT_EQ(list->geometry(), QRect(0, 0, 240, 500)) << width;
            EXPECT_EQ(detail->geometry(), QRect(240, 0, width - 240, 500)) << width;
            EXPECT_TRUE(detail->isVisible());
        } else {
            EXPECT_EQ(list->geometry(), QRect(0, 0, width, 500)) << width;
            EXPECT_FALSE(detail->isVisible()) << width;
        }
    }
}

// The shell and home at the widths people use: sidebar on tablet and
// desktop, panes beside each other where they fit, the phone home below 600.
TEST(MainShellTest, EachWindowWidthShowsItsLayout)
{
    struct Case {
        int width;
        bool sidebar;
        bool phoneHome;
        bool detailPane;
    };
    // The scaffold gets the window less the 188-wide sidebar.
    const Case cases[] = {
        {1280, true, false, true}, {960, true, false, true}, {959, true, false, true},
        {700, true, false, false}, {599, false, true, false},
    };
    installMobileLayouts();
    // At 700 the scaffold gets 700 - 188 = 512, under its limit of 600, so the detail is hidden.
    // At 959 it gets 771 and shows both panes, although the window still counts as tablet.
    for (const Case& c : cases) {
        testing::VaultFixture f;
        f.seed({testing::makeItem(u"a"_s, u"Alpha"_s)});
        auto* home = new VaultHomePage(*f.container);
        MainShell shell(home, *f.container);
        shell.resize(c.width, 800);
        shell.show();
        f.scheduler.flush();
        pelmora::testing::drainEvents();  // the layout takes the sidebar built on show
        EXPECT_EQ(shell.sidebar()->isVisible(), c.sidebar) << c.width;
        // One tab bar on the phone layout, the phone home's own; none beside the sidebar.
        int tabBars = 0;
        // Hidden bars are found as well, so visibility is what gets counted: true adds 1 and false
        // adds 0.
        for (const ZavixMobileTabBar* bar : shell.findChildren<ZavixMobileTabBar*>())
            tabBars += bar->isVisible();
        EXPECT_EQ(tabBars, c.phoneHome ? 1 : 0) << c.width;
        EXPECT_EQ(home->showsPhoneHome(), c.phoneHome) << c.width;
        // The scaffold is looked at only where the phone home does not take its place.
        if (!c.phoneHome) {
            EXPECT_EQ(home->scaffold()->showsDetail(), c.detailPane) << c.width;
        }
    }
}

using CountingSync = ::pelmora::testing::CountingSync;

TEST(MainShellTest, SyncRunsAfterTheFirstFrameAndOnReturnAtMostOnceAMinute)
{
    platform::VirtualScheduler scheduler{testing::fixtureNow().toMSecsSinceEpoch()};
    auto sync = std::make_shared<CountingSync>();
    AppLifecycle lifecycle;
    rx::Container c(scheduler, {rx::overrideWithValue(syncServiceProvider, std::shared_ptr<SyncService>(sync)),
                                rx::overrideWithValue(appLifecycleProvider, &lifecycle),
                                rx::overrideWith(autoSyncProvider, [](rx::Ref& ref) {
                                    return std::make_shared<AutoSyncCoordinator>(ref.container(), nullptr);
                                })});
    {
        MainShell shell(new QLabel(u"page"_s), c);
        shell.resize(1280, 800);
        // Building the shell must not start a sync; only showing it does.
        EXPECT_EQ(sync->runs, 0);
        shell.show();
        scheduler.flush();
        // The run is awaited on the real event loop for up to 5 seconds, as flushing the virtual
        // scheduler alone may not complete it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sync->runs == 1; }, 5000));

        // Back within the minute: no second run.
        lifecycle.setState(AppLifecycleState::hidden);
        lifecycle.setState(AppLifecycleState::resumed);
        scheduler.flush();
        // Gives a wrongly started second run the chance to be counted before the check.
        pelmora::testing::drainEvents();
        EXPECT_EQ(sync->runs, 1);

        // 61 seconds is just past the one-minute limit. This time the app leaves through inactive
        // instead of hidden, and coming back from either counts as a return.
        scheduler.advance(61'000);
        lifecycle.setState(AppLifecycleState::inactive);
        lifecycle.setState(AppLifecycleState::resumed);
        scheduler.flush();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sync->runs == 2; }, 5000));
    }
    // The shell is gone: returning to the window starts nothing.
    scheduler.advance(61'000);
    // Another 61 seconds have passed, so the one-minute limit cannot be what keeps the count at 2;
    // only the destroyed shell explains it.
    lifecycle.setState(AppLifecycleState::hidden);
    lifecycle.setState(AppLifecycleState::resumed);
    scheduler.flush();
    pelmora::testing::drainEvents();
    EXPECT_EQ(sync->runs, 2);
}

} // namespace
} // namespace pelmora::ui
