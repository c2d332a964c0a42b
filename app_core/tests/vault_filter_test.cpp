/*
 * Checks the vault list filter against tables of expected answers, both through its own matches()
 * and through a VaultFilterMatcher built from it, so the two must agree. A case holds a filter,
 * the fields of one item and the answer; one parameterised test runs a table for scope and kind
 * and another for the text query. Two plain tests at the end cover copying a filter with new deep
 * hits and the exact texts built for searching.
 */
#include "app_core/services/vault/vault_filter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

const QDateTime kT = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);

// Fills in what a case leaves out: an id if none is given, and both times, which replace whatever
// the case holds.
VaultItem item(VaultItemFields f)
{
    if (f.id.isEmpty())
        f.id = u"id"_s;
    f.createdAt = f.updatedAt = kT;
    return VaultItem(std::move(f));
}

const QStringList kPasskeyTags{u"passkey"_s};

struct FilterCase {
    // Also becomes the test's name through caseName, so within one suite two texts must still
    // differ once their punctuation has turned into underscores.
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
    // GoogleTest takes just letters, digits and underscores here: "codes: empty fails" becomes
    // codes__empty_fails. The cast is needed because isalnum is undefined for negative char
    // values.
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

// The cases pin down which test wins. With trashOnly the item must be trashed, and its archive
// state, archivedOnly and passkeysOnly do not count. Without it a trashed item fails, and the
// archive state must then agree with archivedOnly, so an archived favourite shows under favourites
// just when archivedOnly is set too. A passkey needs both the customItem kind and the tag. A code
// of three blanks still counts as a code, since it is not trimmed.
INSTANTIATE_TEST_SUITE_P(
    Scope, FilterMatches,
    ::testing::Values(
        FilterCase{"default passes a live item", {}, {.title = u"x"_s}, true},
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
        FilterCase{"codes: three blanks pass", {.totpOnly = true}, {.totp = u"   "_s}, true},
        FilterCase{"codes: empty fails", {.totpOnly = true}, {.totp = QString()}, false},
        FilterCase{"codes: absent fails", {.totpOnly = true}, {}, false},
        FilterCase{"kind: equal passes", {.kind = ItemKind::wifi}, {.kind = ItemKind::wifi}, true},
        FilterCase{"kind: other fails", {.kind = ItemKind::wifi}, {.kind = ItemKind::login}, false}),
    caseName);

// The query is trimmed and case-folded, then looked for in title, subtitle, user name, host and
// tags joined by single blanks. "b c" is found in "a b c d", and "t  u" needs two blanks because
// the empty subtitle keeps its place. Pinyin covers the title and subtitle alone, and a blank
// inside the query is not dropped, so "zs yh" misses. An id in deepMatchIds replaces the text
// match and nothing else: trash, archive and kind can still turn the item away.
INSTANTIATE_TEST_SUITE_P(
    Text, FilterMatches,
    ::testing::Values(
        FilterCase{"blanks match everything", {.query = u"   "_s}, {.title = u"x"_s}, true},
        FilterCase{"trimmed and case-folded", {.query = u" Mail "_s}, {.title = u"mail"_s},
                   true},
        FilterCase{"query may span the joins", {.query = u"b c"_s},
                   {.title = u"A B"_s, .subtitle = u"C D"_s}, true},
        FilterCase{"absent fields join as empty texts", {.query = u"t  u"_s},
                   {.title = u"T"_s, .username = u"U"_s}, true},
        FilterCase{"user name", {.query = u"ann"_s}, {.username = u"Ann@x"_s}, true},
        FilterCase{"host", {.query = u"example.org"_s}, {.host = u"www.Example.org"_s}, true},
        FilterCase{"tags", {.query = u"work"_s}, {.tags = {u"home"_s, u"Work"_s}},
                   true},
        FilterCase{"notes are not searched", {.query = u"hidden"_s}, {.notes = u"hidden"_s},
                   false},
        FilterCase{"no match", {.query = u"zzz"_s}, {.title = u"Mail"_s}, false},
        FilterCase{"pinyin initials", {.query = u"zsyh"_s}, {.title = u"招商银行"_s}, true},
        FilterCase{"pinyin syllables", {.query = u"zhaoshang"_s}, {.title = u"招商银行"_s},
                   true},
        FilterCase{"pinyin upper-case query", {.query = u"ZSYH"_s}, {.title = u"招商银行"_s},
                   true},
        FilterCase{"pinyin is not split by blanks", {.query = u"zs yh"_s},
                   {.title = u"招商银行"_s}, false},
        FilterCase{"pinyin of the subtitle", {.query = u"gongzuo"_s},
                   {.title = u"Mail"_s, .subtitle = u"工作"_s}, true},
        FilterCase{"pinyin not of the user name", {.query = u"gongzuo"_s},
                   {.title = u"Mail"_s, .username = u"工作"_s}, false},
        FilterCase{"mixed title keeps its Latin part", {.query = u"qqyx"_s},
                   {.title = u"QQ邮箱"_s}, true},
        FilterCase{"Latin title has no pinyin", {.query = u"ml"_s}, {.title = u"Mail"_s},
                   false},
        FilterCase{"deep hit matches any query", {.query = u"zzz"_s, .deepMatchIds = {u"d"_s}},
                   {.id = u"d"_s}, true},
        FilterCase{"deep hit still fails when archived",
                   {.query = u"zzz"_s, .deepMatchIds = {u"d"_s}},
                   {.id = u"d"_s, .archivedAt = kT}, false},
        FilterCase{"deep hit still fails when trashed",
                   {.query = u"zzz"_s, .deepMatchIds = {u"d"_s}},
                   {.id = u"d"_s, .deletedAt = kT}, false},
        FilterCase{"deep hit still fails for another kind",
                   {.kind = ItemKind::wifi, .query = u"zzz"_s, .deepMatchIds = {u"d"_s}},
                   {.id = u"d"_s, .kind = ItemKind::login}, false}),
    caseName);

TEST(VaultFilter, CopyWithReplacesOnlyTheDeepHits)
{
    const VaultFilter f{.favoritesOnly = true, .passkeysOnly = true, .totpOnly = true, .kind = ItemKind::customItem,
                        .query = u"q"_s, .deepMatchIds = {u"a"_s}};
    const VaultFilter copy = f.copyWith({u"b"_s});
    EXPECT_EQ(copy.deepMatchIds, QSet<QString>{u"b"_s});
    // Built from f with one field changed, so the comparison also covers what must stay as it was.
    // The old id a has to be gone: the set is replaced, not merged.
    VaultFilter expected = f;
    expected.deepMatchIds = {u"b"_s};
    EXPECT_EQ(copy, expected);
}

TEST(VaultFilter, SearchTexts)
{
    const VaultItem chinese = item({.title = u"招商银行"_s});
    // The syllables of title and subtitle come first, then the initials of both, joined by single
    // blanks. The empty subtitle leaves the double blank in the middle and the one at the end.
    EXPECT_EQ(pinyinSearchText(chinese), u"zhaoshangyinhang  zsyh "_s);
    const VaultItem latin = item({.title = u"A B"_s, .subtitle = u"C D"_s,
                                  .tags = {u"T1"_s}});
    // The three blanks before t1 are the joins around the empty user name and host.
    EXPECT_EQ(visibleSearchText(latin), u"a b c d   t1"_s);
    EXPECT_EQ(pinyinSearchText(latin), QString());
    // Extension A ideographs alone do not start a conversion.
    EXPECT_EQ(pinyinSearchText(item({.title = u"㐀"_s})), QString());
}

} // namespace
