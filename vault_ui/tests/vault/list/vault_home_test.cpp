/*
 * Drives the vault's home page and checks its right pane, its shortcuts and where typing goes. The
 * parts meet in shared providers: the selected item, the item being edited and the kind being
 * created decide which pane shows. Tests set these or send keys and clicks, flush the scheduler so
 * that the page follows, then read back the pane's key, a provider or the focused field. Locking
 * is replaced by a counter. Two tests build their own window: one puts a button beside the page,
 * the other uses the shell and router to see what a narrow window does.
 */
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_text_controller.h"
#include "vault_ui/common/sidebar_selection.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/shell/adaptive_scaffold.h"
#include "vault_ui/shell/main_shell.h"
#include "vault_ui/vault/edit/item_edit_page.h"
#include "vault_ui/vault/home/new_item_menu.h"
#include "vault_ui/vault/home/vault_home_page.h"
#include "vault_ui/vault/list/item_list_panel.h"

#include "app_core/services/lock/lock_app.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/zavix_search_bar.h"

#include "platform/testing/wait.h"
#include "vault_ui/tests/shell/shell_fixture.h"
#include "vault_ui/tests/utils/ui/real_input.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::makeItem;

class VaultHomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Seeded before the page exists, which then starts with "a" selected. "t" is in the trash:
        // it can be found by id but is not a live item.
        f.seed({makeItem("a", "Alpha"), makeItem("b", "Bravo"),
                makeItem("t", "Trashed", ItemKind::login,
                         [](VaultItemFields& x) { x.deletedAt = testing::fixtureNow(); })});
        // Stands in for the real lock and only counts, so that a test can tell one lock from none.
        f.container->set(lockAppProvider, LockApp([this]() -> QCoro::Task<void> {
                             ++locks;
                             co_return;
                         }));
        home = std::make_unique<VaultHomePage>(*f.container);
        home->resize(1100, 700);
        home->show();
        QApplication::setActiveWindow(home.get());
        f.scheduler.flush();
    }
    void keysInSearchField(int key, Qt::KeyboardModifiers mods)
    {
        // The focus is put back before each key, because an earlier shortcut may have opened an
        // editor that took it. The key then starts in a line edit, which handles keys of its own,
        // and the shortcut must still act.
        QLineEdit* field = home->listPanel()->searchBar()->lineEdit();
        field->setFocus();
        QTest::keyClick(field, Qt::Key(key), mods);
        f.scheduler.flush();
    }
    // The tests here meet three keys: "detail", "editor" and "empty".
    QString pane() const { return home->rightPane()->paneKey(); }

    testing::VaultFixture f;
    // Declared after the fixture that holds the container, so the page is destroyed first.
    std::unique_ptr<VaultHomePage> home;
    int locks = 0;
};

TEST_F(VaultHomeTest, RightPaneFollowsCreatingThenEditingThenSelection)
{
    EXPECT_EQ(pane(), u"detail"_s);  // the first item was selected
    f.container->set(editingItemIdProvider, std::optional<QString>(u"a"_s));
    f.scheduler.flush();
    EXPECT_EQ(pane(), u"editor"_s);
    // The edit of "a" is still set, so both states hold at once. The key is "editor" for either,
    // so this shows that the pane stays an editor, not which of the two it shows.
    f.container->set(creatingNewItemKindProvider, std::optional<ItemKind>(ItemKind::wifi));
    f.scheduler.flush();
    EXPECT_EQ(pane(), u"editor"_s);
    // Both have to be cleared: either one alone keeps the editor up.
    f.container->set(creatingNewItemKindProvider, std::nullopt);
    f.container->set(editingItemIdProvider, std::nullopt);
    f.scheduler.flush();
    EXPECT_EQ(pane(), u"detail"_s);
    // A slice with nothing listed clears the selection: the empty pane.
    f.container->set(sidebarSelectionProvider, SidebarSelection(SidebarSection::archived));
    f.scheduler.flush();
    // Clearing the selection is itself a provider change, made in answer to the new slice; the
    // second flush lets the pane follow it.
    f.scheduler.flush();
    EXPECT_EQ(f.container->read(selectedItemIdProvider), std::nullopt);
    EXPECT_EQ(pane(), u"empty"_s);
}

TEST_F(VaultHomeTest, ShortcutsWorkWithFocusInTheSearchField)
{
    keysInSearchField(Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(f.container->read(editingItemIdProvider), u"a"_s);
    // Ctrl+N opens a new login's editor at once, with no menu of kinds.
    OverlayHost::of(home.get())->setAnimationsEnabled(false);
    // The edit of "a" from the step before is still open, so this also shows that a new item can
    // be started from there.
    keysInSearchField(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(home->newItemMenu(), nullptr);
    EXPECT_EQ(f.container->read(creatingNewItemKindProvider), ItemKind::login);
    EXPECT_EQ(pane(), u"editor"_s);
    keysInSearchField(Qt::Key_L, Qt::ControlModifier);
    // The lock runs as a task, so the events are drained before its count is read.
    pelmora::testing::drainEvents();
    EXPECT_EQ(locks, 1);
}

TEST_F(VaultHomeTest, ThePageFocusesSearchAndItsShortcutsWorkWhateverHoldsTheFocus)
{
    // The page gives the focus to the search field through queued work, so it is not there until
    // the events have run.
    pelmora::testing::drainEvents();
    QLineEdit* search = home->listPanel()->searchBar()->lineEdit();
    EXPECT_TRUE(search->hasFocus());
    // Nothing holds the focus (as after onboarding): the keys still act.
    search->clearFocus();
    // Makes sure of the condition under test: with a focus widget left over, the next key would
    // prove nothing about having none.
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    testing::pressKey(home.get(), Qt::Key_E, Qt::ControlModifier);
    f.scheduler.flush();
    EXPECT_EQ(f.container->read(editingItemIdProvider), u"a"_s);
    // Ctrl+E has opened an editor by now, so this also brings the focus back from there.
    testing::pressKey(home.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(search->hasFocus());
    // An open dialog keeps its keys.
    OverlayHost::of(home.get())->setAnimationsEnabled(false);
    testing::clickThroughWindow(home->listPanel()->createButton());
    ASSERT_NE(home->newItemMenu(), nullptr);
    testing::pressKey(home.get(), Qt::Key_N, Qt::ControlModifier);
    // The menu was opened by the button and no kind has been picked, so a value here could only
    // come from the shortcut getting past the open menu.
    EXPECT_EQ(f.container->read(creatingNewItemKindProvider), std::nullopt);
    testing::pressKey(home.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(locks, 0);
}

// The window's focus outside the page (a sidebar button): the page's keys act.
TEST(VaultHomeWindowTest, ShortcutsActWithTheFocusElsewhereInTheWindow)
{
    // Comes before the window, so that the window and the page it owns are destroyed while the
    // container still exists.
    testing::VaultFixture f;
    f.seed({makeItem("a", "Alpha")});
    int locks = 0;
    f.container->set(lockAppProvider, LockApp([&locks]() -> QCoro::Task<void> {
                         ++locks;
                         co_return;
                     }));
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* side = new QPushButton(u"Settings"_s, &window);
    side->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(side);
    auto* home = new VaultHomePage(*f.container, &window);
    row->addWidget(home, 1);
    window.resize(1200, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    f.scheduler.flush();
    // Lets the page finish taking the focus for its search field; otherwise it could take it back
    // after the button gets it below.
    pelmora::testing::drainEvents();
    side->setFocus();
    ASSERT_TRUE(side->hasFocus());
    testing::pressKey(&window, Qt::Key_L, Qt::ControlModifier);
    pelmora::testing::drainEvents();
    EXPECT_EQ(locks, 1);
}

// With the motion on, the chooser closes after the editor opened; typing then
// goes to the new item's title, not to the search field.
TEST_F(VaultHomeTest, TheNewItemsTitleTakesTheTypingOnceTheChooserHasClosed)
{
    pelmora::testing::drainEvents();
    QLineEdit* search = home->listPanel()->searchBar()->lineEdit();
    // The search field is where the focus was before the chooser opened, so it is the place the
    // typing would end up if closing simply gave the focus back.
    ASSERT_TRUE(search->hasFocus());
    OverlayHost* overlays = OverlayHost::of(home.get());
    // Needed for the order under test: without motion the chooser would not still be closing when
    // the editor opens.
    overlays->setAnimationsEnabled(true);
    testing::clickThroughWindow(home->listPanel()->createButton());
    auto* menu = qobject_cast<NewItemTypeMenu*>(home->newItemMenu());
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->cells()[1]->isVisible(); }, 5000)) << "the chooser opening";
    testing::clickThroughWindow(menu->cells()[1]);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Flushed at each poll, so that the choice opens the editor while the chooser is still
            // on its way out.
            f.scheduler.flush();
            return overlays->layers().isEmpty();
        },
        5000))
        << "the chooser closing";
    f.scheduler.flush();
    pelmora::testing::drainEvents();
    // Goes to the window, not to a field picked by the test, so the text lands wherever the focus
    // really is.
    testing::typeText(home.get(), u"Bank"_s);
    EXPECT_EQ(search->text(), QString());
    auto* editor = qobject_cast<ItemEditPage*>(home->rightPane()->current());
    ASSERT_NE(editor, nullptr);
    // The field is found through the focus: it must be inside the editor and hold the whole word,
    // so that no letter went elsewhere.
    auto* typed = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(typed, nullptr);
    EXPECT_TRUE(editor->isAncestorOf(typed));
    EXPECT_EQ(typed->text(), u"Bank"_s);
}

// Ctrl+N from the search field: the new login's title takes what is typed next.
TEST_F(VaultHomeTest, CtrlNTypesIntoANewLoginsTitle)
{
    pelmora::testing::drainEvents();
    QLineEdit* search = home->listPanel()->searchBar()->lineEdit();
    ASSERT_TRUE(search->hasFocus());
    testing::pressKey(home.get(), Qt::Key_N, Qt::ControlModifier);
    f.scheduler.flush();
    pelmora::testing::drainEvents();
    auto* editor = qobject_cast<ItemEditPage*>(home->rightPane()->current());
    ASSERT_NE(editor, nullptr);
    // Being new and a login tells this editor apart from one opened on "a", which the pane key
    // alone could not.
    EXPECT_TRUE(editor->isNew());
    EXPECT_EQ(editor->kind(), ItemKind::login);
    testing::typeText(home.get(), u"Bank"_s);
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(editor->titleText()->text(), u"Bank"_s);
}

TEST_F(VaultHomeTest, EditNeedsALiveSelectedItem)
{
    // Two ways to have nothing to edit: an id whose item is in the trash, and no id at all. In
    // both cases the call must leave the editing id empty.
    f.container->set(selectedItemIdProvider, std::optional<QString>(u"t"_s));
    home->editSelected();
    EXPECT_EQ(f.container->read(editingItemIdProvider), std::nullopt);
    f.container->set(selectedItemIdProvider, std::nullopt);
    home->editSelected();
    EXPECT_EQ(f.container->read(editingItemIdProvider), std::nullopt);
}

TEST_F(VaultHomeTest, ChoosingAnotherItemLeavesTheEditor)
{
    f.container->set(editingItemIdProvider, std::optional<QString>(u"a"_s));
    f.scheduler.flush();
    // The item already in the editor: it stays.
    home->listPanel()->chooseItem(*f.vault().get(u"a"_s));
    EXPECT_EQ(f.container->read(editingItemIdProvider), u"a"_s);
    // Choosing "b" ends the edit of "a"; with no kind being created either, the pane falls back to
    // the detail.
    home->listPanel()->chooseItem(*f.vault().get(u"b"_s));
    f.scheduler.flush();
    EXPECT_EQ(f.container->read(editingItemIdProvider), std::nullopt);
    EXPECT_EQ(pane(), u"detail"_s);
}

} // namespace
} // namespace pelmora::ui

namespace pelmora::ui {
namespace {

// A desktop window too narrow for the detail pane: choosing a row opens the
// item's own page, so an item can always be opened.
TEST(VaultHomeNarrowTest, ChoosingARowWithoutADetailPaneOpensTheItemPage)
{
    testing::VaultFixture f;
    // Replaced before anything is seeded or read, so that the page, the shell and the test all
    // share one router. Its screens are placeholders, since only the location matters here.
    f.container = std::make_unique<rx::Container>(
        f.scheduler, std::vector<rx::Override>{rx::overrideWith(appRouterProvider, [](rx::Ref& ref) {
                         return std::make_shared<AppRouter>(ref.container(), placeholderRouteScreens());
                     })});
    f.seed({testing::makeItem("a", "Alpha"), testing::makeItem("b", "Bravo")});
    // The state of a user who has finished setup and unlocked the vault, in place before the
    // router is first read.
    f.container->set(hasVaultProvider, true);
    f.container->set(hasAccountProvider, true);
    f.container->set(isUnlockedProvider, true);
    const std::shared_ptr<AppRouter> router = f.container->read(appRouterProvider);
    router->go(u"/"_s);
    auto* home = new VaultHomePage(*f.container);
    MainShell shell(home, *f.container);
    shell.resize(700, 600);
    shell.show();
    f.scheduler.flush();
    pelmora::testing::drainEvents();
    // Guards the premise: at 700 wide there must be no detail pane, or the choice below would not
    // have to leave the list.
    ASSERT_FALSE(home->scaffold()->showsDetail());
    home->listPanel()->chooseItem(*f.vault().get(u"b"_s));
    EXPECT_EQ(router->location(), u"/item/b"_s);

    // Wide enough for both panes: the detail shows beside the list instead.
    shell.resize(1280, 600);
    pelmora::testing::drainEvents();
    // The first choice moved the router to "/item/b"; going back makes an unchanged "/" below mean
    // that the second choice did not navigate.
    router->go(u"/"_s);
    home->listPanel()->chooseItem(*f.vault().get(u"a"_s));
    EXPECT_EQ(router->location(), u"/"_s);
}

} // namespace
} // namespace pelmora::ui
