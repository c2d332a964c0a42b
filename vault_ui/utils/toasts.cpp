/*
 * Maps each outcome kind to the look of its toast in toastOptionsFor, and the three helpers pass
 * that look with the message to the toast manager.
 */
#include "vault_ui/utils/toasts.h"

namespace pelmora::ui {

ToastOptions toastOptionsFor(ToastKind kind)
{
    ToastOptions options; // success: the manager's defaults
    // There is no default branch: a kind added without a case would get the success look.
    switch (kind) {
    case ToastKind::success:
        break;
    case ToastKind::failure:
        options.tone = ToastTone::danger;
        options.icon = ZavixIcons::alert;
        break;
    // Shares the alert glyph with failure, so only the tone tells them apart.
    case ToastKind::warning:
        options.tone = ToastTone::warning;
        options.icon = ZavixIcons::alert;
        break;
    }
    return options;
}

void showSuccessToast(QWidget* ctx, const QString& message)
{
    ToastManager::show(ctx, message, toastOptionsFor(ToastKind::success));
}

void showFailureToast(QWidget* ctx, const QString& message)
{
    ToastManager::show(ctx, message, toastOptionsFor(ToastKind::failure));
}

void showWarningToast(QWidget* ctx, const QString& message)
{
    ToastManager::show(ctx, message, toastOptionsFor(ToastKind::warning));
}

} // namespace pelmora::ui
