// Restoring an encrypted backup (.qzvault) with the password set at export.
#include "vault_ui/settings/backup_restore_flow.h"

#include "vault_ui/common/settings_dialog_body.h"
#include "vault_ui/settings/import_export_dialogs.h"
#include "vault_ui/incoming/import_files.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/error_texts.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"

#include <QFileInfo>
#include <QPointer>

namespace pelmora::ui {

namespace {

QCoro::Task<std::optional<QString>> askImportPassword(QWidget* ctx)
{
    async::Completer<std::optional<QString>> answer;
    SettingsDialogBody* body = dialogNoteBody(QStringLiteral("backupPassword"), pick(ctx, u"Enter the password you set when exporting this backup.",
                                                                           u"输入导出这份备份时设置的密码。"));
    ZavixInput* input = dialogPasswordInput(body, QStringLiteral("password"), pick(ctx, u"Export password (≥ 8 chars)", u"导出密码(至少 8 位)"));
    body->layout()->addWidget(input);
    SettingsDialog* dialog = SettingsDialog::open(ctx, pick(ctx, u"Backup password", u"输入备份密码"), body, 380, true);
    dialog->setObjectName(QStringLiteral("backupPasswordDialog"));
    const auto submit = [=] {
        if (dialog->isClosing())
            return;
        answer.complete(std::optional<QString>(input->text()));
        dialog->close();
    };
    ZavixButton* ok = dialog->addButton(pick(ctx, u"OK", u"确定"), true, submit);
    ok->setObjectName(QStringLiteral("ok"));
    // Enter in the field answers as "OK" does.
    QObject::connect(input, &ZavixInput::submitted, dialog, submit);
    dialog->addButton(pick(ctx, u"Cancel", u"取消"), false, [dialog] { dialog->close(); });
    answerOnClose(dialog, answer);
    input->focusEditor();
    std::optional<QString> result = co_await answer;
    co_return result;
}

} // namespace

BackupRestoreFlow::BackupRestoreFlow(rx::Container& container, QPointer<QWidget> host)
    : container_(container), host_(std::move(host))
{
}

QCoro::Task<void> BackupRestoreFlow::run()
{
    const OpenLocationPicker picker = container_.read(openLocationPickerProvider);
    QCoro::Task<std::optional<QString>> pickTask = picker(host_, QStringLiteral("Pelmora"), {QStringLiteral("qzvault")}, false);
    const std::optional<QString> path = co_await pickTask;
    if (!path || !host_)
        co_return;
    QCoro::Task<std::optional<QString>> asking = askImportPassword(host_);
    const std::optional<QString> password = co_await asking;
    if (!password || password->isEmpty() || !host_)
        co_return;
    // Refused by its size before anything of it is read. The core reads the
    // file itself, a piece at a time, and says when it is not a backup: a
    // backup near the limit is never held whole, here or there.
    checkImportFile(*path, kBackupImportLimit);
    int n = 0;
    try {
        QCoro::Task<int> restoring = container_.notifier(vaultServiceProvider)
                                         .importEncryptedBundleFile(QFileInfo(*path).absoluteFilePath(), *password);
        n = co_await restoring;
    } catch (...) {
        // Here the password refused is the backup's own, not a KeePass one.
        const std::optional<CoreFailure> failure = coreFailureOf(std::current_exception());
        if (failure && failure->kind == CoreErrorKind::invalidCredentials)
            failWithText(pick(host_, u"Backup password is incorrect", u"备份密码错误"));
        throw;
    }
    if (host_ && onRestored)
        onRestored(n);
}

} // namespace pelmora::ui
