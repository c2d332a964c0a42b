#pragma once

#include "platform/rx/rx.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QWidget;

class QFileDialog;

namespace pelmora::ui {

enum class SaveResultKind { cancelled, saved };

// "SaveResultKind.cancelled" / "SaveResultKind.saved".
QString saveResultKindText(SaveResultKind kind);

struct SaveResult {
    SaveResultKind kind = SaveResultKind::cancelled;
    std::optional<QString> path; // set only when saved
    bool operator==(const SaveResult&) const = default;
};

// One file type the save dialog offers: a label and extensions without the dot.
struct AcceptedTypeGroup {
    QString label;
    QStringList extensions;
};

// Asks where to save; none when the user cancelled.
using SaveLocationPicker = std::function<QCoro::Task<std::optional<QString>>(
    QWidget* parent, QString suggestedName, QList<AcceptedTypeGroup> acceptedTypeGroups)>;

// Where a file dialog starts: the documents folder when there is one, else
// the home folder; never the process's working directory.
QString fileDialogStartFolder();
// A file dialog over `parent`'s window, starting there and deleted once
// closed. It is the desktop's own where the platform theme offers one.
QFileDialog* newFileDialog(QWidget* parent);
// Opens the dialog (open(), never exec()) and waits for its answer: the chosen
// path, or none when it was cancelled or closed with its window. The answer
// arrives on a later turn, so the caller may close the screen that owns the
// dialog.
QCoro::Task<std::optional<QString>> awaitFileChosen(QFileDialog* dialog);

// The system save dialog, shown without blocking (open(), never exec()).
QCoro::Task<std::optional<QString>> pickSaveLocationWithDialog(QWidget* parent, QString suggestedName,
                                                               QList<AcceptedTypeGroup> acceptedTypeGroups);

// How saveBytes asks for a location; tests and screen renders install their own.
inline const rx::Provider<SaveLocationPicker> saveLocationPickerProvider{
    [](rx::Ref&) -> SaveLocationPicker { return pickSaveLocationWithDialog; }, "saveLocationPickerProvider"};

// A file could not be written. Its text begins with "FileSystemException".
class FileSystemError : public std::runtime_error {
public:
    FileSystemError(const QString& message, const QString& path, const QString& osError);
};

// The dialog's name filter of a group, e.g. "HTML (*.html)".
QString nameFilter(const AcceptedTypeGroup& group);
// The last path component, without control characters: a name that came
// from data cannot point the dialog at another folder.
QString safeFileName(const QString& suggestedName);

// Writes the bytes atomically with owner-only access (0600), replacing any
// file at the path. The bytes go to a new file beside `path` and take its
// name only when whole: a link at `path` is replaced, never written through,
// on every file system. Throws FileSystemError; a failure leaves no partial
// file.
void writeFilePrivately(const QString& path, const QByteArray& bytes);

// A file made under a temporary name beside `path` (created exclusively,
// never through a link, owner-only whatever the umask) and moved over `path`
// only by commit(). Until then any file at `path` stays as it was; dropping
// the object uncommitted removes the temporary file. Every step throws
// FileSystemError.
class StagedPrivateFile {
public:
    explicit StagedPrivateFile(const QString& path);
    // The bytes written and on the disk now, so that a full disk shows here,
    // not after whatever the caller does before commit().
    StagedPrivateFile(const QString& path, const QByteArray& bytes);
    ~StagedPrivateFile();
    StagedPrivateFile(const StagedPrivateFile&) = delete;
    StagedPrivateFile& operator=(const StagedPrivateFile&) = delete;
    void append(const char* data, qint64 size);
    // Flushed to the disk, then renamed over `path` (a link there included).
    void commit();

private:
    [[noreturn]] void fail(const QString& message, int error);
    void sync();

    QString path_;
    QByteArray temporary_;
    int fd_ = -1;
};

// Asks for a location with the container's picker (parented to `ctx`) and
// writes the bytes there. Cancelling writes nothing.
QCoro::Task<SaveResult> saveBytes(QWidget* ctx, rx::Container& container, QByteArray bytes, QString suggestedName,
                                  QList<AcceptedTypeGroup> acceptedTypeGroups = {});
// Asks for a location as saveBytes does and moves the finished file at
// `staged` there: renamed when both are on one file system, else copied a
// piece at a time into a StagedPrivateFile; `staged` is gone once saved.
// Cancelling moves nothing. Throws FileSystemError; a failure leaves any
// file at the chosen path as it was.
QCoro::Task<SaveResult> saveStagedFile(QWidget* ctx, rx::Container& container, QString staged, QString suggestedName,
                                       QList<AcceptedTypeGroup> acceptedTypeGroups = {});
// The move saveStagedFile makes.
void moveFilePrivately(const QString& staged, const QString& path);

// The text as UTF-8 without a byte-order mark, then saveBytes.
QCoro::Task<SaveResult> saveText(QWidget* ctx, rx::Container& container, QString suggestedName, QString text,
                                 QList<AcceptedTypeGroup> acceptedTypeGroups = {});

} // namespace pelmora::ui
