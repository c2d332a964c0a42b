/*
 * Finds QR codes in an image in memory or in an image file. The file variant checks the path and
 * size, decodes the image and passes it to the in-memory variant.
 */
#include "platform/qr/qr_reader.h"

#include <QFileInfo>
#include <QImageReader>

// Result::text() as UTF-8 (the library's announced form).
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace pelmora::qr {

QStringList readQrCodes(const QImage& image)
{
    QStringList texts;
    if (image.isNull())
        return texts;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // The view only points into grey, which must outlive it. The stride is passed because QImage
    // pads rows to 4 bytes: a width of 5 takes 8.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid() && !result.text().empty())
            texts.append(QString::fromStdString(result.text()));
    }
    return texts;
}

QrFileCodes readQrCodesFromFile(const QString& path, qint64 maxBytes)
{
    const QFileInfo info(path);
    // isFile() follows links, so links need their own test.
    if (!info.exists() || info.isSymLink() || !info.isFile())
        return {QrFileError::notRegularFile, {}};
    if (info.size() > maxBytes)
        return {QrFileError::tooLarge, {}};
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return {QrFileError::unreadable, {}};
    // No error with an empty list means the image was decoded but gave no text.
    return {std::nullopt, readQrCodes(image)};
}

} // namespace pelmora::qr
