/*
 * Gets a pairing or set-up payload out of a picture file. scanQrPayload() runs the dialog, hands
 * the path to readPairingCodeFile(), and shows a toast when that yields nothing; decoding the text
 * is left to decodePairingPayload(). An image that cannot be analysed is an exception, while one
 * without a usable code is an empty result.
 */
#include "vault_ui/incoming/qr_scan.h"

#include "platform/qr/qr_reader.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/toasts.h"
#include "vault_ui/utils/save_file.h"

#include <QFileDialog>
#include <QPointer>

namespace pelmora::ui {

std::optional<QString> readQrText(const QImage& image)
{
    const QStringList texts = qr::readQrCodes(image);
    if (texts.isEmpty())
        return std::nullopt;
    return texts.first();
}

std::optional<PairingPayload> readPairingCodeFile(const QString& path)
{
    const qr::QrFileCodes codes = qr::readQrCodesFromFile(path, kMaxQrImageBytes);
    // Checked before the texts, so a file that could not be analysed is not mistaken for one
    // without a code.
    if (codes.error) {
        switch (*codes.error) {
        case qr::QrFileError::notRegularFile: throw QrScanError("the chosen image is not a regular file");
        case qr::QrFileError::tooLarge: throw QrScanError("the chosen image is too large to read");
        case qr::QrFileError::unreadable: throw QrScanError("the chosen file is not an image that can be read");
        }
    }
    if (codes.texts.isEmpty())
        return std::nullopt;
    // Only the first text counts: if another QR code precedes the pairing code in the list, the
    // result is none.
    return decodePairingPayload(codes.texts.first());
}

QCoro::Task<std::optional<PairingPayload>> scanQrPayload(QWidget* context)
{
    // The widget may be destroyed while the dialog is open; the guarded pointer then becomes null,
    // whereas context would dangle. After the await only screen is used.
    const QPointer<QWidget> screen(context);
    const QString images = pick(context, QStringLiteral("Images"), QStringLiteral("图片"));
    QFileDialog* dialog = newFileDialog(context);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(images + QStringLiteral(" (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.heic *.heif)"));
    QCoro::Task<std::optional<QString>> chosen = awaitFileChosen(dialog);
    const std::optional<QString> path = co_await chosen;
    if (!path || !screen)
        co_return std::nullopt;
    // A QrScanError leaves through the task and is rethrown where the caller awaits it, skipping
    // the toast below.
    std::optional<PairingPayload> payload = readPairingCodeFile(*path);
    if (!payload)
        showFailureToast(screen, pick(screen,
                                      QStringLiteral("Pairing code not recognized — make sure the image contains a "
                                                     "Pelmora pairing QR code"),
                                      QStringLiteral("没认出配对码 —— 请确认图片里是 Pelmora 的配对二维码")));
    co_return payload;
}

} // namespace pelmora::ui
