#pragma once

// One-time-password set-up from a QR code in an image file.

#include "vault_ui/share/share_open_dialog.h"

#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace pelmora::ui {

// Larger image files are refused before they are read.
inline constexpr qint64 kMaxTotpImageBytes = 16 * 1024 * 1024;

// How the editor asks for an image; tests and renders install their own.
inline const rx::Provider<OpenFilePicker> totpImagePickerProvider{
    [](rx::Ref&) -> OpenFilePicker { return pickOpenFileWithDialog; }, "totpImagePickerProvider"};

// The first decoded text that is an "otpauth://" address (any case),
// trimmed and otherwise as decoded; none when no code is one.
std::optional<QString> extractOtpauth(const QStringList& codes);

// Asks for an image and reads the first otpauth code in it; none when no
// file was chosen, the file could not be read, or no code matched (then,
// while the context is shown, a toast says so).
QCoro::Task<std::optional<QString>> scanTotpFromImage(QWidget* context, rx::Container& container);

// The scan button's menu (a sheet on the phone layout) with its one entry,
// then the scan; none when the menu closes without a choice.
QCoro::Task<std::optional<QString>> pickTotpFromQr(QWidget* context, QWidget* anchor, rx::Container& container);

} // namespace pelmora::ui
