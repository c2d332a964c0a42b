/*
 * Runs a complete home page over a vault of two items and checks what happens when something new
 * wants the right-hand pane while an editor is open there. Tests open an editor by writing a
 * provider in the fixture's container or by clicking through the new-item menu, a row's context
 * menu or smart paste. The outcome is read back from the same providers, the vault and the dialog
 * on the overlay host. Provider work, posted events and deletions are only queued by an action, so
 * settle() has to run before the result is read.
 */
#include "design_system/components/zavix_icon_button.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/vault/edit/item_edit_page.h"
#include "vault_ui/vault/home/new_item_menu.h"
#include "vault_ui/vault/home/vault_home_page.h"
#include "vault_ui/vault/list/item_list_model.h"
#include "vault_ui/vault/list/item_list_panel.h"

#include "app_core/services/clipboard/clipboard_adapter.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/smart_paste.h"

#include "design_system/components/confirm_dialog.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_menu_panel.h"
#include "design_system/components/zavix_text_controller.h"
#include "platform/testing/wait.h"

#include "vault_ui/tests/shell/shell_fixture.h"

#include <QApplication>
#include <QListView>

#include <algorithm>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

class HomeEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two items are needed so that "a" can be under edit while "b" is asked for.
        f.seed({testing::makeItem("a", "Alpha"), testing::makeItem("b", "Bravo")});
        home = std::make_unique<VaultHomePage>(*f.container);
        home->resize(1100, 700);
        home->show();
        QApplication::setActiveWindow(home.get());
        OverlayHost::of(home.get())->setAnimationsEnabled(false);
        settle();
    }
    // Flushing providers can post events, and handling events can schedule more provider work,
    // hence several rounds. Deferred deletes are sent explicitly because draining events outside a
    // running event loop may leave them queued, and a closed dialog would then still be found by
    // dialog().
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            f.scheduler.flush();
            pelmora::testing::drainEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Null when the pane is empty or shows something other than an editor, which is how tests
    // check that nothing opened.
    ItemEditPage* editor() const { return qobject_cast<ItemEditPage*>(home->rightPane()->current()); }
    ConfirmDialog* dialog() const { return OverlayHost::of(home.get())->findChild<ConfirmDialog*>(); }
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // "+" and the login cell of the new-item menu.
    void pickNewLogin()
    {
        OverlayHost::of(home.get())->setAnimationsEnabled(false);
        click(home->listPanel()->createButton());
        auto* menu = qobject_cast<NewItemTypeMenu*>(home->newItemMenu());
        ASSERT_NE(menu, nullptr);
        // The menu's cells stand in the same order as newItemMenuKinds(), so the position of login
        // in that list picks its cell.
        const auto& kinds = newItemMenuKinds();
        const auto at = std::find(kinds.begin(), kinds.end(), ItemKind::login) - kinds.begin();
        click(menu->cells()[static_cast<qsizetype>(at)]);
    }

    // Declared before the page, so destroyed after it: the page holds a reference to this
    // fixture's container.
    testing::VaultFixture f;
    std::unique_ptr<VaultHomePage> home;
};

TEST_F(HomeEditorTest, AChangedEditorIsAskedBeforeTheHomeReplacesIt)
{
    f.container->set(editingItemIdProvider, std::optional<QString>(u"a"_s));
    settle();
    ASSERT_NE(editor(), nullptr);
    EXPECT_TRUE(editor()->isEmbedded());
    editor()->titleText()->setText(u"Alpha 2"_s);

    // First round: cancelling keeps "a" under edit and leaves no new kind requested.
    pickNewLogin();
    ASSERT_NE(dialog(), nullptr);
    click(dialog()->cancelButton());
    EXPECT_EQ(f.container->read(editingItemIdProvider), std::optional<QString>(u"a"_s));
    EXPECT_FALSE(f.container->read(creatingNewItemKindProvider).has_value());

    pickNewLogin();
    ASSERT_NE(dialog(), nullptr);
    click(dialog()->secondaryButton());
    EXPECT_EQ(f.container->read(creatingNewItemKindProvider), std::optional<ItemKind>(ItemKind::login));
    // The stored title is still "Alpha", so the secondary button dropped the edit "Alpha 2"
    // instead of saving it.
    EXPECT_EQ(f.vault().get(u"a"_s)->title(), u"Alpha"_s);
    ASSERT_NE(editor(), nullptr);
    EXPECT_TRUE(editor()->isNew());
}

TEST_F(HomeEditorTest, ARowsQuickEditAsksAChangedEditorFirst)
{
    f.container->set(editingItemIdProvider, std::optional<QString>(u"a"_s));
    settle();
    ASSERT_NE(editor(), nullptr);
    editor()->titleText()->setText(u"Alpha 2"_s);
    ItemListPanel* list = home->listPanel();
    auto quickEditOfB = [&] {
        // visualRect() answers in viewport coordinates, so the click goes to the viewport and not
        // to the list view itself.
        const QRect row = list->listView()->visualRect(list->model().index(list->model().rowOfId(u"b"_s)));
        QTest::mouseClick(list->listView()->viewport(), Qt::RightButton, {}, row.center());
        settle();
        auto* menu = OverlayHost::of(home.get())->findChild<ZavixMenuPanel*>();
        ASSERT_NE(menu, nullptr);
        for (ZavixMenuRow* entry : menu->rows())
            if (entry->item().label == QLatin1String("Edit")) {
                click(entry);
                return;
            }
        FAIL() << "no Edit entry";
    };

    quickEditOfB();
    ASSERT_NE(dialog(), nullptr);
    click(dialog()->cancelButton());
    EXPECT_EQ(f.container->read(editingItemIdProvider), std::optional<QString>(u"a"_s));

    quickEditOfB();
    ASSERT_NE(dialog(), nullptr);
    click(dialog()->secondaryButton());
    // Once the edit of "a" is given up, both the selection and the editor move to "b".
    EXPECT_EQ(f.container->read(selectedItemIdProvider), std::optional<QString>(u"b"_s));
    EXPECT_EQ(f.container->read(editingItemIdProvider), std::optional<QString>(u"b"_s));
    EXPECT_EQ(f.vault().get(u"a"_s)->title(), u"Alpha"_s);
}

TEST_F(HomeEditorTest, AnUnchangedEditorIsReplacedWithoutAsking)
{
    f.container->set(editingItemIdProvider, std::optional<QString>(u"a"_s));
    settle();
    pickNewLogin();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(f.container->read(creatingNewItemKindProvider), std::optional<ItemKind>(ItemKind::login));
}

// The pasted text holds two logins parted by a blank line, the second with Chinese labels and
// full-width colons. Two groups bring up a chooser; taking the second must fill in bob and pw-b,
// with bank.example serving as both website and title.
TEST_F(HomeEditorTest, SmartPasteFromTheMenuOpensAFilledNewLogin)
{
    // The cast is unchecked, so the fixture has to provide a MemoryClipboardAdapter.
    auto* clipboard = static_cast<MemoryClipboardAdapter*>(f.container->read(clipboardAdapterProvider).get());
    clipboard->replaceExternally(u"user: amy\npassword: pw-a\n\n网址：bank.example\n账号：bob\n密码：pw-b"_s);
    click(home->listPanel()->createButton());
    auto* menu = qobject_cast<NewItemTypeMenu*>(home->newItemMenu());
    ASSERT_NE(menu, nullptr);
    click(menu->smartPasteEntry());

    auto* chooser = OverlayHost::of(home.get())->findChild<SettingsDialog*>();
    ASSERT_NE(chooser, nullptr);
    const QList<QWidget*> tiles = chooser->findChildren<QWidget*>(u"smartPasteGroup"_s);
    ASSERT_EQ(tiles.size(), 2);
    click(tiles[1]);

    ASSERT_NE(editor(), nullptr);
    EXPECT_TRUE(editor()->isNew());
    EXPECT_EQ(editor()->kind(), ItemKind::login);
    EXPECT_EQ(editor()->titleText()->text(), u"bank.example"_s);
    EXPECT_EQ(editor()->usernameText()->text(), u"bob"_s);
    EXPECT_EQ(editor()->passwordText()->text(), u"pw-b"_s);
    EXPECT_EQ(editor()->websiteText()->text(), u"bank.example"_s);
    // The prefill is used up by the editor it opened; left set, it could fill the next new login
    // too.
    EXPECT_FALSE(f.container->read(pendingSmartPastePrefillProvider).has_value());
}

// Text without a recognisable label must leave no trace: no editor, no requested kind and no
// waiting prefill.
TEST_F(HomeEditorTest, SmartPasteWithNothingRecognisedOpensNothing)
{
    auto* clipboard = static_cast<MemoryClipboardAdapter*>(f.container->read(clipboardAdapterProvider).get());
    clipboard->replaceExternally(u"just some words"_s);
    click(home->listPanel()->createButton());
    auto* menu = qobject_cast<NewItemTypeMenu*>(home->newItemMenu());
    ASSERT_NE(menu, nullptr);
    click(menu->smartPasteEntry());
    EXPECT_EQ(editor(), nullptr);
    EXPECT_FALSE(f.container->read(creatingNewItemKindProvider).has_value());
    EXPECT_FALSE(f.container->read(pendingSmartPastePrefillProvider).has_value());
}

} // namespace
} // namespace pelmora::ui
