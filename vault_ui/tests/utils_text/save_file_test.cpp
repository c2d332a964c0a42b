/*
 * Checks saving from the name offered in the dialog to the bytes and permissions on disk.
 * SaveFileTest overrides the picker provider with a coroutine that answers from a FakePicker, so
 * saveText and saveBytes run without a dialog but write real files into a temporary folder.
 * SaveDialogTest opens the real QFileDialog, answers it from the test and then waits for the
 * pending task. The name helpers are tested apart from both, as plain functions.
 */
#include "vault_ui/utils/save_file.h"
#include "vault_ui/settings/import_export_page.h"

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

namespace pelmora::ui {
namespace {

// Mode 0600: nothing for the group or others, and no execute bit.
constexpr auto kOwnerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Returns the full set of permission bits, so comparing with kOwnerOnly for equality also rules
// out any extra bit.
std::filesystem::perms modeOf(const QString& path)
{
    return std::filesystem::status(path.toStdString()).permissions();
}

// Answers the save dialog with a fixed choice and remembers what it was asked.
struct FakePicker {
    // Both an absent value and an empty path stand for a dismissed dialog.
    std::optional<QString> answer;
    QString suggestedName;
    QStringList filters;
    int calls = 0;
};

class SaveFileTest : public ::testing::Test {
protected:
    // picker and scheduler are declared before container, so both exist when it is built. The
    // picker's answer is read only when a save asks for it, so tests can set it later.
    SaveFileTest()
        : container(scheduler, {rx::overrideWithValue(saveLocationPickerProvider, makePicker())})
    {
    }

    SaveLocationPicker makePicker()
    {
        // Parameters are taken by value so that the coroutine frame holds its own copies. The
        // captured this lives in the lambda object, not in the frame, so that object has to
        // outlive the running coroutine.
        return [this](QWidget*, QString name, QList<AcceptedTypeGroup> groups) -> QCoro::Task<std::optional<QString>> {
            ++picker.calls;
            picker.suggestedName = name;
            // Starts afresh so that filters describes the latest call only, while calls keeps
            // counting.
            picker.filters.clear();
            for (const AcceptedTypeGroup& group : groups)
                picker.filters << nameFilter(group);
            co_return picker.answer;
        };
    }

    QString pathIn(const QString& name) const { return dir.filePath(name); }
    QStringList entries() const
    {
        // Hidden entries are listed too, so a leftover temporary file with a leading dot would be
        // noticed.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    FakePicker picker;
    platform::VirtualScheduler scheduler;
    rx::Container container;
};

TEST_F(SaveFileTest, TextIsWrittenAsUtf8WithoutAByteOrderMarkForTheOwnerOnly)
{
    picker.answer = pathIn(QStringLiteral("kit.html"));
    const QString text = QStringLiteral("岚匣 Emergency Kit — ünïcödé 😀\n");
    const SaveResult result =
        testing::waitFor(saveText(nullptr, container, QStringLiteral("Pelmora Emergency Kit.html"), text,
                                  {{QStringLiteral("HTML"), {QStringLiteral("html")}}}));

    // The chosen path differs from the suggested name, which shows that the file goes where the
    // picker said.
    EXPECT_EQ(result, (SaveResult{SaveResultKind::saved, pathIn(QStringLiteral("kit.html"))}));
    EXPECT_EQ(saveResultKindText(result.kind), QStringLiteral("SaveResultKind.saved"));
    EXPECT_EQ(picker.suggestedName, QStringLiteral("Pelmora Emergency Kit.html"));
    EXPECT_EQ(picker.filters, QStringList{QStringLiteral("HTML (*.html)")});

    QFile file(*result.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Raw bytes are compared, since decoding them to text first could hide a byte order mark.
    EXPECT_EQ(bytes, text.toUtf8());
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(modeOf(*result.path), kOwnerOnly);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("kit.html")});
}

TEST_F(SaveFileTest, AnExistingFileIsReplacedWholeAndBecomesPrivate)
{
    const QString path = pathIn(QStringLiteral("export.csv"));
    {
        // The inner block closes the file at its end, so the old content is on disk before the
        // save starts.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // 4,096 old bytes against 4 new ones: writing over the start without cutting the rest
        // would leave a tail of x.
        old.write(QByteArray(4096, 'x'));
        // Readable by everyone beforehand (0644), so the check for 0600 fails if the old file's
        // mode is carried over.
        old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                           | QFileDevice::ReadOther);
    }
    picker.answer = path;
    const SaveResult result =
        testing::waitFor(saveBytes(nullptr, container, QByteArray("a,b\n"), QStringLiteral("export.csv")));
    ASSERT_EQ(result.kind, SaveResultKind::saved);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("a,b\n"));
    EXPECT_EQ(modeOf(path), kOwnerOnly);
}

TEST_F(SaveFileTest, CancellingWritesNothingAndGivesNoPath)
{
    for (const std::optional<QString>& answer : {std::optional<QString>(), std::optional<QString>(QString())}) {
        picker.answer = answer;
        const SaveResult result =
            testing::waitFor(saveText(nullptr, container, QStringLiteral("a.txt"), QStringLiteral("x")));
        EXPECT_EQ(result, (SaveResult{SaveResultKind::cancelled, std::nullopt}));
        EXPECT_EQ(saveResultKindText(result.kind), QStringLiteral("SaveResultKind.cancelled"));
    }
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(SaveFileTest, TheDialogIsOfferedOnlyTheBaseNameOfANameFromData)
{
    picker.answer = std::nullopt;
    // The folders and parent steps must be gone before the picker sees the name. With no answer
    // set, nothing is written.
    testing::waitFor(saveBytes(nullptr, container, QByteArray("x"), QStringLiteral("../../.ssh/authorized_keys")));
    EXPECT_EQ(picker.calls, 1);
    EXPECT_EQ(picker.suggestedName, QStringLiteral("authorized_keys"));
}

TEST_F(SaveFileTest, AFailedWriteThrowsAFileSystemErrorAndLeavesNoPartialFile)
{
    // Serves as the target of the second case and is the only entry allowed to remain after either
    // one.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    struct Case {
        const char* name;
        QString path;
    };
    // The first path fails because its parent does not exist, and the save must not create it; the
    // second because a file cannot take the place of a folder.
    const Case cases[] = {
        {"missing folder", pathIn(QStringLiteral("missing/kit.html"))},
        {"the path is a folder", pathIn(QStringLiteral("folder"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        picker.answer = c.path;
        std::exception_ptr error;
        // Only FileSystemError is caught. Any other exception escapes and fails the test, and no
        // exception at all leaves error null for the assertion below.
        try {
            testing::waitFor(saveText(nullptr, container, QStringLiteral("kit.html"), QStringLiteral("secret")));
        } catch (const FileSystemError&) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error);
        const QString form = errorTextForm(error);
        EXPECT_TRUE(form.startsWith(QStringLiteral("FileSystemException"))) << form.toStdString();
        EXPECT_EQ(friendlyError(error), QStringLiteral("文件读写失败 — 请检查磁盘权限或路径是否存在"));
        EXPECT_EQ(entries(), QStringList{QStringLiteral("folder")});
        // entries() lists the top level only, so the inside of the folder is looked at separately.
        EXPECT_TRUE(QDir(pathIn(QStringLiteral("folder"))).isEmpty());
    }
}

TEST(SaveFileNamesTest, SuggestedNamesAreReducedToASafeBaseName)
{
    // Backslashes separate folders just as slashes do, and a line break is dropped without cutting
    // the name. "dir/" and ".." have no base name left, so they give an empty string.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("C:\\Users\\a\\photo.jpg"), QStringLiteral("photo.jpg")},
        {QStringLiteral("line\nbreak.txt"), QStringLiteral("linebreak.txt")},
        {QStringLiteral("dir/"), QString()},
        {QStringLiteral(".."), QString()},
    };
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given.toStdString());
        EXPECT_EQ(safeFileName(given), expected);
    }
    EXPECT_EQ(nameFilter({QStringLiteral("Pelmora"), {QStringLiteral("qzvault")}}),
              QStringLiteral("Pelmora (*.qzvault)"));
    EXPECT_EQ(nameFilter({QStringLiteral("Images"), {QStringLiteral("png"), QStringLiteral("jpg")}}),
              QStringLiteral("Images (*.png *.jpg)"));
}

// The real dialog: shown without blocking, answered through its signals.
class SaveDialogTest : public ::testing::Test {
protected:
    // Polls the top-level widgets until a file dialog is visible, and returns null if none shows
    // up in time, so callers have to check the result.
    static QFileDialog* openDialog()
    {
        QFileDialog* found = nullptr;
        // ASSERT macros return without a value, which a function returning a pointer cannot do;
        // the lambda gives them a void function to leave.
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
    const QString path = dir.filePath(QStringLiteral("kit.html"));

    // The task is kept rather than awaited, because it finishes only once the dialog is answered,
    // and the code that answers it comes further down.
    QCoro::Task<std::optional<QString>> choosing =
        pickSaveLocationWithDialog(&window, QStringLiteral("kit.html"),
                                   {{QStringLiteral("HTML"), {QStringLiteral("html")}}});
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("HTML (*.html)")});
    // Blocking its own window is allowed; blocking the whole application is not.
    EXPECT_FALSE(dialog->isModal() && dialog->windowModality() == Qt::ApplicationModal);
    dialog->setDirectory(dir.path());
    dialog->selectFile(path);
    // accept() is protected in QFileDialog but public in QDialog, so the call goes through the
    // base class and still reaches the override.
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_EQ(testing::waitFor(std::move(choosing)), std::optional<QString>(path));

    QCoro::Task<std::optional<QString>> rejecting = pickSaveLocationWithDialog(&window, QStringLiteral("a"), {});
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    static_cast<QDialog*>(dialog)->reject();
    EXPECT_EQ(testing::waitFor(std::move(rejecting)), std::nullopt);
}

TEST_F(SaveDialogTest, EveryDialogStartsInTheDocumentsOrHomeFolderNotTheWorkingFolder)
{
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString work = dir.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(QDir().mkpath(work));
    const QByteArray savedHome = qgetenv("HOME");
    const QString savedWork = QDir::currentPath();
    // On Unix Qt takes the home folder from HOME, so the expected start folder lies inside the
    // temporary one.
    qputenv("HOME", QFile::encodeName(home));
    ASSERT_TRUE(QDir::setCurrent(work));
    // HOME and the working folder belong to the whole process. The guard puts them back even when
    // an ASSERT below returns early, so later tests do not inherit them.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", savedHome);
        QDir::setCurrent(savedWork);
    });

    QWidget window;
    using Opening = std::function<QCoro::Task<std::optional<QString>>()>;
    // Each entry opens its dialog only when called, so the start folder is picked with Documents
    // present or absent at that moment.
    const std::pair<const char*, Opening> dialogs[] = {
        {"save", [&] { return pickSaveLocationWithDialog(&window, QStringLiteral("kit.html"), {}); }},
        {"open a file", [&] { return pickOpenLocationWithDialog(&window, QStringLiteral("CSV"), {QStringLiteral("csv")}, false); }},
        {"open a folder", [&] { return pickOpenLocationWithDialog(&window, QString(), {}, true); }},
    };
    // The round without Documents has to come first, as the second creates the folder and nothing
    // removes it in between.
    for (const bool withDocuments : {false, true}) {
        if (withDocuments) {
            ASSERT_TRUE(QDir(home).mkdir(QStringLiteral("Documents")));
        }
        // Both sides are made canonical, because the temporary folder may be reached through a
        // symbolic link and the plain paths could then differ.
        const QString expected =
            QFileInfo(withDocuments ? home + QStringLiteral("/Documents") : home).canonicalFilePath();
        for (const auto& [what, opening] : dialogs) {
            SCOPED_TRACE(std::string(what) + (withDocuments ? ", with Documents" : ", no Documents"));
            QCoro::Task<std::optional<QString>> choosing = opening();
            QFileDialog* dialog = openDialog();
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(QFileInfo(dialog->directory().absolutePath()).canonicalFilePath(), expected);
            // Closed before the next dialog opens: openDialog() takes any visible file dialog and
            // could otherwise pick up this one again.
            static_cast<QDialog*>(dialog)->reject();
            EXPECT_EQ(testing::waitFor(std::move(choosing)), std::nullopt);
        }
    }
}

TEST_F(SaveDialogTest, ClosingTheWindowUnderTheDialogAnswersNone)
{
    // Created on the heap so that it can be destroyed while the dialog is still open.
    auto* window = new QWidget;
    QCoro::Task<std::optional<QString>> choosing = pickSaveLocationWithDialog(window, QStringLiteral("a"), {});
    ASSERT_NE(openDialog(), nullptr);
    // Neither accept() nor reject() is called here. The pending task must still finish, with no
    // path, instead of waiting for an answer that can no longer come.
    delete window;
    EXPECT_EQ(testing::waitFor(std::move(choosing)), std::nullopt);
}

} // namespace
} // namespace pelmora::ui
