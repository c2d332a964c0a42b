// An item whose row was damaged in the vault file, over the real vault core:
// the other items list as before, the damaged one shows apart over the list,
// and it is deleted from there with real clicks.
#include "vault_ui/tests/vault/actions/actions_fixture.h"

#include "vault_ui/vault/list/damaged_items_note.h"
#include "vault_ui/vault/list/item_list_panel.h"
#include "vault_ui/vault/list/item_list_model.h"

#include "vault_ui/l10n/app_localizations.h"

#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"
#include "vault_core/storage/sqlite.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

class DamagedItemCoreTest : public ActionsOverCore {
protected:
    // Someone who can write the data directory gives the item's row a record
    // of its own while the vault is locked; the app then unlocks and reloads.
    void damage(const QString& id)
    {
        pelmora::testing::waitFor(bridge::lockVault(bridge));
        {
            core::sql::Database raw(std::filesystem::path(dir.path().toStdString()) / "vaults" / "default.db", false);
            const std::string victim = id.toStdString();
            auto s = raw.prepare("UPDATE items SET meta = zeroblob(40) WHERE id = ?");
            s.bind(1, std::string_view(victim)).run();
            ASSERT_EQ(raw.changes(), 1);
        }
        pelmora::testing::waitFor(bridge::unlock(bridge, kActionsMaster));
        pelmora::testing::waitFor(service->refresh());
        settle();
    }
    ItemListPanel* showList()
    {
        auto* list = new ItemListPanel(*container, {}, {}, &window);
        list->setGeometry(0, 0, 340, 800);
        list->show();
        shown = list;
        settle();
        return list;
    }
    ConfirmDialog* dialog()
    {
        ConfirmDialog* d = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (d = host->findChild<ConfirmDialog*>()) != nullptr; }, 5000));
        return d;
    }
    std::vector<wire::DamagedItemDto> damagedInCore()
    {
        return pelmora::testing::waitFor(bridge::listDamagedItems(bridge, true));
    }
    static QStringList listedIds(const ItemListPanel& list)
    {
        QStringList ids;
        for (const VaultItem& item : list.visibleItems())
            ids << item.id();
        return ids;
    }
};

TEST_F(DamagedItemCoreTest, ADamagedItemShowsApartAndIsDeletedFromTheNote)
{
    const QString kept = stored(actionsLogin(u"Kept"_s));
    const QString broken = stored(actionsLogin(u"Broken"_s));
    ItemListPanel* list = showList();
    DamagedItemsNote* note = list->damagedItemsNote();
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(listedIds(*list).size(), 2);

    damage(broken);
    // The list goes on with the other item; the damaged one is named apart.
    EXPECT_EQ(listedIds(*list), QStringList{kept});
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->isVisible(); }, 10000));
    ASSERT_EQ(note->items().size(), 1u);
    EXPECT_EQ(note->items()[0].id, broken);
    EXPECT_EQ(note->items()[0].vaultId, u"default"_s);
    ASSERT_EQ(note->deleteButtons().size(), 1);

    // Cancel keeps it, in the note and in the file.
    tap(note->deleteButtons()[0]);
    ConfirmDialog* asked = dialog();
    ASSERT_TRUE(asked);
    tap(asked->cancelButton());
    settle();
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(damagedInCore().size(), 1u);

    tap(note->deleteButtons()[0]);
    asked = dialog();
    ASSERT_TRUE(asked);
    tap(asked->confirmButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !note->isVisible(); }, 10000));
    settle();
    EXPECT_TRUE(damagedInCore().empty());
    EXPECT_EQ(listedIds(*list), QStringList{kept});
    EXPECT_TRUE(full(kept).title() == u"Kept"_s);
    EXPECT_EQ(toastText(), QString()) << "no failure told";
}

// Many damaged items: a few rows at once, each deleted one after another,
// the next showing as one goes.
TEST_F(DamagedItemCoreTest, ManyDamagedItemsShowAFewRowsAtATime)
{
    QStringList broken;
    for (int i = 0; i < DamagedItemsNote::kMaxRows + 1; ++i)
        broken << stored(actionsLogin(u"Broken %1"_s.arg(i)));
    ItemListPanel* list = showList();
    for (const QString& id : broken)
        damage(id);
    DamagedItemsNote* note = list->damagedItemsNote();
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->items().size() == std::size_t(broken.size()); }, 10000));
    EXPECT_TRUE(listedIds(*list).isEmpty());
    for (int left = int(broken.size()); left > 0; --left) {
        SCOPED_TRACE(left);
        ASSERT_EQ(note->deleteButtons().size(), std::min(left, DamagedItemsNote::kMaxRows));
        tap(note->deleteButtons()[0]);
        ConfirmDialog* asked = dialog();
        ASSERT_TRUE(asked);
        tap(asked->confirmButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return int(note->items().size()) == left - 1; }, 10000));
        settle();
    }
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(damagedInCore().empty());
}


// The language switched while the note shows: its texts, its rows and the
// question its "Delete" asks follow, as they do when switched back.
TEST_F(DamagedItemCoreTest, TheNoteFollowsALanguageSwitchWhileItShows)
{
    AppLanguageHold language(false);
    stored(actionsLogin(u"Kept"_s));
    const QString broken = stored(actionsLogin(u"Broken"_s));
    ItemListPanel* list = showList();
    damage(broken);
    DamagedItemsNote* note = list->damagedItemsNote();
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->isVisible(); }, 10000));

    struct Texts {
        QString headline;
        QStringList names;
        QStringList buttons;
        bool operator==(const Texts&) const = default;
    };
    const auto shown = [&] {
        Texts t;
        t.headline = note->findChild<ZavixLabel*>(u"damagedItemsText"_s)->text();
        for (const ZavixLabel* name : note->findChildren<ZavixLabel*>(u"damagedItemName"_s))
            if (name->isVisible())
                t.names << name->text();
        for (const ZavixButton* button : note->deleteButtons())
            t.buttons << button->label();
        return t;
    };
    const Texts english{u"1 item(s) cannot be read: the vault file is damaged there. Delete them to clear this note."_s,
                        {u"Item "_s + broken.left(8)},
                        {u"Delete"_s}};
    const Texts chinese{u"有 1 个项目已损坏,无法读取。删除后此提示消失。"_s,
                        {u"项目 "_s + broken.left(8)},
                        {u"删除"_s}};
    // As the running app switches: the language, then the window's locale.
    const auto switchTo = [&](bool zh) {
        language.set(zh);
        window.setLocale(zh ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English));
        settle();
    };
    EXPECT_EQ(shown(), english);

    switchTo(true);
    EXPECT_EQ(shown(), chinese);
    ASSERT_EQ(note->deleteButtons().size(), 1);
    tap(note->deleteButtons()[0]);
    ConfirmDialog* asked = dialog();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->confirmButton()->label(), u"删除"_s);
    EXPECT_EQ(asked->cancelButton()->label(), u"取消"_s);
    tap(asked->cancelButton());
    settle();

    switchTo(false);
    EXPECT_EQ(shown(), english);
    EXPECT_EQ(note->items().size(), 1u);
    EXPECT_EQ(damagedInCore().size(), 1u);
}

} // namespace
} // namespace pelmora::ui::testing
