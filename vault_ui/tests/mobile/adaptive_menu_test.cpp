/*
 * Drives the adaptive menu in a test window and checks which form it takes, how tall it grows and
 * what it answers. Each test opens something, lets the window settle, then finds the sheet, panel
 * or rows by searching the overlay host's children. Answers come back by callback into the
 * fixture's `result`, or, for the typed form, through a coroutine task whose continuation fills
 * local variables. Settling has to come before the checks, since both widgets and answers are
 * delivered through the event loop. One test leaves the menu out and opens a bare sheet to check
 * its height limit.
 */
#include "vault_ui/common/adaptive_menu.h"
#include "vault_ui/common/mobile_sheet.h"

#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_menu_panel.h"

#include "vault_ui/tests/utils/ui/helper_window.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

class AdaptiveMenuTest : public testing::HelperWindowTest {
protected:
    // A menu still open answers when the window takes it down: take it down
    // while this fixture, which receives the answer, is still whole.
    ~AdaptiveMenuTest() override { delete host; }

    QList<AdaptiveMenuEntry> entries(int n)
    {
        QList<AdaptiveMenuEntry> out;
        for (int i = 0; i < n; ++i)
            out.append({u"Choice %1"_s.arg(i), ZavixIcons::tag, false, false});
        return out;
    }
    // These lookups search again on every call. With no such form open, sheet() and panel() give
    // null and rows() is empty, which the tests use as proof that a menu has closed.
    QList<AdaptiveMenuRow*> rows() const { return host->findChildren<AdaptiveMenuRow*>(); }
    MobileSheet* sheet() const { return host->findChild<MobileSheet*>(); }
    ZavixMenuPanel* panel() const { return host->findChild<ZavixMenuPanel*>(); }

    QWidget* anchor = nullptr;
    // An outer value with an empty inner one means dismissed without a choice; picking the second
    // row gives an inner 1. Tests that open more than once reset it in between, so an old answer
    // cannot pass for a new one.
    std::optional<std::optional<int>> result;  // outer: answered at all
    // The anchor widget is created even when withAnchor is false; only options.anchor tells the
    // menu about it. It is a child of the window and is reused by later calls.
    void open(QList<AdaptiveMenuEntry> list, bool withAnchor, std::optional<QString> title = std::nullopt)
    {
        if (!anchor) {
            anchor = new QWidget(&window);
            anchor->setGeometry(20, 20, 80, 28);
            anchor->show();
        }
        AdaptiveMenuOptions options;
        if (withAnchor)
            options.anchor = anchor;
        options.sheetTitle = title;
        openAdaptiveMenu(&window, std::move(list), options, [this](std::optional<int> i) { result = i; });
        settle();
    }
};

TEST_F(AdaptiveMenuTest, FormFollowsLayoutAndAnchor)
{
    struct Case {
        int width;
        bool anchor;
        bool sheet;
    };
    // Fields left out of an initializer are false, so the third case has no anchor and the first
    // two expect no sheet.
    const Case cases[] = {
        {.width = 1100, .anchor = true},  // desktop with an anchor: the anchored menu
        {.width = 700, .anchor = true},   // tablet with an anchor: the anchored menu
        {.width = 1100, .sheet = true},  // no anchor: a sheet on any layout
        {.width = 400, .anchor = true, .sheet = true},    // phone: a sheet even with an anchor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        window.resize(c.width, 600);
        settle();
        open(entries(3), c.anchor);
        EXPECT_EQ(sheet() != nullptr, c.sheet);
        EXPECT_EQ(panel() != nullptr, !c.sheet);
        // The key goes to whatever holds the focus, so this relies on the open menu being
        // reachable from there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->has_value());
        result.reset();
        EXPECT_EQ(sheet(), nullptr);
    }
}

TEST_F(AdaptiveMenuTest, SheetRowAnswersItsIndexAndOutsideTapAnswersNothing)
{
    window.resize(400, 700);
    open(entries(3), true, u"Pick one"_s);
    ASSERT_EQ(rows().size(), 3);
    EXPECT_EQ(rows()[1]->height(), 52);
    EXPECT_EQ(sheet()->title(), u"Pick one"_s);
    QTest::mouseClick(rows()[1], Qt::LeftButton);
    settle();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::optional<int>(1));
    EXPECT_EQ(sheet(), nullptr);

    result.reset();
    // With a limit of 9/16, a sheet in this 700-high window is at most 393 tall and sits at the
    // bottom, so a tap at y = 20 lands well above it.
    open(entries(3), false);
    // The barrier above the sheet.
    QTest::mouseClick(host->layers().last(), Qt::LeftButton, {}, QPoint(200, 20));
    settle();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
}

TEST_F(AdaptiveMenuTest, SelectedAndDestructiveRows)
{
    window.resize(400, 700);
    std::optional<QString> chosen;
    QCoro::Task<std::optional<QString>> task = showAdaptiveMenu<QString>(
        &window,
        {{u"a"_s, u"A"_s}, {u"b"_s, u"B"_s},
         {u"a"_s, u"A again"_s}, {u"x"_s, u"Delete"_s, ZavixIcons::trash, true}},
        {}, u"a"_s);
    task.then([&](std::optional<QString> v) { chosen = v; });
    settle();
    ASSERT_EQ(rows().size(), 4);
    // Equal values are both marked; the others are not.
    EXPECT_TRUE(rows()[0]->entry().selected);
    EXPECT_FALSE(rows()[1]->entry().selected);
    EXPECT_TRUE(rows()[2]->entry().selected);
    EXPECT_EQ(rows()[3]->foreground(), sheet()->scheme().danger);
    EXPECT_EQ(rows()[0]->foreground(), sheet()->scheme().text);
    // The typed form answers with the picked row's value, "b", and not with its index, 1.
    QTest::mouseClick(rows()[1], Qt::LeftButton);
    settle();
    EXPECT_EQ(chosen, std::optional<QString>(u"b"_s));
}

TEST_F(AdaptiveMenuTest, UnmatchedSelectionMarksNothing)
{
    window.resize(400, 700);
    QCoro::Task<std::optional<int>> task =
        showAdaptiveMenu<int>(&window, {{1, u"One"_s}, {2, u"Two"_s}}, {}, 7);
    settle();
    // The selected value 7 equals neither 1 nor 2, and that must not fall back to marking some
    // row.
    for (AdaptiveMenuRow* row : rows())
        EXPECT_FALSE(row->entry().selected);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
}

TEST_F(AdaptiveMenuTest, LongMenuStaysWithinTheSheetLimitAndScrolls)
{
    window.resize(400, 640);
    open(entries(30), false, u"Many"_s);
    MobileSheet* body = sheet();
    ASSERT_NE(body, nullptr);
    // The limit is 640 * 9/16 = 360, while 30 rows of 52 would need 1560, so the rows have to
    // scroll.
    EXPECT_LE(body->height(), int(640 * 9.0 / 16.0));
    // QRect::bottom() is top + height - 1, so 639 is the last pixel row of a 640-high window.
    EXPECT_EQ(body->geometry().bottom(), 639);
    // Handle and title stay above the rows.
    auto* scroll = body->findChild<QScrollArea*>(u"adaptiveMenuRows"_s);
    ASSERT_NE(scroll, nullptr);
    EXPECT_GE(scroll->mapTo(body, QPoint(0, 0)).y(), body->headerHeight());
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

// A body taller than any window: the sheet stops at the share it was opened
// with, the body's own unless the opener asks for the ordinary 9/16.
TEST_F(AdaptiveMenuTest, ATallSheetStopsAtItsOwnShareOfTheWindow)
{
    class Tall : public QWidget {
    public:
        QSize sizeHint() const override { return {300, 5000}; }
    };
    struct Case {
        const char* name;
        qreal bodyFactor;
        std::optional<qreal> openedWith;
        qreal share;
    };
    // At a height of 800 the shares come to 680, 560 and 450. The last case gives the body 0.85 as
    // well, so only the factor passed to the opener can bring it down to 450.
    const Case cases[] = {
        {"the history sheet's 0.85", 0.85, std::nullopt, 0.85},
        {"a picker's 0.7", 0.7, std::nullopt, 0.7},
        {"an ordinary sheet", 0.85, kMobileSheetMetrics.modalHeightFactor, 9.0 / 16.0},
    };
    window.resize(400, 800);
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* body = new MobileSheet(u"Tall"_s, new Tall, c.bodyFactor);
        bool closed = false;
        QPointer<OverlayLayer> layer = openBottomSheet(&window, body, [&closed] { closed = true; }, c.openedWith);
        settle();
        ASSERT_EQ(sheet(), body);
        EXPECT_EQ(body->height(), int(800 * c.share));
        EXPECT_EQ(body->geometry().bottom(), 799);
        // The close callback writes to a local of this loop pass, so the layer must be closed and
        // settled before the pass ends.
        layer->close();
        settle();
        EXPECT_TRUE(closed);
        ASSERT_EQ(sheet(), nullptr);
    }
}

TEST_F(AdaptiveMenuTest, ShortSheetIsOnlyAsTallAsItsRows)
{
    window.resize(400, 800);
    open(entries(2), false);
    MobileSheet* body = sheet();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->height(), body->headerHeight() + 2 * 52 + kMobileSheetMetrics.bottomInset);
}

TEST_F(AdaptiveMenuTest, AnchoredMenuAnswersPickedValue)
{
    window.resize(1100, 700);
    std::optional<QString> chosen;
    bool done = false;
    anchor = new QWidget(&window);
    anchor->setGeometry(500, 40, 80, 28);
    anchor->show();
    AdaptiveMenuOptions options;
    options.anchor = anchor;
    QCoro::Task<std::optional<QString>> task = showAdaptiveMenu<QString>(
        &window, {{u"k"_s, u"Keep"_s}, {u"d"_s, u"Drop"_s, {}, true}},
        options);
    // `chosen` is empty both before an answer and after a dismissal; `done` tells the two apart.
    task.then([&](std::optional<QString> v) {
        chosen = v;
        done = true;
    });
    settle();
    ASSERT_NE(panel(), nullptr);
    EXPECT_GE(panel()->width(), 180);
    auto menuRows = panel()->findChildren<ZavixMenuRow*>();
    ASSERT_EQ(menuRows.size(), 2);
    QTest::mouseClick(menuRows[1], Qt::LeftButton);
    settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(chosen, std::optional<QString>(u"d"_s));
}

} // namespace
} // namespace pelmora::ui
