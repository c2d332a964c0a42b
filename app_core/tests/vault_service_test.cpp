/*
 * Exercises the in-memory vault service directly: listing and searching, edits, tags, health
 * checks, counts and the health report. Each test gets a fresh store on a clock fixed at kNow and
 * seeds it through add(), which fills in the title and times a test leaves out. Edits are made by
 * id and read back with at(). Where the service has a quick path, such as its search index or its
 * single counting walk, a slower calculation in the test gives the answer it must match.
 */
#include "app_core/models/ai_marker.h"
#include "app_core/services/vault/impl/memory_vault_service.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
namespace pt = pelmora::testing;

namespace {

// Later than kOld, the default time of seeded items, so a stamp made by the service can be told
// from a seeded one.
constexpr qint64 kNow = 1'700'000'000'000;
const QDateTime kOld = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000);

// The in-memory store on a fixed clock, seeded through create().
class MemoryStore : public ::testing::Test {
protected:
    // Must come before the service, which takes its time from it.
    platform::VirtualScheduler scheduler{kNow};
    MemoryVaultService service{scheduler};

    // Seeds one item and returns what create() gave back, so a test can compare records later. A
    // missing title becomes the id, which also makes the item findable by that text.
    VaultItem add(VaultItemFields f)
    {
        if (f.title.isEmpty())
            f.title = f.id;
        if (!f.createdAt.isValid())
            f.createdAt = kOld;
        if (!f.updatedAt.isValid())
            f.updatedAt = kOld;
        return service.create(VaultItem(std::move(f)));
    }
    // Gives the first item with the id; value() throws when there is none, which fails the test at
    // that point.
    VaultItem at(const QString& id) const { return service.get(id).value(); }
    // Keeps the order of the items, so comparing the result checks sorting as well as membership.
    QStringList ids(const std::vector<VaultItem>& items) const
    {
        QStringList out;
        for (const auto& i : items)
            out << i.id();
        return out;
    }
};

TEST_F(MemoryStore, ListFiltersAndSortsNewestFirst)
{
    add({.id = u"a"_s, .updatedAt = QDateTime::fromMSecsSinceEpoch(1000)});
    add({.id = u"b"_s, .updatedAt = QDateTime::fromMSecsSinceEpoch(3000)});
    add({.id = u"c"_s, .updatedAt = QDateTime::fromMSecsSinceEpoch(2000)});
    add({.id = u"t"_s, .updatedAt = QDateTime::fromMSecsSinceEpoch(4000), .deletedAt = kOld});
    // "t" has the newest update, 4000, but is in the trash, so the plain list starts with "b" at
    // 3000.
    EXPECT_EQ(ids(service.list({})), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(ids(service.list({.trashOnly = true})), QStringList{"t"});
    // The capital letter finds the title "c", which add() took from the id.
    EXPECT_EQ(ids(service.list({.query = u"C"_s})), QStringList{"c"});
}

// list() answers from a flat index of the list; it must agree with testing
// every item with the filter, newest update first.
TEST_F(MemoryStore, ListAgreesWithTheFilterForEverySlice)
{
    int t = 0;
    auto add2 = [&](VaultItemFields f) {
        // Multiplying by 7 modulo 13 scatters the times without repeats for up to 13 items: steps
        // 0, 1, 2, 3 give 0, 7, 1, 8 seconds past the base. Newest first therefore differs from
        // insertion order, and there are no ties.
        f.updatedAt = QDateTime::fromMSecsSinceEpoch(1'000'000 + 1000 * (t++ * 7 % 13));
        return add(std::move(f));
    };
    // This title and that of "arch" contain 银行, whose pinyin is yinhang and whose initials are yh;
    // the queries below use both forms.
    add2({.id = u"bank"_s, .title = u"招商银行"_s, .subtitle = u"储蓄卡"_s});
    add2({.id = u"mail"_s, .title = u"Mail"_s, .username = u"ann@x.org"_s,
          .tags = {u"work"_s}, .favorite = true});
    add2({.id = u"trash"_s, .title = u"Old mail"_s, .deletedAt = kOld});
    add2({.id = u"arch"_s, .title = u"银行 archive"_s, .archivedAt = kOld});
    add2({.id = u"both"_s, .title = u"Gone"_s, .archivedAt = kOld, .deletedAt = kOld});
    add2({.id = u"pk"_s, .kind = ItemKind::customItem, .title = u"Passkey"_s,
          .tags = {u"passkey"_s}});
    // A blank code is the edge case for the totpOnly filter.
    add2({.id = u"otp"_s, .title = u"Codes"_s, .totp = u" "_s});
    add2({.id = u"wifi"_s, .kind = ItemKind::wifi, .title = u"Home"_s,
          .subtitle = u"mail-net"_s});
    // Two items share an id. An index keyed by id could lose one of them or list one twice.
    add2({.id = u"dup"_s, .title = u"first copy"_s});
    add2({.id = u"dup"_s, .title = u"second copy"_s});

    // Ids that a deep search is taken to have found: one archived item, one id held by two items
    // and one id held by none.
    const QSet<QString> deep{u"wifi"_s, u"arch"_s, u"dup"_s,
                             u"nope"_s};
    // Covers each slice alone and combined with a query or deep matches. The last two queries
    // contain kSearchSeparator itself, so a hit that exists only across joined fields would show
    // as a difference.
    const VaultFilter filters[] = {
        {},
        {.trashOnly = true},
        {.archivedOnly = true},
        {.passkeysOnly = true},
        {.favoritesOnly = true},
        {.totpOnly = true},
        {.kind = ItemKind::wifi},
        {.query = u"mail"_s},
        {.query = u" MAIL "_s},
        {.trashOnly = true, .query = u"mail"_s},
        {.query = u"yh"_s},
        {.query = u"yinhang"_s},
        {.archivedOnly = true, .query = u"yinhang"_s},
        {.query = u"copy"_s},
        {.query = u"zzz"_s, .deepMatchIds = deep},
        {.query = u"mail"_s, .deepMatchIds = deep},
        {.archivedOnly = true, .query = u"zzz"_s, .deepMatchIds = deep},
        {.query = u"a"_s + kSearchSeparator},
        {.query = u"l"_s + kSearchSeparator + u"m"_s},
    };
    // The expected list is built the slow way, by asking matches() about each item in list order.
    for (const VaultFilter& f : filters) {
        std::vector<VaultItem> expected;
        for (const VaultItem& item : service.items()) {
            if (f.matches(item))
                expected.push_back(item);
        }
        // A stable sort keeps list order for equal times, so the expectation stays definite if
        // ties are ever seeded.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const VaultItem& a, const VaultItem& b) { return a.updatedAt() > b.updatedAt(); });
        const std::vector<VaultItem> actual = service.list(f);
        EXPECT_EQ(actual.size(), expected.size()) << f.query.toStdString();
        // A size mismatch is reported above without stopping the test, so the loop must stay
        // within the shorter list.
        for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
            EXPECT_TRUE(actual[i] == expected[i]) << f.query.toStdString() << " at " << i;
    }
    // The index follows the list: a change is visible at once.
    service.toggleFavorite(u"wifi"_s);
    // "wifi" comes first because its seeded time is 10 seconds past the base and that of "mail" is
    // 7.
    EXPECT_EQ(ids(service.list({.favoritesOnly = true})), (QStringList{"wifi", "mail"}));
}

TEST_F(MemoryStore, GetAnswersTheFirstItemWithTheId)
{
    const VaultItem first = add({.id = u"x"_s, .title = u"first"_s});
    add({.id = u"x"_s, .title = u"second"_s});
    // Both items match the id; the earlier one wins. Comparing with the optional also fails if
    // nothing was found.
    EXPECT_TRUE(service.get(u"x"_s) == first);
    EXPECT_FALSE(service.get(u"nope"_s));
    // The asynchronous read must pick the same one of the two.
    EXPECT_TRUE(pt::waitFor(service.fetchDetail(u"x"_s)) == first);
}

TEST_F(MemoryStore, CreateAppendsTheItemUnchanged)
{
    add({.id = u"a"_s});
    const VaultItem item(VaultItemFields{.id = u"new"_s, .title = u"N"_s,
                                         .createdAt = kOld, .updatedAt = kOld, .version = 4});
    // create() hands back the very record it was given: version 4 stays, and the times are not
    // stamped with now.
    EXPECT_TRUE(service.create(item) == item);
    ASSERT_EQ(service.items().size(), 2);
    EXPECT_TRUE(service.items()[1] == item);
}

TEST_F(MemoryStore, UpdateTakesTheStoredVersionPlusOneAndTheTimeNow)
{
    const VaultItem stored = add({.id = u"a"_s, .version = 5});
    // The edit carries version 2 while the store holds 5. The result must be 5 + 1 = 6, so the
    // caller's number has no say.
    const VaultItem edited = stored.copyWith({.title = u"edited"_s, .version = 2});
    const VaultItem result = service.update(edited);
    EXPECT_EQ(result.version(), 6);
    EXPECT_EQ(result.updatedAt().toMSecsSinceEpoch(), kNow);
    EXPECT_TRUE(at(u"a"_s) == result);
    EXPECT_EQ(at(u"a"_s).title(), u"edited"_s);

    // Kept to show that the failed update below leaves the very same list in place, not merely one
    // with equal items.
    const VaultItemList before = service.items();
    const VaultItem stranger(VaultItemFields{.id = u"zz"_s, .createdAt = kOld, .updatedAt = kOld});
    // update() does not insert: an id that is not stored throws.
    EXPECT_THROW(service.update(stranger), std::out_of_range);
    EXPECT_TRUE(service.items().isSameList(before));
}

TEST_F(MemoryStore, TrashRestoreAndErase)
{
    add({.id = u"a"_s});
    // The same id twice, so that the permanent delete below has to remove both items, not just the
    // first.
    add({.id = u"a"_s});
    add({.id = u"b"_s});
    service.deleteItem(u"b"_s);
    EXPECT_EQ(at(u"b"_s).deletedAt()->toMSecsSinceEpoch(), kNow);
    EXPECT_EQ(service.trashCount(), 1);
    service.restore(u"b"_s);
    EXPECT_FALSE(at(u"b"_s).deletedAt());
    service.permanentlyDelete(u"a"_s);
    // The list is copied into a vector because ids() takes one.
    EXPECT_EQ(ids(std::vector<VaultItem>(service.items().begin(), service.items().end())), QStringList{"b"});
}

TEST_F(MemoryStore, ArchiveAndUnarchive)
{
    add({.id = u"a"_s});
    service.setArchived(u"a"_s, true);
    EXPECT_EQ(at(u"a"_s).archivedAt()->toMSecsSinceEpoch(), kNow);
    EXPECT_EQ(service.archivedCount(), 1);
    // copyWith() keeps the archive time when given none, so unarchiving has to clear it by some
    // other route.
    service.setArchived(u"a"_s, false);
    EXPECT_FALSE(at(u"a"_s).archivedAt());
    EXPECT_EQ(service.archivedCount(), 0);
}

TEST_F(MemoryStore, FlagsAndUse)
{
    add({.id = u"a"_s});
    service.toggleFavorite(u"a"_s);
    EXPECT_TRUE(at(u"a"_s).favorite());
    service.toggleFavorite(u"a"_s);
    EXPECT_FALSE(at(u"a"_s).favorite());
    service.setWatchtowerIgnored(u"a"_s, true);
    EXPECT_TRUE(at(u"a"_s).watchtowerIgnored());
    // recordUse() is asynchronous; the wait makes sure the time is stored before it is read.
    pt::waitFor(service.recordUse(u"a"_s));
    EXPECT_EQ(at(u"a"_s).lastUsedAt()->toMSecsSinceEpoch(), kNow);
    // An unknown id leaves every item as it was.
    const VaultItem before = at(u"a"_s);
    service.toggleFavorite(u"zz"_s);
    service.setArchived(u"zz"_s, true);
    // Items are equal only as the same record, so this rules out even a rewrite with unchanged
    // values.
    EXPECT_TRUE(at(u"a"_s) == before);
}

TEST_F(MemoryStore, Tags)
{
    add({.id = u"a"_s, .tags = {u"AI-Readable"_s}});
    // A tag of nothing but spaces is dropped, not stored as an empty one.
    service.addTag(u"a"_s, u"   "_s);
    EXPECT_EQ(at(u"a"_s).tags(), QStringList{"AI-Readable"});
    EXPECT_EQ(service.aiReadableCount(), 1);  // case-insensitive

    // Stored trimmed, as "ai-readable". It joins "AI-Readable" because duplicates are judged by
    // exact spelling; the next call adds nothing, its text being there already.
    service.addTag(u"a"_s, u" ai-readable "_s);
    service.addTag(u"a"_s, u"ai-readable"_s);
    EXPECT_EQ(at(u"a"_s).tags(), (QStringList{"AI-Readable", "ai-readable"}));

    // Taking off the AI marker takes off every spelling of it.
    service.addTag(u"a"_s, u"work"_s);
    // Both spellings go with this one call, while "work" stays.
    service.removeTag(u"a"_s, u"ai-readable"_s);
    EXPECT_EQ(at(u"a"_s).tags(), QStringList{"work"});
    EXPECT_EQ(service.aiReadableCount(), 0);
    service.removeTag(u"a"_s, u" work"_s);  // other tags: no trimming
    EXPECT_EQ(at(u"a"_s).tags(), QStringList{"work"});
}

// One rule for the AI marker, the core's too (the same spellings are checked
// there): trimmed of Unicode white space, ASCII letters in any case.
TEST_F(MemoryStore, TheAiMarkerIsTrimmedAndCaseBlind)
{
    struct Case {
        const char* tag;
        bool marker;
    };
    // Beyond spelling and case, the rows separate white space at the ends, which is trimmed, from
    // white space inside, which breaks the match, and from letters that merely look alike.
    const Case cases[] = {
        {"ai-readable", true},      {"AI-Readable", true},   {" ai-readable ", true}, {"Ai-ReAdAbLe\t", true},
        {"ai readable", false},     {"ai-readable-x", false}, {"ai-readablé", false}, {"", false},
        {"\u0430i-readable", false}, // a Cyrillic "a"
        // Unicode white space counts as white space; an invisible format
        // character does not.
        {"\u00a0ai-readable", true}, {"ai-readable\u3000", true}, {"ai-readable\u2028", true},
        {"\u2003AI-READABLE\u205f", true}, {"\u0085ai-readable\u202f", true}, {"ai\u00a0readable", false},
        {"ai-readable\u200b", false},
    };
    int id = 0;
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // Some tags hold characters beyond ASCII, so the bytes have to be decoded as UTF-8.
        const QString tag = QString::fromUtf8(c.tag);
        EXPECT_EQ(isAiMarkerTag(tag), c.marker);
        // A new id for each row keeps at() from finding an earlier item.
        const QString itemId = QString::number(++id);
        add({.id = itemId, .tags = {tag}});
        // Earlier items stay in the store, so the count is a running total: 4 after the first four
        // rows, still 4 after the next five, and 9 at the end.
        expected += c.marker ? 1 : 0;
        EXPECT_EQ(service.aiReadableCount(), expected);
        // The free function, the count and the check on the item must all give the same answer.
        EXPECT_EQ(service.isAiReadable(at(itemId)), c.marker);
    }
}

TEST_F(MemoryStore, PwnedFlagsAreSetForExactlyTheGivenIds)
{
    add({.id = u"a"_s, .password = u"x"_s});
    add({.id = u"b"_s, .password = u"y"_s, .flags = {.pwned = true}});
    // The set replaces the marks instead of adding to them: "a" gains one and "b", which is not
    // named, loses its own.
    service.setPwnedFlags({u"a"_s});
    EXPECT_TRUE(at(u"a"_s).flags().pwned);
    EXPECT_FALSE(at(u"b"_s).flags().pwned);
    EXPECT_EQ(service.pwnedCount(), 1);
    // An empty set is a valid result of a scan and clears the remaining mark.
    service.setPwnedFlags({});
    EXPECT_EQ(service.pwnedCount(), 0);
}

TEST_F(MemoryStore, PwnedFlagsLeaveItemsWhoseMarkStaysAsTheyWere)
{
    add({.id = u"a"_s, .password = u"x"_s});
    add({.id = u"b"_s, .password = u"y"_s, .flags = {.pwned = true}});
    add({.id = u"c"_s, .password = u"z"_s});
    const VaultItem a = at(u"a"_s);
    const VaultItem b = at(u"b"_s);
    const VaultItem c = at(u"c"_s);
    // A scan marks the whole list each time: only a changed mark is a changed item.
    service.setPwnedFlags({u"b"_s, u"c"_s});
    // Item equality means the same record, so this shows that "a" was not replaced. "b" was marked
    // before and is named again, so it stays too; "c" alone gets a new record.
    EXPECT_EQ(at(u"a"_s), a);
    EXPECT_EQ(at(u"b"_s), b);
    EXPECT_NE(at(u"c"_s), c);
    EXPECT_TRUE(at(u"c"_s).flags().pwned);
    EXPECT_EQ(at(u"c"_s).title(), c.title());
}

TEST_F(MemoryStore, ReusedPasswords)
{
    add({.id = u"a"_s, .password = u"same"_s});
    add({.id = u"b"_s, .password = u"same"_s});
    add({.id = u"c"_s, .password = u"other"_s});
    add({.id = u"e1"_s, .password = QString()});
    add({.id = u"e2"_s, .password = QString()});
    EXPECT_TRUE(service.isReused(at(u"a"_s)));
    EXPECT_TRUE(service.isReused(at(u"b"_s)));
    EXPECT_FALSE(service.isReused(at(u"c"_s)));
    EXPECT_FALSE(service.isReused(at(u"e1"_s)));  // empty passwords are not reuse
    // Counts items, not shared passwords: one password on "a" and "b" makes 2.
    EXPECT_EQ(service.reusedCount(), 2);

    // An ignored item still counts in the tally, but is not itself reported.
    service.setWatchtowerIgnored(u"a"_s, true);
    EXPECT_FALSE(service.isReused(at(u"a"_s)));
    // "b" is still reused although its only partner is ignored.
    EXPECT_TRUE(service.isReused(at(u"b"_s)));
    // Undone so that the trash alone explains the next result.
    service.setWatchtowerIgnored(u"a"_s, false);

    // A trashed one does not: then neither is reused.
    service.deleteItem(u"a"_s);
    // With "a" in the trash, just one item that counts still holds "same".
    EXPECT_FALSE(service.isReused(at(u"b"_s)));
    EXPECT_EQ(service.reusedCount(), 0);
}

TEST_F(MemoryStore, HealthPredicatesAndCounts)
{
    // Ten digits are weak and the twelve characters of the next item are not. This item is also
    // archived, which takes it out of the total but not out of the health checks.
    add({.id = u"weak-archived"_s, .password = u"0123456789"_s, .archivedAt = kOld});
    add({.id = u"strong"_s, .password = u"0123456789ab"_s});
    add({.id = u"weak-trashed"_s, .password = u"x"_s, .deletedAt = kOld});
    add({.id = u"weak-ignored"_s, .password = u"x1"_s, .watchtowerIgnored = true});
    add({.id = u"2fa-login"_s, .kind = ItemKind::login, .twoFactorAvailable = true});
    add({.id = u"2fa-blank-totp"_s, .kind = ItemKind::emailAccount, .totp = QString(),
         .twoFactorAvailable = true});
    add({.id = u"2fa-has-totp"_s, .kind = ItemKind::login, .totp = u"X"_s,
         .twoFactorAvailable = true});
    add({.id = u"2fa-wifi"_s, .kind = ItemKind::wifi, .twoFactorAvailable = true});
    add({.id = u"pk"_s, .kind = ItemKind::customItem, .tags = {u"passkey"_s},
         .favorite = true});
    add({.id = u"pk-trashed"_s, .kind = ItemKind::customItem, .tags = {u"passkey"_s},
         .deletedAt = kOld});

    EXPECT_TRUE(service.isWeak(at(u"weak-archived"_s)));
    EXPECT_FALSE(service.isWeak(at(u"strong"_s)));
    EXPECT_FALSE(service.isWeak(at(u"weak-trashed"_s)));
    EXPECT_FALSE(service.isWeak(at(u"weak-ignored"_s)));
    // Just "weak-archived" is left; the trashed and the ignored one are skipped.
    EXPECT_EQ(service.weakCount(), 1);
    // "2fa-login" and "2fa-blank-totp", as an empty code counts as having none. "2fa-has-totp" has
    // a code, and the wifi kind is not counted although its flag is set.
    EXPECT_EQ(service.noTwoFactorCount(), 2);
    EXPECT_FALSE(service.isExpiring(at(u"strong"_s)));
    EXPECT_EQ(service.total(), 7);  // the archived and the two trashed are out
    EXPECT_EQ(service.favoriteCount(), 1);
    EXPECT_EQ(service.passkeyCount(), 1);
    EXPECT_EQ(service.trashCount(), 2);
    EXPECT_EQ(service.archivedCount(), 1);
    const QMap<ItemKind, int> kinds = service.kindCounts();
    EXPECT_EQ(kinds.value(ItemKind::login), 4);  // default kind of the seeded items
    EXPECT_EQ(kinds.value(ItemKind::customItem), 1);
    // A kind without items has no entry at all, rather than one at zero, so contains() is the
    // right test.
    EXPECT_FALSE(kinds.contains(ItemKind::password));

    // The returned function must agree with isWeak() for the same items.
    const auto weak = service.predicate(VaultService::HealthCheck::weak);
    EXPECT_TRUE(weak(at(u"weak-archived"_s)));
    EXPECT_FALSE(weak(at(u"strong"_s)));
}

// The one walk that counts everything agrees with every count taken alone,
// before a health report and after one (when the predicates answer from it).
TEST_F(MemoryStore, OneWalkCountsAgreeWithEachCount)
{
    add({.id = u"weak-archived"_s, .password = u"0123456789"_s, .archivedAt = kOld});
    add({.id = u"strong"_s, .password = u"0123456789ab"_s, .favorite = true});
    add({.id = u"weak-trashed"_s, .password = u"x"_s, .favorite = true, .deletedAt = kOld});
    add({.id = u"weak-ignored"_s, .password = u"x1"_s, .watchtowerIgnored = true});
    add({.id = u"reused-1"_s, .password = u"same password here"_s});
    add({.id = u"reused-2"_s, .password = u"same password here"_s});
    add({.id = u"2fa-login"_s, .kind = ItemKind::login, .twoFactorAvailable = true});
    add({.id = u"note-ai"_s, .kind = ItemKind::secureNote, .tags = {u"AI-Readable "_s}});
    add({.id = u"pk"_s, .kind = ItemKind::customItem, .tags = {u"passkey"_s}});
    add({.id = u"pk-trashed"_s, .kind = ItemKind::customItem, .tags = {u"passkey"_s}, .deletedAt = kOld});
    add({.id = u"card-archived"_s, .kind = ItemKind::creditCard, .archivedAt = kOld});
    // Asks for each count by its own method. A counter added to Counts needs a line here too, or
    // the comparison fails once it is not at its default.
    const auto each = [this] {
        VaultService::Counts c;
        c.total = service.total();
        c.favorites = service.favoriteCount();
        c.trash = service.trashCount();
        c.archived = service.archivedCount();
        c.passkeys = service.passkeyCount();
        c.aiReadable = service.aiReadableCount();
        c.expiring = service.expiringCount();
        c.noTwoFactor = service.noTwoFactorCount();
        c.reused = service.reusedCount();
        c.weak = service.weakCount();
        c.pwned = service.pwnedCount();
        c.kinds = service.kindCounts();
        return c;
    };
    const VaultService::Counts before = service.counts();
    // At this point there is no report, so both sides work from the items themselves.
    EXPECT_EQ(before, each());
    // Not all zero: the fixture reaches every counter it can without a report.
    EXPECT_EQ(before.total, 7);
    // The one weak item is "weak-archived"; of the others with short passwords, one is trashed and
    // one ignored.
    EXPECT_EQ(before.weak, 1);
    EXPECT_EQ(before.reused, 2);
    // The tag has capitals and a trailing space and still counts as the marker.
    EXPECT_EQ(before.aiReadable, 1);
    // Items seeded without a kind are logins: "strong", "weak-ignored" and the two reused ones,
    // plus "2fa-login".
    EXPECT_EQ(before.kinds.value(ItemKind::login), 5);

    WatchtowerReport report;
    // The findings deliberately disagree with the passwords: "strong" is reported as pwned, and
    // "2fa-login", which has no password, as weak. Counts that still worked from the items would
    // differ.
    report.findings = {{u"strong"_s, WatchtowerFindingKind::pwnedPassword},
                       {u"strong"_s, WatchtowerFindingKind::expiringSoon},
                       {u"2fa-login"_s, WatchtowerFindingKind::weakPassword},
                       {u"weak-trashed"_s, WatchtowerFindingKind::weakPassword}};
    service.applyHealthReport(report);
    const VaultService::Counts after = service.counts();
    EXPECT_EQ(after, each());
    EXPECT_EQ(after.pwned, 1);
    EXPECT_EQ(after.expiring, 1);
    // The one counted is now "2fa-login"; "weak-archived" has no finding in the report and drops
    // out.
    EXPECT_EQ(after.weak, 1);  // the trashed item's finding is not counted
}

// The report as it stands for the list: a finding stays while its item is
// listed and looked at; the findings of items gone, trashed or ignored since
// the scan drop out with their share of the counts. An id listed twice stays
// looked at while either copy is.
TEST_F(MemoryStore, HealthReportKeepsTheFindingsOfItemsStillLookedAt)
{
    add({.id = u"kept"_s});
    add({.id = u"trashed"_s, .deletedAt = kOld});
    add({.id = u"ignored"_s, .watchtowerIgnored = true});
    // The first copy is in the trash and the second is not. A lookup that stops at the first match
    // would wrongly drop the finding.
    add({.id = u"twice"_s, .deletedAt = kOld, .vaultId = u"a"_s});
    add({.id = u"twice"_s, .vaultId = u"b"_s});
    const WatchtowerFinding keptWeak{u"kept"_s, WatchtowerFindingKind::weakPassword};
    const WatchtowerFinding keptReused{u"kept"_s, WatchtowerFindingKind::reusedPassword};
    const WatchtowerFinding twice{u"twice"_s, WatchtowerFindingKind::reusedPassword};
    const WatchtowerFinding trashed{u"trashed"_s, WatchtowerFindingKind::weakPassword};
    const WatchtowerFinding ignored{u"ignored"_s, WatchtowerFindingKind::missingTotp};
    const WatchtowerFinding gone{u"gone"_s, WatchtowerFindingKind::reusedPassword};
    // Builds a report whose issue count and per-kind counts follow from its findings. The score is
    // the same constant on both sides, so dropping findings must leave it alone.
    const auto reportOf = [](QList<WatchtowerFinding> findings) {
        WatchtowerReport r;
        r.score = 40;
        r.findings = findings;
        r.issueCount = int(findings.size());
        for (const WatchtowerFinding& f : findings)
            r.counts[f.kind] += 1;
        return r;
    };
    EXPECT_FALSE(service.healthReport().has_value()) << "none before the first report";

    // found is what the scan reported and standing is what should remain, in the order of the
    // scan.
    const struct {
        const char* name;
        QList<WatchtowerFinding> found;
        QList<WatchtowerFinding> standing;
    } cases[] = {
        {"all looked at", {keptWeak, twice, keptReused}, {keptWeak, twice, keptReused}},
        {"trashed, ignored and gone drop out", {trashed, keptWeak, ignored, gone, keptReused, twice},
         {keptWeak, keptReused, twice}},
        {"nothing looked at", {trashed, gone}, {}},
        {"no findings", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one service, so each report must fully replace the one before it.
        service.applyHealthReport(reportOf(c.found));
        const std::optional<WatchtowerReport> standing = service.healthReport();
        ASSERT_TRUE(standing.has_value());
        WatchtowerReport expected = reportOf(c.standing);
        // Kinds whose findings all dropped keep their entry, at zero.
        const QMap<WatchtowerFindingKind, int> scanned = reportOf(c.found).counts;
        // In the second case the scan has 2 weak, 3 reused and 1 missing code; 1 weak and 2 reused
        // remain. The missing-code entry must stay at 0, since a map without that key would not be
        // equal.
        for (auto it = scanned.cbegin(); it != scanned.cend(); ++it)
            expected.counts.insert(it.key(), expected.counts.value(it.key(), 0));
        EXPECT_EQ(*standing, expected);
    }
}

TEST_F(MemoryStore, KindCountsOfOnlyArchivedItemsAreEmpty)
{
    add({.id = u"a"_s, .archivedAt = kOld});
    // Archived items do not count towards their kind, so not even an entry at zero is left.
    EXPECT_TRUE(service.kindCounts().isEmpty());
}

TEST_F(MemoryStore, CoreOnlyOperations)
{
    // Reads that need the core answer with nothing found, so callers need no special case for the
    // in-memory store.
    EXPECT_TRUE(pt::waitFor(service.searchDeepIds(u"x"_s)).isEmpty());
    EXPECT_TRUE(pt::waitFor(service.listHistory(u"x"_s)).empty());
    EXPECT_TRUE(pt::waitFor(service.listConflicts(u"x"_s)).empty());
    try {
        // Caught by hand because the text of the error is checked, not just its type. FAIL()
        // covers the case where nothing is thrown.
        pt::waitFor(service.importEncryptedBundle("b", u"p"_s));
        FAIL() << "expected an unsupported-operation error";
    } catch (const UnsupportedVaultOperation& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            u"importEncryptedBundle is part of the FFI-only contract on VaultService."_s));
    }
    // Operations that cannot be done in memory throw instead of appearing to succeed.
    EXPECT_THROW(pt::waitFor(service.readAttachment(u"i"_s, u"a"_s)), UnsupportedVaultOperation);
    EXPECT_THROW(pt::waitFor(service.moveItem(u"i"_s, u"v"_s)), UnsupportedVaultOperation);
    pt::waitFor(service.setListScope(false));
    // The scope is plain state that this store can hold, so the setting takes effect and is not
    // refused.
    EXPECT_FALSE(service.listScopeAll());
}

} // namespace
