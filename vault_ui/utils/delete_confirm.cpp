/*
 * Asks for confirmation before a permanent deletion, in a callback form and an awaited form. Both
 * build their dialog from the same options, so the two look alike, and both count only an explicit
 * confirmation as a yes.
 */
#include "vault_ui/utils/delete_confirm.h"

#include "vault_ui/l10n/app_localizations.h"

#include "design_system/components/confirm_dialog.h"

#include <QPointer>
#include <QWidget>

namespace pelmora::ui {

namespace {

ConfirmDialogOptions deleteForGoodOptions(QWidget* context)
{
    ConfirmDialogOptions options;
    options.cancelLabel = pick(context, QStringLiteral("Cancel"), QStringLiteral("取消"));
    options.dangerConfirm = true;
    options.icon = ZavixIcons::trash;
    return options;
}

} // namespace

ConfirmDialog* confirmDeleteForGood(QWidget* context, const QString& action, const QString& title,
                                    const QString& message, std::function<void()> onConfirmed)
{
    QPointer<QWidget> asker(context);
    // The dialog gets the message before the title, the reverse of this function's own parameters;
    // all are strings, so a swap would still compile.
    return ConfirmDialog::open(context, action, message, title, deleteForGoodOptions(context),
                               [asker, onConfirmed = std::move(onConfirmed)](ConfirmAnswer answer) {
                                   if (asker && answer == ConfirmAnswer::confirmed)
                                       onConfirmed();
                               });
}

QCoro::Task<bool> askDeleteForGood(QWidget* context, QString action, QString title, QString message)
{
    QCoro::Task<ConfirmAnswer> ask = ConfirmDialog::show(context, std::move(action), std::move(message),
                                                         std::move(title), deleteForGoodOptions(context));
    // Nothing here checks the context after the wait, so a caller that touches its widget
    // afterwards has to guard it itself.
    const ConfirmAnswer answer = co_await ask;
    co_return answer == ConfirmAnswer::confirmed;
}

} // namespace pelmora::ui
