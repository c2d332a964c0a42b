// The item actions menu over the real vault core: each action is awaited and
// its toast tells what the core did.
#include "vault_ui/tests/vault/actions/actions_fixture.h"

#include "vault_ui/utils/master_password_prompt.h"

#include "design_system/components/confirm_dialog.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

// Picks entries of the item menu over a real core and judges them by the toast, by the item read
// back from the core and by the list the service publishes. A test stores a login, opens its menu
// and chooses an entry by its label; where an entry opens a confirmation, a password prompt or a
// vault picker, the test waits for it and answers it. Tests that need a special state, such as a
// second vault or an item the core has lost, set it up through the bridge, past the app's own
// providers.
class ItemActionsCoreTest : public ActionsOverCore {};

TEST_F(ItemActionsCoreTest, ArchiveTrashRestoreAndTheAssistantTagReachTheCore)
{
    const QString id = stored(actionsLogin(u"Bank"_s));
    struct Step {
        const char* entry;
        const char* toast;
        std::function<bool(const VaultItem&)> holds;
    };
    // The steps run in order on one item, and each second step undoes the one before it, so they
    // cannot be reordered freely. The tag check after blocking ignores case, so a tag left as
    // AI-Readable would fail it too, while the check after allowing wants the exact spelling.
    const Step steps[] = {
        {"Allow AI access", "AI can now read this item",
         [](const VaultItem& i) { return i.tags().contains(u"ai-readable"_s); }},
        {"Block AI access", "AI can no longer read this item",
         [](const VaultItem& i) { return !i.tags().contains(u"ai-readable"_s, Qt::CaseInsensitive); }},
        {"Archive", "Archived", [](const VaultItem& i) { return i.isArchived(); }},
        {"Unarchive", "Unarchived", [](const VaultItem& i) { return !i.isArchived(); }},
        {"Move to Trash", "Moved to Trash", [](const VaultItem& i) { return i.isTrashed(); }},
        {"Restore from Trash", "Restored from Trash", [](const VaultItem& i) { return !i.isTrashed(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.entry);
        act(id, QString::fromUtf8(step.entry));
        ASSERT_TRUE(waitToast(QString::fromUtf8(step.toast)));
        EXPECT_EQ(toast()->tone(), ToastTone::success);
        settle();
        // What the core holds, not only what the list shows.
        EXPECT_TRUE(step.holds(full(id)));
    }
}

TEST_F(ItemActionsCoreTest, TrashedItemOffersOnlyRestoreAndDeletePermanently)
{
    const QString id = stored(actionsLogin(u"Old"_s));
    service->deleteItem(id);
    settle();
    QStringList expected{u"Duplicate item"_s, u"Restore from Trash"_s,
                         u"Delete permanently"_s};
    // The history entry is expected only above version 1. Asking the item for its version keeps
    // the test independent of whether moving to the trash counts as a new version.
    if (listed(id)->version() > 1)
        expected.prepend(u"View history"_s);
    // The whole list is compared, order included, so an extra entry such as Archive would fail.
    EXPECT_EQ(openMore(showSelected(id)), expected);
}

TEST_F(ItemActionsCoreTest, DeletePermanentlyAsksThenTheMasterPasswordAndRemovesTheItem)
{
    const QString id = stored(actionsLogin(u"Gone"_s));
    // The item goes to the trash first, since that is the state in which the menu is expected to
    // offer permanent deletion.
    service->deleteItem(id);
    settle();

    // Cancelling the confirmation deletes nothing and shows nothing.
    act(id, u"Delete permanently"_s);
    ConfirmDialog* dialog = nullptr;
    // The search itself assigns dialog, so after a successful wait the pointer is set; on a
    // timeout it stays null and the ASSERT stops the test before it is used.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = host->findChild<ConfirmDialog*>()) != nullptr; }, 5000));
    EXPECT_EQ(dialog->cancelButton()->label(), u"Cancel"_s);
    tap(dialog->cancelButton());
    // Gives a deletion that was started by mistake time to show up before the checks that nothing
    // changed.
    pelmora::testing::drainEvents();
    settle();
    EXPECT_TRUE(listed(id).has_value());
    EXPECT_TRUE(toastText().isEmpty());

    // Confirmed, then verified with the master password the core checks.
    act(id, u"Delete permanently"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = host->findChild<ConfirmDialog*>()) != nullptr; }, 5000));
    tap(dialog->confirmButton());
    MasterPasswordPrompt* prompt = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (prompt = host->findChild<MasterPasswordPrompt*>()) != nullptr; }, 5000));
    // The text is set directly, without key events. It has to be the fixture's master password,
    // because the core verifies it before deleting.
    prompt->input()->setText(QString::fromLatin1(kActionsMaster));
    tap(prompt->confirmButton());
    ASSERT_TRUE(waitToast(u"Permanently deleted"_s));
    settle();
    EXPECT_FALSE(listed(id).has_value());
    // An empty answer from the core shows the item is gone there too, not merely dropped from the
    // list.
    EXPECT_FALSE(pelmora::testing::waitFor(service->fetchDetail(id)).has_value());
    EXPECT_EQ(container->read(selectedItemIdProvider), std::nullopt);
}

TEST_F(ItemActionsCoreTest, DuplicateCopiesTheItemReadInFull)
{
    const QString id = stored(actionsLogin(u"Mail"_s, u"s3cret-Pass!"_s));
    // Every list published on the way, the copy's optimistic row among them,
    // names each item once.
    int listsWithASharedId = 0;
    int listsWithTheCopy = 0;
    // Declared after the counters that its callback captures by reference, so it is destroyed
    // before them.
    rx::Subscription lists = container->listen(vaultServiceProvider, [&](const VaultItemList*, const VaultItemList& now) {
        // A fresh set for each published list: an id seen again in a later list is normal, only a
        // repeat within one list is counted.
        QSet<QString> ids;
        for (const VaultItem& i : now) {
            if (ids.contains(i.id()))
                ++listsWithASharedId;
            ids.insert(i.id());
            if (i.title() == u"Mail (copy)"_s)
                ++listsWithTheCopy;
        }
    });
    act(id, u"Duplicate item"_s);
    ASSERT_TRUE(waitToast(u"Copied"_s));
    settle();
    // Proves the listener really saw the copy. Without it, the zero below would also hold if no
    // list had been published at all.
    EXPECT_GT(listsWithTheCopy, 0);
    EXPECT_EQ(listsWithASharedId, 0) << "the copy was listed under the original's id";
    std::optional<QString> copyId;
    for (const VaultItem& i : service->items()) {
        if (i.title() == u"Mail (copy)"_s)
            copyId = i.id();
    }
    ASSERT_TRUE(copyId);
    EXPECT_NE(*copyId, id);
    const VaultItem original = full(id);
    const VaultItem copy = full(*copyId);
    EXPECT_EQ(copy.password(), std::optional<QString>(u"s3cret-Pass!"_s));
    EXPECT_EQ(copy.username(), original.username());
    EXPECT_EQ(copy.urls(), original.urls());
    EXPECT_EQ(copy.notes(), original.notes());
    ASSERT_EQ(copy.customFields().size(), 1);
    // This field is not set in the test; it comes with the login that actionsLogin builds, and
    // shows that custom fields are copied too.
    EXPECT_EQ(copy.customFields()[0].value, u"2468"_s);
}

TEST_F(ItemActionsCoreTest, MoveToAnotherVaultNamesItAndLeavesTheSource)
{
    pelmora::testing::waitFor(bridge::createNamedVault(bridge, "work", "Work"));
    // Creating a vault makes it the active one; the item goes to the first.
    pelmora::testing::waitFor(bridge::setActiveVault(bridge, "default"));
    // The vault was created through the bridge, so the provider is told to load again. A list kept
    // from before would not reach the two entries awaited below.
    container->invalidate(vaultListProvider);
    const QString id = stored(actionsLogin(u"Payroll"_s));
    ItemDetailPanel* panel = showSelected(id);
    // The vault list loads while the panel is shown; then the menu offers a move.
    QStringList labels;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const rx::AsyncValue<QList<VaultListEntry>>& v = container->read(vaultListProvider);
            return v.hasValue() && v.value().size() == 2;
        },
        5000));
    labels = openMore(panel);
    ASSERT_TRUE(labels.contains(u"Move to vault…"_s));
    // The picker shows up some time after this choice, so the wait below is for its exact labels
    // and not just for an open menu.
    choose(u"Move to vault…"_s);
    // The picker lists the other vault only.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menuLabels() == QStringList{u"Work"_s}; }, 5000))
        << menuLabels().join(QLatin1Char('|')).toStdString();
    choose(u"Work"_s);
    ASSERT_TRUE(waitToast(u"Moved to \"Work\""_s));
    settle();
    // The move keeps the item's id: the same id is looked up and now reports the other vault. The
    // selection is dropped all the same.
    const std::optional<VaultItem> moved = listed(id);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->vaultId(), std::optional<QString>(u"work"_s));
    EXPECT_EQ(container->read(selectedItemIdProvider), std::nullopt);
}

// The item read in full keeps the list's security marks: a breach alone is
// said in the detail and offers "Ignore in Security Check".
TEST_F(ItemActionsCoreTest, ABreachedItemsDetailAndMenuSeeTheBreach)
{
    const QString id = stored(actionsLogin(u"Leaky"_s, u"long-enough-and-unique-1"_s));
    // The mark is set on the service by id, after the item was stored, so the detail panel must
    // combine it with what it reads from the core.
    service->setPwnedFlags({id});
    settle();
    ItemDetailPanel* panel = showSelected(id);
    ASSERT_NE(panel->securityCard(), nullptr);
    EXPECT_TRUE(panel->securityCard()->accessibleDescription().contains(u"Password appears in a known breach"_s))
        << panel->securityCard()->accessibleDescription().toStdString();
    EXPECT_TRUE(openMore(panel).contains(u"Ignore in Security Check"_s)) << menuLabels().join('|').toStdString();
}

// Under "All Vaults" an item of another vault than the current one moves
// from and duplicates into its own vault.
TEST_F(ItemActionsCoreTest, MoveAndDuplicateUseTheItemsOwnVault)
{
    pelmora::testing::waitFor(bridge::createNamedVault(bridge, "work", "Work"));
    pelmora::testing::waitFor(bridge::setActiveVault(bridge, "default"));
    container->invalidate(vaultListProvider);
    // This test depends on default being the current vault while the item is in work, so the
    // current id is loaded again too.
    container->invalidate(currentVaultIdProvider);
    VaultItem inWork = actionsLogin(u"Payroll"_s);
    VaultItemFields f = inWork.fields();
    f.vaultId = u"work"_s;
    // Set before the item is stored, so an item of work is listed although default is the current
    // vault.
    pelmora::testing::waitFor(service->setListScope(true));
    const QString id = stored(VaultItem(std::move(f)));
    ASSERT_EQ(listed(id)->vaultId(), std::optional<QString>(u"work"_s));
    // The vault list loads while the panel is shown.
    showSelected(id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const rx::AsyncValue<QList<VaultListEntry>>& v = container->read(vaultListProvider);
            return v.hasValue() && v.value().size() == 2;
        },
        5000));

    act(id, u"Duplicate item"_s);
    ASSERT_TRUE(waitToast(u"Copied"_s));
    settle();
    std::optional<VaultItem> copy;
    for (const VaultItem& i : service->items())
        if (i.title() == u"Payroll (copy)"_s)
            copy = i;
    ASSERT_TRUE(copy);
    // A copy that took the current vault instead of the item's own would say default here.
    EXPECT_EQ(copy->vaultId(), std::optional<QString>(u"work"_s));

    act(id, u"Move to vault…"_s);
    // The picker offers the other vault, never the item's own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menuLabels().isEmpty() && !menuLabels().contains(u"Move to vault…"_s); }, 5000));
    // Two vaults minus the item's own leave one label.
    EXPECT_EQ(menuLabels().size(), 1) << menuLabels().join('|').toStdString();
    EXPECT_FALSE(menuLabels().contains(u"Work"_s));
}

TEST_F(ItemActionsCoreTest, CoreErrorGivesADangerToastNeverASuccess)
{
    const QString id = stored(actionsLogin(u"Vanishing"_s));
    // The panel is opened while the item still exists, so its menu can be used after the core has
    // lost it.
    ItemDetailPanel* panel = showSelected(id);
    // The core loses the item behind the app's back: its writes and reads fail.
    pelmora::testing::waitFor(bridge::permanentlyDeleteItem(bridge, id.toStdString(), std::nullopt));
    openMore(panel);
    choose(u"Archive"_s);
    // Waits for whatever toast comes first, since the core's wording is not what is tested; the
    // tone and the absence of the success text are.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast() != nullptr; }, 10000));
    EXPECT_EQ(toast()->tone(), ToastTone::danger) << toastText().toStdString();
    EXPECT_NE(toastText(), u"Archived"_s);
}

TEST_F(ItemActionsCoreTest, DuplicateOfAnUnreadableItemGivesADangerToast)
{
    const QString id = stored(actionsLogin(u"Unreadable"_s));
    ItemDetailPanel* panel = showSelected(id);
    pelmora::testing::waitFor(bridge::permanentlyDeleteItem(bridge, id.toStdString(), std::nullopt));
    openMore(panel);
    choose(u"Duplicate item"_s);
    ASSERT_TRUE(waitToast(u"This item could not be read, so it was not duplicated"_s));
    EXPECT_EQ(toast()->tone(), ToastTone::danger);
    settle();
    // Checked after settling, so a copy row shown early and not taken back would be found.
    for (const VaultItem& i : service->items())
        EXPECT_NE(i.title(), u"Unreadable (copy)"_s);
}

} // namespace
} // namespace pelmora::ui::testing
