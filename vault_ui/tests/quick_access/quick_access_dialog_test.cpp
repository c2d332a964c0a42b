// The panel driven by keys: search, copy, commands, header buttons and the
// list following the active row.

#include "vault_ui/tests/quick_access/qa_dialog_fixture.h"

#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_icon_button.h"
#include "platform/testing/virtual_animations.h"
#include "vault_ui/quick_access/qa_metrics.h"
#include "vault_ui/quick_access/qa_row_list.h"
#include "vault_ui/quick_access/qa_search_pane.h"

#include <QVariantAnimation>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::QuickAccessDialogTest;

// The last argument of add() sets the age of the update: 0 is the newest and 2000 the oldest of
// the three. Down therefore goes from Alpha to Beta, and Enter copies Beta's password.
TEST_F(QuickAccessDialogTest, SearchFieldHasFocusAndDownEnterCopiesThatPasswordAndCloses)
{
    // Newest update first among unused items: alpha, beta, gamma.
    add(u"a"_s, u"Alpha"_s, u"pw-alpha"_s, {}, 0);
    add(u"b"_s, u"Beta"_s, u"pw-beta"_s, {}, 1000);
    add(u"c"_s, u"Gamma"_s, u"pw-gamma"_s, {}, 2000);
    open();
    QLineEdit* field = search();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));

    press(field, Qt::Key_Down);
    press(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), u"pw-beta"_s);
    EXPECT_TRUE(clipboard->concealed());
    // Compares the 11 characters of "Copied Beta" and leaves the rest of the toast's wording open.
    EXPECT_EQ(toastText().left(11), u"Copied Beta"_s);
    // Copying counts as a use, which ranks the item higher the next time the panel opens.
    EXPECT_GT(usage->scoreOf(u"b"_s), 0);
}

// With no item on show the detail side holds the faint logo above its line.
TEST_F(QuickAccessDialogTest, TheEmptyDetailShowsTheFaintLogo)
{
    open();
    // The pane has no meta-object of its own: found by its type.
    QaSearchPane* pane = nullptr;
    for (QWidget* w : window.findChildren<QWidget*>())
        if (auto* found = dynamic_cast<QaSearchPane*>(w))
            pane = found;
    ASSERT_NE(pane, nullptr);
    const QuickAccessMetrics::Panel& m = kQaMetrics.panel;
    const QRect logo = pane->emptyLogoBox().toAlignedRect();
    EXPECT_EQ(pane->emptyLogoBox().size(), QSizeF(m.emptyLogo, m.emptyLogo));
    // The detail side begins at leftWidth, so its middle lies half of the remaining width further
    // right. One pixel is allowed for rounding the box to whole pixels.
    EXPECT_NEAR(logo.center().x(), m.leftWidth + (pane->width() - m.leftWidth) / 2.0, 1);
    // Beside the logo, the pane's own ground.
    const QColor ground = pane->grab(QRect(logo.left() - 24, logo.top(), 1, 1)).toImage().pixelColor(0, 0);
    const QImage img = pane->grab(logo).toImage();
    int marked = 0;
    int strongest = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // A pixel's distance from the ground is its largest difference in any of the three
            // channels: a ground of 20, 20, 20 and a pixel of 25, 32, 21 give 12.
            const QColor c = img.pixelColor(x, y);
            const int off = std::max({std::abs(c.red() - ground.red()), std::abs(c.green() - ground.green()),
                                      std::abs(c.blue() - ground.blue())});
            // The comparison counts as 1 or 0, so this adds up the pixels that differ from the
            // ground at all.
            marked += off > 0;
            strongest = std::max(strongest, off);
        }
    // The two limits work together: enough of the box must be painted for a logo to be there, and
    // no pixel may stand out by 40 or more, which keeps it faint.
    EXPECT_GT(marked, logo.width() * logo.height() / 4) << "no logo drawn";
    EXPECT_LT(strongest, 40) << "the logo is not faded";
}

// The list is Alpha, Albatross, Zeta. Up stays on Alpha and five Downs end on Zeta. Typing "al"
// leaves Alpha and Albatross with Alpha active, and two Downs stop at Albatross. With a list that
// wrapped round, the second Down would land on Alpha again and the wrong password would be copied.
TEST_F(QuickAccessDialogTest, ArrowsStopAtBothEndsAndTypingGoesBackToTheFirstRow)
{
    add(u"a"_s, u"Alpha"_s, u"pw-alpha"_s, {}, 0);
    add(u"b"_s, u"Albatross"_s, u"pw-alba"_s, {}, 1000);
    add(u"c"_s, u"Zeta"_s, u"pw-zeta"_s, {}, 2000);
    open();
    QLineEdit* field = search();
    press(field, Qt::Key_Up); // already on the first row
    for (int i = 0; i < 5; ++i)
        press(field, Qt::Key_Down); // past the last
    type(field, u"al"_s); // back to the first of the matches
    press(field, Qt::Key_Down);
    press(field, Qt::Key_Down);
    press(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), u"pw-alba"_s);
}

TEST_F(QuickAccessDialogTest, EscClosesAndEnterWithNothingListedKeepsTheText)
{
    add(u"a"_s, u"Alpha"_s, u"pw"_s);
    open();
    // With no match there is nothing to act on, so Enter must neither close the panel nor clear
    // what was typed.
    type(search(), u"nothing like it"_s);
    press(search(), Qt::Key_Return);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(search()->text(), u"nothing like it"_s);
    EXPECT_EQ(clipboardText(), QString());
    press(search(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
}

// Enter closes the panel as it does for an item with a password, but the clipboard stays as it was
// instead of receiving an empty text.
TEST_F(QuickAccessDialogTest, EnterOnAnItemWithoutPasswordClosesWithoutCopying)
{
    add(u"a"_s, u"Alpha"_s, QString());
    open();
    press(search(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), QString());
}

// Typing a slash replaces the items with commands, so the panel has to remember which item was
// active before. Both halves move off the first row beforehand; a command that fell back to the
// first item would copy the wrong text.
TEST_F(QuickAccessDialogTest, SlashCommandsActOnTheLastActiveItem)
{
    add(u"a"_s, u"Alpha"_s, u"pw-alpha"_s, {u"https://a.example"_s},
        0);
    add(u"b"_s, u"Beta"_s, u"pw-beta"_s, {}, 1000);
    open();
    press(search(), Qt::Key_Down); // Beta is active
    type(search(), u"/copy"_s);
    press(search(), Qt::Key_Down); // "Copy password", the second copy command
    press(search(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), u"pw-beta"_s);

    open();
    // Beta's use now ranks it first; Alpha is the second row.
    press(search(), Qt::Key_Down);
    // The full command name leaves the wanted command on the first row, so no Down is needed
    // before Enter.
    type(search(), u"/copy-url"_s);
    press(search(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), u"https://a.example"_s);
}

TEST_F(QuickAccessDialogTest, DeleteThenCancelKeepsThePanelAndTheItem)
{
    add(u"a"_s, u"Alpha"_s, u"pw"_s);
    open();
    type(search(), u"/delete"_s);
    press(search(), Qt::Key_Return);
    ConfirmDialog* confirm = nullptr;
    // The lambda stores the dialog it finds, so confirm is set once the wait succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = window.findChild<ConfirmDialog*>()) != nullptr; }));
    // Escape goes to the confirmation and must end there; if the panel took it as well, it would
    // close.
    QTest::keyClick(confirm, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(isOpen());
    // A deletion could leave the item in place with a deletion time, so finding it is not enough:
    // deletedAt() must be empty too.
    const auto kept = container.notifier(vaultServiceProvider).get(u"a"_s);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->deletedAt().has_value());
}

TEST_F(QuickAccessDialogTest, ACommandWithoutAnyItemAsksForOneAndNoMatchLeavesEnterToTheField)
{
    open();
    type(search(), u"/"_s);
    press(search(), Qt::Key_Return);
    EXPECT_EQ(toastText(), u"Pick an item first, then type a command"_s);
    EXPECT_TRUE(isOpen());
    // The slash is still in the field and this text is added to it, giving "/zzz", which matches
    // no command. Enter then leaves both the panel and the text alone.
    type(search(), u"zzz"_s);
    press(search(), Qt::Key_Return);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(search()->text(), u"/zzz"_s);
}

TEST_F(QuickAccessDialogTest, GenerateCopiesAFreshPasswordAndKeepsThePanel)
{
    add(u"a"_s, u"Alpha"_s, u"pw"_s);
    open();
    click(named<ZavixIconButton>("qaGenerate"));
    EXPECT_EQ(clipboardText(), u"Gen-3rated-Pw!"_s);
    EXPECT_TRUE(clipboard->concealed());
    EXPECT_TRUE(toastText().startsWith(u"Copied Generated password"_s));
    EXPECT_TRUE(isOpen());
    // A generated password belongs to no item, so the ranking of the list must not change.
    EXPECT_EQ(usage->scoreOf(u"a"_s), 0) << "no item was used";

    generator->fail = true;
    clock.advance(10000); // the copy toast has gone
    // Empties the clipboard of the first password; otherwise the check below could not tell a
    // failed generation from a second copy.
    QCoro::Task<void> cleared = clipboard->setText(QString(), false);
    click(named<ZavixIconButton>("qaGenerate"));
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(clipboardText(), QString());
    EXPECT_FALSE(toastText().startsWith(u"Copied"_s));
}

// setPinned is left unset here, and without it the panel leaves out the pin button while the
// generate button stays.
TEST_F(QuickAccessDialogTest, NoPinButtonWithoutAHostToKeepThePanel)
{
    open();
    EXPECT_NE(named<ZavixIconButton>("qaGenerate"), nullptr);
    EXPECT_EQ(named<ZavixIconButton>("qaPin"), nullptr);
}

TEST_F(QuickAccessDialogTest, PinButtonTogglesWhatItSendsAndItsLabel)
{
    // Has to be set before open(), since the panel decides then whether to offer the button. The
    // calls are recorded in order: the first click sends true and the second false.
    setPinned = [this](bool pinned) { pinCalls.append(pinned); };
    open();
    ZavixIconButton* pin = named<ZavixIconButton>("qaPin");
    ASSERT_NE(pin, nullptr);
    EXPECT_FALSE(pin->isActive());
    EXPECT_EQ(pin->accessibleName(), u"Keep on screen"_s);
    click(pin);
    EXPECT_TRUE(pin->isActive());
    EXPECT_EQ(pin->accessibleName(), u"Unpin"_s);
    click(pin);
    EXPECT_FALSE(pin->isActive());
    EXPECT_EQ(pinCalls, (QList<bool>{true, false}));
    EXPECT_TRUE(isOpen());
}

// The arrow keys' scroll to the active row, on the virtual clock.
class QuickAccessListMotionTest : public QuickAccessDialogTest {
protected:
    // Must give more rows than the list can show at once, or there would be no scrolling to
    // measure.
    static constexpr int kItems = 30;

    void SetUp() override
    {
        QuickAccessDialogTest::SetUp();
        // Newest first: Item 0 on top, Item 29 last.
        for (int i = 0; i < kItems; ++i)
            add(u"i%1"_s.arg(i), u"Item %1"_s.arg(i), u"pw"_s, {}, i * 1000);
        open();
        // Looked up by name as a plain widget, then checked by the cast; a widget of another type
        // gives null and stops the test here.
        list = dynamic_cast<QaRowList*>(named<QWidget>("qaList"));
        ASSERT_NE(list, nullptr);
    }
    // Where the list rests with `item`'s middle at its own, as far as the rows reach.
    int centredAt(int item) const
    {
        // The item's middle is put at half the list's height, then kept between 0 and the last
        // possible offset. With, say, a pad of 4, rows of 40 and a list 400 high, item 12 has its
        // middle at 504 and rests at 304. Item 0 would need -176 and gets 0; item 29 would need
        // 984 and gets 1208 - 400 = 808. std::clamp requires the upper limit not to be below the
        // lower one, so the rows must at least fill the list.
        const QuickAccessMetrics::Rows& m = kQaMetrics.rows;
        const int content = 2 * m.pad + kItems * m.rowHeight;
        const int middle = m.pad + item * m.rowHeight + m.rowHeight / 2;
        return std::clamp(middle - list->height() / 2, 0, content - list->height());
    }
    // The title is the part of the list's spoken description before the first comma, so test
    // titles must not contain one.
    QString activeTitle() const { return list->accessibleDescription().section(QLatin1Char(','), 0, 0); }
    bool moving() const
    {
        // The scroll is seen through the list's own animation objects: one in the running state is
        // enough.
        for (QVariantAnimation* a : list->findChildren<QVariantAnimation*>())
            if (a->state() == QAbstractAnimation::Running)
                return true;
        return false;
    }
    void pressDown(int times)
    {
        for (int i = 0; i < times; ++i)
            press(search(), Qt::Key_Down);
    }

    // Built with the fixture, before SetUp() opens the panel, so the list's animations run on the
    // test clock from the start.
    pelmora::testing::VirtualAnimations motion{clock};
    QaRowList* list = nullptr;
};

TEST_F(QuickAccessListMotionTest, DownMovesTheRowAtOnceAndTheListFollowsToItsMiddleIn120Ms)
{
    // Quick presses: each moves the row at once, none waits for the scroll.
    pressDown(12);
    EXPECT_EQ(activeTitle(), u"Item 12"_s);
    ASSERT_GT(centredAt(12), 0) << "the list must be long enough to scroll";
    // The scroll lasts 120 ms; one frame more is allowed because time advances in frames.
    ASSERT_TRUE(motion.advanceUntil([&] { return !moving(); }, 120 + motion.kFrameMs));
    EXPECT_EQ(list->scrollOffset(), centredAt(12));

    const int from = list->scrollOffset();
    const int to = centredAt(13);
    press(search(), Qt::Key_Down);
    EXPECT_EQ(activeTitle(), u"Item 13"_s);
    EXPECT_EQ(list->scrollOffset(), from) << "the scroll moves with the clock, not the key";
    // Half of the 120 ms: the offset must have left its start and not yet reached its end, which
    // rules out both a jump and a late start.
    motion.advance(60);
    EXPECT_GT(list->scrollOffset(), from);
    EXPECT_LT(list->scrollOffset(), to);
    ASSERT_TRUE(motion.advanceUntil([&] { return list->scrollOffset() == to; }, 60 + motion.kFrameMs));
    // Time goes on after the arrival, to catch a scroll that overshoots or starts again.
    motion.advance(100);
    EXPECT_EQ(list->scrollOffset(), to) << "and rests there";
}

TEST_F(QuickAccessListMotionTest, AtEitherEndTheListStopsWhereTheRowsEnd)
{
    pressDown(kItems + 3); // past the last row
    EXPECT_EQ(activeTitle(), u"Item %1"_s.arg(kItems - 1));
    // Far longer than one scroll takes, so the list is at rest when it is measured.
    motion.advance(400);
    EXPECT_EQ(list->scrollOffset(), centredAt(kItems - 1));
    // The same position worked out without centredAt(): the bottom edge of the rows meets the
    // bottom of the list.
    EXPECT_EQ(list->scrollOffset(),
              2 * kQaMetrics.rows.pad + kItems * kQaMetrics.rows.rowHeight - list->height());

    for (int i = 0; i < kItems + 3; ++i)
        press(search(), Qt::Key_Up); // past the first row
    motion.advance(400);
    EXPECT_EQ(activeTitle(), u"Item 0"_s);
    EXPECT_EQ(list->scrollOffset(), 0);
}

TEST_F(QuickAccessListMotionTest, NothingMovesWhileThePanelIsHidden)
{
    pressDown(12);
    motion.advance(400);
    const int from = list->scrollOffset();
    press(search(), Qt::Key_Down);
    // 32 of the 120 ms, so the list is caught on its way. The two checks that follow make sure of
    // it; otherwise hiding the window would prove nothing.
    motion.advance(32);
    ASSERT_TRUE(moving());
    ASSERT_NE(list->scrollOffset(), centredAt(13));

    window.hide();
    settle();
    // Hiding must stop the animation and also put the list on its target. Stopping alone would
    // leave row 13 off its place when the panel comes back.
    EXPECT_FALSE(moving());
    EXPECT_EQ(list->scrollOffset(), centredAt(13)) << "a hidden list lands at once, from " << from;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
}

} // namespace
} // namespace pelmora::ui
