#pragma once
// Choosing a file to import and reading it within its limit.

#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

class QThreadPool;

namespace pelmora::ui {

// Asks which file to open: a filter label and extensions (empty: any file),
// or a folder when `folder` is set. None when the user chose nothing.
using OpenLocationPicker =
    std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, QString label, QStringList extensions, bool folder)>;
QCoro::Task<std::optional<QString>> pickOpenLocationWithDialog(QWidget* parent, QString label, QStringList extensions,
                                                               bool folder);
inline const rx::Provider<OpenLocationPicker> openLocationPickerProvider{
    [](rx::Ref&) -> OpenLocationPicker { return pickOpenLocationWithDialog; }, "openLocationPickerProvider"};

// Size limits of files read for an import.
inline constexpr qint64 kTextImportLimit = 16LL * 1024 * 1024;
inline constexpr qint64 kBinaryImportLimit = 256LL * 1024 * 1024;

// Checks that a chosen file is a regular file within the limit; throws a
// FileSystemError-like text error otherwise.
void checkImportFile(const QString& path, qint64 limit);
// Reads a chosen file after checkImportFile, and no more than the limit.
QByteArray readImportFile(const QString& path, qint64 limit);
// The same, decoded as UTF-8; invalid UTF-8 is refused.
QString readImportText(const QString& path, qint64 limit = kTextImportLimit);
// The same two read on a worker thread, so a file near its limit never holds
// the GUI thread (a 16 MiB text took it a third of a second, 256 MiB of
// bytes a second). The checks and refusals are the same; the caller resumes
// on the GUI thread.
QCoro::Task<QByteArray> readImportFileAside(QString path, qint64 limit);
QCoro::Task<QString> readImportTextAside(QString path, qint64 limit = kTextImportLimit);
// The one thread those reads take in turn: never queued behind the search
// index, which takes every thread of the global pool.
QThreadPool& importReadPool();
// An encrypted backup is text but carries attachments: it is read within the
// binary limit, the most an export writes.
inline constexpr qint64 kBackupImportLimit = kBinaryImportLimit;

} // namespace pelmora::ui
