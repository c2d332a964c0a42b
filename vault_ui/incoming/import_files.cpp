// Choosing and reading a file to import.
#include "vault_ui/incoming/import_files.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/save_file.h"

#include "platform/async/on_worker.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThreadPool>

namespace pelmora::ui {

// The arguments are taken by value because a coroutine outlives the call expression: references to
// a caller's temporaries would dangle once it suspends.
QCoro::Task<std::optional<QString>> pickOpenLocationWithDialog(QWidget* parent, QString label, QStringList extensions,
                                                               bool folder)
{
    QFileDialog* dialog = newFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    // Name filters apply to files only; with a folder wanted or no extensions given, the dialog
    // keeps its unfiltered view.
    if (!folder && !extensions.isEmpty())
        dialog->setNameFilter(nameFilter(AcceptedTypeGroup{label, extensions}));
    QCoro::Task<std::optional<QString>> chosen = awaitFileChosen(dialog);
    std::optional<QString> path = co_await chosen;
    co_return path;
}

namespace {

// In the interface language: the refusal reaches the screen as it is.
QString tooLargeText(qint64 limit)
{
    // Whole MiB by integer division: 16777216 / 1048576 shows 16, and a limit that is not a
    // multiple of 1 MiB is rounded down.
    return pick(AppLocalizations::ofApp(), u"File is too large to import (%1 MiB at most)",
                u"文件过大,无法导入(最多 %1 MiB)")
        .arg(limit / (1024 * 1024));
}

} // namespace

void checkImportFile(const QString& path, qint64 limit)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw FileSystemError(QStringLiteral("Not a regular file"), path, QStringLiteral("not a regular file"));
    // A file of exactly the limit passes. The size is only a snapshot, which is why readChecked()
    // measures again on the bytes it gets.
    if (info.size() > limit)
        failWithText(tooLargeText(limit));
}

QThreadPool& importReadPool()
{
    // Created on the first call and kept by a static pointer, so the returned reference stays
    // usable for later reads.
    static QThreadPool* const pool = async::newKeptPool(1);
    return *pool;
}

namespace {

// What reading a checked file came to, worded on the GUI thread.
struct FileRead {
    QByteArray bytes;
    QString text;
    QString openError;  // the file could not be opened
    bool tooLarge = false;  // it grew past the limit meanwhile
    bool invalidText = false;
};

// Reads no more than the limit, should the file grow meanwhile; as text,
// decodes it and lets the bytes go. Touches nothing of the interface.
FileRead readChecked(const QString& path, qint64 limit, bool asText)
{
    FileRead read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.openError = file.errorString();
        return read;
    }
    // The one extra byte reveals growth: with a limit of 16777216 it asks for 16777217, and
    // getting them all means the file is over the limit without reading the rest.
    read.bytes = file.read(limit + 1);
    if (read.bytes.size() > limit) {
        read.bytes = QByteArray();
        read.tooLarge = true;
        return read;
    }
    if (asText) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        // The assignment to a QString is what runs the decoding, so hasError() has to be asked
        // after it.
        read.text = decoder.decode(read.bytes);
        read.invalidText = decoder.hasError();
        read.bytes = QByteArray();
        if (read.invalidText)
            read.text = QString();
    }
    return read;
}

// Throws what a failed read means, in the interface language.
void refuseFailed(const FileRead& read, const QString& path, qint64 limit)
{
    // Tests for null rather than empty: the default QString is null, and readChecked() assigns
    // this field only when opening failed.
    if (!read.openError.isNull())
        throw FileSystemError(QStringLiteral("Cannot open file"), path, read.openError);
    if (read.tooLarge)
        failWithText(tooLargeText(limit));
    if (read.invalidText)
        failWithText(pick(AppLocalizations::ofApp(), u"The file is not valid UTF-8 text",
                          u"该文件不是有效的 UTF-8 文本"));
}

QCoro::Task<FileRead> readAside(QString path, qint64 limit, bool asText)
{
    checkImportFile(path, limit);
    // The lambda copies path and limit, so the worker holds no reference into this coroutine. It
    // returns failures as data, leaving refuseFailed() to word them after the await, because the
    // texts depend on interface state.
    QCoro::Task<FileRead> reading =
        async::onWorker(importReadPool(), [path, limit, asText] { return readChecked(path, limit, asText); });
    FileRead read = co_await std::move(reading);
    refuseFailed(read, path, limit);
    co_return read;
}

} // namespace

QByteArray readImportFile(const QString& path, qint64 limit)
{
    checkImportFile(path, limit);
    FileRead read = readChecked(path, limit, false);
    refuseFailed(read, path, limit);
    // A member of a local is not moved implicitly on return, so the move is spelled out.
    return std::move(read.bytes);
}

QString readImportText(const QString& path, qint64 limit)
{
    checkImportFile(path, limit);
    FileRead read = readChecked(path, limit, true);
    refuseFailed(read, path, limit);
    return std::move(read.text);
}

QCoro::Task<QByteArray> readImportFileAside(QString path, qint64 limit)
{
    // A refusal thrown inside readAside() is held by its task and rethrown at the co_await below,
    // so it reaches this coroutine's caller the same way.
    QCoro::Task<FileRead> reading = readAside(std::move(path), limit, false);
    FileRead read = co_await std::move(reading);
    QByteArray bytes = std::move(read.bytes);
    co_return bytes;
}

QCoro::Task<QString> readImportTextAside(QString path, qint64 limit)
{
    QCoro::Task<FileRead> reading = readAside(std::move(path), limit, true);
    FileRead read = co_await std::move(reading);
    QString text = std::move(read.text);
    co_return text;
}

} // namespace pelmora::ui
