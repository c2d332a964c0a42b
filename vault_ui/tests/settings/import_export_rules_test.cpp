/*
 * Checks two rules of the import and export settings: what makes an export password acceptable,
 * and which data.1pif a picked path leads to. Both tests walk a table of cases and put the case
 * into the failure trace. The password rule is tried on plain strings, while the 1PIF lookup runs
 * against real files that makeTree lays out under a temporary root.
 */
#include "vault_ui/settings/import_export_rules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora::ui {
namespace {

TEST(ImportExportRulesTest, ExportPasswordNeedsEightCodeUnitsTypedTwice)
{
    struct Case {
        const char16_t* password;
        const char16_t* confirmation;
        ExportPasswordProblem expected;
    };
    // Seven and eight units stand on either side of the limit. Eight units against an empty
    // confirmation give mismatch, not tooShort, so only the password's own length counts. The
    // trailing space case shows that nothing is trimmed before comparing.
    const Case cases[] = {
        {u"", u"", ExportPasswordProblem::tooShort},
        {u"1234567", u"1234567", ExportPasswordProblem::tooShort},
        // Too short is said first, even when the two differ.
        {u"short", u"other", ExportPasswordProblem::tooShort},
        {u"12345678", u"12345678", ExportPasswordProblem::none},
        {u"12345678", u"12345679", ExportPasswordProblem::mismatch},
        {u"12345678", u"", ExportPasswordProblem::mismatch},
        // Code units, not characters: four emoji are eight units.
        {u"😀😀😀😀", u"😀😀😀😀", ExportPasswordProblem::none},
        {u"correct horse", u"correct horse ", ExportPasswordProblem::mismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.password).toStdString());
        EXPECT_EQ(exportPasswordProblem(QString::fromUtf16(c.password), QString::fromUtf16(c.confirmation)),
                  c.expected);
    }
}

// A folder tree under a temporary root; paths ending in "/" are folders.
void makeTree(const QDir& root, const QStringList& paths)
{
    for (const QString& path : paths) {
        // The slash alone decides: "Odd/data.1pif/" becomes a folder, while "Backups/a.1pif"
        // becomes a file.
        if (path.endsWith(u'/')) {
            ASSERT_TRUE(root.mkpath(path));
            continue;
        }
        // Opening a file for writing creates no folders, so the parent must exist first; for
        // "export.1pif/data.1pif" that is "export.1pif".
        ASSERT_TRUE(root.mkpath(QFileInfo(path).path()));
        QFile file(root.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
}

TEST(ImportExportRulesTest, OnePifDataIsFoundInThePickOrItsOnlyExportFolder)
{
    struct Case {
        const char* name;
        QStringList tree;
        QString pick;                   // relative to the root
        std::optional<QString> found;   // relative to the root
    };
    const Case cases[] = {
        {"data.1pif inside the pick", {"export.1pif/data.1pif"}, "export.1pif", "export.1pif/data.1pif"},
        {"the pick is the file itself", {"Saved/data.1pif"}, "Saved/data.1pif", "Saved/data.1pif"},
        {"the only .1pif folder of the pick", {"Backups/export.1pif/data.1pif"}, "Backups",
         "Backups/export.1pif/data.1pif"},
        {"two .1pif folders: no guess", {"Backups/a.1pif/data.1pif", "Backups/b.1pif/data.1pif"}, "Backups",
         std::nullopt},
        {"a .1pif folder without data.1pif", {"Backups/a.1pif/other.txt"}, "Backups", std::nullopt},
        {"a .1pif file is not a folder", {"Backups/a.1pif"}, "Backups", std::nullopt},
        {"an empty folder", {"Empty/"}, "Empty", std::nullopt},
        {"a folder named data.1pif", {"Odd/data.1pif/"}, "Odd", std::nullopt},
        {"a folder that does not exist", {}, "Missing", std::nullopt},
        // Deeper levels are not searched.
        {"nested two levels down", {"Backups/inner/export.1pif/data.1pif"}, "Backups", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root for each case, removed at the end of the turn, keeps one case's "Backups"
        // out of the next.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QDir root(dir.path());
        makeTree(root, c.tree);
        const std::optional<QString> found = findOnePifData(root.filePath(c.pick));
        if (!c.found) {
            // The streamed text is evaluated only when the check fails, so found is dereferenced
            // only when it holds a value.
            EXPECT_FALSE(found) << found->toStdString();
            continue;
        }
        ASSERT_TRUE(found);
        // Canonical paths compare equal even when the temporary root is reached through a symlink.
        // A missing file would give an empty string, which cannot match the file made above.
        EXPECT_EQ(QFileInfo(*found).canonicalFilePath(), QFileInfo(root.filePath(*c.found)).canonicalFilePath());
    }
}

} // namespace
} // namespace pelmora::ui
