#include "app_core/models/ai_marker.h"
#include "app_core/services/implementations/memory_vault_service.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

using namespace pelmora;
namespace pt = pelmora::testing;

namespace {

constexpr qint64 kNow = 1'700'000'000'000;
const QDateTime kOld = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000);

// The in-memory store on a fixed clock, seeded through create().
class MemoryStore : public ::testing::Test {
protected:
    platform::VirtualScheduler scheduler{kNow};
    MemoryVaultService service{scheduler};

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
    VaultItem at(const QString& id) const { return service.get(id).value(); }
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
    add({.id = QStringLiteral("a"), .updatedAt = QDateTime::fromMSecsSinceEpoch(1000)});
    add({.id = QStringLiteral("b"), .updatedAt = QDateTime::fromMSecsSinceEpoch(3000)});
    add({.id = QStringLiteral("c"), .updatedAt = QDateTime::fromMSecsSinceEpoch(2000)});
    add({.id = QStringLiteral("t"), .updatedAt = QDateTime::fromMSecsSinceEpoch(4000), .deletedAt = kOld});
    EXPECT_EQ(ids(service.list({})), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(ids(service.list({.trashOnly = true})), QStringList{"t"});
    EXPECT_EQ(ids(service.list({.query = QStringLiteral("C")})), QStringList{"c"});
}

// list() answers from a flat index of the list; it must agree with testing
// every item with the filter, newest update first.
TEST_F(MemoryStore, ListAgreesWithTheFilterForEverySlice)
{
    int t = 0;
    auto add2 = [&](VaultItemFields f) {
        f.updatedAt = QDateTime::fromMSecsSinceEpoch(1'000'000 + 1000 * (t++ * 7 % 13));
        return add(std::move(f));
    };
    add2({.id = QStringLiteral("bank"), .title = QStringLiteral("招商银行"), .subtitle = QStringLiteral("储蓄卡")});
    add2({.id = QStringLiteral("mail"), .title = QStringLiteral("Mail"), .username = QStringLiteral("ann@x.org"),
          .tags = {QStringLiteral("work")}, .favorite = true});
    add2({.id = QStringLiteral("trash"), .title = QStringLiteral("Old mail"), .deletedAt = kOld});
    add2({.id = QStringLiteral("arch"), .title = QStringLiteral("银行 archive"), .archivedAt = kOld});
    add2({.id = QStringLiteral("both"), .title = QStringLiteral("Gone"), .archivedAt = kOld, .deletedAt = kOld});
    add2({.id = QStringLiteral("pk"), .kind = ItemKind::customItem, .title = QStringLiteral("Passkey"),
          .tags = {QStringLiteral("passkey")}});
    add2({.id = QStringLiteral("otp"), .title = QStringLiteral("Codes"), .totp = QStringLiteral(" ")});
    add2({.id = QStringLiteral("wifi"), .kind = ItemKind::wifi, .title = QStringLiteral("Home"),
          .subtitle = QStringLiteral("mail-net")});
    add2({.id = QStringLiteral("dup"), .title = QStringLiteral("first copy")});
    add2({.id = QStringLiteral("dup"), .title = QStringLiteral("second copy")});

    const QSet<QString> deep{QStringLiteral("wifi"), QStringLiteral("arch"), QStringLiteral("dup"),
                             QStringLiteral("nope")};
    const VaultFilter filters[] = {
        {},
        {.trashOnly = true},
        {.archivedOnly = true},
        {.passkeysOnly = true},
        {.favoritesOnly = true},
        {.totpOnly = true},
        {.kind = ItemKind::wifi},
        {.query = QStringLiteral("mail")},
        {.query = QStringLiteral(" MAIL ")},
        {.trashOnly = true, .query = QStringLiteral("mail")},
        {.query = QStringLiteral("yh")},
        {.query = QStringLiteral("yinhang")},
        {.archivedOnly = true, .query = QStringLiteral("yinhang")},
        {.query = QStringLiteral("copy")},
        {.query = QStringLiteral("zzz"), .deepMatchIds = deep},
        {.query = QStringLiteral("mail"), .deepMatchIds = deep},
        {.archivedOnly = true, .query = QStringLiteral("zzz"), .deepMatchIds = deep},
        {.query = QStringLiteral("a") + kSearchSeparator},
        {.query = QStringLiteral("l") + kSearchSeparator + QStringLiteral("m")},
    };
    for (const VaultFilter& f : filters) {
        std::vector<VaultItem> expected;
        for (const VaultItem& item : service.items()) {
            if (f.matches(item))
                expected.push_back(item);
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const VaultItem& a, const VaultItem& b) { return a.updatedAt() > b.updatedAt(); });
        const std::vector<VaultItem> actual = service.list(f);
        EXPECT_EQ(actual.size(), expected.size()) << f.query.toStdString();
        for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
            EXPECT_TRUE(actual[i] == expected[i]) << f.query.toStdString() << " at " << i;
    }
    // The index follows the list: a change is visible at once.
    service.toggleFavorite(QStringLiteral("wifi"));
    EXPECT_EQ(ids(service.list({.favoritesOnly = true})), (QStringList{"wifi", "mail"}));
}

TEST_F(MemoryStore, GetAnswersTheFirstItemWithTheId)
{
    const VaultItem first = add({.id = QStringLiteral("x"), .title = QStringLiteral("first")});
    add({.id = QStringLiteral("x"), .title = QStringLiteral("second")});
    EXPECT_TRUE(service.get(QStringLiteral("x")) == first);
    EXPECT_FALSE(service.get(QStringLiteral("nope")));
    EXPECT_TRUE(pt::waitFor(service.fetchDetail(QStringLiteral("x"))) == first);
}

TEST_F(MemoryStore, CreateAppendsTheItemUnchanged)
{
    add({.id = QStringLiteral("a")});
    const VaultItem item(VaultItemFields{.id = QStringLiteral("new"), .title = QStringLiteral("N"),
                                         .createdAt = kOld, .updatedAt = kOld, .version = 4});
    EXPECT_TRUE(service.create(item) == item);
    ASSERT_EQ(service.items().size(), 2);
    EXPECT_TRUE(service.items()[1] == item);
}

TEST_F(MemoryStore, UpdateTakesTheStoredVersionPlusOneAndTheTimeNow)
{
    const VaultItem stored = add({.id = QStringLiteral("a"), .version = 5});
    const VaultItem edited = stored.copyWith({.title = QStringLiteral("edited"), .version = 2});
    const VaultItem result = service.update(edited);
    EXPECT_EQ(result.version(), 6);
    EXPECT_EQ(result.updatedAt().toMSecsSinceEpoch(), kNow);
    EXPECT_TRUE(at(QStringLiteral("a")) == result);
    EXPECT_EQ(at(QStringLiteral("a")).title(), QStringLiteral("edited"));

    const VaultItemList before = service.items();
    const VaultItem stranger(VaultItemFields{.id = QStringLiteral("zz"), .createdAt = kOld, .updatedAt = kOld});
    EXPECT_THROW(service.update(stranger), std::out_of_range);
    EXPECT_TRUE(service.items().isSameList(before));
}

TEST_F(MemoryStore, TrashRestoreAndErase)
{
    add({.id = QStringLiteral("a")});
    add({.id = QStringLiteral("a")});
    add({.id = QStringLiteral("b")});
    service.deleteItem(QStringLiteral("b"));
    EXPECT_EQ(at(QStringLiteral("b")).deletedAt()->toMSecsSinceEpoch(), kNow);
    EXPECT_EQ(service.trashCount(), 1);
    service.restore(QStringLiteral("b"));
    EXPECT_FALSE(at(QStringLiteral("b")).deletedAt());
    service.permanentlyDelete(QStringLiteral("a"));
    EXPECT_EQ(ids(std::vector<VaultItem>(service.items().begin(), service.items().end())), QStringList{"b"});
}

TEST_F(MemoryStore, ArchiveAndUnarchive)
{
    add({.id = QStringLiteral("a")});
    service.setArchived(QStringLiteral("a"), true);
    EXPECT_EQ(at(QStringLiteral("a")).archivedAt()->toMSecsSinceEpoch(), kNow);
    EXPECT_EQ(service.archivedCount(), 1);
    service.setArchived(QStringLiteral("a"), false);
    EXPECT_FALSE(at(QStringLiteral("a")).archivedAt());
    EXPECT_EQ(service.archivedCount(), 0);
}

TEST_F(MemoryStore, FlagsAndUse)
{
    add({.id = QStringLiteral("a")});
    service.toggleFavorite(QStringLiteral("a"));
    EXPECT_TRUE(at(QStringLiteral("a")).favorite());
    service.toggleFavorite(QStringLiteral("a"));
    EXPECT_FALSE(at(QStringLiteral("a")).favorite());
    service.setWatchtowerIgnored(QStringLiteral("a"), true);
    EXPECT_TRUE(at(QStringLiteral("a")).watchtowerIgnored());
    pt::waitFor(service.recordUse(QStringLiteral("a")));
    EXPECT_EQ(at(QStringLiteral("a")).lastUsedAt()->toMSecsSinceEpoch(), kNow);
    // An unknown id leaves every item as it was.
    const VaultItem before = at(QStringLiteral("a"));
    service.toggleFavorite(QStringLiteral("zz"));
    service.setArchived(QStringLiteral("zz"), true);
    EXPECT_TRUE(at(QStringLiteral("a")) == before);
}

TEST_F(MemoryStore, Tags)
{
    add({.id = QStringLiteral("a"), .tags = {QStringLiteral("AI-Readable")}});
    service.addTag(QStringLiteral("a"), QStringLiteral("   "));
    EXPECT_EQ(at(QStringLiteral("a")).tags(), QStringList{"AI-Readable"});
    EXPECT_EQ(service.aiReadableCount(), 1);  // case-insensitive

    service.addTag(QStringLiteral("a"), QStringLiteral(" ai-readable "));
    service.addTag(QStringLiteral("a"), QStringLiteral("ai-readable"));
    EXPECT_EQ(at(QStringLiteral("a")).tags(), (QStringList{"AI-Readable", "ai-readable"}));

    // Taking off the AI marker takes off every spelling of it.
    service.addTag(QStringLiteral("a"), QStringLiteral("work"));
    service.removeTag(QStringLiteral("a"), QStringLiteral("ai-readable"));
    EXPECT_EQ(at(QStringLiteral("a")).tags(), QStringList{"work"});
    EXPECT_EQ(service.aiReadableCount(), 0);
    service.removeTag(QStringLiteral("a"), QStringLiteral(" work"));  // other tags: no trimming
    EXPECT_EQ(at(QStringLiteral("a")).tags(), QStringList{"work"});
}

// One rule for the AI marker, the core's too: trimmed, ASCII letters in any case.
TEST_F(MemoryStore, TheAiMarkerIsTrimmedAndCaseBlind)
{
    struct Case {
        const char* tag;
        bool marker;
    };
    const Case cases[] = {
        {"ai-readable", true},      {"AI-Readable", true},   {" ai-readable ", true}, {"Ai-ReAdAbLe\t", true},
        {"ai readable", false},     {"ai-readable-x", false}, {"ai-readablé", false}, {"", false},
        {"\u0430i-readable", false}, // a Cyrillic "a"
    };
    int id = 0;
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const QString tag = QString::fromUtf8(c.tag);
        EXPECT_EQ(isAiMarkerTag(tag), c.marker);
        const QString itemId = QString::number(++id);
        add({.id = itemId, .tags = {tag}});
        expected += c.marker ? 1 : 0;
        EXPECT_EQ(service.aiReadableCount(), expected);
        EXPECT_EQ(service.isAiReadable(at(itemId)), c.marker);
    }
}

TEST_F(MemoryStore, PwnedFlagsAreSetForExactlyTheGivenIds)
{
    add({.id = QStringLiteral("a"), .password = QStringLiteral("x")});
    add({.id = QStringLiteral("b"), .password = QStringLiteral("y"), .flags = {.pwned = true}});
    service.setPwnedFlags({QStringLiteral("a")});
    EXPECT_TRUE(at(QStringLiteral("a")).flags().pwned);
    EXPECT_FALSE(at(QStringLiteral("b")).flags().pwned);
    EXPECT_EQ(service.pwnedCount(), 1);
    service.setPwnedFlags({});
    EXPECT_EQ(service.pwnedCount(), 0);
}

TEST_F(MemoryStore, ReusedPasswords)
{
    add({.id = QStringLiteral("a"), .password = QStringLiteral("same")});
    add({.id = QStringLiteral("b"), .password = QStringLiteral("same")});
    add({.id = QStringLiteral("c"), .password = QStringLiteral("other")});
    add({.id = QStringLiteral("e1"), .password = QString()});
    add({.id = QStringLiteral("e2"), .password = QString()});
    EXPECT_TRUE(service.isReused(at(QStringLiteral("a"))));
    EXPECT_TRUE(service.isReused(at(QStringLiteral("b"))));
    EXPECT_FALSE(service.isReused(at(QStringLiteral("c"))));
    EXPECT_FALSE(service.isReused(at(QStringLiteral("e1"))));  // empty passwords are not reuse
    EXPECT_EQ(service.reusedCount(), 2);

    // An ignored item still counts in the tally, but is not itself reported.
    service.setWatchtowerIgnored(QStringLiteral("a"), true);
    EXPECT_FALSE(service.isReused(at(QStringLiteral("a"))));
    EXPECT_TRUE(service.isReused(at(QStringLiteral("b"))));
    service.setWatchtowerIgnored(QStringLiteral("a"), false);

    // A trashed one does not: then neither is reused.
    service.deleteItem(QStringLiteral("a"));
    EXPECT_FALSE(service.isReused(at(QStringLiteral("b"))));
    EXPECT_EQ(service.reusedCount(), 0);
}

TEST_F(MemoryStore, HealthPredicatesAndCounts)
{
    add({.id = QStringLiteral("weak-archived"), .password = QStringLiteral("0123456789"), .archivedAt = kOld});
    add({.id = QStringLiteral("strong"), .password = QStringLiteral("0123456789ab")});
    add({.id = QStringLiteral("weak-trashed"), .password = QStringLiteral("x"), .deletedAt = kOld});
    add({.id = QStringLiteral("weak-ignored"), .password = QStringLiteral("x1"), .watchtowerIgnored = true});
    add({.id = QStringLiteral("2fa-login"), .kind = ItemKind::login, .twoFactorAvailable = true});
    add({.id = QStringLiteral("2fa-blank-totp"), .kind = ItemKind::emailAccount, .totp = QString(),
         .twoFactorAvailable = true});
    add({.id = QStringLiteral("2fa-has-totp"), .kind = ItemKind::login, .totp = QStringLiteral("X"),
         .twoFactorAvailable = true});
    add({.id = QStringLiteral("2fa-wifi"), .kind = ItemKind::wifi, .twoFactorAvailable = true});
    add({.id = QStringLiteral("pk"), .kind = ItemKind::customItem, .tags = {QStringLiteral("passkey")},
         .favorite = true});
    add({.id = QStringLiteral("pk-trashed"), .kind = ItemKind::customItem, .tags = {QStringLiteral("passkey")},
         .deletedAt = kOld});

    EXPECT_TRUE(service.isWeak(at(QStringLiteral("weak-archived"))));
    EXPECT_FALSE(service.isWeak(at(QStringLiteral("strong"))));
    EXPECT_FALSE(service.isWeak(at(QStringLiteral("weak-trashed"))));
    EXPECT_FALSE(service.isWeak(at(QStringLiteral("weak-ignored"))));
    EXPECT_EQ(service.weakCount(), 1);
    EXPECT_EQ(service.noTwoFactorCount(), 2);
    EXPECT_FALSE(service.isExpiring(at(QStringLiteral("strong"))));
    EXPECT_EQ(service.total(), 7);  // the archived and the two trashed are out
    EXPECT_EQ(service.favoriteCount(), 1);
    EXPECT_EQ(service.passkeyCount(), 1);
    EXPECT_EQ(service.trashCount(), 2);
    EXPECT_EQ(service.archivedCount(), 1);
    const QMap<ItemKind, int> kinds = service.kindCounts();
    EXPECT_EQ(kinds.value(ItemKind::login), 4);  // default kind of the seeded items
    EXPECT_EQ(kinds.value(ItemKind::customItem), 1);
    EXPECT_FALSE(kinds.contains(ItemKind::password));

    const auto weak = service.predicate(VaultService::HealthCheck::weak);
    EXPECT_TRUE(weak(at(QStringLiteral("weak-archived"))));
    EXPECT_FALSE(weak(at(QStringLiteral("strong"))));
}

TEST_F(MemoryStore, KindCountsOfOnlyArchivedItemsAreEmpty)
{
    add({.id = QStringLiteral("a"), .archivedAt = kOld});
    EXPECT_TRUE(service.kindCounts().isEmpty());
}

TEST_F(MemoryStore, CoreOnlyOperations)
{
    EXPECT_TRUE(pt::waitFor(service.searchDeepIds(QStringLiteral("x"))).isEmpty());
    EXPECT_TRUE(pt::waitFor(service.listHistory(QStringLiteral("x"))).empty());
    EXPECT_TRUE(pt::waitFor(service.listConflicts(QStringLiteral("x"))).empty());
    try {
        pt::waitFor(service.importEncryptedBundle(QStringLiteral("b"), QStringLiteral("p")));
        FAIL() << "expected an unsupported-operation error";
    } catch (const UnsupportedVaultOperation& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("importEncryptedBundle is part of the FFI-only contract on VaultService.")));
    }
    EXPECT_THROW(pt::waitFor(service.readAttachment(QStringLiteral("i"), QStringLiteral("a"))), UnsupportedVaultOperation);
    EXPECT_THROW(pt::waitFor(service.moveItem(QStringLiteral("i"), QStringLiteral("v"))), UnsupportedVaultOperation);
    pt::waitFor(service.setListScope(false));
    EXPECT_FALSE(service.listScopeAll());
}

} // namespace
