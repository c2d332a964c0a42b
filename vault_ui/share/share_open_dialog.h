#pragma once

#include "platform/rx/rx.h"
#include "vault_ui/utils/save_file.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace pelmora::ui {

// Asks for a file to open; none when the user cancelled.
using OpenFilePicker =
    std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, QList<AcceptedTypeGroup> acceptedTypeGroups)>;
// The system open dialog, shown without blocking.
QCoro::Task<std::optional<QString>> pickOpenFileWithDialog(QWidget* parent, QList<AcceptedTypeGroup> groups);
// How the open-shared-item dialog asks for its file; tests and renders install their own.
inline const rx::Provider<OpenFilePicker> shareFilePickerProvider{
    [](rx::Ref&) -> OpenFilePicker { return pickOpenFileWithDialog; }, "shareFilePickerProvider"};

// A share file is one item: anything larger is refused before it is read.
inline constexpr qint64 kMaxShareFileBytes = 16 * 1024 * 1024;

// What the preview shows of an opened item.
struct SharedItemPreview {
    QString title;
    std::optional<QString> website;
    std::optional<QString> username;
    std::optional<QString> password;
    static SharedItemPreview fromJson(const QJsonObject& item);
};

// Opens a received envelope with its key, previews the item and imports it.
class ShareOpenDialog {
public:
    ShareOpenDialog() = delete;
    // Completes when the dialog has closed.
    static QCoro::Task<void> show(QWidget* context, rx::Container& container);
    // The fixed start of every share key, shown as it is.
    static QString keyPrefix() { return QStringLiteral("QZS1-"); }
    // A run of "•" as long as the password, at least 8 and at most 24.
    static QString maskOf(const QString& password);
};

} // namespace pelmora::ui
