/*
 * Checks how exported text, bytes and finished backup files reach the place a person picks, and
 * what is left on disk afterwards. The first fixture replaces the location picker in an rx
 * container with a fake, so a save call runs through to real files in a temporary folder without
 * showing a dialog. Tests set the fake's answer, wait for the returned task, then read back
 * contents, permission bits and folder listings. The second fixture opens real Qt dialogs and
 * answers them through the widget. The answer must be set before the save starts, because the
 * picker reads it when it is called.
 */
#include "vault_ui/incoming/import_files.h"
#include "vault_ui/utils/save_file.h"

#include "vault_ui/utils/error_texts.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// Mode 0600. Tests compare for equality, so an extra group or other bit fails just as a missing
// owner bit does.
constexpr auto kOwnerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Follows links, so for a link this gives the mode of the target. Tests that care about the
// difference check for a link separately or use folderState, which does not follow.
std::filesystem::perms modeOf(const QString& path)
{
    return std::filesystem::status(path.toStdString()).permissions();
}

// Answers the save dialog with a fixed choice and remembers what it was asked.
struct FakePicker {
    // Both nullopt and an empty string stand for a cancelled dialog; the cancelling test runs
    // through the two.
    std::optional<QString> answer;
    QString suggestedName;
    QStringList filters;
    // Grows with each request during a test, while the name and filters hold just the latest one.
    int calls = 0;
};

// Member order matters: the container comes last because its constructor needs the scheduler and a
// picker bound to this fixture. It is also destroyed first, while the FakePicker and the folder
// still exist.
class SaveFileTest : public ::testing::Test {
protected:
    SaveFileTest()
        : container(scheduler, {rx::overrideWithValue(saveLocationPickerProvider, makePicker())})
    {
    }

    // The returned lambda keeps a pointer to the fixture and reads the answer at call time. That
    // is why a test can change picker.answer between saves although the container was built once,
    // in the constructor.
    SaveLocationPicker makePicker()
    {
        return [this](QWidget*, QString name, QList<AcceptedTypeGroup> groups) -> QCoro::Task<std::optional<QString>> {
            ++picker.calls;
            picker.suggestedName = name;
            // Start afresh, or a second save in the same test would show the filters of both.
            picker.filters.clear();
            for (const AcceptedTypeGroup& group : groups)
                picker.filters << nameFilter(group);
            co_return picker.answer;
        };
    }

    QString pathIn(const QString& name) const { return dir.filePath(name); }
    // Hidden entries are listed so that a dot-named temporary file left behind by a save would
    // show up and fail the comparison.
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    FakePicker picker;
    platform::VirtualScheduler scheduler;
    rx::Container container;
};

TEST_F(SaveFileTest, TextIsWrittenAsUtf8WithoutAByteOrderMarkForTheOwnerOnly)
{
    picker.answer = pathIn(u"kit.html"_s);
    // Mixes CJK, accented Latin and an emoji. The emoji lies outside the 16-bit range, so it takes
    // two QChars in the string and four bytes in UTF-8; a conversion done one QChar at a time
    // would break it.
    const QString text = u"岚匣 Emergency Kit — ünïcödé 😀\n"_s;
    const SaveResult result =
        testing::waitFor(saveText(nullptr, container, u"Pelmora Emergency Kit.html"_s, text,
                                  {{u"HTML"_s, {u"html"_s}}}));

    // The chosen path is returned, not the suggested name: the dialog was offered one name and the
    // person picked another.
    EXPECT_EQ(result, (SaveResult{SaveResultKind::saved, pathIn(u"kit.html"_s)}));
    EXPECT_EQ(saveResultKindText(result.kind), u"SaveResultKind.saved"_s);
    EXPECT_EQ(picker.suggestedName, u"Pelmora Emergency Kit.html"_s);
    EXPECT_EQ(picker.filters, QStringList{u"HTML (*.html)"_s});

    QFile file(*result.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes, text.toUtf8());
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(modeOf(*result.path), kOwnerOnly);
    // The only entry is the chosen file, so whatever was used along the way to write it has been
    // removed.
    EXPECT_EQ(entries(), QStringList{u"kit.html"_s});
}

TEST_F(SaveFileTest, AnExistingFileIsReplacedWholeAndBecomesPrivate)
{
    const QString path = pathIn(u"export.csv"_s);
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The old content is much longer than the new: 4096 bytes against the 4 of "a,b\n".
        // Writing over the start without truncating would leave 4092 x's at the end, which the
        // readAll comparison would catch.
        old.write(QByteArray(4096, 'x'));
        // Starts at 0644, so the final 0600 shows that the mode of the replaced file is not
        // carried over. The enclosing block closes the file before the save begins.
        old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                           | QFileDevice::ReadOther);
    }
    picker.answer = path;
    const SaveResult result =
        testing::waitFor(saveBytes(nullptr, container, QByteArray("a,b\n"), u"export.csv"_s));
    ASSERT_EQ(result.kind, SaveResultKind::saved);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("a,b\n"));
    EXPECT_EQ(modeOf(path), kOwnerOnly);
}

TEST_F(SaveFileTest, CancellingWritesNothingAndGivesNoPath)
{
    // The picker can say "no choice" in two ways, as nullopt or as an empty string. Both must end
    // as cancelled with no path, not as an attempt to write to an empty path.
    for (const std::optional<QString>& answer : {std::optional<QString>(), std::optional<QString>(QString())}) {
        picker.answer = answer;
        const SaveResult result =
            testing::waitFor(saveText(nullptr, container, u"a.txt"_s, u"x"_s));
        EXPECT_EQ(result, (SaveResult{SaveResultKind::cancelled, std::nullopt}));
        EXPECT_EQ(saveResultKindText(result.kind), u"SaveResultKind.cancelled"_s);
    }
    EXPECT_TRUE(entries().isEmpty());
}

// A suggested name can come from stored data and hold folder parts. Here
// "../../.ssh/authorized_keys" must reach the dialog as "authorized_keys", so the name cannot
// steer the dialog to another folder. The answer is nullopt, so nothing is written.
TEST_F(SaveFileTest, TheDialogIsOfferedOnlyTheBaseNameOfANameFromData)
{
    picker.answer = std::nullopt;
    testing::waitFor(saveBytes(nullptr, container, QByteArray("x"), u"../../.ssh/authorized_keys"_s));
    EXPECT_EQ(picker.calls, 1);
    EXPECT_EQ(picker.suggestedName, u"authorized_keys"_s);
}

TEST_F(SaveFileTest, AFailedWriteThrowsAFileSystemErrorAndLeavesNoPartialFile)
{
    // This folder serves as the target of the second case and as the one entry expected after
    // both. A save that created the missing parent folder, or left a temporary file beside the
    // target, would change the listing.
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder"_s));
    struct Case {
        const char* name;
        QString path;
    };
    const Case cases[] = {
        {"missing folder", pathIn(u"missing/kit.html"_s)},
        {"the path is a folder", pathIn(u"folder"_s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        picker.answer = c.path;
        // Declared inside the loop so it is null again for each case. If a save wrongly succeeds
        // it stays null and the assertion below stops the test; an exception of another type is
        // not caught here and fails the test as well.
        std::exception_ptr error;
        try {
            testing::waitFor(saveText(nullptr, container, u"kit.html"_s, u"secret"_s));
        } catch (const FileSystemError&) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error);
        // The same error is checked in two renderings: the raw form, which starts with the
        // exception name, and the friendly sentence shown to people.
        const QString form = errorTextForm(error);
        EXPECT_TRUE(form.startsWith(u"FileSystemException"_s)) << form.toStdString();
        EXPECT_EQ(friendlyError(error), u"文件读写失败 — 请检查磁盘权限或路径是否存在"_s);
        EXPECT_EQ(entries(), QStringList{u"folder"_s});
        // The listing above sees only the top level, so a file dropped inside the folder needs
        // this separate look.
        EXPECT_TRUE(QDir(pathIn(u"folder"_s)).isEmpty());
    }
}

// A finished file (a backup the core wrote aside) moved where the person
// chose: on the same file system or another (copied a piece at a time),
// owner-only, the staged file gone. A link at the chosen path is replaced,
// never written through; a folder there is refused and keeps the staged file.
TEST_F(SaveFileTest, AStagedFileIsMovedWhereChosenPrivatelyAndWholly)
{
    QTemporaryDir otherSystem(u"/dev/shm/pelmora-save-XXXXXX"_s); // tmpfs, another device than the test's folder
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder"_s));
    const QString outside = pathIn(u"outside.txt"_s);
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not to be touched");
    }
    ASSERT_TRUE(QFile::link(outside, pathIn(u"link.qzvault"_s)));
    QByteArray content(3 << 20, Qt::Uninitialized); // several pieces of a copy
    // Fills the 3 MiB with bytes that change with the position, since the array starts
    // uninitialized. The product is shifted right by 13 and cut to its low 8 bits: i = 0 gives 0,
    // i = 1 gives 187, i = 2 gives 119. With a constant fill, pieces written in the wrong order
    // would go unnoticed.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 2654435761u >> 13);
    struct Case {
        const char* name;
        QString stagedIn;
        QString chosen;
        bool saved;
    };
    // The staged file sits either in the test's own folder or on the second file system, while
    // each target lies in the test's folder. The second case therefore has to cross devices, where
    // a plain rename cannot work.
    const Case cases[] = {
        {"same file system", dir.path(), pathIn(u"same.qzvault"_s), true},
        {"another file system", otherSystem.path(), pathIn(u"copied.qzvault"_s), true},
        {"over a link", dir.path(), pathIn(u"link.qzvault"_s), true},
        {"onto a folder", dir.path(), pathIn(u"folder"_s), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // When the second folder could not be created, its path is empty, and so is the stagedIn
        // copied from it. The two still match and the case is skipped.
        if (c.stagedIn == otherSystem.path() && !otherSystem.isValid())
            continue; // no second file system here
        const QString staged = c.stagedIn + u"/.staged.qzvault"_s;
        {
            // The block closes the file, and so flushes it, before the move. The staged name is
            // used again by later cases, which works because each round ends with that file moved
            // away or removed.
            QFile f(staged);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(content), content.size());
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        picker.answer = c.chosen;
        if (!c.saved) {
            EXPECT_THROW(testing::waitFor(saveStagedFile(nullptr, container, staged, u"b.qzvault"_s)), FileSystemError);
            EXPECT_TRUE(QFile::exists(staged));
            EXPECT_TRUE(QDir(c.chosen).isEmpty());
            // A refused move keeps the staged file, so the test has to clear it away itself.
            QFile::remove(staged);
            continue;
        }
        const SaveResult result = testing::waitFor(saveStagedFile(nullptr, container, staged, u"b.qzvault"_s));
        EXPECT_EQ(result, (SaveResult{SaveResultKind::saved, c.chosen}));
        EXPECT_FALSE(QFile::exists(staged));
        // Needed beside the mode and content checks, because those follow links and would look
        // through one that was still there.
        EXPECT_FALSE(QFileInfo(c.chosen).isSymLink());
        QFile file(c.chosen);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Compared with == inside EXPECT_TRUE, so that a mismatch does not print megabytes of
        // binary data.
        EXPECT_TRUE(file.readAll() == content);
        EXPECT_EQ(modeOf(c.chosen), kOwnerOnly);
    }
    // The file the link pointed to must still hold its first content; a save that opened the link
    // for writing would have replaced it.
    QFile kept(outside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not to be touched"));
    // Cancelled: nothing moves.
    const QString staged = pathIn(u".staged.qzvault"_s);
    // Creates an empty file: the temporary QFile closes at the end of the statement. It only has
    // to exist, so that its presence after the cancelled save means something.
    QFile(staged).open(QIODevice::WriteOnly);
    picker.answer = std::nullopt;
    EXPECT_EQ(testing::waitFor(saveStagedFile(nullptr, container, staged, u"b.qzvault"_s)).kind,
              SaveResultKind::cancelled);
    EXPECT_TRUE(QFile::exists(staged));
}

// What a folder holds, name by name: kind, mode and contents (a link's target).
using FolderState = std::map<QString, std::tuple<bool, int, QByteArray>>;
// Builds a snapshot that can be compared with == before and after a save. QDir::System is included
// because Qt leaves out dangling links without it. Links are recorded by their target and never
// opened, and symlink_status gives the mode of the link itself. A subfolder cannot be opened as a
// file, so its contents stay empty.
FolderState folderState(const QString& folder)
{
    FolderState state;
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        QByteArray contents;
        if (entry.isSymLink()) {
            contents = QFile::encodeName(entry.symLinkTarget());
        } else if (QFile f(entry.filePath()); f.open(QIODevice::ReadOnly)) {
            contents = f.readAll();
        }
        const auto status = std::filesystem::symlink_status(entry.filePath().toStdString());
        state[entry.fileName()] = {entry.isSymLink(), int(status.permissions()), contents};
    }
    return state;
}

// Someone who may write the folder the person saves to (a shared folder,
// /dev/shm) plants a link at the chosen name. Every export writer, whether
// the chosen folder is on the data folder's file system or another, leaves
// the link's target as it was (or missing), puts a private regular file at
// the chosen name, and changes nothing else.
TEST_F(SaveFileTest, AnExportNeverWritesThroughALinkAtTheChosenName)
{
    QTemporaryDir otherSystem(u"/dev/shm/pelmora-save-XXXXXX"_s);
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"home"_s));
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"data"_s));
    const QString home = pathIn(u"home"_s);
    const QString data = pathIn(u"data"_s);
    const QString victim = home + u"/important.txt"_s;
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the person's own file");
        // Mode 0640 differs from the 0600 that exports get, so a writer that tightened permissions
        // through the link would be caught even if it left the bytes alone.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    }
    const QByteArray content = "title,password\nBank,hunter2\n";

    // Three separate routes to disk: saveText through the picker, StagedPrivateFile used directly
    // with the chosen path, and saveStagedFile moving a finished file out of the data folder.
    enum class Writer { savedText, stagedKit, movedBackup };
    const std::pair<const char*, Writer> writers[] = {
        {"plain CSV and Emergency Kit", Writer::savedText},
        {"regenerated Emergency Kit", Writer::stagedKit},
        {"encrypted backup", Writer::movedBackup},
    };
    enum class Planted { linkToAFile, danglingLink, nothing };
    const std::pair<const char*, Planted> planted[] = {
        {"a link to an existing file", Planted::linkToAFile},
        {"a dangling link", Planted::danglingLink},
        {"no link", Planted::nothing},
    };
    int round = 0;
    // Two locations, three writers and three planted states make 18 rounds, or 9 when there is no
    // second file system.
    for (const bool another : {false, true}) {
        if (another && !otherSystem.isValid())
            continue; // no second file system here
        for (const auto& [writerName, writer] : writers) {
            for (const auto& [plantedName, plant] : planted) {
                SCOPED_TRACE(std::string(writerName) + ", " + plantedName +
                             (another ? ", another file system" : ", same file system"));
                // A new numbered folder for each round, such as shared-1 and shared-2, so the file
                // from one round cannot be taken for the result of the next.
                const QString folder = (another ? otherSystem.path() : dir.path()) + u"/shared-"_s +
                                       QString::number(++round);
                ASSERT_TRUE(QDir().mkpath(folder));
                const QString chosen = folder + u"/export.csv"_s;
                if (plant == Planted::linkToAFile)
                    ASSERT_TRUE(QFile::link(victim, chosen));
                else if (plant == Planted::danglingLink)
                    ASSERT_TRUE(QFile::link(home + u"/not-there-yet.txt"_s, chosen));
                const QString staged = data + u"/.backup-staged"_s;
                if (writer == Writer::movedBackup) {
                    QFile f(staged);
                    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                    f.write(content);
                    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                }
                // Taken after the link is planted and just before the write, so a difference can
                // come only from the writer.
                const FolderState homeBefore = folderState(home);

                picker.answer = chosen;
                switch (writer) {
                case Writer::savedText:
                    EXPECT_EQ(testing::waitFor(saveText(nullptr, container, u"export.csv"_s,
                                                        QString::fromUtf8(content))).kind,
                              SaveResultKind::saved);
                    break;
                case Writer::stagedKit: {
                    // This route gets the path directly and does not ask the picker. The content
                    // is handed over first, and commit() then puts it at the chosen name.
                    StagedPrivateFile file(chosen, content);
                    file.commit();
                    break;
                }
                case Writer::movedBackup:
                    EXPECT_EQ(testing::waitFor(saveStagedFile(nullptr, container, staged, u"b.qzvault"_s)).kind,
                              SaveResultKind::saved);
                    break;
                }

                EXPECT_EQ(folderState(home), homeBefore) << "a file outside the chosen name changed";
                EXPECT_TRUE(folderState(data).empty()) << "the staged backup stayed";
                const FolderState written = folderState(folder);
                // This has to be a fatal assertion, because the lines below read the first entry
                // of the map. One entry also means no temporary file stayed beside the export.
                ASSERT_EQ(written.size(), 1u) << "something besides the chosen name is left in its folder";
                ASSERT_EQ(written.begin()->first, u"export.csv"_s);
                const auto& [isLink, mode, bytes] = written.begin()->second;
                // The snapshot does not follow links, so this and the mode below describe the
                // entry at the chosen name, not something it points to.
                EXPECT_FALSE(isLink);
                EXPECT_EQ(mode, int(kOwnerOnly));
                EXPECT_EQ(bytes, content);
            }
        }
    }
}

// Both slash and backslash count as separators, and a line break inside a name is dropped. "dir/"
// has nothing after its last separator and ".." is not a file name, so both give an empty string.
TEST(SaveFileNamesTest, SuggestedNamesAreReducedToASafeBaseName)
{
    const std::pair<QString, QString> cases[] = {
        {u"report.pdf"_s, u"report.pdf"_s},
        {u"../../etc/passwd"_s, u"passwd"_s},
        {u"C:\\Users\\a\\photo.jpg"_s, u"photo.jpg"_s},
        {u"line\nbreak.txt"_s, u"linebreak.txt"_s},
        {u"dir/"_s, QString()},
        {u".."_s, QString()},
    };
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given.toStdString());
        EXPECT_EQ(safeFileName(given), expected);
    }
    EXPECT_EQ(nameFilter({u"Pelmora"_s, {u"qzvault"_s}}),
              u"Pelmora (*.qzvault)"_s);
    EXPECT_EQ(nameFilter({u"Images"_s, {u"png"_s, u"jpg"_s}}),
              u"Images (*.png *.jpg)"_s);
}

// The real dialog: shown without blocking, answered through its signals.
class SaveDialogTest : public ::testing::Test {
protected:
    // Runs the event loop until a file dialog is visible, and returns nullptr if none appears in
    // time. ASSERT_TRUE can only be used in a function returning void, hence the inner lambda; a
    // failure there leaves just the lambda, so callers still check the pointer.
    static QFileDialog* openDialog()
    {
        QFileDialog* found = nullptr;
        [&] {
            ASSERT_TRUE(QTest::qWaitFor([&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                        found = d;
                }
                return found != nullptr;
            }));
        }();
        return found;
    }

    QTemporaryDir dir;
};

TEST_F(SaveDialogTest, TheChosenFileOrNoneWhenRejected)
{
    QWidget window;
    const QString path = dir.filePath(u"kit.html"_s);

    QCoro::Task<std::optional<QString>> choosing =
        pickSaveLocationWithDialog(&window, u"kit.html"_s,
                                   {{u"HTML"_s, {u"html"_s}}});
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(), QStringList{u"HTML (*.html)"_s});
    // Window modality is allowed; blocking the whole application is not.
    EXPECT_FALSE(dialog->isModal() && dialog->windowModality() == Qt::ApplicationModal);
    dialog->setDirectory(dir.path());
    dialog->selectFile(path);
    // QFileDialog makes accept() protected, while QDialog has it public. The call is virtual, so
    // QFileDialog's own version still runs. The file does not exist yet, so no question about
    // overwriting gets in the way.
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_EQ(testing::waitFor(std::move(choosing)), std::optional<QString>(path));

    QCoro::Task<std::optional<QString>> rejecting = pickSaveLocationWithDialog(&window, u"a"_s, {});
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    static_cast<QDialog*>(dialog)->reject();
    EXPECT_EQ(testing::waitFor(std::move(rejecting)), std::nullopt);
}

TEST_F(SaveDialogTest, EveryDialogStartsInTheDocumentsOrHomeFolderNotTheWorkingFolder)
{
    const QString home = dir.filePath(u"home"_s);
    const QString work = dir.filePath(u"work"_s);
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(QDir().mkpath(work));
    // HOME and the working folder belong to the whole process, so the old values are kept for the
    // tests that run later. Qt takes the home folder from HOME on Unix, which lets this test point
    // it at an empty one.
    const QByteArray savedHome = qgetenv("HOME");
    const QString savedWork = QDir::currentPath();
    qputenv("HOME", QFile::encodeName(home));
    ASSERT_TRUE(QDir::setCurrent(work));
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", savedHome);
        QDir::setCurrent(savedWork);
    });

    QWidget window;
    using Opening = std::function<QCoro::Task<std::optional<QString>>()>;
    const std::pair<const char*, Opening> dialogs[] = {
        {"save", [&] { return pickSaveLocationWithDialog(&window, u"kit.html"_s, {}); }},
        {"open a file", [&] { return pickOpenLocationWithDialog(&window, u"CSV"_s, {u"csv"_s}, false); }},
        {"open a folder", [&] { return pickOpenLocationWithDialog(&window, QString(), {}, true); }},
    };
    // The order matters: the round without Documents has to come first, since the folder made in
    // the second round stays.
    for (const bool withDocuments : {false, true}) {
        if (withDocuments) {
            ASSERT_TRUE(QDir(home).mkdir(u"Documents"_s));
        }
        const QString expected =
            QFileInfo(withDocuments ? home + u"/Documents"_s : home).canonicalFilePath();
        for (const auto& [what, opening] : dialogs) {
            SCOPED_TRACE(std::string(what) + (withDocuments ? ", with Documents" : ", no Documents"));
            QCoro::Task<std::optional<QString>> choosing = opening();
            QFileDialog* dialog = openDialog();
            ASSERT_NE(dialog, nullptr);
            // Both sides are made canonical, so a temporary folder reached through a link still
            // compares equal.
            EXPECT_EQ(QFileInfo(dialog->directory().absolutePath()).canonicalFilePath(), expected);
            // Close it before the next one opens, because openDialog() takes a visible file dialog
            // without knowing which call opened it.
            static_cast<QDialog*>(dialog)->reject();
            EXPECT_EQ(testing::waitFor(std::move(choosing)), std::nullopt);
        }
    }
}

// Neither accept nor reject is called here. Deleting the parent window takes the dialog with it,
// and the waiting task must still finish, with nullopt, instead of hanging.
TEST_F(SaveDialogTest, ClosingTheWindowUnderTheDialogAnswersNone)
{
    auto* window = new QWidget;
    QCoro::Task<std::optional<QString>> choosing = pickSaveLocationWithDialog(window, u"a"_s, {});
    ASSERT_NE(openDialog(), nullptr);
    delete window;
    EXPECT_EQ(testing::waitFor(std::move(choosing)), std::nullopt);
}

} // namespace
} // namespace pelmora::ui
