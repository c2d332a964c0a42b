#pragma once

// Reading a set-up or pairing QR code from an image the user picks; there is
// no camera scan.

#include "vault_ui/incoming/pairing_payloads.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

#include <optional>
#include <stdexcept>

class QWidget;

namespace pelmora::ui {

// Larger image files are refused before they are read.
inline constexpr qint64 kMaxQrImageBytes = 16 * 1024 * 1024;

// The text of the first QR code found in the image, or none.
std::optional<QString> readQrText(const QImage& image);

// The image could not be analysed at all: not a regular file, larger than
// kMaxQrImageBytes, or not an image this build decodes.
class QrScanError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The pairing or set-up code in the image file, or none when it holds no
// usable code. Throws QrScanError when the image cannot be analysed.
std::optional<PairingPayload> readPairingCodeFile(const QString& path);

// Asks for one image, reads the code in it and decodes it; none when nothing
// was chosen, the screen has gone, or no usable code was found (then, while
// the screen is shown, a toast says so). A failed analysis is passed on as
// QrScanError, without a toast.
QCoro::Task<std::optional<PairingPayload>> scanQrPayload(QWidget* context);

} // namespace pelmora::ui
