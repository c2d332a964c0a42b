// The routed item page over the real vault core: it reads its own item,
// whatever the list has selected, and says so when the item is gone.
#include "vault_ui/tests/vault/actions/actions_fixture.h"

#include "vault_ui/vault/item/item_detail_page.h"

#include "design_system/components/empty_state.h"
#include "design_system/components/secure_field.h"
#include "vault_ui/vault/detail/item_detail_panel.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

// Adds a page builder to ActionsOverCore, whose container, window, service and stored() the tests
// use. page() does not remove an earlier page, so a test that opens a second one deletes the first
// itself.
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
    // Selected before the page is built, so a page that followed the selection would show "Other"
    // and fail the id and password checks below.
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
    // Checked with no wait: for an id the vault does not know, the page must already be in its
    // not-found state when page() returns.
    ASSERT_TRUE(unknown->notFoundState());
    EXPECT_EQ(unknown->panel(), nullptr);
    delete unknown;

    const QString id = stored(actionsLogin(u"Short-lived"_s));
    ItemDetailPage* p = page(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->showsFullItem(); }, 10000));
    // The result is not awaited here. The page has to notice the removal by itself, so the wait
    // below polls until it has swapped its panel for the not-found state.
    service->permanentlyDelete(id);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->notFoundState() != nullptr; }, 10000));
    EXPECT_EQ(p->panel(), nullptr);
}

// A change of the shown item (the star pressed, the item ignored, a tag)
// keeps the panel, its field rows and their state, as the home pane does:
// no placeholders while the item is read again.
TEST_F(ItemPageCoreTest, AChangeOfTheItemKeepsThePanelInPlace)
{
    const QString id = stored(actionsLogin(u"Mine"_s, u"my-password"_s));
    ItemDetailPage* p = page(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->showsFullItem(); }, 10000));
    ItemDetailPanel* panel = p->panel();
    // These are pointers, so the later comparison asks for the very same widgets in the same
    // order, not for rows with equal content.
    const QList<SecureField*> rows = panel->fieldRows();
    ASSERT_FALSE(rows.isEmpty());
    int placeholders = 0;
    // Connected after the first full read, so the placeholders of the initial load are not
    // counted. Each later rebuild with a panel that is not fully read adds one.
    QObject::connect(p, &ItemDetailPage::rebuilt, p, [&] {
        if (p->panel() && p->panel()->readState() != DetailReadState::read)
            ++placeholders;
    });

    // Each change comes with the test that tells when it has reached the panel. The star goes
    // through the panel's button, the other two straight to the service. The lambdas ask for
    // p->panel() at call time, so they do not depend on the first panel still being there.
    const struct {
        const char* change;
        std::function<void()> make;
        std::function<bool(const VaultItem&)> shows;
    } changes[] = {
        {"star", [&] { tap(p->panel()->favoriteButton()); }, [](const VaultItem& i) { return i.favorite(); }},
        {"ignore", [&] { service->setWatchtowerIgnored(id, true); },
         [](const VaultItem& i) { return i.watchtowerIgnored(); }},
        {"tag", [&] { service->addTag(id, u"ai-readable"_s); },
         [](const VaultItem& i) { return i.tags().contains(u"ai-readable"_s); }},
    };
    // The changes pile up on one item and the placeholder count is not reset between them.
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        c.make();
        settle();
        // showsFullItem() may still be true from before the change, so the wait also asks for the
        // changed value itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return p->showsFullItem() && c.shows(p->panel()->item()); }, 10000));
        EXPECT_EQ(p->panel(), panel) << "a new panel";
        EXPECT_EQ(p->panel()->fieldRows(), rows) << "new field rows";
        EXPECT_EQ(placeholders, 0);
        EXPECT_EQ(p->panel()->item().password(), std::optional<QString>(u"my-password"_s));
    }
}

} // namespace
} // namespace pelmora::ui::testing
