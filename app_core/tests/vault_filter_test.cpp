#include "app_core/services/logic/vault_filter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

using namespace pelmora;

namespace {

const QDateTime kT = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);

VaultItem item(VaultItemFields f)
{
    if (f.id.isEmpty())
        f.id = QStringLiteral("id");
    f.createdAt = f.updatedAt = kT;
    return VaultItem(std::move(f));
}

const QStringList kPasskeyTags{QStringLiteral("passkey")};

struct FilterCase {
    const char* why;
    VaultFilter filter;
    VaultItemFields item;
    bool matches;
};

// Readable names for the cases in test listings.
void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.why;
}
std::string caseName(const ::testing::TestParamInfo<FilterCase>& info)
{
    std::string name;
    for (const char* p = info.param.why; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

class FilterMatches : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterMatches, InOrder)
{
    const FilterCase& c = GetParam();
    EXPECT_EQ(c.filter.matches(item(c.item)), c.matches) << c.why;
    EXPECT_EQ(VaultFilterMatcher(c.filter).matches(item(c.item)), c.matches) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Scope, FilterMatches,
    ::testing::Values(
        FilterCase{"default passes a live item", {}, {.title = QStringLiteral("x")}, true},
        FilterCase{"default drops a trashed item", {}, {.deletedAt = kT}, false},
        FilterCase{"default drops an archived item", {}, {.archivedAt = kT}, false},
        FilterCase{"trash: trashed and archived passes", {.trashOnly = true}, {.archivedAt = kT, .deletedAt = kT}, true},
        FilterCase{"trash: a live item fails", {.trashOnly = true}, {}, false},
        FilterCase{"trash ignores archivedOnly and passkeysOnly",
                   {.trashOnly = true, .archivedOnly = true, .passkeysOnly = true}, {.deletedAt = kT}, true},
        FilterCase{"archive: trashed and archived fails", {.archivedOnly = true}, {.archivedAt = kT, .deletedAt = kT},
                   false},
        FilterCase{"archive: archived passes", {.archivedOnly = true}, {.archivedAt = kT}, true},
        FilterCase{"archive: a live item fails", {.archivedOnly = true}, {}, false},
        FilterCase{"favourites: trashed and archived fails", {.favoritesOnly = true},
                   {.favorite = true, .archivedAt = kT, .deletedAt = kT}, false},
        FilterCase{"favourites: archived favourite fails (archive test first)", {.favoritesOnly = true},
                   {.favorite = true, .archivedAt = kT}, false},
        FilterCase{"favourites: archived favourite passes in the archive", {.favoritesOnly = true, .archivedOnly = true},
                   {.favorite = true, .archivedAt = kT}, true},
        FilterCase{"favourites: not a favourite fails", {.favoritesOnly = true}, {}, false},
        FilterCase{"passkeys: a passkey passes", {.passkeysOnly = true},
                   {.kind = ItemKind::customItem, .tags = kPasskeyTags}, true},
        FilterCase{"passkeys: a passkey in the trash fails", {.passkeysOnly = true},
                   {.kind = ItemKind::customItem, .tags = kPasskeyTags, .deletedAt = kT}, false},
        FilterCase{"passkeys: an archived passkey fails", {.passkeysOnly = true},
                   {.kind = ItemKind::customItem, .tags = kPasskeyTags, .archivedAt = kT}, false},
        FilterCase{"passkeys: a login tagged passkey fails", {.passkeysOnly = true},
                   {.kind = ItemKind::login, .tags = kPasskeyTags}, false},
        FilterCase{"codes: three blanks pass", {.totpOnly = true}, {.totp = QStringLiteral("   ")}, true},
        FilterCase{"codes: empty fails", {.totpOnly = true}, {.totp = QString()}, false},
        FilterCase{"codes: absent fails", {.totpOnly = true}, {}, false},
        FilterCase{"kind: equal passes", {.kind = ItemKind::wifi}, {.kind = ItemKind::wifi}, true},
        FilterCase{"kind: other fails", {.kind = ItemKind::wifi}, {.kind = ItemKind::login}, false}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Text, FilterMatches,
    ::testing::Values(
        FilterCase{"blanks match everything", {.query = QStringLiteral("   ")}, {.title = QStringLiteral("x")}, true},
        FilterCase{"trimmed and case-folded", {.query = QStringLiteral(" Mail ")}, {.title = QStringLiteral("mail")},
                   true},
        FilterCase{"query may span the joins", {.query = QStringLiteral("b c")},
                   {.title = QStringLiteral("A B"), .subtitle = QStringLiteral("C D")}, true},
        FilterCase{"absent fields join as empty texts", {.query = QStringLiteral("t  u")},
                   {.title = QStringLiteral("T"), .username = QStringLiteral("U")}, true},
        FilterCase{"user name", {.query = QStringLiteral("ann")}, {.username = QStringLiteral("Ann@x")}, true},
        FilterCase{"host", {.query = QStringLiteral("example.org")}, {.host = QStringLiteral("www.Example.org")}, true},
        FilterCase{"tags", {.query = QStringLiteral("work")}, {.tags = {QStringLiteral("home"), QStringLiteral("Work")}},
                   true},
        FilterCase{"notes are not searched", {.query = QStringLiteral("hidden")}, {.notes = QStringLiteral("hidden")},
                   false},
        FilterCase{"no match", {.query = QStringLiteral("zzz")}, {.title = QStringLiteral("Mail")}, false},
        FilterCase{"pinyin initials", {.query = QStringLiteral("zsyh")}, {.title = QStringLiteral("招商银行")}, true},
        FilterCase{"pinyin syllables", {.query = QStringLiteral("zhaoshang")}, {.title = QStringLiteral("招商银行")},
                   true},
        FilterCase{"pinyin upper-case query", {.query = QStringLiteral("ZSYH")}, {.title = QStringLiteral("招商银行")},
                   true},
        FilterCase{"pinyin is not split by blanks", {.query = QStringLiteral("zs yh")},
                   {.title = QStringLiteral("招商银行")}, false},
        FilterCase{"pinyin of the subtitle", {.query = QStringLiteral("gongzuo")},
                   {.title = QStringLiteral("Mail"), .subtitle = QStringLiteral("工作")}, true},
        FilterCase{"pinyin not of the user name", {.query = QStringLiteral("gongzuo")},
                   {.title = QStringLiteral("Mail"), .username = QStringLiteral("工作")}, false},
        FilterCase{"mixed title keeps its Latin part", {.query = QStringLiteral("qqyx")},
                   {.title = QStringLiteral("QQ邮箱")}, true},
        FilterCase{"Latin title has no pinyin", {.query = QStringLiteral("ml")}, {.title = QStringLiteral("Mail")},
                   false},
        FilterCase{"deep hit matches any query", {.query = QStringLiteral("zzz"), .deepMatchIds = {QStringLiteral("d")}},
                   {.id = QStringLiteral("d")}, true},
        FilterCase{"deep hit still fails when archived",
                   {.query = QStringLiteral("zzz"), .deepMatchIds = {QStringLiteral("d")}},
                   {.id = QStringLiteral("d"), .archivedAt = kT}, false},
        FilterCase{"deep hit still fails when trashed",
                   {.query = QStringLiteral("zzz"), .deepMatchIds = {QStringLiteral("d")}},
                   {.id = QStringLiteral("d"), .deletedAt = kT}, false},
        FilterCase{"deep hit still fails for another kind",
                   {.kind = ItemKind::wifi, .query = QStringLiteral("zzz"), .deepMatchIds = {QStringLiteral("d")}},
                   {.id = QStringLiteral("d"), .kind = ItemKind::login}, false}),
    caseName);

TEST(VaultFilter, CopyWithReplacesOnlyTheDeepHits)
{
    const VaultFilter f{.favoritesOnly = true, .passkeysOnly = true, .totpOnly = true, .kind = ItemKind::customItem,
                        .query = QStringLiteral("q"), .deepMatchIds = {QStringLiteral("a")}};
    const VaultFilter copy = f.copyWith({QStringLiteral("b")});
    EXPECT_EQ(copy.deepMatchIds, QSet<QString>{QStringLiteral("b")});
    VaultFilter expected = f;
    expected.deepMatchIds = {QStringLiteral("b")};
    EXPECT_EQ(copy, expected);
}

TEST(VaultFilter, SearchTexts)
{
    const VaultItem chinese = item({.title = QStringLiteral("招商银行")});
    EXPECT_EQ(pinyinSearchText(chinese), QStringLiteral("zhaoshangyinhang  zsyh "));
    const VaultItem latin = item({.title = QStringLiteral("A B"), .subtitle = QStringLiteral("C D"),
                                  .tags = {QStringLiteral("T1")}});
    EXPECT_EQ(visibleSearchText(latin), QStringLiteral("a b c d   t1"));
    EXPECT_EQ(pinyinSearchText(latin), QString());
    // Extension A ideographs alone do not start a conversion.
    EXPECT_EQ(pinyinSearchText(item({.title = QStringLiteral("㐀")})), QString());
}

} // namespace
