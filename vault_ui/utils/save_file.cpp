#include "vault_ui/utils/save_file.h"

#include "design_system/theme/theme.h"
#include "platform/async/completer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora::ui {

QString saveResultKindText(SaveResultKind kind)
{
    return kind == SaveResultKind::saved ? QStringLiteral("SaveResultKind.saved")
                                         : QStringLiteral("SaveResultKind.cancelled");
}

FileSystemError::FileSystemError(const QString& message, const QString& path, const QString& osError)
    : std::runtime_error(QStringLiteral("FileSystemException: %1, path = '%2' (OS Error: %3)")
                             .arg(message, path, osError)
                             .toStdString())
{
}

QString nameFilter(const AcceptedTypeGroup& group)
{
    QStringList patterns;
    for (const QString& extension : group.extensions)
        patterns << QStringLiteral("*.") + extension;
    return group.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString safeFileName(const QString& suggestedName)
{
    QString name;
    for (const QChar c : suggestedName) {
        if (c == u'/' || c == u'\\')
            name.clear();
        else if (c.category() != QChar::Other_Control)
            name += c;
    }
    name = name.trimmed();
    if (name == u"." || name == u"..")
        return {};
    return name;
}

namespace {

QString osErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A name for the file beside the chosen one that nobody can have guessed:
// whoever else may write the folder cannot have put a link there first.
QByteArray temporaryNameIn(const QByteArray& folder)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = folder + "/.pelmora-";
    for (int i = 0; i < 16; ++i)
        name += kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))];
    return name + ".part";
}

// Makes a rename in `folder` durable; a folder that cannot be synced
// (some network file systems) still holds the file.
void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QByteArray folderOf(const QString& path)
{
    return QFile::encodeName(QFileInfo(path).absolutePath());
}

} // namespace

StagedPrivateFile::StagedPrivateFile(const QString& path) : path_(path)
{
    const QByteArray folder = folderOf(path);
    for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
        temporary_ = temporaryNameIn(folder);
        fd_ = ::open(temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0)
        throw FileSystemError(QStringLiteral("Cannot open file"), path, osErrorText(errno));
    // Before anything is written: the contents are never readable by
    // others, not even for a moment, whatever the umask.
    if (::fchmod(fd_, S_IRUSR | S_IWUSR) != 0)
        fail(QStringLiteral("Cannot set the file's permissions"), errno);
}

StagedPrivateFile::StagedPrivateFile(const QString& path, const QByteArray& bytes) : StagedPrivateFile(path)
{
    append(bytes.constData(), bytes.size());
    sync();
}

StagedPrivateFile::~StagedPrivateFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.constData());
    }
}

void StagedPrivateFile::fail(const QString& message, int error)
{
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.constData());
        fd_ = -1;
    }
    throw FileSystemError(message, path_, osErrorText(error));
}

void StagedPrivateFile::append(const char* data, qint64 size)
{
    if (fd_ < 0)
        throw FileSystemError(QStringLiteral("Cannot write to file"), path_, QStringLiteral("already committed"));
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(QStringLiteral("Cannot write to file"), n < 0 ? errno : ENOSPC);
        data += n;
        size -= n;
    }
}

void StagedPrivateFile::sync()
{
    if (fd_ >= 0 && ::fsync(fd_) != 0)
        fail(QStringLiteral("Cannot write to file"), errno);
}

void StagedPrivateFile::commit()
{
    if (fd_ < 0)
        throw FileSystemError(QStringLiteral("Cannot write to file"), path_, QStringLiteral("already committed"));
    sync();
    if (::close(fd_) != 0) {
        fd_ = -1;
        const int error = errno;
        ::unlink(temporary_.constData());
        throw FileSystemError(QStringLiteral("Cannot write to file"), path_, osErrorText(error));
    }
    fd_ = -1;
    // rename() replaces whatever has the name, a link included, and never
    // writes through it; a folder there makes it fail.
    if (::rename(temporary_.constData(), QFile::encodeName(path_).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary_.constData());
        throw FileSystemError(QStringLiteral("Cannot write to file"), path_, osErrorText(error));
    }
    syncFolder(folderOf(path_));
}

void writeFilePrivately(const QString& path, const QByteArray& bytes)
{
    StagedPrivateFile file(path, bytes);
    file.commit();
}

QString fileDialogStartFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QFileDialog* newFileDialog(QWidget* parent)
{
    QWidget* window = parent != nullptr ? parent->window() : nullptr;
    auto* dialog = new QFileDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDirectory(fileDialogStartFolder());
    // A window of its own inherits neither the theme nor the locale of the
    // one it serves: it takes both, and follows a theme switch while open.
    if (window) {
        dialog->setLocale(window->locale());
        if (Theme* theme = Theme::of(window))
            theme->install(dialog);
    }
    return dialog;
}

QCoro::Task<std::optional<QString>> awaitFileChosen(QFileDialog* dialog)
{
    // The answer arrives on a later turn: the caller may close the screen
    // that owns the dialog, which must not happen inside the dialog's own
    // signal.
    async::Completer<std::optional<QString>> chosen;
    QObject* const app = QCoreApplication::instance();
    QObject::connect(
        dialog, &QFileDialog::fileSelected, app,
        [chosen](const QString& path) { chosen.complete(std::optional<QString>(path)); }, Qt::QueuedConnection);
    QObject::connect(
        dialog, &QDialog::rejected, app, [chosen] { chosen.complete(std::nullopt); }, Qt::QueuedConnection);
    // Closed with its window: nothing was chosen.
    QObject::connect(
        dialog, &QObject::destroyed, app, [chosen] { chosen.complete(std::nullopt); }, Qt::QueuedConnection);
    dialog->open();
    std::optional<QString> path = co_await chosen;
    co_return path;
}

QCoro::Task<std::optional<QString>> pickSaveLocationWithDialog(QWidget* parent, QString suggestedName,
                                                               QList<AcceptedTypeGroup> acceptedTypeGroups)
{
    QFileDialog* dialog = newFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const AcceptedTypeGroup& group : acceptedTypeGroups)
        filters << nameFilter(group);
    if (!filters.isEmpty())
        dialog->setNameFilters(filters);
    dialog->selectFile(suggestedName);

    QCoro::Task<std::optional<QString>> chosen = awaitFileChosen(dialog);
    std::optional<QString> path = co_await chosen;
    co_return path;
}

namespace {

// The container's picker asked where to save; none when cancelled.
QCoro::Task<std::optional<QString>> pickSaveLocation(QWidget* ctx, rx::Container& container, QString suggestedName,
                                                     QList<AcceptedTypeGroup> acceptedTypeGroups)
{
    const SaveLocationPicker picker = container.read(saveLocationPickerProvider);
    QCoro::Task<std::optional<QString>> picking = picker(ctx, safeFileName(suggestedName), acceptedTypeGroups);
    std::optional<QString> path = co_await picking;
    if (path && path->isEmpty())
        path.reset();
    co_return path;
}

} // namespace

QCoro::Task<SaveResult> saveBytes(QWidget* ctx, rx::Container& container, QByteArray bytes, QString suggestedName,
                                  QList<AcceptedTypeGroup> acceptedTypeGroups)
{
    QCoro::Task<std::optional<QString>> picking = pickSaveLocation(ctx, container, suggestedName, acceptedTypeGroups);
    const std::optional<QString> path = co_await picking;
    if (!path)
        co_return SaveResult{SaveResultKind::cancelled, std::nullopt};
    writeFilePrivately(*path, bytes);
    co_return SaveResult{SaveResultKind::saved, *path};
}

void moveFilePrivately(const QString& staged, const QString& path)
{
    // A link at the chosen path is replaced, never written through.
    if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(path).constData()) == 0) {
        syncFolder(folderOf(path));
        return;
    }
    if (errno != EXDEV)
        throw FileSystemError(QStringLiteral("Cannot write to file"), path, osErrorText(errno));
    QFile from(staged);
    if (!from.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot open file"), staged, from.errorString());
    // Another file system: copied beside the chosen path and renamed there,
    // as any export is.
    StagedPrivateFile file(path);
    // A piece at a time: a backup is never held whole.
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = from.read(piece.data(), piece.size());
        if (n < 0)
            throw FileSystemError(QStringLiteral("Cannot read file"), path, from.errorString());
        if (n == 0)
            break;
        file.append(piece.constData(), n);
    }
    file.commit();
    from.remove();
}

QCoro::Task<SaveResult> saveStagedFile(QWidget* ctx, rx::Container& container, QString staged, QString suggestedName,
                                       QList<AcceptedTypeGroup> acceptedTypeGroups)
{
    QCoro::Task<std::optional<QString>> picking = pickSaveLocation(ctx, container, suggestedName, acceptedTypeGroups);
    const std::optional<QString> path = co_await picking;
    if (!path)
        co_return SaveResult{SaveResultKind::cancelled, std::nullopt};
    moveFilePrivately(staged, *path);
    co_return SaveResult{SaveResultKind::saved, *path};
}

QCoro::Task<SaveResult> saveText(QWidget* ctx, rx::Container& container, QString suggestedName, QString text,
                                 QList<AcceptedTypeGroup> acceptedTypeGroups)
{
    QByteArray bytes = text.toUtf8();
    // The text may be a secret (the Emergency Kit): its encoded copy is wiped
    // once the save is over, whatever the outcome.
    const auto wipe = qScopeGuard([&bytes] { bytes.fill('\0'); });
    SaveResult result;
    {
        QCoro::Task<SaveResult> saving = saveBytes(ctx, container, bytes, suggestedName, acceptedTypeGroups);
        result = co_await saving;
    }
    co_return result;
}

} // namespace pelmora::ui
