#include "vault_ui/utils/save_file.h"

#include "design_system/theme/theme.h"
#include "platform/async/completer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

void writeFilePrivately(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileSystemError(QStringLiteral("Cannot open file"), path, file.errorString());
    // Before anything is written and before the file takes its name: the
    // contents are never readable by others, not even for a moment.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString error = file.errorString();
        file.cancelWriting();
        throw FileSystemError(QStringLiteral("Cannot set the file's permissions"), path, error);
    }
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        throw FileSystemError(QStringLiteral("Cannot write to file"), path, error);
    }
    if (!file.commit())
        throw FileSystemError(QStringLiteral("Cannot write to file"), path, file.errorString());
}

StagedPrivateFile::StagedPrivateFile(const QString& path, const QByteArray& bytes)
    : path_(path), file_(std::make_unique<QSaveFile>(path))
{
    // Never writes straight into the target: the old file must survive a failure.
    file_->setDirectWriteFallback(false);
    if (!file_->open(QIODevice::WriteOnly))
        throw FileSystemError(QStringLiteral("Cannot open file"), path, file_->errorString());
    const auto fail = [this](const QString& message) {
        const QString error = file_->errorString();
        file_->cancelWriting();
        file_.reset();
        throw FileSystemError(message, path_, error);
    };
    if (!file_->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        fail(QStringLiteral("Cannot set the file's permissions"));
    // Written and on the disk now, so that a full disk shows here, not after
    // whatever the caller does before commit().
    if (file_->write(bytes) != bytes.size() || !file_->flush())
        fail(QStringLiteral("Cannot write to file"));
    if (::fsync(file_->handle()) != 0)
        fail(QStringLiteral("Cannot write to file"));
}

StagedPrivateFile::~StagedPrivateFile() = default;

void StagedPrivateFile::commit()
{
    if (!file_ || !file_->commit())
        throw FileSystemError(QStringLiteral("Cannot write to file"), path_,
                              file_ ? file_->errorString() : QStringLiteral("already committed"));
    file_.reset();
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
    if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(path).constData()) == 0)
        return;
    if (errno != EXDEV)
        throw FileSystemError(QStringLiteral("Cannot write to file"), path, QString::fromLocal8Bit(std::strerror(errno)));
    QFile from(staged);
    if (!from.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot open file"), staged, from.errorString());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileSystemError(QStringLiteral("Cannot open file"), path, file.errorString());
    const auto fail = [&file, &path](const QString& message, const QString& error) {
        file.cancelWriting();
        throw FileSystemError(message, path, error);
    };
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        fail(QStringLiteral("Cannot set the file's permissions"), file.errorString());
    // A piece at a time: a backup is never held whole.
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = from.read(piece.data(), piece.size());
        if (n < 0)
            fail(QStringLiteral("Cannot read file"), from.errorString());
        if (n == 0)
            break;
        if (file.write(piece.constData(), n) != n)
            fail(QStringLiteral("Cannot write to file"), file.errorString());
    }
    if (!file.commit())
        throw FileSystemError(QStringLiteral("Cannot write to file"), path, file.errorString());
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
