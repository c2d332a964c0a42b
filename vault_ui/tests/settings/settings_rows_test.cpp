// The settings rows as a pointer meets them: the hover fill stays inside the
// card, and follows the pointer when the list scrolls under it.
#include "vault_ui/common/settings_rows.h"

#include "design_system/components/zavix_card.h"
#include "design_system/theme/theme.h"

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
using namespace pelmora::ui;

namespace {

// The first argument of each spec is the name rowAt looks up, so rows(3) gives row0, row1 and
// row2. The callback is empty because these tests hover and scroll but never click.
std::vector<SettingsRowSpec> rows(int n)
{
    std::vector<SettingsRowSpec> out;
    for (int i = 0; i < n; ++i)
        out.push_back(SettingsRowSpec::chevronRow(u"row%1"_s.arg(i), ZavixIcons::shield,
                                                  u"Row %1"_s.arg(i), [] {}));
    return out;
}

// Null for an index the group was not built with, so callers stay below the count they gave to
// rows().
SettingsRow* rowAt(QWidget* in, int i)
{
    return in->findChild<SettingsRow*>(u"row%1"_s.arg(i));
}

} // namespace

// Compares a picture of the card taken without hover with one taken while a row is hovered. The
// first and the last row are used because they are the ones that meet the card's rounded corners.
TEST(SettingsRowsTest, TheHoverFillLeavesTheCardsBorderAndRoundedCornersAlone)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(20, 20, 20, 20);
    QWidget* group = makeSettingsGroup(u"Security"_s, rows(3), &window);
    layout->addWidget(group);
    window.resize(420, 260);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* card = group->findChild<ZavixCard*>();
    ASSERT_NE(card, nullptr);

    for (const int hovered : {0, 2}) {
        SCOPED_TRACE(hovered);
        SettingsRow* row = rowAt(group, hovered);
        // Parks the pointer in the window's margin so that the first picture holds no hover. In
        // the second round this also takes it off row 0.
        QTest::mouseMove(&window, QPoint(0, 0));
        QTest::qWait(20);
        const QImage before = card->grab().toImage();
        QTest::mouseMove(row, row->rect().center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return row->isHovered(); }, 2000)) << "the pointer never entered the row";
        const QImage after = card->grab().toImage();
        ASSERT_EQ(before.size(), after.size());

        // The row's place in the card's coordinates, because both pictures are of the card.
        // Reading them as image pixels takes one pixel per logical unit.
        const QRect box(row->mapTo(card, QPoint(0, 0)), row->size());
        const int w = after.width();
        // Row 0 is checked along the card's top and row 2 along its bottom: in a card 150 high
        // that gives edgeY 149 and cornerY 148.
        const int edgeY = hovered == 0 ? 0 : after.height() - 1;
        const int cornerY = hovered == 0 ? 1 : after.height() - 2;
        struct Spot {
            const char* where;
            QPoint at;
        };
        const Spot unchanged[] = {
            {"the card's left border", QPoint(0, box.center().y())},
            {"the card's right border", QPoint(w - 1, box.center().y())},
            {"the card's outer edge at the row", QPoint(w / 2, edgeY)},
            {"outside the rounded corner (left)", QPoint(1, cornerY)},
            {"outside the rounded corner (right)", QPoint(w - 2, cornerY)},
        };
        for (const Spot& s : unchanged)
            EXPECT_EQ(after.pixelColor(s.at), before.pixelColor(s.at)) << s.where << " changed under the hover";
        // The fill itself shows in the row.
        const QPoint inside(box.right() - 60, box.center().y());
        // Without this the checks above would also pass if the hover painted nothing at all.
        EXPECT_NE(after.pixelColor(inside), before.pixelColor(inside)) << "the hovered row shows no fill";
    }
}

TEST(SettingsRowsTest, AfterAWheelScrollTheHoverIsOnTheRowUnderThePointer)
{
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // Twenty rows in an area 240 high, so there is something to scroll.
    column->addWidget(makeSettingsGroup(u"Many"_s, rows(20), content));
    scroll.setWidget(content);
    scroll.resize(420, 240);
    scroll.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));

    SettingsRow* first = rowAt(content, 1);
    // Kept in the scroll area's coordinates, which stay put while the content moves, so it still
    // marks the pointer after the scroll.
    const QPoint at = first->mapTo(&scroll, first->rect().center());
    QTest::mouseMove(first, first->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->isHovered(); }, 2000));

    // One notch down, the pointer held still.
    const QPointF local = first->rect().center();
    const QPointF global = first->mapToGlobal(local);
    QWheelEvent wheel(local, global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(first, &wheel);
    // An accepted wheel would end its way up the parents here, and the list would not scroll with
    // the pointer over a row.
    ASSERT_FALSE(wheel.isAccepted()) << "the row kept the wheel from the list";
    // Passed on up as Qt passes a wheel the row left, to the list's viewport.
    const QPointF atViewport = scroll.viewport()->mapFromGlobal(global);
    // The same global point in the viewport's own coordinates: the pointer has not moved, only the
    // receiver differs.
    QWheelEvent passed(atViewport, global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll.viewport(), &passed);
    ASSERT_GT(scroll.verticalScrollBar()->value(), 0) << "the wheel did not scroll the list";
    // No mouse move is sent after the scroll, so the hover has to change because of the scroll
    // itself.
    QTest::qWait(20);

    EXPECT_FALSE(first->isHovered()) << "the row scrolled away keeps its hover";
    int hoveredRows = 0;
    SettingsRow* under = nullptr;
    for (SettingsRow* row : content->findChildren<SettingsRow*>()) {
        if (row->isHovered())
            ++hoveredRows;
        // The fixed point is mapped into each row where it now lies: after a scroll of 60 it falls
        // 60 lower in a given row than before. The visible region leaves out parts clipped by the
        // viewport.
        if (row->visibleRegion().contains(row->mapFrom(&scroll, at)))
            under = row;
    }
    ASSERT_NE(under, nullptr);
    EXPECT_TRUE(under->isHovered()) << "the row now under the pointer shows no hover";
    // Also catches a hover left on some third row.
    EXPECT_EQ(hoveredRows, 1);
}
