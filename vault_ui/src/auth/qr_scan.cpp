/*
 * Turns a picture of a QR code into a pairing payload. A coroutine opens a file dialog and
 * suspends until a choice or a cancel arrives, then sends the chosen path through the file checks,
 * the QR reader and the payload decoder. A step that fails gives an empty optional, which the
 * coroutine reports with a toast.
 */
#include "vault_ui/auth/qr_scan.h"

#include "platform/async/completer.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/toasts.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

// Result::text() as UTF-8 (the library's announced form).
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace pelmora::ui {

std::optional<QString> readQrText(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // ImageView borrows the pixels, so grey has to live through the ReadBarcode call. QImage pads
    // scanlines to a multiple of 4 bytes, hence the explicit stride: 101 pixels take 104 bytes.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return std::nullopt;
    return QString::fromStdString(result.text());
}

std::optional<PairingPayload> readPairingCodeFile(const QString& path)
{
    const QFileInfo info(path);
    // isFile() is also true for a link to a file, so links need their own test. A file of exactly
    // the size limit passes.
    if (!info.isFile() || info.isSymLink() || info.size() > kMaxQrImageBytes)
        return std::nullopt;
    // An unreadable file gives a null QImage, which readQrText answers with nullopt.
    const std::optional<QString> text = readQrText(QImage(path));
    if (!text)
        return std::nullopt;
    return decodePairingPayload(*text);
}

QCoro::Task<std::optional<PairingPayload>> scanQrPayload(QWidget* context)
{
    const QPointer<QWidget> screen(context);
    const QString images = pick(context, QStringLiteral("Images"), QStringLiteral("图片"));
    auto* dialog = new QFileDialog(context != nullptr ? context->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(images + QStringLiteral(" (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.heic *.heif)"));
    async::Completer<std::optional<QString>> chosen;
    QObject* const app = QCoreApplication::instance();
    QObject::connect(
        dialog, &QFileDialog::fileSelected, app,
        [chosen](const QString& path) { chosen.complete(std::optional<QString>(path)); }, Qt::QueuedConnection);
    QObject::connect(
        dialog, &QDialog::rejected, app, [chosen] { chosen.complete(std::nullopt); }, Qt::QueuedConnection);
    // Covers a dialog destroyed without a choice, which would leave the await hanging. It also
    // fires after a choice, so the first completion has to win.
    QObject::connect(
        dialog, &QObject::destroyed, app, [chosen] { chosen.complete(std::nullopt); }, Qt::QueuedConnection);
    dialog->open();
    const std::optional<QString> path = co_await chosen;
    if (!path || !screen)
        co_return std::nullopt;
    std::optional<PairingPayload> payload = readPairingCodeFile(*path);
    if (!payload)
        showFailureToast(screen, pick(screen,
                                      QStringLiteral("Pairing code not recognized — make sure the image contains a "
                                                     "Pelmora pairing QR code"),
                                      QStringLiteral("没认出配对码 —— 请确认图片里是 Pelmora 的配对二维码")));
    co_return payload;
}

} // namespace pelmora::ui
