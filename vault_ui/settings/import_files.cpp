// Choosing and reading a file to import.
#include "vault_ui/settings/import_files.h"

#include "vault_ui/settings/import_export_dialogs.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/save_file.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringDecoder>

namespace pelmora::ui {

QCoro::Task<std::optional<QString>> pickOpenLocationWithDialog(QWidget* parent, QString label, QStringList extensions,
                                                               bool folder)
{
    // The parameters are held by value because the coroutine outlives the call while the dialog is
    // open.
    QFileDialog* dialog = newFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    // A folder pick has no extensions to match, and an empty list leaves the dialog unfiltered.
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
    // Whole MiB, rounded down: a limit of 10485760 bytes reads as 10.
    return pick(AppLocalizations::ofApp(), u"File is too large to import (%1 MiB at most)",
                u"文件过大,无法导入(最多 %1 MiB)")
        .arg(limit / (1024 * 1024));
}

} // namespace

void checkImportFile(const QString& path, qint64 limit)
{
    const QFileInfo info(path);
    // A folder exists too but has no bytes to read, so both tests are made.
    if (!info.exists() || !info.isFile())
        throw FileSystemError(QStringLiteral("Not a regular file"), path, QStringLiteral("not a regular file"));
    if (info.size() > limit)
        failWithText(tooLargeText(limit));
}

QByteArray readImportFile(const QString& path, qint64 limit)
{
    // Refuses an oversized file by its stated size, before any of it is loaded into memory.
    checkImportFile(path, limit);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot open file"), path, file.errorString());
    // Read no more than the limit, should the file grow meanwhile.
    QByteArray bytes = file.read(limit + 1);
    // The one byte read past the limit tells a full file from an oversized one: with a limit of
    // 100, 100 bytes pass and 101 are refused.
    if (bytes.size() > limit)
        failWithText(tooLargeText(limit));
    return bytes;
}

QString readImportText(const QString& path, qint64 limit)
{
    const QByteArray bytes = readImportFile(path, limit);
    // The decoder object remembers invalid sequences, which QString::fromUtf8 would silently turn
    // into replacement characters. hasError() is therefore asked after decoding, before the text
    // is used.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        failWithText(pick(AppLocalizations::ofApp(), u"The file is not valid UTF-8 text",
                          u"该文件不是有效的 UTF-8 文本"));
    return text;
}

} // namespace pelmora::ui
