// The item list over the vault service while the core's list answer is held
// back: the list shows placeholder rows, never the empty-vault invitation,
// until the answer arrives, and again after a lock until the next one.
#include "pelmora/services/ffi_vault_service.h"
#include "pelmora/tests/fake_core.h"

#include "vault_ui/common/sidebar_selection.h"
#include "vault_ui/vault/list/item_list_panel.h"

#include "app_core/services/vault/vault_service.h"
#include "bridge_wire/reply.h"
#include "design_system/components/empty_state.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_search_bar.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace pelmora;
namespace pt = pelmora::testing;
namespace ops = pelmora::wire::ops;

namespace {

wire::ItemSummary listLoadingRow(const std::string& id)
{
    wire::ItemSummary r;
    r.id = id;
    r.kind = "login";
    r.title = "Title " + id;
    r.createdAt = 1000;
    r.updatedAt = 2000;
    r.version = 1;
    r.vaultId = "v1";
    return r;
}

class ListLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        pt::waitFor(bridge.init(core.library()));
        // Full reads answer at once; list loads wait for the test.
        core.answers.on<ops::ListDamagedItems>([](bool) { return std::vector<wire::DamagedItemDto>{}; });
        core.answers.on<ops::ListItemHealth>([] { return std::vector<wire::ItemHealthDto>{}; });
        core.answers.on<ops::RememberFirstRows>(
            [](bool, std::string, std::vector<std::string>, std::vector<std::string>) {});
        core.answers.on<ops::GetItem>([](std::string id, wire::OptString) {
            wire::ItemDetail d;
            d.summary = listLoadingRow(id);
            return d;
        });
        container = std::make_unique<rx::Container>(
            scheduler, std::vector<rx::Override>{rx::overrideWith(vaultServiceProvider, [this](rx::Ref& ref) {
                return std::make_unique<FfiVaultService>(ref, bridge, [] {}, [] {}, log::Logger());
            })});
        panel = std::make_unique<ui::ItemListPanel>(*container, [](const VaultItem&) {}, [] {});
        panel->resize(280, 600);
        panel->show();
        settle();
    }
    void TearDown() override
    {
        panel.reset();
        container.reset();
    }

    void settle()
    {
        pt::drainEvents();
        scheduler.flush();
    }
    FfiVaultService& service() { return static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider)); }
    std::vector<pt::FakeCore::Request> loads() const
    {
        std::vector<pt::FakeCore::Request> out;
        for (const auto& r : core.requests())
            if (r.funcId == ops::ListItemsAll::id)
                out.push_back(r);
        return out;
    }
    // Answers the newest load and waits for the service to take it in.
    void answerLoad(const std::vector<wire::ItemSummary>& rows)
    {
        const auto held = loads();
        ASSERT_FALSE(held.empty()) << "no list load was asked of the core";
        core.reply(held.back().port, wire::successReply(rows));
        pt::waitFor(service().whenIdle());
        settle();
    }
    void expectLoading(const char* when)
    {
        SCOPED_TRACE(when);
        EXPECT_NE(panel->loadingView(), nullptr);
        EXPECT_TRUE(panel->loadingView() && panel->loadingView()->isVisible());
        EXPECT_EQ(panel->emptyState(), nullptr);
        EXPECT_TRUE(panel->countLine().isEmpty());
    }

    pt::FakeCore core;
    bridge::ZavixBridge bridge;
    platform::VirtualScheduler scheduler{1'700'000'000'000};
    std::unique_ptr<rx::Container> container;
    std::unique_ptr<ui::ItemListPanel> panel;
};

struct LoadCase {
    const char* name;
    std::vector<wire::ItemSummary> rows;
};

class ListLoadingAnswer : public ListLoading, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ListLoadingAnswer, PlaceholdersUntilTheFirstAnswerThenRowsOrTheEmptyVault)
{
    const LoadCase& c = GetParam();
    ASSERT_EQ(loads().size(), 1u);
    expectLoading("while the answer is held back");
    // Time passing and a search typed meanwhile change nothing.
    QLineEdit* field = panel->searchBar()->lineEdit();
    field->setFocus();
    scheduler.advance(5000);
    QTest::keyClicks(field, u"Ti"_s);
    scheduler.advance(ui::ItemListPanel::kDebounceMs);
    settle();
    expectLoading("after a search typed while loading");
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Backspace);
    settle();
    expectLoading("after the search was cleared");

    answerLoad(c.rows);
    EXPECT_EQ(panel->loadingView(), nullptr);
    if (c.rows.empty()) {
        ASSERT_NE(panel->emptyState(), nullptr);
        EXPECT_NE(panel->emptyState()->action(), nullptr) << "the empty vault offers its first item";
    } else {
        EXPECT_EQ(panel->emptyState(), nullptr);
        EXPECT_EQ(panel->visibleItems().size(), c.rows.size());
        EXPECT_TRUE(panel->listView()->isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ListLoadingAnswer,
                         ::testing::Values(LoadCase{"EmptyVault", {}},
                                           LoadCase{"TwoItems", {listLoadingRow("a"), listLoadingRow("b")}}),
                         [](const ::testing::TestParamInfo<LoadCase>& p) { return std::string(p.param.name); });

TEST_F(ListLoading, ALockShowsPlaceholdersAgainUntilTheNextAnswer)
{
    answerLoad({listLoadingRow("a")});
    ASSERT_EQ(panel->visibleItems().size(), 1u);

    service().clearOnLock();
    settle();
    expectLoading("after a lock");

    // The next load's answer, an empty vault this time.
    QCoro::Task<> reload = service().refresh();
    settle();
    expectLoading("while the reload is held back");
    answerLoad({});
    pt::waitFor(std::move(reload));
    settle();
    EXPECT_EQ(panel->loadingView(), nullptr);
    ASSERT_NE(panel->emptyState(), nullptr);
    EXPECT_NE(panel->emptyState()->action(), nullptr);
}

TEST_F(ListLoading, AFailedFirstLoadEndsTheWait)
{
    const auto held = loads();
    ASSERT_EQ(held.size(), 1u);
    core.reply(held.back().port, wire::errorReply(wire::FfiError::internal("disk gone")));
    pt::waitFor(service().whenIdle());
    settle();
    EXPECT_EQ(panel->loadingView(), nullptr);
}

// After an unlock the list's first rows come ahead of the whole list: its
// newest rows, and the rows the core kept by title when it still has them.
// Each shows only where it is the list's top (the newest in an order by time,
// as the Recent slice keeps; the kept ones by title, the list's own order),
// and the whole list keeps them at the top. Nothing is counted from them.
TEST_F(ListLoading, FirstRowsShowOnlyWhereTheyAreTheTopAndStayThere)
{
    // Newest first: b, then a; "A..." sorts first by title, then "Beta" (d).
    wire::ItemSummary newer = listLoadingRow("b");
    newer.title = "Zeta";
    newer.updatedAt = 3000;
    wire::ItemSummary older = listLoadingRow("a");
    older.title = "Alpha";
    wire::ItemSummary oldest = listLoadingRow("c");
    oldest.updatedAt = 1000;
    wire::ItemSummary second = listLoadingRow("d");
    second.title = "Beta";
    second.updatedAt = 500;
    struct Case {
        const char* name;
        ui::SidebarSection section;
        std::vector<wire::ItemSummary> keptByTitle;
        QStringList shown;  // before the whole list
        QStringList whole;  // its top after
    };
    const Case cases[] = {
        {"Recent, by last use", ui::SidebarSection::recent, {}, {u"b"_s, u"a"_s}, {u"b"_s, u"a"_s}},
        {"All items, by title, nothing kept", ui::SidebarSection::all, {}, {}, {u"a"_s, u"d"_s}},
        {"All items, by title, rows kept", ui::SidebarSection::all, {older, second}, {u"a"_s, u"d"_s},
         {u"a"_s, u"d"_s}},
        // Not their top by last use: the rows kept by title do not show
        // beyond the newest there.
        {"Recent, rows kept by title", ui::SidebarSection::recent, {older, second}, {u"b"_s, u"a"_s},
         {u"b"_s, u"a"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerLoad({});
        service().clearOnLock();
        container->set(ui::sidebarSelectionProvider, ui::SidebarSelection(c.section));
        QCoro::Task<> reload = service().refreshShowingFirstRows();
        settle();
        std::optional<pt::FakeCore::Request> page;
        std::optional<pt::FakeCore::Request> kept;
        for (const auto& r : core.requests()) {
            if (r.funcId == ops::ListNewestItems::id)
                page = r;
            if (r.funcId == ops::ListRememberedFirstRows::id)
                kept = r;
        }
        ASSERT_TRUE(page);
        ASSERT_TRUE(kept);
        core.reply(page->port, wire::successReply(std::vector<wire::ItemSummary>{older, newer}));
        core.reply(kept->port, wire::successReply(c.keptByTitle));
        pt::drainEvents();
        settle();
        if (!c.shown.isEmpty()) {
            QStringList ids;
            for (const VaultItem& item : panel->visibleItems())
                ids << item.id();
            EXPECT_EQ(ids, c.shown);
            EXPECT_TRUE(panel->listView()->isVisible());
            EXPECT_FALSE(panel->countLine().contains(QString::number(c.shown.size())))
                << panel->countLine().toStdString();
        } else {
            expectLoading("first rows in the title order");
        }
        answerLoad({older, oldest, newer, second});
        pt::waitFor(std::move(reload));
        settle();
        ASSERT_EQ(panel->visibleItems().size(), 4u);
        for (qsizetype i = 0; i < c.whole.size(); ++i)
            EXPECT_EQ(panel->visibleItems()[size_t(i)].id(), c.whole[i]);
        EXPECT_TRUE(panel->countLine().contains(u"4"_s)) << panel->countLine().toStdString();
    }
}

} // namespace
