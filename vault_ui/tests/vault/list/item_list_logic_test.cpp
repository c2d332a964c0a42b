#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/vault/list/item_list_logic.h"
#include "vault_ui/vault/list/item_list_model.h"

#include "vault_ui/tests/shell/shell_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::fixtureNow;
using testing::makeItem;

const AppLocalizations& en()
{
    static const std::unique_ptr<AppLocalizations> marker = lookupAppLocalizations(QLocale(u"en"_s));
    return *marker;
}

QStringList titles(const std::vector<VaultItem>& items)
{
    QStringList out;
    for (const VaultItem& i : items)
        out << i.title();
    return out;
}

TEST(ItemListOrderTest, FirstLetterOfTitles)
{
    const std::pair<QString, QString> cases[] = {
        {u"  zebra"_s, u"Z"_s},
        {u"apple"_s, u"A"_s},
        {u"1Password"_s, u"#"_s},
        {u"Åland"_s, u"#"_s},
        {u""_s, u"#"_s},
        {u"   "_s, u"#"_s},
        {u"招商银行"_s, u"Z"_s},
        {u"微信"_s, u"W"_s},
        {QString::fromUtf16(u"\U00020000x"), u"#"_s},  // CJK extension B: outside the block
        {u"😀 smile"_s, u"#"_s},
    };
    for (const auto& [title, letter] : cases)
        EXPECT_EQ(QString(titleGroupLetter(title)), letter) << title.toStdString();
}

TEST(ItemListOrderTest, TimeBucketsCountDaysBackFromToday)
{
    const QDateTime now(QDate(2026, 1, 3), QTime(0, 1));
    const std::pair<QDateTime, TimeBucket> cases[] = {
        {QDateTime(QDate(2026, 1, 3), QTime(0, 0)), TimeBucket::today},
        {QDateTime(QDate(2026, 1, 4), QTime(9, 0)), TimeBucket::today},  // the future
        {QDateTime(QDate(2026, 1, 2), QTime(23, 59)), TimeBucket::yesterday},
        {QDateTime(QDate(2025, 12, 28), QTime(12, 0)), TimeBucket::thisWeek},
        {QDateTime(QDate(2025, 12, 19), QTime(12, 0)), TimeBucket::thisMonth},  // 15 days, across the new year
        {QDateTime(QDate(2025, 12, 1), QTime(12, 0)), TimeBucket::earlier},
    };
    for (const auto& [time, bucket] : cases)
        EXPECT_EQ(timeBucket(time, now), bucket) << time.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(timeBucket(QDateTime(QDate(2026, 6, 1), QTime(8, 0)), QDateTime(QDate(2026, 8, 1), QTime(8, 0))),
              TimeBucket::thisYear);
}

class ItemListQueryTest : public ::testing::Test {
protected:
    std::vector<VaultItem> apply(ListQuery q, UsageScore score = {})
    {
        return applyListQuery(f.vault(), q, score);
    }
    testing::VaultFixture f;
};

TEST_F(ItemListQueryTest, TitleOrderGroupsLettersThenNoLetterLast)
{
    f.seed({makeItem("1", "微信"), makeItem("2", "wallet"), makeItem("3", "Wallet"), makeItem("4", "1Password"),
            makeItem("5", " Weather"), makeItem("6", "apple"), makeItem("7", "Åland")});
    const std::vector<VaultItem> visible = apply({});
    // W: code units, so a leading space, then upper case, then lower case, then Chinese.
    EXPECT_EQ(titles(visible),
              (QStringList{"apple", " Weather", "Wallet", "wallet", "微信", "1Password", "Åland"}));

    QStringList headers;
    for (const ListEntry& e : buildGroupedEntries(en(), visible, SortMode::title, fixtureNow()))
        if (e.isHeader)
            headers << e.header;
    EXPECT_EQ(headers, (QStringList{"A", "W", "#"}));

    ListQuery reversed;
    reversed.reversed = true;
    EXPECT_EQ(titles(apply(reversed)).front(), u"Åland"_s);
}

TEST_F(ItemListQueryTest, RecentSortsByLastUseAndFallsBackOnUpdate)
{
    f.seed({makeItem("old", "Old", ItemKind::login,
                     [](VaultItemFields& x) { x.lastUsedAt = fixtureNow().addDays(-40); }),
            makeItem("fresh", "Fresh", ItemKind::login, [](VaultItemFields& x) { x.lastUsedAt = fixtureNow(); }),
            makeItem("never", "Never", ItemKind::login,
                     [](VaultItemFields& x) { x.updatedAt = fixtureNow().addDays(-3); })});
    ListQuery q;
    q.selection = SidebarSelection(SidebarSection::recent);
    const std::vector<VaultItem> visible = apply(q);
    EXPECT_EQ(titles(visible), (QStringList{"Fresh", "Never", "Old"}));
    QStringList headers;
    for (const ListEntry& e : buildGroupedEntries(en(), visible, SortMode::lastUsed, fixtureNow()))
        if (e.isHeader)
            headers << e.header;
    EXPECT_EQ(headers, (QStringList{"Today", "This week", "This year"}));
}

TEST_F(ItemListQueryTest, AQueryRanksByUseUntilASortModeIsChosen)
{
    f.seed({makeItem("a", "Bank A", ItemKind::login, [](VaultItemFields& x) { x.lastUsedAt = fixtureNow(); }),
            makeItem("b", "Bank B"), makeItem("c", "Bank C", ItemKind::login,
                                               [](VaultItemFields& x) { x.lastUsedAt = fixtureNow().addDays(-2); }),
            makeItem("d", "Other")});
    const UsageScore score = [](const QString& id) { return id == QLatin1String("b") ? 5.0 : 1.0; };
    ListQuery q;
    q.query = u"bank"_s;
    // b scores highest; a and c tie and the more recent use wins.
    EXPECT_EQ(titles(apply(q, score)), (QStringList{"Bank B", "Bank A", "Bank C"}));
    // Nothing scored: the latest use, else the update, first.
    EXPECT_EQ(titles(apply(q)), (QStringList{"Bank A", "Bank B", "Bank C"}));
    q.reversed = true;  // no effect on different scores
    EXPECT_EQ(titles(apply(q, score)).front(), u"Bank B"_s);

    q.reversed = false;
    q.chosenSort = SortMode::title;
    EXPECT_FALSE(isRelevanceRanked(q.query, q.chosenSort));
    EXPECT_EQ(titles(apply(q, score)), (QStringList{"Bank A", "Bank B", "Bank C"}));
    // Spaces only: not ranked, and everything matches.
    EXPECT_FALSE(isRelevanceRanked(u"   "_s, std::nullopt));
    q.query = u"   "_s;
    EXPECT_EQ(apply(q).size(), 4u);
}

TEST_F(ItemListQueryTest, PinyinFullAndInitialsFindAChineseTitle)
{
    f.seed({makeItem("z", "招商银行"), makeItem("g", "工商银行"), makeItem("m", "Mail")});
    for (const char* typed : {"zsyh", "zhaoshang", "ZhaoShang", "招商"}) {
        ListQuery q;
        q.query = QString::fromUtf8(typed);
        EXPECT_EQ(titles(apply(q)), QStringList{u"招商银行"_s}) << typed;
    }
    ListQuery q;
    q.query = u"yinhang"_s;
    EXPECT_EQ(apply(q).size(), 2u);
}

TEST_F(ItemListQueryTest, SlicesPreFilterByTheServicePredicates)
{
    f.seed({makeItem("w", "Weak", ItemKind::login, [](VaultItemFields& x) { x.password = u"abc"_s; }),
            makeItem("s", "Strong", ItemKind::login,
                     [](VaultItemFields& x) { x.password = u"correct horse battery"_s; }),
            makeItem("t", "Trashed weak", ItemKind::login,
                     [](VaultItemFields& x) {
                         x.password = u"abc"_s;
                         x.deletedAt = fixtureNow();
                     }),
            makeItem("n", "Note", ItemKind::secureNote)});
    struct Case {
        SidebarSelection selection;
        QStringList expected;
    };
    const Case cases[] = {
        {SidebarSelection(SidebarSection::weak), {"Weak"}},
        {SidebarSelection(SidebarSection::trash), {"Trashed weak"}},
        {SidebarSelection::category(ItemKind::secureNote), {"Note"}},
        {SidebarSelection(SidebarSection::all), {"Note", "Strong", "Weak"}},
    };
    for (const Case& c : cases) {
        ListQuery q;
        q.selection = c.selection;
        EXPECT_EQ(titles(apply(q)), c.expected) << c.selection.sectionKey().toStdString();
    }
}

TEST(ItemListRowTest, SummaryByKind)
{
    struct Case {
        VaultItem item;
        QString summary;
    };
    const Case cases[] = {
        {makeItem("1", "L", ItemKind::login, [](VaultItemFields& x) { x.host = u"example.com"_s; }),
         u"example.com"_s},
        {makeItem("2", "L", ItemKind::login,
                  [](VaultItemFields& x) {
                      x.username = u"ann"_s;
                      x.subtitle = u"given"_s;
                  }),
         u"given"_s},
        {makeItem("3", "C", ItemKind::creditCard,
                  [](VaultItemFields& x) { x.extra = ExtraFields{{u"number"_s, u"4111111111111111"_s}}; }),
         u"••••1111"_s},
        {makeItem("4", "C", ItemKind::creditCard,
                  [](VaultItemFields& x) {
                      x.extra = ExtraFields{{u"cardholder"_s, u"Ann"_s},
                                            {u"number"_s, u"4111111111111111"_s}};
                  }),
         u"Ann · ••••1111"_s},
        {makeItem("5", "B", ItemKind::bankAccount,
                  [](VaultItemFields& x) { x.extra = ExtraFields{{u"account_number"_s, u"1234"_s}}; }),
         u"1234"_s},
        {makeItem("6", "N", ItemKind::secureNote,
                  [](VaultItemFields& x) { x.notes = QString(51, QLatin1Char('n')) + u"\nrest"_s; }),
         QString(50, QLatin1Char('n')) + QChar(0x2026)},
        {makeItem("7", "N", ItemKind::secureNote,
                  [](VaultItemFields& x) { x.notes = QString(50, QLatin1Char('n')); }),
         QString(50, QLatin1Char('n'))},
        {makeItem("8", "K", ItemKind::apiToken,
                  [](VaultItemFields& x) { x.extra = ExtraFields{{u"key"_s, u"sk-1234567890abc"_s}}; }),
         u"sk-12345…"_s},
        {makeItem("9", "D", ItemKind::database,
                  [](VaultItemFields& x) {
                      x.extra = ExtraFields{{u"db_name"_s, u"app"_s},
                                            {u"host"_s, u"db.local"_s}};
                  }),
         u"app @ db.local"_s},
        {makeItem("10", "X", ItemKind::customItem,
                  [](VaultItemFields& x) { x.customFields = {CustomField{u"PIN"_s, CustomFieldType::text, u"42"_s, 1}}; }),
         u"PIN: 42"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(coreSubtitle(c.item), c.summary) << c.item.id().toStdString();
}

// The model's rows are places in the list it was shown: the service
// publishing another list (the old one then has no other owner) must leave
// the rows on screen readable until the pane asks again.
TEST(ItemListModelTest, KeepsTheListItShowsWhenTheServicePublishesAnother)
{
    testing::VaultFixture f;
    f.seed({makeItem("1", "Beta"), makeItem("2", "Alpha"), makeItem("3", "Bravo")});
    ItemListModel model;
    model.setRows(groupedRows(en(), listQueryRows(f.vault(), {}, {}), SortMode::title, fixtureNow()));
    f.vault().permanentlyDelete(u"2"_s);
    f.vault().create(makeItem("4", "Charlie"));

    const QStringList shown = {u"A"_s, u"Alpha"_s, u"B"_s, u"Beta"_s, u"Bravo"_s};
    ASSERT_EQ(model.rowCount(), shown.size());
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(model.data(model.index(row)).toString(), shown[row]) << row;
    EXPECT_TRUE(model.isHeader(2));
    EXPECT_EQ(model.entry(1).item.id(), u"2"_s);
    EXPECT_EQ(model.rowOfId(u"3"_s), 4);
    EXPECT_EQ(model.rowOfId(u"4"_s), -1);
}

// An item's row, asked again and again, follows the rows the model shows:
// after new rows an id answers where it now stands, or -1, never where it
// stood before; headers are never an item's row.
TEST(ItemListModelTest, RowOfAnIdFollowsTheRowsShown)
{
    testing::VaultFixture f;
    f.seed({makeItem("1", "Beta"), makeItem("2", "Alpha"), makeItem("3", "Bravo")});
    ItemListModel model;
    const auto show = [&] { model.setRows(groupedRows(en(), listQueryRows(f.vault(), {}, {}), SortMode::title, fixtureNow())); };
    show();  // A, Alpha, B, Beta, Bravo
    const struct {
        const char* id;
        int row;
    } first[] = {{"2", 1}, {"2", 1}, {"1", 3}, {"3", 4}, {"A", -1}, {"9", -1}};
    for (const auto& c : first)
        EXPECT_EQ(model.rowOfId(QString::fromLatin1(c.id)), c.row) << c.id;

    f.vault().permanentlyDelete(u"2"_s);
    f.vault().create(makeItem("4", "Able"));
    show();  // A, Able, B, Beta, Bravo
    const struct {
        const char* id;
        int row;
    } after[] = {{"2", -1}, {"4", 1}, {"3", 4}, {"3", 4}, {"2", -1}};
    for (const auto& c : after)
        EXPECT_EQ(model.rowOfId(QString::fromLatin1(c.id)), c.row) << c.id;
}

} // namespace
} // namespace pelmora::ui
