#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora::qr {

// The text of every QR code in the image, in the reader's order; codes
// without text are left out.
QStringList readQrCodes(const QImage& image);

enum class QrFileError {
    notRegularFile,  // missing, a directory, a device or a link
    tooLarge,
    unreadable,  // not an image this build can decode
};

struct QrFileCodes {
    std::optional<QrFileError> error;
    QStringList texts;
};

// Reads the codes of an image file the user picked. The file is checked to
// be a regular file of at most `maxBytes` before a byte of it is read.
QrFileCodes readQrCodesFromFile(const QString& path, qint64 maxBytes);

} // namespace pelmora::qr
