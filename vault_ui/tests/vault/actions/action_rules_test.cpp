// The pure rules behind the actions menu, the history dialog and the
// attachments section.
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/vault/actions/item_action_rules.h"
#include "vault_ui/vault/item/attachments_section.h"
#include "vault_ui/vault/item/item_history_section.h"

#include <QLocale>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// The baseline is an untrashed, unarchived item at version 1, so each test states only what it
// changes. `tweak` is a plain function pointer: it accepts lambdas without captures, and null
// keeps the baseline.
VaultItem rulesItem(void (*tweak)(VaultItemFields&) = nullptr)
{
    VaultItemFields f;
    f.id = u"i1"_s;
    f.title = u"Bank"_s;
    f.createdAt = f.updatedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0));
    f.version = 1;
    if (tweak)
        tweak(f);
    return VaultItem(std::move(f));
}

// The two widgets are never shown. They only carry a locale, from which AppLocalizations::of picks
// the language of the texts.
class ActionRulesTest : public ::testing::Test {
protected:
    ActionRulesTest()
    {
        en.setLocale(QLocale(QLocale::English));
        zh.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    }
    QStringList values(const VaultItem& item, ItemActionContext context = {}) const
    {
        // Keeps the order of the entries, so comparisons against this list check the menu's order
        // as well as its content.
        QStringList out;
        for (const ItemActionEntry& e : itemActionEntries(AppLocalizations::of(&en), item, context))
            out << e.value;
        return out;
    }
    QStringList labels(const VaultItem& item, ItemActionContext context = {}) const
    {
        QStringList out;
        for (const ItemActionEntry& e : itemActionEntries(AppLocalizations::of(&en), item, context))
            out << e.label;
        return out;
    }
    QWidget en;
    QWidget zh;
};

TEST_F(ActionRulesTest, EntriesFollowTheItemsState)
{
    struct Case {
        const char* name;
        void (*tweak)(VaultItemFields&);
        // First whether the item has an alert, then how many vaults are loaded.
        ItemActionContext context;
        QStringList expected;
    };
    // Each row changes one thing against the first. Version 2 adds "history" at the front, and a
    // second vault adds "move", while 0 vaults behaves like 1. The ignore entry appears with an
    // alert or when the item is already ignored, so that it can be undone. The trash row passes an
    // alert and two vaults on purpose: neither "watchtower_ignore" nor "move" may show there.
    const Case cases[] = {
        {"first version, one vault", nullptr, {false, 1},
         {"duplicate", "share", "ai_toggle", "archive", "trash"}},
        {"second version", [](VaultItemFields& f) { f.version = 2; }, {false, 1},
         {"history", "duplicate", "share", "ai_toggle", "archive", "trash"}},
        {"two vaults loaded", nullptr, {false, 2}, {"duplicate", "share", "ai_toggle", "move", "archive", "trash"}},
        {"vault list not loaded", nullptr, {false, 0}, {"duplicate", "share", "ai_toggle", "archive", "trash"}},
        {"with an alert", nullptr, {true, 1},
         {"duplicate", "share", "ai_toggle", "watchtower_ignore", "archive", "trash"}},
        {"ignored without alert", [](VaultItemFields& f) { f.watchtowerIgnored = true; }, {false, 1},
         {"duplicate", "share", "ai_toggle", "watchtower_ignore", "archive", "trash"}},
        {"in the trash", [](VaultItemFields& f) { f.deletedAt = f.updatedAt; f.version = 3; }, {true, 2},
         {"history", "duplicate", "restore", "permanent_delete"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(values(rulesItem(c.tweak), c.context), c.expected);
        // Only deleting for good is drawn as destructive.
        for (const ItemActionEntry& e : itemActionEntries(AppLocalizations::of(&en), rulesItem(c.tweak), c.context))
            EXPECT_EQ(e.destructive, e.value == u"permanent_delete"_s) << e.value.toStdString();
    }
}

TEST_F(ActionRulesTest, LabelsFollowTheMarkers)
{
    // The alert is passed so that the ignore entry exists and its label can be checked. The marked
    // item below needs no alert, because being ignored is enough to list the entry.
    const QStringList plain = labels(rulesItem(), {true, 1});
    EXPECT_TRUE(plain.contains(u"Allow AI access"_s));
    EXPECT_TRUE(plain.contains(u"Ignore in Security Check"_s));
    EXPECT_TRUE(plain.contains(u"Archive"_s));
    const QStringList marked = labels(rulesItem([](VaultItemFields& f) {
        f.tags = {u"AI-Readable"_s};
        f.watchtowerIgnored = true;
        f.archivedAt = f.updatedAt;
    }));
    EXPECT_TRUE(marked.contains(u"Block AI access"_s));
    EXPECT_TRUE(marked.contains(u"Include in Security Check"_s));
    EXPECT_TRUE(marked.contains(u"Unarchive"_s));
}

TEST_F(ActionRulesTest, DuplicateKeepsEveryFieldButTitleAndTime)
{
    // The suffix is added again to a title that already has one; it is neither merged nor
    // numbered.
    EXPECT_EQ(duplicateTitle(AppLocalizations::of(&en), u"A (copy)"_s), u"A (copy) (copy)"_s);
    EXPECT_EQ(duplicateTitle(AppLocalizations::of(&zh), u"网银"_s), u"网银(副本)"_s);
    const VaultItem full = rulesItem([](VaultItemFields& f) {
        f.username = u"u"_s;
        f.password = u"p"_s;
        f.urls = {u"https://a.example"_s};
        f.customFields = {{u"PIN"_s, CustomFieldType::concealed, u"1"_s, 0}};
    });
    // The time is passed in, so the copy's timestamp can be compared exactly. It differs from the
    // baseline's, which shows that the copy does not inherit the old one.
    const QDateTime now(QDate(2026, 4, 1), QTime(9, 0), Qt::UTC);
    const VaultItem copy = duplicateOf(AppLocalizations::of(&en), full, now);
    EXPECT_EQ(copy.title(), u"Bank (copy)"_s);
    EXPECT_EQ(copy.updatedAt(), now);
    EXPECT_EQ(copy.password(), full.password());
    EXPECT_EQ(copy.username(), full.username());
    EXPECT_EQ(copy.urls(), full.urls());
    EXPECT_EQ(copy.customFields().size(), 1);
}

TEST(AttachmentRulesTest, SizeTextAndMimeGuess)
{
    // The values sit on both sides of each unit limit. The unit is chosen from the byte count
    // before rounding: 1048575 is one byte short of a megabyte, so it stays in KB, and 1023.999
    // rounds to "1024.0 KB".
    const std::pair<qint64, const char*> sizes[] = {{0, "0 B"},          {1023, "1023 B"},     {1024, "1.0 KB"},
                                                    {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {52428800, "50.0 MB"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(attachmentSizeText(bytes), QString::fromUtf8(text)) << bytes;
    // The case of the extension does not matter. "archive.tar.gz" and "README", one with an
    // extension that gets no type of its own and one with none, both fall back to the generic
    // binary type.
    const std::pair<const char*, const char*> types[] = {
        {"Photo.JPEG", "image/jpeg"},        {"notes.md", "text/plain"},   {"a.png", "image/png"},
        {"archive.tar.gz", "application/octet-stream"}, {"README", "application/octet-stream"},
        {"data.json", "application/json"},   {"doc.PDF", "application/pdf"}, {"b.zip", "application/zip"},
    };
    for (const auto& [name, type] : types)
        EXPECT_EQ(guessAttachmentMime(QString::fromUtf8(name)), QString::fromUtf8(type)) << name;
}

TEST_F(ActionRulesTest, VersionRowsMarkExactlyWhatDiffers)
{
    // Against `current` below, the title, password and notes are equal, the username differs, the
    // subtitle exists only here and the address only there.
    const VaultItem version = rulesItem([](VaultItemFields& f) {
        f.subtitle = u"sub"_s;
        f.username = u"old-user"_s;
        f.password = u"same"_s;
        f.notes = u"n"_s;
    });
    const VaultItem current = rulesItem([](VaultItemFields& f) {
        f.username = u"new-user"_s;
        f.password = u"same"_s;
        f.urls = {u"https://now.example"_s};
        f.notes = u"n"_s;
    });
    const QList<VersionFieldRow> rows = versionFieldRows(AppLocalizations::of(&en), version, current);
    QStringList shown;
    QStringList changed;
    for (const VersionFieldRow& r : rows) {
        shown << r.label;
        if (r.changed)
            changed << r.label;
    }
    // No Website row: the version had no address, whatever the current item has.
    EXPECT_EQ(shown, (QStringList{"Title", "Subtitle", "Username", "Password", "Notes"}));
    // The subtitle is compared with "" when the current item has none.
    EXPECT_EQ(changed, (QStringList{"Subtitle", "Username"}));
    // With no current item there is nothing to compare with, so no row may be marked.
    for (const VersionFieldRow& r : versionFieldRows(AppLocalizations::of(&en), version, std::nullopt))
        EXPECT_FALSE(r.changed) << r.label.toStdString();
}

TEST(HistoryOrderTest, NewestVersionFirst)
{
    // Versions 9 and 10 tell numeric order from text order, in which "10" would sort below "9" and
    // "2".
    std::vector<ItemHistoryEntry> entries{{QString(), 9, {}}, {QString(), 10, {}}, {QString(), 2, {}}};
    const std::vector<ItemHistoryEntry> sorted = newestFirst(entries);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].version, 10);
    EXPECT_EQ(sorted[1].version, 9);
    EXPECT_EQ(sorted[2].version, 2);
}

} // namespace
} // namespace pelmora::ui
