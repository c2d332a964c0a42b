// The two exports: the encrypted backup (.qzvault) and the plain CSV.
#include "vault_ui/settings/backup_export_flow.h"

#include "vault_ui/common/settings_dialog_body.h"
#include "vault_ui/settings/import_export_dialogs.h"
#include "vault_ui/settings/import_export_rules.h"
#include "vault_ui/incoming/import_files.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/vault/vault_service.h"
#include "app_core/services/import_export/plain_csv_export.h"
#include "app_core/services/common/data_directory.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/theme/text_styles.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QUuid>

namespace pelmora::ui {

namespace {

// Runs the encrypted backup and the plain CSV export from the first question to the closing toast.
// Both confirm the person's identity before anything is read from the vault, then export, ask
// where to save and report the path with the number of items left out. The backup also asks for a
// password and goes through a staged file, while the CSV is held in memory as text. The steps are
// coroutines that can wait on dialogs for a long time, so the host widget is tested again after an
// await returns, before the next step uses it.
ZavixLabel* exportErrorLabel(QWidget* body)
{
    auto* error = new ZavixLabel(QString(), ZavixTextStyles::caption(), ZavixColorRole::danger, body);
    error->setObjectName(QStringLiteral("error"));
    error->hide();
    body->layout()->addWidget(error);
    return error;
}

// The export password: at least 8 code units, typed twice.
QCoro::Task<std::optional<QString>> askExportPassword(QWidget* ctx)
{
    // Completed by the OK button with the password or through answerOnClose when the dialog goes
    // away. Handlers hold copies of it, and completing a copy resumes the await at the end of this
    // function.
    async::Completer<std::optional<QString>> answer;
    SettingsDialogBody* body = dialogNoteBody(QStringLiteral("exportPassword"),
                                      pick(ctx, u"Password used to encrypt the export bundle. Can match your master password or be a fresh one for sharing.",
                                          u"导出包用此密码加密。可与主密码相同,也可设独立密码方便分发。"));
    ZavixInput* first = dialogPasswordInput(body, QStringLiteral("password"), pick(ctx, u"Export password (≥ 8 chars)", u"导出密码(至少 8 位)"));
    ZavixInput* second = dialogPasswordInput(body, QStringLiteral("confirm"), pick(ctx, u"Confirm export password", u"再次输入导出密码"));
    body->layout()->addWidget(first);
    body->layout()->addWidget(second);
    ZavixLabel* error = exportErrorLabel(body);
    SettingsDialog* dialog =
        SettingsDialog::open(ctx, pick(ctx, u"Encrypted export (.qzvault)", u"加密导出 .qzvault"), body, 380, true);
    dialog->setObjectName(QStringLiteral("exportPasswordDialog"));
    // Captures by value, because the handler runs while this coroutine is suspended and may be
    // called several times before an input passes.
    ZavixButton* ok = dialog->addButton(pick(ctx, u"OK", u"确定"), true, [=] {
        const QString text = first->text();
        QString problem;
        // Gives one problem at a time, so the label never has to show two messages.
        switch (exportPasswordProblem(text, second->text())) {
        case ExportPasswordProblem::tooShort:
            problem = pick(dialog, u"Export password must be at least 8 characters", u"导出密码至少 8 位");
            break;
        case ExportPasswordProblem::mismatch:
            problem = pick(dialog, u"Passwords do not match", u"两次输入不一致");
            break;
        case ExportPasswordProblem::none:
            break;
        }
        // Returns without completing the answer, so the dialog stays open for another try. The
        // label was hidden until now, so the dialog has to be fitted to its new height.
        if (!problem.isEmpty()) {
            error->setText(problem);
            error->show();
            dialog->refit();
            return;
        }
        // The answer goes in before the close. Closing also leads to an answer through
        // answerOnClose, and the password has to be there first.
        answer.complete(std::optional<QString>(text));
        dialog->close();
    });
    ok->setObjectName(QStringLiteral("ok"));
    // Cancel only closes; the empty answer comes from answerOnClose, as it does for any other way
    // of closing the dialog.
    dialog->addButton(pick(ctx, u"Cancel", u"取消"), false, [dialog] { dialog->close(); });
    answerOnClose(dialog, answer);
    // Enter goes on to the confirmation, and from there answers as OK does
    // (saying why when the two are not fit).
    QObject::connect(first, &ZavixInput::submitted, second, [second] { second->focusEditor(); });
    // Presses the real button and does not repeat its checks, so Enter and OK cannot come to
    // differ.
    QObject::connect(second, &ZavixInput::submitted, ok, [ok] { ok->accessiblePress(); });
    first->focusEditor();
    std::optional<QString> result = co_await answer;
    co_return result;
}

// Exports are saved as "Pelmora-<now>.<extension>".
QString exportFileName(rx::Container& c, const QString& extension)
{
    // The time is the scheduler's milliseconds, so at 1000 a CSV is offered as "Pelmora-1000.csv".
    // Names from different moments do not collide.
    return QStringLiteral("Pelmora-") + QString::number(c.scheduler().nowMs()) + QLatin1Char('.') + extension;
}

// The path saved to, or nothing when the user cancelled.
std::optional<QString> savedPath(const SaveResult& saved)
{
    // Only a cancel gives nothing. A save that reports no path gives an empty string, which still
    // counts as saved, so callers must test the optional and not the text.
    if (saved.kind == SaveResultKind::cancelled)
        return std::nullopt;
    return saved.path.value_or(QString());
}

// The backup the core wrote to `staged`, moved where the person chooses.
QCoro::Task<std::optional<QString>> saveBackupFile(QWidget* ctx, rx::Container& c, QString staged)
{
    // Used for both the offered name and the file type filter, so the two cannot disagree.
    const QString extension = QStringLiteral("qzvault");
    QCoro::Task<SaveResult> saving = saveStagedFile(ctx, c, std::move(staged), exportFileName(c, extension),
                                                    {AcceptedTypeGroup{QStringLiteral("Pelmora"), {extension}}});
    const SaveResult saved = co_await saving;
    co_return savedPath(saved);
}

// The strings are taken by value because the coroutine keeps them while the save dialog is open.
// The widget and the container are not copied and must outlive the wait.
QCoro::Task<std::optional<QString>> saveExportFile(QWidget* ctx, rx::Container& c, QString typeLabel,
                                                   QString extension, QString text)
{
    const QString name = exportFileName(c, extension);
    QCoro::Task<SaveResult> saving = saveText(ctx, c, name, text, {AcceptedTypeGroup{typeLabel, {extension}}});
    const SaveResult saved = co_await saving;
    co_return savedPath(saved);
}

} // namespace

// The container is kept by reference and must outlive the flow. The host is a QPointer, which
// turns null when the widget is deleted, and the later checks depend on that.
BackupExportFlow::BackupExportFlow(rx::Container& container, QPointer<QWidget> host)
    : container_(container), host_(std::move(host))
{
}

// host_ is a member that is read after each await, so this flow object must stay alive until the
// task has ended.
QCoro::Task<void> BackupExportFlow::exportEncrypted()
{
    rx::Container* c = &container_;
    QCoro::Task<bool> confirming = confirmExportIdentity(host_, *c, pick(host_, u"Encrypted export (.qzvault)", u"加密导出 .qzvault"));
    const bool confirmed = co_await confirming;
    if (!confirmed || !host_)
        co_return;
    QCoro::Task<std::optional<QString>> asking = askExportPassword(host_);
    const std::optional<QString> password = co_await asking;
    // Stops on a cancelled dialog, an empty password or a host that has gone. Nothing has been
    // written at this point, so there is nothing to clean up.
    if (!password || password->isEmpty() || !host_)
        co_return;
    // The core writes the backup to a private file of the data folder a piece
    // at a time, before the save dialog as ever; the file is then moved where
    // the person chooses. Near the size limit, the backup is never held whole.
    QDir().mkpath(dataDirectory());
    // One left by an app that quit with the save dialog open goes first, and
    // so does one an export killed while writing left under the core's
    // temporary name for it ("." + name + "." + random + ".tmp").
    const QDir data(dataDirectory());
    // The names begin with a dot, which makes them hidden files on Unix; without QDir::Hidden the
    // list would miss them there.
    for (const QString& left : data.entryList({QStringLiteral(".backup-*.qzvault"), QStringLiteral("..backup-*.qzvault.*.tmp")},
                                              QDir::Files | QDir::Hidden))
        QFile::remove(data.filePath(left));
    // Id128 gives 32 hex digits without braces or dashes, so exports do not share a staged file.
    // The name has to keep matching the first clean-up pattern above, so change the two together.
    const QString staged = dataDirectory() + QStringLiteral("/.backup-") + QUuid::createUuid().toString(QUuid::Id128)
        + QStringLiteral(".qzvault");
    // Removes the staged file on every way out: a failure, a cancelled save, a host that has gone
    // or a finished export. After a successful move there is nothing left at this path, and the
    // remove simply returns false.
    const auto dropStaged = qScopeGuard([staged] { QFile::remove(staged); });
    int leftOut = 0;
    try {
        QCoro::Task<int> exporting = c->notifier(vaultServiceProvider).exportEncryptedBundleToFile(*password, staged);
        leftOut = co_await exporting;
    } catch (...) {
        // The core refuses a backup larger than a restore reads.
        const std::optional<CoreFailure> failure = coreFailureOf(std::current_exception());
        // The limit is turned from bytes into whole MiB for the text, so 1,048,576 bytes would
        // read as 1.
        if (failure && failure->is(wire::ReasonId::backupWouldBeTooLarge))
            failWithText(pick(host_, QStringLiteral("The backup would be larger than %1 MiB, more than a restore can read — remove large attachments first"),
                              QStringLiteral("备份将超过 %1 MiB,超出恢复所能读取的大小 — 请先移除较大的附件"))
                             .arg(kBackupImportLimit / (1024 * 1024)));
        // Any other failure passes on unchanged to whoever awaits the export, and the guard still
        // removes the staged file.
        throw;
    }
    if (!host_)
        co_return;
    QCoro::Task<std::optional<QString>> saving = saveBackupFile(host_, *c, staged);
    const std::optional<QString> saved = co_await saving;
    // A cancelled save ends here, before the backup is marked as done, so that mark stands only
    // for a file the person has kept.
    if (!saved || !host_)
        co_return;
    // The provider is set first, so whatever watches it updates at once; the preference is then
    // stored so that the mark outlasts this session.
    c->set(recoveryBackupDoneProvider, true);
    QCoro::Task<void> remember = c->read(preferencesServiceProvider)->setRecoveryBackupDone();
    co_await remember;
    if (!host_)
        co_return;
    const QString done =
        pick(host_, QStringLiteral("Encrypted export saved to %1"), QStringLiteral("已加密导出到 %1")).arg(*saved);
    // For the warning, the count is put into the suffix before it is joined to the finished text,
    // so a "%1" in the saved path is not replaced by it.
    if (leftOut == 0) {
        showSuccessToast(host_, done);
        co_return;
    }
    // Items that could not be read are not in the backup: say so, as the CSV export does.
    showWarningToast(host_, done + pick(host_, QStringLiteral(" (%1 could not be read and were left out)"),
                                       QStringLiteral("(%1 条无法读取,未导出)"))
                                      .arg(leftOut));
}

// Unlike the encrypted backup, this path neither stages a file nor marks the recovery backup as
// done.
QCoro::Task<void> BackupExportFlow::exportPlainCsv()
{
    rx::Container* c = &container_;
    ConfirmDialog::Options o;
    o.cancelLabel = pick(host_, u"Cancel", u"取消");
    o.dangerConfirm = true;
    o.tone = HintToneSeed::danger;
    o.icon = ZavixIcons::alert;
    // The warning and the identity check come as one answer, so refusing either stops the export
    // before the vault is read.
    QCoro::Task<bool> confirming = warnThenConfirmIdentity(
        host_, *c, o, pick(host_, u"I understand the risk — continue", u"我已确认风险,继续导出"),
        pick(host_, u"Plain CSV writes unencrypted passwords to disk — anyone who reads the file can see them. Prefer encrypted .qzvault. Continue?",
            u"明文 CSV 会以未加密形式写入硬盘 — 任何能读这个文件的程序 / 人都能直接看到所有密码。建议优先用加密 .qzvault。继续吗?")
            + pick(host_, u"\n\nNames, URLs, usernames and notes that begin with =, +, - or @ are written after a ' so spreadsheets do not run them as formulas; passwords are written exactly.",
                   u"\n\n以 =、+、- 或 @ 开头的名称、网址、用户名和备注会在前面加上 ',以免表格软件当作公式执行;密码按原样写入。"),
        pick(host_, u"Plain CSV (dangerous)", u"明文 CSV(危险)"));
    const bool confirmed = co_await confirming;
    if (!confirmed || !host_)
        co_return;
    // The namespace is needed: inside this class the plain name would find the member function of
    // the same name and hide the free one.
    QCoro::Task<PlainCsvExport> exporting = pelmora::exportPlainCsv(c->notifier(vaultServiceProvider));
    PlainCsvExport csv = co_await exporting;
    if (!host_)
        co_return;
    // Passes a copy of the text, since csv is still needed afterwards for its counts.
    QCoro::Task<std::optional<QString>> saving =
        saveExportFile(host_, *c, QStringLiteral("CSV"), QStringLiteral("csv"), csv.text);
    const std::optional<QString> saved = co_await saving;
    if (!saved || !host_)
        co_return;
    // The path is filled in last, so percent signs in it are not taken for placeholders. With 24
    // rows saved to /tmp/a.csv the text reads "Exported 24 items to /tmp/a.csv".
    const QString done = pick(host_, QStringLiteral("Exported %1 items to %2"), QStringLiteral("已导出 %1 条到 %2"))
                             .arg(csv.rows)
                             .arg(*saved);
    if (csv.leftOut == 0) {
        showSuccessToast(host_, done);
        co_return;
    }
    // Items whose record could not be read are not in the file: say so.
    showWarningToast(host_, done + pick(host_, QStringLiteral(" (%1 could not be read and were left out)"),
                                       QStringLiteral("(%1 条无法读取,未导出)"))
                                      .arg(csv.leftOut));
}

} // namespace pelmora::ui
