// The vault home's motion on the virtual clock: the rows' entrance, the
// centring scroll after a key, and the right pane's fade between kinds.
#include "vault_ui/vault/home/vault_home_page.h"
#include "vault_ui/vault/list/item_list_model.h"
#include "vault_ui/vault/list/item_list_panel.h"
#include "vault_ui/vault/list/row_entrance.h"

#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/motion.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/zavix_search_bar.h"
#include "platform/testing/virtual_animations.h"
#include "platform/testing/wait.h"
#include "vault_ui/tests/shell/shell_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::makeItem;

qreal outCubic(qreal t)
{
    return motion::eased(QEasingCurve::OutCubic, t);
}

// "Item 00" … "Item 59": one header, then the items from row 1 on.
class ListMotionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 60; ++i) {
            const QString n = u"%1"_s.arg(i, 2, 10, QLatin1Char('0'));
            f.vault().create(makeItem(u"i"_s + n, u"Item "_s + n));
        }
        window.resize(300, 420);
        panel = new ItemListPanel(
            *f.container, [](const VaultItem&) {}, [] {}, &window);
        panel->setGeometry(0, 0, 260, 420);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        f.scheduler.flush();
        paint();
    }
    void TearDown() override
    {
        delete panel;
        pelmora::testing::drainEvents();
    }
    void paint()
    {
        pelmora::testing::drainEvents();
        panel->listView()->viewport()->repaint();
    }
    void frames(qint64 ms)
    {
        motion.advance(ms);
        paint();
    }
    const RowEntrance& entrance() const { return panel->rowEntrance(); }
    QString idAt(int row) const { return panel->model().entry(row).item.id(); }
    std::optional<QString> selected() { return f.container->read(selectedItemIdProvider); }
    bool onScreen(int row) const
    {
        QListView* view = panel->listView();
        return view->visualRect(panel->model().index(row)).intersects(view->viewport()->rect());
    }
    QScrollBar* bar() const { return panel->listView()->verticalScrollBar(); }

    testing::VaultFixture f;
    pelmora::testing::VirtualAnimations motion{f.scheduler};
    QWidget window;
    ItemListPanel* panel = nullptr;
};

TEST_F(ListMotionTest, RowsEnterStaggeredByTheirRowAndOnlyOnceEach)
{
    ASSERT_EQ(panel->model().rowCount(), 61) << "one header and the 60 items";
    ASSERT_TRUE(panel->model().entry(0).isHeader);
    ASSERT_TRUE(entrance().isMoving());
    // Every row on screen starts hidden; the ones below are not even seen.
    for (int row = 1; row < 6; ++row)
        EXPECT_EQ(entrance().progressOf(idAt(row)), 0) << row;
    int firstOff = 1;
    while (firstOff < 60 && onScreen(firstOff))
        ++firstOff;
    ASSERT_LT(firstOff, 20) << "the viewport is " << panel->listView()->viewport()->height() << " high";
    EXPECT_FALSE(entrance().seen(idAt(firstOff)));

    // Row r waits r × 30 ms: at 270 ms row 1 (30) is at rest, row 5 (150) half way.
    frames(270);
    EXPECT_NEAR(entrance().progressOf(idAt(1)), 1, 0.01);
    EXPECT_NEAR(entrance().progressOf(idAt(5)), outCubic(0.5), 0.08);
    EXPECT_EQ(entrance().progressOf(idAt(10)), 0) << "its 300 ms delay is not over";
    frames(600);
    EXPECT_FALSE(entrance().isMoving());
    EXPECT_EQ(entrance().state(), QAbstractAnimation::Stopped) << "the clock stops with the last row";

    // Rows first scrolled into view enter at once (no stagger past row 12) ...
    bar()->setValue(bar()->maximum());
    paint();
    const QString last = panel->visibleItems().back().id();
    EXPECT_EQ(entrance().progressOf(last), 0);
    frames(128);
    EXPECT_NEAR(entrance().progressOf(last), outCubic(128.0 / 240), 0.08);
    frames(200);
    EXPECT_EQ(entrance().progressOf(last), 1);

    // ... and rows seen before never enter again: not scrolled back, not filtered anew.
    bar()->setValue(0);
    paint();
    EXPECT_FALSE(entrance().isMoving());
    panel->search(u"Item 00"_s);
    f.scheduler.advance(ItemListPanel::kDebounceMs);
    paint();
    EXPECT_FALSE(entrance().isMoving());
    ASSERT_EQ(panel->visibleItems().size(), 1u);
    EXPECT_EQ(entrance().progressOf(panel->visibleItems().front().id()), 1);
}

TEST_F(ListMotionTest, ARowStillEnteringTakesTheClickAtOnce)
{
    ASSERT_EQ(entrance().progressOf(idAt(4)), 0);
    const QPoint at = panel->listView()->visualRect(panel->model().index(4)).center();
    QTest::mouseClick(panel->listView()->viewport(), Qt::LeftButton, {}, at);
    f.scheduler.flush();
    EXPECT_EQ(selected(), idAt(4));
}

TEST_F(ListMotionTest, RowsComeToRestWhenTheWindowIsHiddenOrMinimised)
{
    frames(48);
    ASSERT_TRUE(entrance().isMoving());
    window.setWindowState(window.windowState() | Qt::WindowMinimized);
    frames(16);
    EXPECT_FALSE(entrance().isMoving());
    EXPECT_EQ(entrance().progressOf(idAt(6)), 1);
    // Rows first drawn while minimised are drawn at rest.
    bar()->setValue(bar()->maximum());
    (void)panel->listView()->viewport()->grab();
    const QString last = panel->visibleItems().back().id();
    EXPECT_TRUE(entrance().seen(last));
    EXPECT_EQ(entrance().progressOf(last), 1);
    EXPECT_FALSE(entrance().isMoving());
    window.showNormal();
}

TEST_F(ListMotionTest, AKeyCentresTheChosenRowWithAShortEasedScrollAndTheNextKeyActsAtOnce)
{
    frames(1000);
    QListView* view = panel->listView();
    view->setFocus();
    // Down until the selection leaves the first screen: each key selects at once.
    int presses = 0;
    while (bar()->value() == 0 && presses < 40) {
        QTest::keyClick(view, Qt::Key_Down);
        f.scheduler.flush();
        ++presses;
        frames(200);
    }
    ASSERT_GT(bar()->value(), 0);
    const int from = bar()->value();
    QTest::keyClick(view, Qt::Key_Down);
    f.scheduler.flush();
    const QString target = *selected();
    ASSERT_TRUE(panel->isCentring());
    EXPECT_EQ(bar()->value(), from) << "the scroll moves over frames, not at once";
    frames(64);
    const int mid = bar()->value();
    EXPECT_GT(mid, from);
    frames(200);
    EXPECT_FALSE(panel->isCentring());
    const int to = bar()->value();
    EXPECT_GT(to, mid);
    // Eased out: most of the way is covered in the first half of the time.
    EXPECT_GT(mid - from, (to - from) / 2);
    const QRect row = view->visualRect(panel->model().index(panel->model().rowOfId(target)));
    EXPECT_NEAR(row.center().y(), view->viewport()->height() / 2, 27); // within half a row

    // Two keys in one frame: both selections land before any scroll frame.
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    f.scheduler.flush();
    const int targetRow = panel->model().rowOfId(target);
    EXPECT_EQ(*selected(), idAt(targetRow + 2));
    // A turn of the wheel takes over from the centring.
    ASSERT_TRUE(panel->isCentring());
    QWheelEvent wheel(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), {}, {0, -120},
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_FALSE(panel->isCentring());
}

// The right pane: a change between editor, detail and empty fades; another
// item in the same kind of pane does not.
class PaneMotionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        f.seed({makeItem("a", "Alpha"), makeItem("b", "Bravo")});
        home = std::make_unique<VaultHomePage>(*f.container);
        home->resize(1100, 700);
        home->show();
        QApplication::setActiveWindow(home.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(home.get()));
        OverlayHost::of(home.get())->setAnimationsEnabled(false);
        f.scheduler.flush();
        motion.advance(1000);
        settle();
    }
    void TearDown() override
    {
        home.reset();
        settle();
    }
    static void settle()
    {
        pelmora::testing::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    HomeRightPane* pane() const { return home->rightPane(); }

    testing::VaultFixture f;
    pelmora::testing::VirtualAnimations motion{f.scheduler};
    std::unique_ptr<VaultHomePage> home;
};

TEST_F(PaneMotionTest, ANewKindOfPaneFadesInOverTheOldOne)
{
    ASSERT_EQ(pane()->paneKey(), u"detail"_s);
    f.container->set(editingItemIdProvider, std::optional<QString>(u"a"_s));
    f.scheduler.flush();
    ASSERT_EQ(pane()->paneKey(), u"editor"_s);
    SnapshotFade* old = SnapshotFade::on(pane());
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->geometry(), pane()->rect());
    EXPECT_EQ(old->opacity(), 1);
    EXPECT_EQ(Reveal::opacityOf(pane()->current()), 0);

    // Typing into the new editor while it fades in lands at once.
    auto* field = pane()->current()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, u"zz"_s);
    EXPECT_TRUE(field->text().endsWith(u"zz"_s));

    // Half way: the old view eases in (out of sight slowly), the new one eases out.
    motion.advance(80);
    EXPECT_NEAR(old->opacity(), 1 - motion::eased(QEasingCurve::InCubic, 0.5), 0.08);
    EXPECT_NEAR(Reveal::opacityOf(pane()->current()), outCubic(0.5), 0.08);
    motion.advance(120);
    settle();
    EXPECT_EQ(SnapshotFade::on(pane()), nullptr);
    EXPECT_EQ(pane()->current()->graphicsEffect(), nullptr);
}

TEST_F(PaneMotionTest, AnotherItemInTheSamePaneSwapsWithoutMotion)
{
    ASSERT_EQ(pane()->paneKey(), u"detail"_s);
    f.container->set(selectedItemIdProvider, std::optional<QString>(u"b"_s));
    f.scheduler.flush();
    EXPECT_EQ(pane()->paneKey(), u"detail"_s);
    EXPECT_EQ(SnapshotFade::on(pane()), nullptr);
    EXPECT_EQ(pane()->current()->graphicsEffect(), nullptr);

    // Nor does anything fade while the window is minimised.
    home->setWindowState(home->windowState() | Qt::WindowMinimized);
    f.container->set(creatingNewItemKindProvider, std::optional<ItemKind>(ItemKind::login));
    f.scheduler.flush();
    EXPECT_EQ(pane()->paneKey(), u"editor"_s);
    EXPECT_EQ(SnapshotFade::on(pane()), nullptr);
    home->showNormal();
}

} // namespace
} // namespace pelmora::ui
