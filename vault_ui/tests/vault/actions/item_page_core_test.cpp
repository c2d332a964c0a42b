// The routed item page over the real vault core: it reads its own item,
// whatever the list has selected, and says so when the item is gone.
#include "vault_ui/tests/vault/actions/actions_fixture.h"

#include "vault_ui/vault/item/item_detail_page.h"

#include "design_system/components/empty_state.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

class ItemPageCoreTest : public ActionsOverCore {
protected:
    ItemDetailPage* page(const QString& id)
    {
        auto* p = new ItemDetailPage(*container, id, &window);
        p->setGeometry(window.rect());
        p->show();
        shown = p;
        return p;
    }
};

TEST_F(ItemPageCoreTest, ReadsItsOwnItemWhileAnotherIsSelected)
{
    const QString mine = stored(actionsLogin(u"Mine"_s, u"my-password"_s));
    const QString other = stored(actionsLogin(u"Other"_s, u"other-password"_s));
    container->set(selectedItemIdProvider, std::optional<QString>(other));
    ItemDetailPage* p = page(mine);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->showsFullItem(); }, 10000));
    EXPECT_EQ(p->panel()->item().id(), mine);
    EXPECT_EQ(p->panel()->item().password(), std::optional<QString>(u"my-password"_s));
    EXPECT_EQ(p->notFoundState(), nullptr);
}

TEST_F(ItemPageCoreTest, UnknownOrRemovedItemShowsNotFound)
{
    ItemDetailPage* unknown = page(u"no-such-item"_s);
    ASSERT_TRUE(unknown->notFoundState());
    EXPECT_EQ(unknown->panel(), nullptr);
    delete unknown;

    const QString id = stored(actionsLogin(u"Short-lived"_s));
    ItemDetailPage* p = page(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->showsFullItem(); }, 10000));
    service->permanentlyDelete(id);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->notFoundState() != nullptr; }, 10000));
    EXPECT_EQ(p->panel(), nullptr);
}

} // namespace
} // namespace pelmora::ui::testing
