/*
 * Checks the vault's value types: items, their kinds, custom fields and extra fields. fullItem()
 * builds a record whose fields hold non-default values, so a copy that drops one is noticed; the
 * CopyWith table runs sets of changes through copyWith() and then compares the fields that must
 * carry over. The name tests go from enum to text and back, and then try names that match nothing.
 * Equality is tested with care because it means different things here: the same record for items
 * and lists, equal contents for custom and extra fields.
 */
#include "app_core/models/custom_field.h"
#include "app_core/models/extra_fields.h"
#include "app_core/models/item_kind.h"
#include "app_core/models/vault_item.h"
#include "app_core/models/vault_item_list.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include <functional>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// The four times differ and rise from creation to deletion, so a value that lands in the wrong
// field can be told from the right one.
const QDateTime kCreated = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000);
const QDateTime kUpdated = QDateTime::fromMSecsSinceEpoch(1'650'000'000'000);
const QDateTime kArchived = QDateTime::fromMSecsSinceEpoch(1'660'000'000'000);
const QDateTime kDeleted = QDateTime::fromMSecsSinceEpoch(1'670'000'000'000);

// An item with every field set, archived and in the trash.
VaultItem fullItem()
{
    // Designated initializers must follow the declaration order of VaultItemFields, so a new field
    // goes in at its declared place, not at the end.
    return VaultItem(VaultItemFields{
        .id = u"it_1"_s,
        .kind = ItemKind::login,
        .title = u"Mail"_s,
        .subtitle = u"sub"_s,
        .username = u"ann"_s,
        .password = u"secret"_s,
        .totp = u"JBSWY3DP"_s,
        .urls = {u"https://mail.example"_s},
        .notes = u"note"_s,
        .host = u"mail.example"_s,
        .tags = {u"work"_s},
        .favorite = true,
        .watchtowerIgnored = true,
        .twoFactorAvailable = true,
        .flags = {.pwned = true},
        .createdAt = kCreated,
        .updatedAt = kUpdated,
        .lastUsedAt = kUpdated,
        .archivedAt = kArchived,
        .deletedAt = kDeleted,
        .version = 7,
        .vaultId = u"v1"_s,
        .extra = {{u"k"_s, u"v"_s}},
        .customFields = {CustomField{u"PIN"_s, CustomFieldType::password, u"1234"_s, 1}},
        .attachments = {AttachmentMeta{u"a1"_s, u"f.txt"_s, u"text/plain"_s, 3}},
    });
}

TEST(VaultItem, DefaultsOfAnItemBuiltWithoutThem)
{
    // The names left out of the initializer take the defaults of VaultItemFields; the checks below
    // pin those down.
    const VaultItem item(VaultItemFields{.id = u"x"_s, .kind = ItemKind::wifi, .title = u"t"_s,
                                         .createdAt = kCreated, .updatedAt = kCreated});
    EXPECT_TRUE(item.urls().isEmpty());
    EXPECT_TRUE(item.tags().isEmpty());
    EXPECT_TRUE(item.customFields().isEmpty());
    EXPECT_TRUE(item.attachments().isEmpty());
    EXPECT_TRUE(item.extra().isEmpty());
    EXPECT_FALSE(item.favorite());
    EXPECT_FALSE(item.watchtowerIgnored());
    EXPECT_FALSE(item.twoFactorAvailable());
    EXPECT_FALSE(item.flags().pwned);
    // Versions start at 1, not 0.
    EXPECT_EQ(item.version(), 1);
    // One negated chain covers the optional fields: it fails as soon as one of them holds a value,
    // but the message does not say which.
    EXPECT_FALSE(item.subtitle() || item.username() || item.password() || item.totp() || item.notes()
                 || item.host() || item.lastUsedAt() || item.archivedAt() || item.deletedAt() || item.vaultId());
}

// One row of the CopyWith table: a label, the changes handed to copyWith(), and the check for what
// that row alone should alter. What holds for all rows is checked in the test body.
struct CopyCase {
    const char* why;
    // A field can be left out or given as none. For deletedAt the two differ, since none clears
    // it; for archivedAt and username none means the same as left out.
    VaultItemChanges changes;
    std::function<void(const VaultItem& copy)> check;
};

// Readable names for the cases in test listings.
void PrintTo(const CopyCase& c, std::ostream* os)
{
    *os << c.why;
}
// Test names may hold only letters, digits and underscores and must be unique within the suite.
// "deletedAt left out keeps it" becomes deletedAt_left_out_keeps_it, so two labels that differ
// only in spaces or punctuation would collide.
std::string vaultItemCaseName(const ::testing::TestParamInfo<CopyCase>& info)
{
    std::string name;
    // The cast matters because isalnum() is undefined for negative values, which a plain char can
    // have beyond ASCII.
    for (const char* p = info.param.why; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

class CopyWith : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyWith, KeepsWhatIsLeftOutOrNone)
{
    const VaultItem original = fullItem();
    // The original is built afresh for each row, so rows cannot affect each other.
    const VaultItem copy = original.copyWith(GetParam().changes);
    GetParam().check(copy);
    // A copy is a new record; the original never changes.
    EXPECT_FALSE(copy == original);
    // Title and deletedAt are looked at because rows of the table change them; a copy that shared
    // its state with the original would show up here.
    EXPECT_EQ(original.title(), u"Mail"_s);
    EXPECT_EQ(original.deletedAt(), kDeleted);
    // Always carried over.
    EXPECT_EQ(copy.id(), original.id());
    // None of the rows sets these fields, so a difference means that copyWith() lost a value.
    EXPECT_EQ(copy.kind(), original.kind());
    EXPECT_EQ(copy.subtitle(), original.subtitle());
    EXPECT_EQ(copy.host(), original.host());
    EXPECT_EQ(copy.twoFactorAvailable(), original.twoFactorAvailable());
    EXPECT_EQ(copy.createdAt(), original.createdAt());
    EXPECT_EQ(copy.vaultId(), original.vaultId());
    EXPECT_EQ(copy.attachments(), original.attachments());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyWith,
    ::testing::Values(
        CopyCase{"deletedAt given as none clears the trash time", {.deletedAt = std::nullopt},
                 [](const VaultItem& c) { EXPECT_FALSE(c.deletedAt()); }},
        CopyCase{"deletedAt left out keeps it", {.title = u"T"_s},
                 [](const VaultItem& c) {
                     // The changes name just the title, so the trash time must survive even though
                     // an explicit none would have cleared it.
                     EXPECT_EQ(c.deletedAt(), kDeleted);
                     EXPECT_EQ(c.title(), u"T"_s);
                 }},
        CopyCase{"deletedAt given a time sets it", {.deletedAt = kUpdated},
                 [](const VaultItem& c) { EXPECT_EQ(c.deletedAt(), kUpdated); }},
        CopyCase{"archivedAt given as none keeps the archive time", {.archivedAt = std::nullopt},
                 [](const VaultItem& c) { EXPECT_EQ(c.archivedAt(), kArchived); }},
        CopyCase{"username given as none keeps the user name", {.username = std::nullopt},
                 [](const VaultItem& c) { EXPECT_EQ(c.username(), u"ann"_s); }},
        CopyCase{"password given as empty text is empty", {.password = QString()},
                 [](const VaultItem& c) {
                     // The assertion has to stop here on failure, as the next line dereferences
                     // the optional. It leaves the lambda only; the carry-over checks in the test
                     // body still run.
                     ASSERT_TRUE(c.password());
                     EXPECT_TRUE(c.password()->isEmpty());
                 }},
        CopyCase{"every other field given",
                 {.totp = QString(), .urls = QStringList{}, .notes = u"n2"_s, .tags = QStringList{},
                  .favorite = false, .watchtowerIgnored = false, .flags = SecurityFlags{}, .updatedAt = kCreated,
                  .lastUsedAt = kCreated, .version = 9, .extra = ExtraFields{}, .customFields = QList<CustomField>{}},
                 [](const VaultItem& c) {
                     // Comparing an optional with a value is false when the optional is none, so
                     // this also shows that the empty text was stored and not taken as left out.
                     EXPECT_EQ(c.totp(), QString());
                     EXPECT_TRUE(c.urls().isEmpty());
                     EXPECT_EQ(c.notes(), u"n2"_s);
                     EXPECT_TRUE(c.tags().isEmpty());
                     EXPECT_FALSE(c.favorite());
                     EXPECT_FALSE(c.watchtowerIgnored());
                     EXPECT_FALSE(c.flags().pwned);
                     // The given time is earlier than the original's kUpdated, so copyWith() takes
                     // it as it is and does not insist on a later one.
                     EXPECT_EQ(c.updatedAt(), kCreated);
                     EXPECT_EQ(c.lastUsedAt(), kCreated);
                     EXPECT_EQ(c.version(), 9);
                     EXPECT_TRUE(c.extra().isEmpty());
                     EXPECT_TRUE(c.customFields().isEmpty());
                 }}),
    vaultItemCaseName);

TEST(VaultItem, EqualOnlyWhenTheSameRecord)
{
    // Both calls give the same field values but separate records, which is what makes a and b
    // unequal below. Copying a into sameRecord keeps the identity.
    const VaultItem a = fullItem();
    const VaultItem b = fullItem();
    const VaultItem sameRecord = a;
    EXPECT_TRUE(a == sameRecord);
    EXPECT_FALSE(a == b);
    const VaultItemList list({a, b});
    // Lists follow the same rule: a copy of the list is equal, while a new list built from the
    // very same two items is not.
    EXPECT_TRUE(list == VaultItemList(list));
    EXPECT_FALSE(list == VaultItemList({a, b}));
}

TEST(ItemKindNames, WireNamesReadBackAndUnknownNamesAreCustomItems)
{
    for (ItemKind kind : allItemKinds()) {
        // Each kind has two names, the wire name and the identifier, and both must lead back to
        // the kind. The streamed name tells which kind failed.
        EXPECT_EQ(itemKindFromWireName(itemKindWireName(kind)), kind) << itemKindWireName(kind).toStdString();
        ItemKind parsed{};
        // Nothing below means anything if the lookup fails, since parsed would still hold its
        // initial value.
        ASSERT_TRUE(itemKindFromName(itemKindName(kind), &parsed));
        EXPECT_EQ(parsed, kind);
    }
    // The first four rows are wire names with their kinds. The rest match no wire name, by being
    // unknown, empty, capitalized or an identifier, and fall back to customItem.
    const struct {
        QString name;
        ItemKind kind;
    } cases[] = {
        {u"secure_note"_s, ItemKind::secureNote},
        {u"credit_card"_s, ItemKind::creditCard},
        {u"reward_program"_s, ItemKind::rewardProgram},
        {u"custom_item"_s, ItemKind::customItem},
        {u"note"_s, ItemKind::customItem},
        {QString(), ItemKind::customItem},
        {u"Login"_s, ItemKind::customItem},
        {u"secureNote"_s, ItemKind::customItem},  // the identifier is not a wire name
    };
    for (const auto& c : cases)
        EXPECT_EQ(itemKindFromWireName(c.name), c.kind) << c.name.toStdString();
    EXPECT_EQ(itemKindName(ItemKind::secureNote), u"secureNote"_s);
    EXPECT_EQ(itemKindWireName(ItemKind::driverLicense), u"driver_license"_s);
    // Adding a kind means raising this number and keeping customItem at the end of the list.
    EXPECT_EQ(allItemKinds().size(), 18u);
    EXPECT_EQ(allItemKinds().back(), ItemKind::customItem);
    // A wire name is not an identifier, so the lookup fails, and a failing lookup must not write
    // through the null pointer.
    EXPECT_FALSE(itemKindFromName(u"secure_note"_s, nullptr));
}

TEST(CustomFieldTypes, NamesReadBackAndUnknownNamesAreText)
{
    // The order must be that of the enumerators, because the loop casts the index: "text" is 0 and
    // "multiline" is 9. A type inserted in the middle shifts the ones after it.
    const QStringList names{u"text"_s, u"password"_s, u"email"_s,
                            u"url"_s,  u"phone"_s,    u"date"_s,
                            u"otp"_s,  u"file"_s,     u"concealed"_s,
                            u"multiline"_s};
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(customFieldTypeFromName(names[i]), static_cast<CustomFieldType>(i));
        EXPECT_EQ(customFieldTypeName(static_cast<CustomFieldType>(i)), names[i]);
    }
    // The match is case-sensitive, so "Password" counts as unknown and gives text rather than
    // password.
    EXPECT_EQ(customFieldTypeFromName(u"Password"_s), CustomFieldType::text);
    EXPECT_EQ(customFieldTypeFromName(QString()), CustomFieldType::text);
}

TEST(CustomFields, EqualAndHashedByAllFourFields)
{
    const CustomField a{u"L"_s, CustomFieldType::url, u"v"_s, 2};
    CustomField b = a;
    EXPECT_EQ(a, b);
    // Equal fields must hash alike, or a lookup in a hashed container would miss an equal key.
    EXPECT_EQ(qHash(a), qHash(b));
    b.position = 3;
    EXPECT_NE(a, b);
    // b is reset first, so that the type is the only difference in the next comparison.
    b = a;
    b.type = CustomFieldType::text;
    EXPECT_NE(a, b);
}

TEST(Passkeys, OnlyACustomItemTaggedExactlyPasskey)
{
    const ExtraFields extra{{u"passkey_rp_id"_s, u"example.com"_s}};
    // The extra data with the relying party id goes into each item made here, so a missing
    // passkeyRpId() below comes from the kind or the tag, not from missing data.
    auto make = [&](ItemKind kind, QStringList tags) {
        return VaultItem(VaultItemFields{.id = u"p"_s, .kind = kind, .title = u"t"_s,
                                         .tags = std::move(tags), .createdAt = kCreated, .updatedAt = kCreated,
                                         .extra = extra});
    };
    // The tag need not be the first one; "x" stands before it.
    const VaultItem passkey = make(ItemKind::customItem, {u"x"_s, u"passkey"_s});
    EXPECT_TRUE(passkey.isPasskey());
    EXPECT_EQ(passkey.passkeyRpId(), u"example.com"_s);

    const VaultItem capital = make(ItemKind::customItem, {u"Passkey"_s});
    EXPECT_FALSE(capital.isPasskey());
    EXPECT_FALSE(capital.passkeyRpId());

    const VaultItem login = make(ItemKind::login, {u"passkey"_s});
    EXPECT_FALSE(login.isPasskey());
    EXPECT_FALSE(login.passkeyRpId());
}

TEST(ExtraFields, KeepInsertionOrderAndOverwriteInPlace)
{
    ExtraFields extra;
    extra.insert(u"z"_s, u"1"_s);
    extra.insert(u"a"_s, u"2"_s);
    extra.insert(u"m"_s, QString());
    // A second insert under "z" replaces "1" with "3" but keeps the key's first place, so the
    // order stays z, a, m.
    extra.insert(u"z"_s, u"3"_s);
    EXPECT_EQ(extra.keys(), (QStringList{u"z"_s, u"a"_s, u"m"_s}));
    EXPECT_EQ(extra.value(u"z"), u"3"_s);
    ASSERT_TRUE(extra.value(u"m"));  // present and empty is not absent
    EXPECT_TRUE(extra.value(u"m")->isEmpty());
    EXPECT_FALSE(extra.value(u"q"));
    EXPECT_TRUE(extra.remove(u"a"));
    EXPECT_EQ(extra.keys(), (QStringList{u"z"_s, u"m"_s}));
    // Order is part of equality: the same two pairs listed as m, z differ from z, m.
    EXPECT_NE(extra, (ExtraFields{{u"m"_s, QString()}, {u"z"_s, u"3"_s}}));
}

} // namespace
