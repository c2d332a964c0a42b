/*
 * Builds the shared parts of the import and export dialogs and runs the confirmations asked before
 * a secret is written out. The two builders return widgets that a flow places in a settings
 * dialog. The two coroutines chain: the warning dialog comes first, and only an accepted one leads
 * to the identity check, whose result becomes the answer. Both hold the page in a QPointer across
 * their suspensions, so a page destroyed meanwhile turns the answer into false.
 */
#include "vault_ui/utils/toasts.h"
#include "vault_ui/settings/import_export_dialogs.h"

#include "vault_ui/common/settings_dialog_body.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/biometric_confirm.h"

#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QPointer>
#include <QVBoxLayout>

namespace pelmora::ui {

ZavixInput* dialogPasswordInput(QWidget* parent, const QString& name, const QString& hint)
{
    ZavixInputOptions o;
    // Without a controller the input would only show a value and take no typing.
    o.controller = new ZavixTextController(QString(), parent);
    o.obscure = true;
    o.hint = hint;
    auto* in = new ZavixInput(o, parent);
    in->setObjectName(name);
    return in;
}

SettingsDialogBody* dialogNoteBody(const QString& name, const QString& note)
{
    // Made without a parent; the flow hands it to SettingsDialog::open, after adding further
    // widgets below the note through the body's layout.
    auto* body = new SettingsDialogBody;
    body->setObjectName(name);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(kNoMargins);
    column->setSpacing(kSpace12);
    column->addWidget(new ZavixLabel(note, ZavixTextStyles::body(), ZavixColorRole::textSecondary, body));
    return body;
}

QCoro::Task<bool> confirmExportIdentity(QWidget* page, rx::Container& c, QString reason)
{
    const QPointer<QWidget> ctx(page);
    QCoro::Task<bool> confirming = requireBiometricConfirm(ctx, c, reason);
    const bool confirmed = co_await confirming;
    if (ctx && !confirmed)
        showWarningToast(ctx, pick(ctx, u"Authentication cancelled — action not performed", u"已取消身份验证 — 操作未执行"));
    // True also promises a living page, so a confirmation given after the page went counts as
    // none.
    co_return confirmed && !ctx.isNull();
}

// A warning the user accepts, then their own confirmation under the
// warning's title; false when either is declined or the page has gone.
QCoro::Task<bool> warnThenConfirmIdentity(QWidget* page, rx::Container& c, ConfirmDialog::Options options,
                                          QString confirmLabel, QString body, QString title)
{
    const QPointer<QWidget> ctx(page);
    QCoro::Task<ConfirmAnswer> asking = ConfirmDialog::show(page, confirmLabel, body, title, options);
    const ConfirmAnswer answer = co_await asking;
    // Closing the dialog in any way other than confirming it counts as a refusal.
    if (!ctx || answer != ConfirmAnswer::confirmed)
        co_return false;
    QCoro::Task<bool> confirming = confirmExportIdentity(ctx, c, title);
    const bool confirmed = co_await confirming;
    co_return confirmed;
}

} // namespace pelmora::ui
