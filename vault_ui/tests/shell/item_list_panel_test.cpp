/*
 * Drives a real ItemListPanel with key presses, search text and section changes, and checks the
 * list it shows and the item it selects. The selection lives in the container under
 * selectedItemIdProvider, so the tests read it there and can set it behind the panel's back. Time
 * is virtual: debounced searches need the scheduler advanced, and selection changes the panel
 * makes by itself are read after a flush.
 */
#include "vault_ui/shell/sidebar_selection.h"
#include "vault_ui/vault/list/item_list_model.h"
#include "vault_ui/vault/list/item_list_panel.h"

#include "design_system/components/confirm_dialog.h"
#include "design_system/components/empty_state.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_search_bar.h"

#include "platform/testing/wait.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QTest>

namespace pelmora::ui {
namespace {

using testing::makeItem;

class ItemListPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        f.seed({makeItem("a", "Alpha"), makeItem("b", "Bravo"), makeItem("c", "Charlie"),
                makeItem("z", "招商银行", ItemKind::login,
                         [](VaultItemFields& x) { x.notes = QStringLiteral("branch code 0755"); })});
        panel = std::make_unique<ItemListPanel>(
            *f.container, [this](const VaultItem& item) { chosen << item.id(); }, [] {});
        panel->resize(240, 600);
        panel->show();
        // The panel selects its first item in scheduled work, so the tests would start with no
        // selection without this flush.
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
        // Nothing is flushed or advanced here, which leaves the debounce time to the caller.
        // Selecting the old text first makes the new text replace it.
        QLineEdit* field = panel->searchBar()->lineEdit();
        field->selectAll();
        // keyClicks sends no key for an empty text, so the selected text has to be deleted with
        // Backspace.
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }

    // Declared before the panel, and so destroyed after it: the panel is built on this fixture's
    // container.
    testing::VaultFixture f;
    std::unique_ptr<ItemListPanel> panel;
    QStringList chosen;
};

TEST_F(ItemListPanelTest, FirstItemIsSelectedAfterTheFirstFrame)
{
    EXPECT_EQ(selected(), QStringLiteral("a"));
    // Headers come with the title order.
    EXPECT_TRUE(panel->model().entry(0).isHeader);
    EXPECT_EQ(panel->countLine(), QStringLiteral("4 items · By title ▾"));
}

TEST_F(ItemListPanelTest, UpDownMoveAndEnterOpens)
{
    key(Qt::Key_Up);  // at the top: nothing
    EXPECT_EQ(selected(), QStringLiteral("a"));
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(selected(), QStringLiteral("c"));
    EXPECT_TRUE(chosen.isEmpty());  // moving does not open
    key(Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList{QStringLiteral("c")});
    key(Qt::Key_Down);
    key(Qt::Key_Down);  // the end: stays
    EXPECT_EQ(selected(), QStringLiteral("z"));

    // Nothing selected: Up takes the last, Down the first.
    f.container->set(selectedItemIdProvider, std::optional<QString>(QStringLiteral("gone")));
    // The id "gone" is not in the list. There is no flush between setting it and moving, because a
    // flush may replace a selection that is not listed, as the search test shows.
    panel->moveSelection(-1);
    EXPECT_EQ(selected(), QStringLiteral("z"));
}

TEST_F(ItemListPanelTest, SearchIsDebouncedAndClearingIsImmediate)
{
    type(QStringLiteral("zsyh"));
    EXPECT_EQ(panel->visibleItems().size(), 4u);  // not yet
    // One millisecond short of the delay must still show the old list; the next one completes it
    // and runs the search.
    f.scheduler.advance(ItemListPanel::kDebounceMs - 1);
    EXPECT_EQ(panel->visibleItems().size(), 4u);
    f.scheduler.advance(1);
    ASSERT_EQ(panel->visibleItems().size(), 1u);
    EXPECT_EQ(panel->visibleItems().front().title(), QStringLiteral("招商银行"));
    // A search result is relevance-ranked: no headers.
    EXPECT_FALSE(panel->model().entry(0).isHeader);
    // The results are already in the list, but the selection follows only in scheduled work.
    f.scheduler.flush();
    EXPECT_EQ(selected(), QStringLiteral("z"));  // the old selection left the list

    type(QStringLiteral("zhaoshang"));
    f.scheduler.advance(ItemListPanel::kDebounceMs);
    EXPECT_EQ(panel->visibleItems().size(), 1u);

    type(QString());
    EXPECT_EQ(panel->visibleItems().size(), 4u);
}

TEST_F(ItemListPanelTest, NoMatchShowsItsEmptyStateAndKeepsTheSelection)
{
    type(QStringLiteral("nothing like this"));
    f.scheduler.advance(ItemListPanel::kDebounceMs);
    f.scheduler.flush();
    ASSERT_NE(panel->emptyState(), nullptr);
    // A search with results moves the selection to one of them; with none there is nothing to move
    // to, so the old one stays.
    EXPECT_EQ(selected(), QStringLiteral("a"));
}

// Favorites holds b and c, so its first visit selects b and the move leaves c remembered. Going to
// all brings back a, and returning to favorites restores c, not the first item.
TEST_F(ItemListPanelTest, SelectionIsRememberedPerSlice)
{
    f.vault().toggleFavorite(QStringLiteral("b"));
    f.vault().toggleFavorite(QStringLiteral("c"));
    f.scheduler.flush();
    f.container->set(sidebarSelectionProvider, SidebarSelection(SidebarSection::favorites));
    f.scheduler.flush();
    EXPECT_EQ(selected(), QStringLiteral("b"));
    panel->moveSelection(+1);
    EXPECT_EQ(selected(), QStringLiteral("c"));
    f.container->set(sidebarSelectionProvider, SidebarSelection(SidebarSection::all));
    f.scheduler.flush();
    EXPECT_EQ(selected(), QStringLiteral("a"));
    f.container->set(sidebarSelectionProvider, SidebarSelection(SidebarSection::favorites));
    f.scheduler.flush();
    EXPECT_EQ(selected(), QStringLiteral("c"));
}

} // namespace
} // namespace pelmora::ui

namespace pelmora::ui {
namespace {

// A search in the trash narrows what "Empty" deletes to the listed items.
TEST(ItemListTrashTest, EmptyDeletesOnlyTheListedItemsOnceConfirmed)
{
    testing::VaultFixture f;
    auto trashed = [](VaultItemFields& x) { x.deletedAt = testing::fixtureNow(); };
    f.seed({makeItem("t1", "Bank old", ItemKind::login, trashed), makeItem("t2", "Bank older", ItemKind::login, trashed),
            makeItem("t3", "Forum", ItemKind::login, trashed), makeItem("live", "Bank live")});
    f.container->set(sidebarSelectionProvider, SidebarSelection(SidebarSection::trash));
    QWidget window;
    window.resize(600, 600);
    // The window owns the panel and is the root searched for the dialog below. It is also
    // destroyed before the fixture whose container the panel uses.
    auto* panel = new ItemListPanel(*f.container, {}, {}, &window);
    panel->resize(240, 600);
    window.show();
    f.scheduler.flush();
    EXPECT_TRUE(panel->emptyTrashButton()->isVisible());
    panel->search(QStringLiteral("bank"));
    f.scheduler.advance(ItemListPanel::kDebounceMs);
    // "Bank live" matches the text too but is not in the trash, so only t1 and t2 are listed.
    ASSERT_EQ(panel->visibleItems().size(), 2u);

    panel->emptyTrash();
    auto* dialog = window.findChild<ConfirmDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->cancelButton()->label(), QStringLiteral("Cancel"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // Lets events queued by the click run before the vault is read.
    pelmora::testing::drainEvents();
    QStringList left;
    for (const VaultItem& item : f.vault().items())
        left << item.id();
    // t3 is in the trash and survives because the search had hidden it; items() returns it along
    // with the live item.
    EXPECT_EQ(left, (QStringList{"t3", "live"}));
}

} // namespace
} // namespace pelmora::ui
