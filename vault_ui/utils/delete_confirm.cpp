#include "vault_ui/utils/delete_confirm.h"

#include "vault_ui/l10n/app_localizations.h"

#include "design_system/components/confirm_dialog.h"

#include <QPointer>
#include <QWidget>

namespace pelmora::ui {

ConfirmDialog* confirmDeleteForGood(QWidget* context, const QString& action, const QString& title,
                                    const QString& message, std::function<void()> onConfirmed)
{
    ConfirmDialogOptions options;
    options.cancelLabel = pick(context, QStringLiteral("Cancel"), QStringLiteral("取消"));
    options.dangerConfirm = true;
    options.icon = ZavixIcons::trash;
    QPointer<QWidget> asker(context);
    return ConfirmDialog::open(context, action, message, title, options,
                               [asker, onConfirmed = std::move(onConfirmed)](ConfirmAnswer answer) {
                                   if (asker && answer == ConfirmAnswer::confirmed)
                                       onConfirmed();
                               });
}

} // namespace pelmora::ui
