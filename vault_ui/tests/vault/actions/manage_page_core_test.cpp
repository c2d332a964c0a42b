// The archived and Trash lists over the real vault core.
#include "vault_ui/tests/vault/actions/actions_fixture.h"

#include "vault_ui/common/sidebar_selection.h"
#include "vault_ui/vault/actions/manage_page.h"
#include "vault_ui/vault/list/item_list_panel.h"

#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_button.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

class ManagePageCoreTest : public ActionsOverCore {
protected:
    MobileManagePage* page(ManageMode mode)
    {
        // Deletes the page of the previous mode first, so pointers from an earlier page() call are
        // dead after this one. On the first call there is nothing to delete.
        delete shown;
        auto* p = new MobileManagePage(*container, mode, &window);
        p->setGeometry(window.rect());
        p->show();
        shown = p;
        pelmora::testing::drainEvents();
        return p;
    }
    // Presses the confirm button of the open dialog. The return type must be void, because a
    // failing ASSERT_TRUE leaves the function with a bare return.
    void confirm()
    {
        ConfirmDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = host->findChild<ConfirmDialog*>()) != nullptr; }, 5000));
        tap(dialog->confirmButton());
    }
};

TEST_F(ManagePageCoreTest, ListsFollowTheModeAndActionsReachTheCore)
{
    const QString archived = stored(actionsLogin(u"Archived one"_s));
    const QString both = stored(actionsLogin(u"Archived and trashed"_s));
    const QString trashed = stored(actionsLogin(u"Trashed one"_s));
    service->setArchived(archived, true);
    service->setArchived(both, true);
    // The archive flags have to be in place before the deletions are sent, since one item must end
    // up carrying both states.
    settle();
    service->deleteItem(both);
    service->deleteItem(trashed);
    settle();

    MobileManagePage* archive = page(ManageMode::archived);
    // An item that is both archived and trashed belongs to the Trash alone, so the archive lists
    // one of the two archived items. It also offers no button to empty it.
    EXPECT_EQ(archive->shownIds(), QStringList{archived});
    EXPECT_EQ(archive->emptyButton(), nullptr);
    tap(archive->restoreAction(0));
    ASSERT_TRUE(waitToast(u"Unarchived"_s));
    settle();
    EXPECT_FALSE(full(archived).isArchived());

    MobileManagePage* trash = page(ManageMode::trash);
    ASSERT_EQ(trash->shownIds().size(), 2);
    EXPECT_TRUE(trash->shownIds().contains(both));
    // The row is looked up by id, so the test does not depend on how the Trash orders its two
    // items.
    const int row = int(trash->shownIds().indexOf(trashed));
    tap(trash->deleteAction(row));
    confirm();
    ASSERT_TRUE(waitToast(u"Permanently deleted"_s));
    settle();
    // An item in the Trash is still known to the service. No entry at all shows that the deletion
    // was permanent.
    EXPECT_FALSE(listed(trashed).has_value());
}

TEST_F(ManagePageCoreTest, EmptyingTheTrashDeletesWhatWasShownAndCountsIt)
{
    for (const char* title : {"One", "Two", "Three"}) {
        const QString id = stored(actionsLogin(QString::fromLatin1(title)));
        service->deleteItem(id);
    }
    settle();
    MobileManagePage* trash = page(ManageMode::trash);
    ASSERT_TRUE(trash->emptyButton());
    tap(trash->emptyButton());
    ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = host->findChild<ConfirmDialog*>()) != nullptr; }, 5000));
    tap(dialog->confirmButton());
    ASSERT_TRUE(waitToast(u"Permanently deleted 3 item(s)"_s));
    settle();
    // Applies the Trash filter to the service's own items, which proves the deletion apart from
    // what the page draws. The page's empty state is then waited for separately.
    EXPECT_TRUE(manageItems(service->items().items(), ManageMode::trash).empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<MobileManagePage*>(shown.data())->emptyState(); }, 5000));
}

// The desktop list's "Empty": the count is told once the core has deleted,
// never while the deletions are still on their way.
TEST_F(ManagePageCoreTest, TheDesktopTrashTellsItsCountOnlyOnceTheCoreHasDeleted)
{
    QStringList ids;
    for (const char* title : {"One", "Two", "Three"}) {
        // The new id is appended first, so ids.back() is the item just stored.
        ids << stored(actionsLogin(QString::fromLatin1(title)));
        service->deleteItem(ids.back());
    }
    settle();
    // The desktop panel takes its section from this provider, so Trash is set before the panel is
    // built.
    container->set(sidebarSelectionProvider, SidebarSelection(SidebarSection::trash));
    auto* list = new ItemListPanel(*container, {}, {}, &window);
    list->setGeometry(0, 0, 320, 800);
    list->show();
    shown = list;
    settle();
    ASSERT_TRUE(list->emptyTrashButton()->isVisible());
    tap(list->emptyTrashButton());
    ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = host->findChild<ConfirmDialog*>()) != nullptr; }, 5000));
    tap(dialog->confirmButton());
    // Read right after the tap, before anything waits for the core. A count announced on the press
    // alone would already be visible at this point.
    EXPECT_EQ(toastText(), QString()) << "told before the core answered";
    ASSERT_TRUE(waitToast(u"Permanently deleted 3 item(s)"_s));
    settle();
    // Goes through the ids one by one, so a wrong count in the toast and an item left behind fail
    // separately.
    for (const QString& id : ids)
        EXPECT_FALSE(listed(id).has_value()) << id.toStdString();
}

} // namespace
} // namespace pelmora::ui::testing
