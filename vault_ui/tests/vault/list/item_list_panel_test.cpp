/*
 * Drives an ItemListPanel with key presses, typed text and provider writes, then checks the
 * selection, the listed items and what the choose callback received. Test and panel meet in the
 * container: a test sets the sidebar slice or the selected id there, and the panel writes its own
 * selection back to the same provider. Time stands still unless a test moves the scheduler, so
 * flush() follows a change to the vault or the slice, and advance() carries a search past its
 * debounce. The trash test builds its own window, because it looks for the confirm dialog among
 * that window's children.
 */
#include "vault_ui/common/sidebar_selection.h"
#include "vault_ui/vault/list/item_list_model.h"
#include "vault_ui/vault/list/item_list_panel.h"

#include "design_system/components/confirm_dialog.h"
#include "design_system/components/empty_state.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_search_bar.h"

#include "platform/testing/wait.h"
#include "vault_ui/tests/shell/shell_fixture.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::makeItem;

class ItemListPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The Chinese title sorts after the three Latin ones, so "z" is the last row; it is also
        // the only title the pinyin searches below can match.
        f.seed({makeItem("a", "Alpha"), makeItem("b", "Bravo"), makeItem("c", "Charlie"),
                makeItem("z", "招商银行", ItemKind::login,
                         [](VaultItemFields& x) { x.notes = u"branch code 0755"_s; })});
        panel = std::make_unique<ItemListPanel>(
            *f.container, [this](const VaultItem& item) { chosen << item.id(); }, [] {});
        panel->resize(240, 600);
        panel->show();
        f.scheduler.flush();
    }
    std::optional<QString> selected() { return f.container->read(selectedItemIdProvider); }
    void key(int k)
    {
        QTest::keyClick(panel->listView(), Qt::Key(k));
        f.scheduler.flush();
    }
    // Typed into the field; an empty text clears it.
    void type(const QString& text)
    {
        QLineEdit* field = panel->searchBar()->lineEdit();
        // Selecting everything first makes the new text replace the old, and lets one Backspace
        // empty the field. The scheduler is not moved here: the caller decides how much of the
        // debounce passes.
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }

    testing::VaultFixture f;
    // Built on f's container, so it is declared after f and destroyed before it.
    std::unique_ptr<ItemListPanel> panel;
    QStringList chosen;
};

TEST_F(ItemListPanelTest, FirstItemIsSelectedAfterTheFirstFrame)
{
    EXPECT_EQ(selected(), u"a"_s);
    // Headers come with the title order.
    EXPECT_TRUE(panel->model().entry(0).isHeader);
    // Only items are counted: the header in row 0 is not among the 4.
    EXPECT_EQ(panel->countLine(), u"4 items · By title ▾"_s);
}

TEST_F(ItemListPanelTest, UpDownMoveAndEnterOpens)
{
    key(Qt::Key_Up);  // at the top: nothing
    EXPECT_EQ(selected(), u"a"_s);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(selected(), u"c"_s);
    EXPECT_TRUE(chosen.isEmpty());  // moving does not open
    key(Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList{u"c"_s});
    key(Qt::Key_Down);
    key(Qt::Key_Down);  // the end: stays
    EXPECT_EQ(selected(), u"z"_s);

    // Nothing selected: Up takes the last, Down the first.
    f.container->set(selectedItemIdProvider, std::optional<QString>(u"gone"_s));
    // An id that is not listed counts as no selection. No flush comes between the write and the
    // move, so the move itself has to cope with it.
    panel->moveSelection(-1);
    EXPECT_EQ(selected(), u"z"_s);
}

TEST_F(ItemListPanelTest, SearchIsDebouncedAndClearingIsImmediate)
{
    // The initials of the pinyin syllables zhao, shang, yin, hang.
    type(u"zsyh"_s);
    EXPECT_EQ(panel->visibleItems().size(), 4u);  // not yet
    // One millisecond short of the debounce the old list must still stand; the single millisecond
    // after it applies the search.
    f.scheduler.advance(ItemListPanel::kDebounceMs - 1);
    EXPECT_EQ(panel->visibleItems().size(), 4u);
    f.scheduler.advance(1);
    ASSERT_EQ(panel->visibleItems().size(), 1u);
    EXPECT_EQ(panel->visibleItems().front().title(), u"招商银行"_s);
    // A search result is relevance-ranked: no headers.
    EXPECT_FALSE(panel->model().entry(0).isHeader);
    f.scheduler.flush();
    EXPECT_EQ(selected(), u"z"_s);  // the old selection left the list

    type(u"zhaoshang"_s);
    f.scheduler.advance(ItemListPanel::kDebounceMs);
    EXPECT_EQ(panel->visibleItems().size(), 1u);

    type(QString());
    // No advance() here: an empty text skips the debounce.
    EXPECT_EQ(panel->visibleItems().size(), 4u);
}

TEST_F(ItemListPanelTest, NoMatchShowsItsEmptyStateAndKeepsTheSelection)
{
    type(u"nothing like this"_s);
    f.scheduler.advance(ItemListPanel::kDebounceMs);
    f.scheduler.flush();
    ASSERT_NE(panel->emptyState(), nullptr);
    // "a" is not listed any more, but with no match there is no other row to take over.
    EXPECT_EQ(selected(), u"a"_s);
}

TEST_F(ItemListPanelTest, SelectionIsRememberedPerSlice)
{
    f.vault().toggleFavorite(u"b"_s);
    f.vault().toggleFavorite(u"c"_s);
    f.scheduler.flush();
    f.container->set(sidebarSelectionProvider, SidebarSelection(SidebarSection::favorites));
    f.scheduler.flush();
    // "a" is no favourite, so the slice starts at its own first item.
    EXPECT_EQ(selected(), u"b"_s);
    panel->moveSelection(+1);
    EXPECT_EQ(selected(), u"c"_s);
    f.container->set(sidebarSelectionProvider, SidebarSelection(SidebarSection::all));
    f.scheduler.flush();
    // "c" is listed under all items too, yet the selection made among the favourites does not
    // carry over.
    EXPECT_EQ(selected(), u"a"_s);
    f.container->set(sidebarSelectionProvider, SidebarSelection(SidebarSection::favorites));
    f.scheduler.flush();
    EXPECT_EQ(selected(), u"c"_s);
}

} // namespace
} // namespace pelmora::ui

namespace pelmora::ui {
namespace {

// A search in the trash narrows what "Empty" deletes to the listed items.
TEST(ItemListTrashTest, EmptyDeletesOnlyTheListedItemsOnceConfirmed)
{
    testing::VaultFixture f;
    // A deletion time is what puts an item in the trash; "live" has none.
    auto trashed = [](VaultItemFields& x) { x.deletedAt = testing::fixtureNow(); };
    f.seed({makeItem("t1", "Bank old", ItemKind::login, trashed), makeItem("t2", "Bank older", ItemKind::login, trashed),
            makeItem("t3", "Forum", ItemKind::login, trashed), makeItem("live", "Bank live")});
    f.container->set(sidebarSelectionProvider, SidebarSelection(SidebarSection::trash));
    QWidget window;
    window.resize(600, 600);
    // The window owns the panel, and being declared after f it takes the panel down while the
    // container still exists.
    auto* panel = new ItemListPanel(*f.container, {}, {}, &window);
    panel->resize(240, 600);
    window.show();
    f.scheduler.flush();
    EXPECT_TRUE(panel->emptyTrashButton()->isVisible());
    panel->search(u"bank"_s);
    f.scheduler.advance(ItemListPanel::kDebounceMs);
    // "Bank live" matches the text as well but is not in the trash, so 2 and not 3.
    ASSERT_EQ(panel->visibleItems().size(), 2u);

    panel->emptyTrash();
    auto* dialog = window.findChild<ConfirmDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->cancelButton()->label(), u"Cancel"_s);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    pelmora::testing::drainEvents();
    QStringList left;
    for (const VaultItem& item : f.vault().items())
        left << item.id();
    // "t3" was in the trash but hidden by the search, so it survives along with the live item.
    EXPECT_EQ(left, (QStringList{"t3", "live"}));
}

} // namespace
} // namespace pelmora::ui
