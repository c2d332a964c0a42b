/*
 * Gets an otpauth text out of a QR code in an image the user chooses, through two coroutines, one
 * calling the other. The menu coroutine waits for a choice and hands over to the scan, which waits
 * for the file picker, decodes the file and filters the decoded texts. Both can stay suspended
 * while the user decides, so each follows its widget through a QPointer and ends with an empty
 * result once the widget is gone. Only an oversized file and an image without a matching code show
 * a toast.
 */
#include "vault_ui/vault/edit/totp_qr.h"

#include "vault_ui/common/adaptive_menu.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/toasts.h"

#include "platform/qr/qr_reader.h"

#include <QPointer>

namespace pelmora::ui {

std::optional<QString> extractOtpauth(const QStringList& codes)
{
    for (const QString& code : codes) {
        const QString trimmed = code.trimmed();
        if (trimmed.startsWith(QLatin1String("otpauth://"), Qt::CaseInsensitive))
            return trimmed;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> scanTotpFromImage(QWidget* context, rx::Container& container)
{
    // The widget can be destroyed while the picker is open, so after the wait only this pointer is
    // used, not the raw one.
    const QPointer<QWidget> screen(context);
    const OpenFilePicker picker = container.read(totpImagePickerProvider);
    const QList<AcceptedTypeGroup> groups{
        {pick(context, QStringLiteral("Images"), QStringLiteral("图片")),
         {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
          QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("heif")}}};
    QCoro::Task<std::optional<QString>> picking = picker(context, groups);
    const std::optional<QString> path = co_await picking;
    if (!path || !screen)
        co_return std::nullopt;
    const qr::QrFileCodes codes = qr::readQrCodesFromFile(*path, kMaxTotpImageBytes);
    // Tested before the general error check below, which would end this case without its toast.
    if (codes.error == qr::QrFileError::tooLarge) {
        showFailureToast(screen, pick(screen, QStringLiteral("This image is too large (over 16 MB)"),
                                      QStringLiteral("图片太大(超过 16 MB)")));
        co_return std::nullopt;
    }
    // A file that cannot be read as an image ends the scan quietly.
    if (codes.error)
        co_return std::nullopt;
    std::optional<QString> found = extractOtpauth(codes.texts);
    if (!found)
        showFailureToast(screen, pick(screen, QStringLiteral("No valid QR code found in that image"),
                                      QStringLiteral("未在图片中识别到有效的二维码")));
    co_return found;
}

QCoro::Task<std::optional<QString>> pickTotpFromQr(QWidget* context, QWidget* anchor, rx::Container& container)
{
    const QPointer<QWidget> screen(context);
    AdaptiveMenuOptions options;
    options.anchor = anchor;
    options.minWidth = 200;
    options.sheetTitle = pick(context, QStringLiteral("Add one-time code"), QStringLiteral("添加一次性密码"));
    const QList<AdaptiveMenuItem<int>> items{
        {0, pick(context, QStringLiteral("Scan from an image"), QStringLiteral("从图片识别")), ZavixIcons::qr}};
    QCoro::Task<std::optional<int>> menu = showAdaptiveMenu<int>(context, items, options);
    const std::optional<int> choice = co_await menu;
    if (!choice || !screen)
        co_return std::nullopt;
    // The container is held by reference across both waits, so it has to outlive the whole task.
    QCoro::Task<std::optional<QString>> scanning = scanTotpFromImage(screen, container);
    std::optional<QString> found = co_await scanning;
    co_return found;
}

} // namespace pelmora::ui
