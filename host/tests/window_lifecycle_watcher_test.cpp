/*
 * Checks the mapping from window facts to a lifecycle state, then the watcher that reports such
 * states for a live window. The second test leads one window through activation, losing the focus,
 * opening a dialog, minimising, hiding and deletion. Reports collect in one vector: after most
 * steps the newest entry is compared, and at the end the whole sequence is searched for repeats.
 */
#include "host/window_lifecycle_watcher.h"

#include "platform/testing/wait.h"

#include <QDialog>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelmora;
using host::WindowFacts;

namespace {

struct FactsCase {
    const char* name;
    WindowFacts facts;
    AppLifecycleState expected;
};

class LifecycleStateOfTest : public ::testing::TestWithParam<FactsCase> {};

} // namespace

TEST_P(LifecycleStateOfTest, MapsWindowFacts)
{
    EXPECT_EQ(host::lifecycleStateOf(GetParam().facts), GetParam().expected);
}

// As the cases show, the flags mean exists, visible, minimised and active, in that order.
// Minimised outweighs active: {true, true, true, true} gives hidden, not resumed.
INSTANTIATE_TEST_SUITE_P(
    Facts, LifecycleStateOfTest,
    ::testing::Values(FactsCase{"shown_and_active", {true, true, false, true}, AppLifecycleState::resumed},
                      FactsCase{"shown_in_background", {true, true, false, false}, AppLifecycleState::inactive},
                      FactsCase{"minimised", {true, true, true, false}, AppLifecycleState::hidden},
                      FactsCase{"minimised_but_flagged_active", {true, true, true, true}, AppLifecycleState::hidden},
                      FactsCase{"hidden", {true, false, false, false}, AppLifecycleState::hidden},
                      FactsCase{"gone", {false, false, false, false}, AppLifecycleState::detached}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(WindowLifecycleWatcherTest, ReportsActivationHidingAndDestruction)
{
    // Allocated by hand because the test deletes the window while the watcher is still alive.
    auto* window = new QWidget;
    window->resize(200, 100);
    std::vector<AppLifecycleState> seen;
    host::WindowLifecycleWatcher watcher(window, [&seen](AppLifecycleState s) { seen.push_back(s); });

    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    pelmora::testing::drainEvents();
    // Also guards the back() calls below, which are undefined on an empty vector.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), AppLifecycleState::resumed);

    // Another window of the process takes the focus: the main window is left.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    pelmora::testing::drainEvents();
    EXPECT_EQ(seen.back(), AppLifecycleState::inactive);
    other.hide();

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    pelmora::testing::drainEvents();
    EXPECT_EQ(seen.back(), AppLifecycleState::resumed);

    // A dialog of the main window keeps it in front.
    const std::size_t before = seen.size();
    {
        // The parent is what sets this dialog apart from the unrelated window above, which did
        // make the state inactive.
        QDialog dialog(window);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        pelmora::testing::drainEvents();
        // No report at all is fine here, but even a brief inactive would fail.
        for (std::size_t i = before; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], AppLifecycleState::resumed);
    }

    window->showMinimized();
    pelmora::testing::drainEvents();
    EXPECT_EQ(seen.back(), AppLifecycleState::hidden);

    window->showNormal();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    pelmora::testing::drainEvents();
    EXPECT_EQ(seen.back(), AppLifecycleState::resumed);

    window->hide();
    pelmora::testing::drainEvents();
    EXPECT_EQ(seen.back(), AppLifecycleState::hidden);

    delete window;
    pelmora::testing::drainEvents();
    EXPECT_EQ(seen.back(), AppLifecycleState::detached);
    // Deletion also hides and closes things on the way, yet it must end in a single detached
    // report.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), AppLifecycleState::detached), 1);

    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_NE(seen[i], seen[i - 1]) << "repeated report at " << i;
}
