#pragma once

// Reading a set-up or pairing QR code from an image the user picks; there is
// no camera scan.

#include "vault_ui/auth/pairing_payloads.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

#include <optional>

class QWidget;

namespace pelmora::ui {

// Larger image files are refused before they are read.
inline constexpr qint64 kMaxQrImageBytes = 16 * 1024 * 1024;

// The text of the first QR code found in the image, or none.
std::optional<QString> readQrText(const QImage& image);

// The pairing or set-up code in a regular image file of at most
// kMaxQrImageBytes, or none when there is none to read.
std::optional<PairingPayload> readPairingCodeFile(const QString& path);

// Asks for one image, reads the code in it and decodes it; none when nothing
// was chosen, the screen has gone, or no usable code was found (then, while
// the screen is shown, a toast says so).
QCoro::Task<std::optional<PairingPayload>> scanQrPayload(QWidget* context);

} // namespace pelmora::ui
