/*
 * Checks how the vault's item list is filtered, ordered, split under headers and summarised,
 * without building a widget. The query tests seed a vault, run a ListQuery over it and compare the
 * titles that come back; two of them pass that result, already sorted by the same key, on to
 * buildGroupedEntries. The rest are tables of input and expected output. Times are fixed or come
 * from fixtureNow, so the day buckets do not depend on the clock.
 */
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/vault/list/item_list_logic.h"

#include "shell_fixture.h"

#include <gtest/gtest.h>

namespace pelmora::ui {
namespace {

using testing::fixtureNow;
using testing::makeItem;

// Loaded on the first call and held by the static pointer, so the reference stays valid across
// tests. The locale is fixed because the header checks compare English words such as "Today".
const AppLocalizations& en()
{
    static const std::unique_ptr<AppLocalizations> marker = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    return *marker;
}

QStringList titles(const std::vector<VaultItem>& items)
{
    QStringList out;
    for (const VaultItem& i : items)
        out << i.title();
    return out;
}

// Leading spaces are skipped, so "  zebra" files under Z, but a title with nothing left files
// under #. A Chinese title goes by its pinyin: 招 is zhao, hence Z. Å is not folded to A and ends
// in # like digits and emoji.
TEST(ItemListOrderTest, FirstLetterOfTitles)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  zebra"), QStringLiteral("Z")},
        {QStringLiteral("apple"), QStringLiteral("A")},
        {QStringLiteral("1Password"), QStringLiteral("#")},
        {QStringLiteral("Åland"), QStringLiteral("#")},
        {QStringLiteral(""), QStringLiteral("#")},
        {QStringLiteral("   "), QStringLiteral("#")},
        {QStringLiteral("招商银行"), QStringLiteral("Z")},
        {QStringLiteral("微信"), QStringLiteral("W")},
        {QString::fromUtf16(u"\U00020000x"), QStringLiteral("#")},  // CJK extension B: outside the block
        {QStringLiteral("😀 smile"), QStringLiteral("#")},
    };
    for (const auto& [title, letter] : cases)
        EXPECT_EQ(QString(titleGroupLetter(title)), letter) << title.toStdString();
}

// Buckets go by calendar date, not hours passed: 23:59 on 2 January is two minutes before now and
// still yesterday. 28 December is 6 days back and counts as this week. 1 December is 33 days back
// and in another year, so it falls through to earlier.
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
    // 61 days back is too far for this month, but the year is the same, which is what separates
    // thisYear from earlier.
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

// The group letter is compared first, the title only inside a group. So 微信 (wei) stays with W
// although its code units lie far above those of 1Password, which has no letter and waits for #.
// Inside #, the digit 1 (0x31) precedes Å (0xC5).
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
    // Reversing turns the groups round too: # was last, so its last title now leads.
    reversed.reversed = true;
    EXPECT_EQ(titles(apply(reversed)).front(), QStringLiteral("Åland"));
}

// No sort mode is chosen; the recent section alone orders by last use. "Never" has no lastUsedAt,
// so its updatedAt of 3 days back places it between the item used today and the one used 40 days
// ago.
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
    // "This year" holds only while 40 days before fixtureNow is still in the same year; a fixture
    // date in the first 40 days of a year would change the last header.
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
    // Looked up by item id, not title. Giving a and c the same 1.0 makes the second sort key
    // decide between them.
    const UsageScore score = [](const QString& id) { return id == QLatin1String("b") ? 5.0 : 1.0; };
    ListQuery q;
    q.query = QStringLiteral("bank");
    // b scores highest; a and c tie and the more recent use wins.
    EXPECT_EQ(titles(apply(q, score)), (QStringList{"Bank B", "Bank A", "Bank C"}));
    // Nothing scored: the latest use, else the update, first.
    EXPECT_EQ(titles(apply(q)), (QStringList{"Bank A", "Bank B", "Bank C"}));
    q.reversed = true;  // no effect on different scores
    EXPECT_EQ(titles(apply(q, score)).front(), QStringLiteral("Bank B"));

    // The query object is reused, so the flag is cleared first; left on, it would turn the title
    // order below round.
    q.reversed = false;
    q.chosenSort = SortMode::title;
    EXPECT_FALSE(isRelevanceRanked(q.query, q.chosenSort));
    // Bank B still scores highest but stands second by title. "Other" stays out, as the text keeps
    // filtering when it no longer ranks.
    EXPECT_EQ(titles(apply(q, score)), (QStringList{"Bank A", "Bank B", "Bank C"}));
    // Spaces only: not ranked, and everything matches.
    EXPECT_FALSE(isRelevanceRanked(QStringLiteral("   "), std::nullopt));
    q.query = QStringLiteral("   ");
    EXPECT_EQ(apply(q).size(), 4u);
}

// The two bank names differ only in their first character, so zsyh must not match gsyh, nor
// zhaoshang match gongshang. Case is ignored in typed pinyin, and the characters themselves match
// as well.
TEST_F(ItemListQueryTest, PinyinFullAndInitialsFindAChineseTitle)
{
    f.seed({makeItem("z", "招商银行"), makeItem("g", "工商银行"), makeItem("m", "Mail")});
    for (const char* typed : {"zsyh", "zhaoshang", "ZhaoShang", "招商"}) {
        ListQuery q;
        q.query = QString::fromUtf8(typed);
        EXPECT_EQ(titles(apply(q)), QStringList{QStringLiteral("招商银行")}) << typed;
    }
    ListQuery q;
    // Both bank names end in yinhang, so a match may start inside the pinyin and not just at its
    // front.
    q.query = QStringLiteral("yinhang");
    EXPECT_EQ(apply(q).size(), 2u);
}

// The trashed item has the same weak password as the live one, so it would show up under weak and
// all if those sections did not leave deleted items out.
TEST_F(ItemListQueryTest, SlicesPreFilterByTheServicePredicates)
{
    f.seed({makeItem("w", "Weak", ItemKind::login, [](VaultItemFields& x) { x.password = QStringLiteral("abc"); }),
            makeItem("s", "Strong", ItemKind::login,
                     [](VaultItemFields& x) { x.password = QStringLiteral("correct horse battery"); }),
            makeItem("t", "Trashed weak", ItemKind::login,
                     [](VaultItemFields& x) {
                         x.password = QStringLiteral("abc");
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

// A login's given subtitle wins over its username. A card shows the last 4 digits of its number
// after four dots, while the 4-digit account number appears as it is. A note gives its first line
// cut at 50 characters: 51 letters become 50 and an ellipsis, exactly 50 stay whole. The token
// keeps its first 8 characters.
TEST(ItemListRowTest, SummaryByKind)
{
    struct Case {
        VaultItem item;
        QString summary;
    };
    const Case cases[] = {
        {makeItem("1", "L", ItemKind::login, [](VaultItemFields& x) { x.host = QStringLiteral("example.com"); }),
         QStringLiteral("example.com")},
        {makeItem("2", "L", ItemKind::login,
                  [](VaultItemFields& x) {
                      x.username = QStringLiteral("ann");
                      x.subtitle = QStringLiteral("given");
                  }),
         QStringLiteral("given")},
        {makeItem("3", "C", ItemKind::creditCard,
                  [](VaultItemFields& x) { x.extra = ExtraFields{{QStringLiteral("number"), QStringLiteral("4111111111111111")}}; }),
         QStringLiteral("••••1111")},
        {makeItem("4", "C", ItemKind::creditCard,
                  [](VaultItemFields& x) {
                      x.extra = ExtraFields{{QStringLiteral("cardholder"), QStringLiteral("Ann")},
                                            {QStringLiteral("number"), QStringLiteral("4111111111111111")}};
                  }),
         QStringLiteral("Ann · ••••1111")},
        {makeItem("5", "B", ItemKind::bankAccount,
                  [](VaultItemFields& x) { x.extra = ExtraFields{{QStringLiteral("account_number"), QStringLiteral("1234")}}; }),
         QStringLiteral("1234")},
        {makeItem("6", "N", ItemKind::secureNote,
                  [](VaultItemFields& x) { x.notes = QString(51, QLatin1Char('n')) + QStringLiteral("\nrest"); }),
         QString(50, QLatin1Char('n')) + QChar(0x2026)},
        {makeItem("7", "N", ItemKind::secureNote,
                  [](VaultItemFields& x) { x.notes = QString(50, QLatin1Char('n')); }),
         QString(50, QLatin1Char('n'))},
        {makeItem("8", "K", ItemKind::apiToken,
                  [](VaultItemFields& x) { x.extra = ExtraFields{{QStringLiteral("key"), QStringLiteral("sk-1234567890abc")}}; }),
         QStringLiteral("sk-12345…")},
        {makeItem("9", "D", ItemKind::database,
                  [](VaultItemFields& x) {
                      x.extra = ExtraFields{{QStringLiteral("db_name"), QStringLiteral("app")},
                                            {QStringLiteral("host"), QStringLiteral("db.local")}};
                  }),
         QStringLiteral("app @ db.local")},
        {makeItem("10", "X", ItemKind::customItem,
                  [](VaultItemFields& x) { x.customFields = {CustomField{QStringLiteral("PIN"), CustomFieldType::text, QStringLiteral("42"), 1}}; }),
         QStringLiteral("PIN: 42")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(coreSubtitle(c.item), c.summary) << c.item.id().toStdString();
}

} // namespace
} // namespace pelmora::ui
