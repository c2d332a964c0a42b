#include "vault_ui/settings/import_export_page.h"
#include "app_core/services/plain_csv_export.h"
#include "vault_ui/settings/settings_dialog_body.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/mobile/adaptive_menu.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/utils/reason_texts.h"
#include "vault_ui/settings/settings_dialog.h"
#include "vault_ui/settings/settings_rows.h"
#include "vault_ui/settings/settings_sub_page.h"
#include "vault_ui/vault/share/share_open_dialog.h"
#include "vault_ui/utils/biometric_confirm.h"
#include "vault_ui/utils/emergency_kit.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/run_detached.h"
#include "app_core/services/service_providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/vault_info_service.h"
#include "app_core/services/vault_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_field.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/text_styles.h"
#include "platform/async/completer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// A text error shown as it is.
[[noreturn]] void fail(const QString& text)
{
    throw text;
}

ZavixInput* passwordInput(QWidget* parent, const QString& name, const QString& hint)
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

SettingsDialogBody* noteBody(const QString& name, const QString& note)
{
    auto* body = new SettingsDialogBody;
    body->setObjectName(name);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new ZavixLabel(note, ZavixTextStyles::body(), ZavixColorRole::textSecondary, body));
    return body;
}

ZavixLabel* errorLabel(QWidget* body)
{
    auto* error = new ZavixLabel(QString(), ZavixTextStyles::caption(), ZavixColorRole::danger, body);
    error->setObjectName(QStringLiteral("error"));
    error->hide();
    body->layout()->addWidget(error);
    return error;
}

// Completes with nothing when the dialog closes unanswered.
template <typename T>
void answerOnClose(SettingsDialog* dialog, async::Completer<std::optional<T>> answer)
{
    QObject::connect(dialog, &SettingsDialog::closed, dialog, [answer] { answer.complete(std::nullopt); });
}

// The export password: at least 8 code units, typed twice.
QCoro::Task<std::optional<QString>> askExportPassword(QWidget* ctx)
{
    async::Completer<std::optional<QString>> answer;
    SettingsDialogBody* body = noteBody(QStringLiteral("exportPassword"),
                                pick(ctx, u"Password used to encrypt the export bundle. Can match your master password or be a fresh one for sharing.",
                                    u"导出包用此密码加密。可与主密码相同,也可设独立密码方便分发。"));
    ZavixInput* first = passwordInput(body, QStringLiteral("password"), pick(ctx, u"Export password (≥ 8 chars)", u"导出密码(至少 8 位)"));
    ZavixInput* second = passwordInput(body, QStringLiteral("confirm"), pick(ctx, u"Confirm export password", u"再次输入导出密码"));
    body->layout()->addWidget(first);
    body->layout()->addWidget(second);
    ZavixLabel* error = errorLabel(body);
    SettingsDialog* dialog =
        SettingsDialog::open(ctx, pick(ctx, u"Encrypted export (.qzvault)", u"加密导出 .qzvault"), body, 380, true);
    dialog->setObjectName(QStringLiteral("exportPasswordDialog"));
    ZavixButton* ok = dialog->addButton(pick(ctx, u"OK", u"确定"), true, [=] {
        const QString text = first->text();
        QString problem;
        if (text.size() < 8)
            problem = pick(dialog, u"Export password must be at least 8 characters", u"导出密码至少 8 位");
        else if (text != second->text())
            problem = pick(dialog, u"Passwords do not match", u"两次输入不一致");
        if (!problem.isEmpty()) {
            error->setText(problem);
            error->show();
            dialog->refit();
            return;
        }
        answer.complete(std::optional<QString>(text));
        dialog->close();
    });
    ok->setObjectName(QStringLiteral("ok"));
    dialog->addButton(pick(ctx, u"Cancel", u"取消"), false, [dialog] { dialog->close(); });
    answerOnClose(dialog, answer);
    first->focusEditor();
    std::optional<QString> result = co_await answer;
    co_return result;
}

QCoro::Task<std::optional<QString>> askImportPassword(QWidget* ctx)
{
    async::Completer<std::optional<QString>> answer;
    SettingsDialogBody* body = noteBody(QStringLiteral("backupPassword"), pick(ctx, u"Enter the password you set when exporting this backup.",
                                                                     u"输入导出这份备份时设置的密码。"));
    ZavixInput* input = passwordInput(body, QStringLiteral("password"), pick(ctx, u"Export password (≥ 8 chars)", u"导出密码(至少 8 位)"));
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

struct KeePassUnlock {
    QString password;
    std::optional<QString> keyFilePath;
};

QCoro::Task<std::optional<KeePassUnlock>> askKeePassUnlock(QWidget* ctx, rx::Container* c)
{
    async::Completer<std::optional<KeePassUnlock>> answer;
    SettingsDialogBody* body = noteBody(QStringLiteral("keepassUnlock"),
                                pick(ctx, u"Enter the master password used to open the .kdbx. Pick a Key File if one is required.",
                                    u"输入用于打开 .kdbx 的主密码。如果同时启用了 Key File,选择 Key File。"));
    ZavixInput* input = passwordInput(body, QStringLiteral("password"), QString());
    body->layout()->addWidget(new ZavixField(pick(ctx, u"KeePass master password", u"KeePass 主密码"), input));
    auto* keyRow = new QWidget(body);
    auto* row = new QHBoxLayout(keyRow);
    row->setContentsMargins(0, 0, 0, 0);
    auto* keyLine = new ZavixLabel(pick(ctx, u"Optional: no Key File selected", u"可选:未选择 Key File"),
                                   ZavixTextStyles::small(), ZavixColorRole::textSecondary, keyRow);
    keyLine->setObjectName(QStringLiteral("keyFile"));
    keyLine->setMaxLines(1);
    row->addWidget(keyLine, 1);
    auto keyPath = std::make_shared<std::optional<QString>>();
    ZavixButton::Options small;
    small.variant = ZavixButtonVariant::secondary;
    small.size = ZavixButtonSize::sm;
    auto* choose = new ZavixButton(
        pick(ctx, u"Choose Key File", u"选择 Key File"),
        [keyRow, keyLine, keyPath, c] {
            const OpenLocationPicker picker = c->read(openLocationPickerProvider);
            runDetached(
                [](QPointer<ZavixLabel> line, std::shared_ptr<std::optional<QString>> path, OpenLocationPicker pickFile,
                   QPointer<QWidget> parent) -> QCoro::Task<void> {
                    QCoro::Task<std::optional<QString>> pickTask = pickFile(parent, QString(), {}, false);
                    const std::optional<QString> chosen = co_await pickTask;
                    if (!chosen || !line)
                        co_return;
                    *path = chosen;
                    line->setText(*chosen);
                }(keyLine, keyPath, picker, keyRow),
                c->read(loggerProvider), QStringLiteral("KeePass key file pick failed: "));
        },
        small, keyRow);
    choose->setObjectName(QStringLiteral("chooseKeyFile"));
    row->addWidget(choose);
    body->layout()->addWidget(keyRow);
    SettingsDialog* dialog =
        SettingsDialog::open(ctx, pick(ctx, u"Unlock KeePass database", u"解锁 KeePass 数据库"), body, 380, true);
    dialog->setObjectName(QStringLiteral("keepassDialog"));
    const auto submit = [=] {
        if (dialog->isClosing())
            return;
        answer.complete(std::optional<KeePassUnlock>(KeePassUnlock{input->text(), *keyPath}));
        dialog->close();
    };
    dialog->addButton(pick(ctx, u"Unlock and import", u"解锁并导入"), true, submit)->setObjectName(QStringLiteral("unlock"));
    // Enter in the password field answers as the button does.
    QObject::connect(input, &ZavixInput::submitted, dialog, submit);
    dialog->addButton(pick(ctx, u"Cancel", u"取消"), false, [dialog] { dialog->close(); });
    answerOnClose(dialog, answer);
    input->focusEditor();
    std::optional<KeePassUnlock> result = co_await answer;
    co_return result;
}

// Asks for the user's own confirmation before a secret leaves the vault; a
// refusal is said in a toast.
QCoro::Task<bool> confirmExportIdentity(QWidget* page, rx::Container& c, QString reason)
{
    const QPointer<QWidget> ctx(page);
    QCoro::Task<bool> confirming = requireBiometricConfirm(ctx, c, reason);
    const bool confirmed = co_await confirming;
    if (ctx && !confirmed)
        ToastManager::show(ctx, pick(ctx, u"Authentication cancelled — action not performed", u"已取消身份验证 — 操作未执行"));
    co_return confirmed && !ctx.isNull();
}

// A warning the user accepts, then their own confirmation under the
// warning's title; false when either is declined or the page has gone.
QCoro::Task<bool> warnThenConfirmIdentity(QWidget* page, rx::Container& c, ConfirmDialog::Options options,
                                          QString confirmLabel, QString body, QString title)
{
    const QPointer<QWidget> ctx(page);
    QCoro::Task<ConfirmDialog::Result> asking = ConfirmDialog::show(page, confirmLabel, body, title, options);
    const ConfirmDialog::Result answer = co_await asking;
    if (!ctx || answer != std::optional<bool>(true))
        co_return false;
    QCoro::Task<bool> confirming = confirmExportIdentity(ctx, c, title);
    const bool confirmed = co_await confirming;
    co_return confirmed;
}

// Saves an export as "Pelmora-<now>.<extension>"; the path, or nothing when
// the user cancelled.
QCoro::Task<std::optional<QString>> saveExportFile(QWidget* ctx, rx::Container& c, QString typeLabel,
                                                   QString extension, QString text)
{
    const QString name = QStringLiteral("Pelmora-") + QString::number(c.scheduler().nowMs()) + QLatin1Char('.') + extension;
    QCoro::Task<SaveResult> saving = saveText(ctx, c, name, text, {AcceptedTypeGroup{typeLabel, {extension}}});
    const SaveResult saved = co_await saving;
    if (saved.kind == SaveResultKind::cancelled)
        co_return std::nullopt;
    co_return saved.path.value_or(QString());
}

} // namespace

// ---- files

QCoro::Task<std::optional<QString>> pickOpenLocationWithDialog(QWidget* parent, QString label, QStringList extensions,
                                                               bool folder)
{
    QFileDialog* dialog = newFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (!folder && !extensions.isEmpty())
        dialog->setNameFilter(nameFilter(AcceptedTypeGroup{label, extensions}));
    async::Completer<std::optional<QString>> chosen;
    QObject* const app = QCoreApplication::instance();
    QObject::connect(
        dialog, &QFileDialog::fileSelected, app,
        [chosen](const QString& path) { chosen.complete(std::optional<QString>(path)); }, Qt::QueuedConnection);
    QObject::connect(dialog, &QDialog::rejected, app, [chosen] { chosen.complete(std::nullopt); }, Qt::QueuedConnection);
    QObject::connect(dialog, &QObject::destroyed, app, [chosen] { chosen.complete(std::nullopt); }, Qt::QueuedConnection);
    dialog->open();
    std::optional<QString> path = co_await chosen;
    co_return path;
}

QByteArray readImportFile(const QString& path, qint64 limit)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw FileSystemError(QStringLiteral("Not a regular file"), path, QStringLiteral("not a regular file"));
    if (info.size() > limit)
        fail(QStringLiteral("File is too large to import (%1 MiB at most)").arg(limit / (1024 * 1024)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot open file"), path, file.errorString());
    // Read no more than the limit, should the file grow meanwhile.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        fail(QStringLiteral("File is too large to import (%1 MiB at most)").arg(limit / (1024 * 1024)));
    return bytes;
}

QString readImportText(const QString& path, qint64 limit)
{
    const QByteArray bytes = readImportFile(path, limit);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        fail(QStringLiteral("The file is not valid UTF-8 text"));
    return text;
}

namespace {

QString cutImportErrorText(const QString& text)
{
    return text.size() > 120 ? text.left(120) + QStringLiteral("…") : text;
}

} // namespace

QString humanizeImportError(const QWidget* ctx, std::exception_ptr error)
{
    const QString text = errorTextForm(error);
    // The core's errors print as "FfiError.<kind>(…)": the kind decides.
    static const struct {
        const char* kind;
        const char16_t* en;
        const char16_t* zh;
    } kinds[] = {
        {"invalidCredentials", u"KeePass master password is incorrect", u"KeePass 主密码错误"},
        {"notUnlocked", u"Vault is not unlocked", u"保险库未解锁"},
        {"invalidInput", u"Invalid file format", u"文件格式不正确"},
        {"corrupted", u"File is corrupted", u"文件已损坏"},
    };
    if (text.startsWith(QLatin1String("FfiError."))) {
        const QString kind = text.mid(9).section(QLatin1Char('('), 0, 0);
        for (const auto& k : kinds) {
            if (kind != QLatin1String(k.kind))
                continue;
            // The core says why it refused an input (an encrypted Bitwarden
            // export, a KeePass database asking for too much memory…): keep it.
            static const QLatin1String detailStart("FfiError.invalidInput(field0: ");
            if (kind == QLatin1String("invalidInput") && text.startsWith(detailStart) && text.endsWith(u')')) {
                const QString reason = text.mid(detailStart.size(), text.size() - detailStart.size() - 1).trimmed();
                const std::optional<QString> detail =
                    reason.isEmpty() ? std::nullopt : reasonText(AppLocalizations::of(ctx).isZh(), reason);
                if (detail)
                    return cutImportErrorText(pick(ctx, k.en, k.zh) + pick(ctx, u": ", u":") + *detail);
            }
            return pick(ctx, k.en, k.zh);
        }
    }
    // A thrown text is itself; other errors keep their text form, which under
    // Chinese is worded as any other screen words it.
    QString shown = text;
    try {
        std::rethrow_exception(error);
    } catch (const QString& s) {
        return cutImportErrorText(s);
    } catch (...) {
    }
    if (AppLocalizations::of(ctx).isZh())
        shown = friendlyErrorText(text, {}, ctx);
    return cutImportErrorText(shown);
}

QString importOutcomeText(const QWidget* ctx, const QString& source, const ImportOutcome& outcome)
{
    return pick(AppLocalizations::of(ctx), QStringLiteral("%1: %2 imported / %3 skipped"),
                QStringLiteral("%1 已导入 %2 条 / 跳过 %3 条"))
        .arg(source)
        .arg(outcome.imported)
        .arg(outcome.skipped);
}

QStringList importDetailLines(const QWidget* ctx, const QStringList& messages)
{
    QStringList lines;
    for (int i = 0; i < std::min<qsizetype>(50, messages.size()); ++i)
        lines << QStringLiteral("• ") + messages[i];
    if (messages.size() > 50)
        lines << pick(AppLocalizations::of(ctx), QStringLiteral("… %1 more omitted"), QStringLiteral("… 余下 %1 条已省略"))
                     .arg(messages.size() - 50);
    return lines;
}

// ---- page

ImportExportPage::ImportExportPage(rx::Container& container, QWidget* parent) : ThemedWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("ImportExportPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    SettingsSubPageOptions frameOptions;
    frameOptions.spacing = 10;
    frame_ = new SettingsSubPage(frameOptions, this);
    content_ = frame_->content();
    column_ = frame_->column();
    outer->addWidget(frame_, 1);
}

bool ImportExportPage::event(QEvent* event)
{
    // Built once the page stands in its window, whose language the texts follow.
    if (event->type() == QEvent::Show && !built_) {
        built_ = true;
        frame_->addBar(pick(this, u"Import & Export", u"导入与导出"), container_);
        rebuildRows();
    }
    return ThemedWidget::event(event);
}

ImportExportPage::~ImportExportPage() = default;

void ImportExportPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), scheme().background);
}

void ImportExportPage::rebuildRows()
{
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    const auto caption = [this](const QString& text) {
        auto* label = new ZavixLabel(text, ZavixTextStyles::caption().withWeight(600), ZavixColorRole::textSecondary, content_);
        label->setContentsMargins(4, 6, 0, 0);
        column_->addWidget(label);
    };
    QString arrowGroup = QStringLiteral("import");
    const auto addRow = [this, &arrowGroup](const char* key, QString title, QString subtitle,
                                            std::function<void()> action) {
        // While something runs, no row takes a tap.
        SettingsRowSpec spec = SettingsRowSpec::chevronRow(QString::fromLatin1(key), ZavixIcons::importIcon,
                                                           std::move(title), busy_ ? nullptr : std::move(action),
                                                           std::move(subtitle));
        QWidget* group = makeSettingsGroup(QString(), {std::move(spec)}, content_);
        // No caption above a lone row.
        if (auto* first = group->findChild<ZavixLabel*>(QString(), Qt::FindDirectChildrenOnly))
            first->hide();
        // Each row has a card of its own; the arrows walk the whole section.
        if (auto* row = group->findChild<SettingsRow*>())
            row->setArrowGroup(arrowGroup);
        if (busy_) {
            auto* fade = new QGraphicsOpacityEffect(group);
            fade->setOpacity(0.5);
            group->setGraphicsEffect(fade);
        }
        column_->addWidget(group);
    };
    caption(pick(this, u"Import", u"导入"));
    addRow("qzvaultImport", pick(this, u"Restore from encrypted backup (.qzvault)", u"从加密备份恢复(.qzvault)"),
           pick(this, u"Import a .qzvault encrypted backup you exported earlier", u"导入之前用本 App 导出的 .qzvault 加密备份"),
           [this] { importQzvault(); });
    addRow("onePassword", QStringLiteral("1Password"),
           pick(this, u"1Password 8 exports .1pux; 1Password 7 exports .1pif — tap to choose",
               u"1Password 8 导出 .1pux;1Password 7 导出 .1pif —— 点击选择版本"),
           [this] { chooseOnePassword(); });
    addRow("bitwarden", QStringLiteral("Bitwarden JSON"),
           pick(this, u"Bitwarden: Tools → Export vault, choose .json (unencrypted)", u"Bitwarden:工具 → 导出密码库,格式选 .json(未加密)"),
           [this] { importBitwarden(); });
    addRow("keepass", QStringLiteral("KeePass .kdbx"),
           pick(this, u"KeePass 2 database (master password required, key file optional)", u"KeePass 2 数据库(需主密码,可选 Key File)"),
           [this] { importKdbx(); });
    addRow("lastpass", QStringLiteral("LastPass CSV"),
           pick(this, u"LastPass: Advanced Options → Export, save as CSV (logins + secure notes)",
               u"LastPass:高级选项 → 导出,保存为 CSV(含登录与安全备注)"),
           [this] { importLastPass(); });
    addRow("chromeCsv", QStringLiteral("Chrome / Safari CSV"),
           pick(this, u"Chrome: Settings → Password Manager → Export; Safari: File → Export → Passwords",
               u"Chrome:设置 → 密码管理工具 → 导出密码;Safari:文件 → 导出 → 密码"),
           [this] { importChromeCsv(); });
    // Outside the busy wrapper and followed by no reload: importing is the dialog's own step.
    addRow("sharedItem", pick(this, u"Open shared item", u"导入共享条目"),
           pick(this, QStringLiteral("Decrypt a .qzshare file someone sent you, plus their %1 key").arg(ShareOpenDialog::keyPrefix()),
               QStringLiteral("打开他人通过 .qzshare 文件 + 密钥分发的条目")),
           [this] {
               runDetached(ShareOpenDialog::show(this, container_), container_.read(loggerProvider),
                           QStringLiteral("Open shared item: "));
           });
    caption(pick(this, u"Export", u"导出"));
    arrowGroup = QStringLiteral("export");
    column_->addWidget(new HintCard(ZavixIcons::alert, HintTone::warning,
                                    pick(this, u"Exporting may expose plain-text data", u"导出会产生明文风险"),
                                    pick(this, u"Use encrypted export (.qzvault). Use plain CSV only for one-time migration or PDF backups.",
                                        u"建议使用加密导出(.qzvault),仅在迁移到新设备 / 备份 PDF 等场景使用明文 CSV。"),
                                    content_));
    addRow("qzvaultExport", pick(this, u"Encrypted export (.qzvault)", u"加密导出 .qzvault"),
           pick(this, u"Backup encrypted with your master password — re-importable into Pelmora", u"用主密码加密的备份包,可导回到岚匣"),
           [this] { exportQzvault(); });
    addRow("plainCsv", pick(this, u"Plain CSV (dangerous)", u"明文 CSV(危险)"),
           pick(this, u"Unencrypted passwords in a spreadsheet file — for a one-time move to another app",
               u"未加密的密码表格文件,仅用于一次性迁移到其他应用"),
           [this] { exportPlainCsv(); });
    addRow("emergencyKit", pick(this, u"Save Emergency Kit", u"保存应急套件"),
           pick(this, u"Regenerate the Recovery Key and download the printable sheet (old key becomes invalid)",
               u"重新生成恢复密钥并下载可打印凭据单(旧恢复密钥作废)"),
           [this] { saveEmergencyKit(); });
    column_->addStretch(1);
}

void ImportExportPage::chooseOnePassword()
{
    // Without a laid-out row there is nothing to hold the menu to.
    auto* anchor = findChild<SettingsRow*>(QStringLiteral("onePassword"));
    if (!anchor || !anchor->isVisible() || anchor->size().isEmpty())
        return;
    runDetached(runOnePasswordChooser(QPointer<ImportExportPage>(this), QPointer<QWidget>(anchor)),
                container_.read(loggerProvider), QStringLiteral("1Password chooser: "));
}

QCoro::Task<void> ImportExportPage::runOnePasswordChooser(QPointer<ImportExportPage> self, QPointer<QWidget> anchor)
{
    AdaptiveMenuOptions options;
    options.anchor = anchor;
    options.minWidth = 220;
    options.sheetTitle = QStringLiteral("1Password");
    QCoro::Task<std::optional<QString>> menu = showAdaptiveMenu<QString>(
        self, {{QStringLiteral("1pux"), QStringLiteral("1Password .1pux"), std::nullopt, false},
               {QStringLiteral("1pif"), QStringLiteral("1Password 7 .1pif"), std::nullopt, false}},
        options);
    const std::optional<QString> chosen = co_await menu;
    if (!self || !chosen)
        co_return;
    *chosen == QLatin1String("1pux") ? self->import1Pux() : self->import1Pif();
}

void ImportExportPage::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    if (built_)
        rebuildRows();
}

void ImportExportPage::withBusy(Action action, bool reload)
{
    if (busy_)
        return;
    setBusy(true);
    runDetached(runBusy(QPointer<ImportExportPage>(this), std::move(action), reload), container_.read(loggerProvider),
                QStringLiteral("Import/export: "));
}

QCoro::Task<void> ImportExportPage::runBusy(QPointer<ImportExportPage> self, Action action, bool reload)
{
    rx::Container* c = &self->container_;
    std::exception_ptr failure;
    try {
        QCoro::Task<void> run = action();
        co_await run;
        // An import that finished after its page closed changed the items all the same.
        if (reload) {
            QCoro::Task<> refresh = c->notifier(vaultServiceProvider).refresh();
            co_await refresh;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        showFailureToast(self, pick(self, u"Operation failed: ", u"操作失败:") + humanizeImportError(self, failure));
    self->setBusy(false);
}

void ImportExportPage::toastResult(const QString& source, const ImportOutcome& outcome)
{
    const QString text = importOutcomeText(this, source, outcome);
    if (outcome.skipped > 0 && outcome.imported == 0)
        showFailureToast(this, text);
    else
        showSuccessToast(this, text);
    if (outcome.warnings.isEmpty())
        return;
    // The core words its messages in English.
    QStringList messages = outcome.warnings;
    const bool zh = AppLocalizations::of(this).isZh();
    for (QString& m : messages)
        m = importWarningText(zh, m);
    showErrorsDialog(pick(this, QStringLiteral("%1 skipped details"), QStringLiteral("%1 导入跳过明细")).arg(source), messages);
}

SettingsDialog* ImportExportPage::showErrorsDialog(const QString& title, const QStringList& messages)
{
    auto* body = new SettingsDialogBody;
    body->setObjectName(QStringLiteral("details"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const QStringList lines = importDetailLines(this, messages);
    for (int i = 0; i < lines.size(); ++i) {
        const bool omitted = i == 50;
        auto* label = new ZavixLabel(lines[i], ZavixTextStyles::small(),
                                     omitted ? ZavixColorRole::textTertiary : ZavixColorRole::text, body);
        label->setObjectName(omitted ? QStringLiteral("omitted") : QStringLiteral("line"));
        column->addWidget(label);
    }
    SettingsDialog* dialog = SettingsDialog::open(this, title, body, 480, true);
    dialog->setObjectName(QStringLiteral("detailsDialog"));
    dialog->addButton(pick(this, u"Got it", u"知道了"), true, [dialog] { dialog->close(); });
    return dialog;
}

// ---- imports

namespace {

using TextImporter = QCoro::Task<ImportOutcome> (ImportService::*)(QString);
using BytesImporter = QCoro::Task<ImportOutcome> (ImportService::*)(QByteArray);

// Text exports are read whole as UTF-8 within the text limit.
QCoro::Task<ImportOutcome> importAsText(ImportService& service, TextImporter importer, const QString& path)
{
    return (service.*importer)(readImportText(path));
}

// Archives and databases are read as bytes within the binary limit.
QCoro::Task<ImportOutcome> importAsBytes(ImportService& service, BytesImporter importer, const QString& path)
{
    return (service.*importer)(readImportFile(path, kBinaryImportLimit));
}

} // namespace

QCoro::Task<void> ImportExportPage::finishImport(QPointer<ImportExportPage> self, QString source,
                                                 QCoro::Task<ImportOutcome> importing)
{
    const ImportOutcome outcome = co_await importing;
    if (self)
        self->toastResult(source, outcome);
}

void ImportExportPage::importFile(QString label, QStringList extensions, QString source, ReadAndImport run)
{
    QPointer<ImportExportPage> self(this);
    rx::Container* c = &container_;
    withBusy(
        [self, c, label, extensions, source, run]() -> QCoro::Task<void> {
            const OpenLocationPicker picker = c->read(openLocationPickerProvider);
            QCoro::Task<std::optional<QString>> pickTask = picker(self, label, extensions, false);
            const std::optional<QString> path = co_await pickTask;
            if (!path || !self)
                co_return;
            const std::shared_ptr<ImportService> service = c->read(importServiceProvider);
            QCoro::Task<void> finishing = finishImport(self, source, run(*service, *path));
            co_await finishing;
        },
        true);
}

void ImportExportPage::importChromeCsv()
{
    // Safari's export has the same shape; both are reported as "Chrome".
    importFile(QStringLiteral("CSV"), {QStringLiteral("csv")}, QStringLiteral("Chrome"),
               [](ImportService& s, const QString& path) { return importAsText(s, &ImportService::importBrowserCsv, path); });
}

void ImportExportPage::importLastPass()
{
    importFile(QStringLiteral("LastPass"), {QStringLiteral("csv")}, QStringLiteral("LastPass"),
               [](ImportService& s, const QString& path) { return importAsText(s, &ImportService::importLastPassCsv, path); });
}

void ImportExportPage::importBitwarden()
{
    importFile(QStringLiteral("Bitwarden"), {QStringLiteral("json")}, QStringLiteral("Bitwarden"),
               [](ImportService& s, const QString& path) { return importAsText(s, &ImportService::importBitwardenJson, path); });
}

void ImportExportPage::import1Pux()
{
    importFile(QStringLiteral("1Password 8"), {QStringLiteral("1pux")}, QStringLiteral("1Password"),
               [](ImportService& s, const QString& path) { return importAsBytes(s, &ImportService::import1Pux, path); });
}

void ImportExportPage::import1Pif()
{
    QPointer<ImportExportPage> self(this);
    rx::Container* c = &container_;
    withBusy(
        [self, c]() -> QCoro::Task<void> {
            const OpenLocationPicker picker = c->read(openLocationPickerProvider);
            QCoro::Task<std::optional<QString>> pickTask = picker(self, QString(), {}, true);
            const std::optional<QString> folder = co_await pickTask;
            if (!folder || !self)
                co_return;
            std::optional<QString> file;
            for (const QString& candidate : {*folder + QStringLiteral("/data.1pif"), *folder})
                if (QFileInfo(candidate).isFile()) {
                    file = candidate;
                    break;
                }
            if (!file) {
                const QFileInfoList subs = QDir(*folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
                QStringList pif;
                for (const QFileInfo& sub : subs)
                    if (sub.filePath().endsWith(QLatin1String(".1pif")))
                        pif << sub.filePath();
                if (pif.size() == 1 && QFileInfo(pif.front() + QStringLiteral("/data.1pif")).isFile())
                    file = pif.front() + QStringLiteral("/data.1pif");
            }
            if (!file)
                fail(pick(self, u"No data.1pif in the selected folder — pick the .1pif exported by 1Password",
                         u"所选文件夹里没有 data.1pif —— 请直接选中 1Password 导出的 .1pif"));
            const QString text = readImportText(*file);
            QCoro::Task<void> finishing =
                finishImport(self, QStringLiteral("1Password"), c->read(importServiceProvider)->import1Pif(text));
            co_await finishing;
        },
        true);
}

void ImportExportPage::importKdbx()
{
    QPointer<ImportExportPage> self(this);
    rx::Container* c = &container_;
    withBusy(
        [self, c]() -> QCoro::Task<void> {
            const OpenLocationPicker picker = c->read(openLocationPickerProvider);
            QCoro::Task<std::optional<QString>> pickTask =
                picker(self, QStringLiteral("KeePass"), {QStringLiteral("kdbx")}, false);
            const std::optional<QString> path = co_await pickTask;
            if (!path || !self)
                co_return;
            QCoro::Task<std::optional<KeePassUnlock>> asking = askKeePassUnlock(self, c);
            const std::optional<KeePassUnlock> unlock = co_await asking;
            if (!unlock || !self)
                co_return;
            QByteArray database = readImportFile(*path, kBinaryImportLimit);
            std::optional<QByteArray> keyFile;
            if (unlock->keyFilePath)
                keyFile = readImportFile(*unlock->keyFilePath, kBinaryImportLimit);
            QCoro::Task<void> finishing = finishImport(
                self, QStringLiteral("KeePass"),
                c->read(importServiceProvider)->importKdbx(std::move(database), std::move(keyFile), unlock->password));
            co_await finishing;
        },
        true);
}

// ---- backup and Emergency Kit

void ImportExportPage::importQzvault()
{
    QPointer<ImportExportPage> self(this);
    rx::Container* c = &container_;
    withBusy(
        [self, c]() -> QCoro::Task<void> {
            const OpenLocationPicker picker = c->read(openLocationPickerProvider);
            QCoro::Task<std::optional<QString>> pickTask =
                picker(self, QStringLiteral("Pelmora"), {QStringLiteral("qzvault")}, false);
            const std::optional<QString> path = co_await pickTask;
            if (!path || !self)
                co_return;
            QCoro::Task<std::optional<QString>> asking = askImportPassword(self);
            const std::optional<QString> password = co_await asking;
            if (!password || password->isEmpty() || !self)
                co_return;
            const QString bundle = readImportText(*path, kBackupImportLimit);
            int n = 0;
            try {
                QCoro::Task<int> restoring = c->notifier(vaultServiceProvider).importEncryptedBundle(bundle, *password);
                n = co_await restoring;
            } catch (...) {
                // Here the password refused is the backup's own, not a KeePass one.
                if (errorTextForm(std::current_exception()).startsWith(QLatin1String("FfiError.invalidCredentials")))
                    fail(pick(self, u"Backup password is incorrect", u"备份密码错误"));
                throw;
            }
            if (self)
                ToastManager::show(self, pick(self, QStringLiteral("Restored %1 item(s) from backup"),
                                              QStringLiteral("已从备份导入 %1 条"))
                                             .arg(n));
        },
        true);
}

void ImportExportPage::exportQzvault()
{
    QPointer<ImportExportPage> self(this);
    rx::Container* c = &container_;
    withBusy(
        [self, c]() -> QCoro::Task<void> {
            QCoro::Task<bool> confirming = confirmExportIdentity(self, *c, pick(self, u"Encrypted export (.qzvault)", u"加密导出 .qzvault"));
            const bool confirmed = co_await confirming;
            if (!confirmed || !self)
                co_return;
            QCoro::Task<std::optional<QString>> asking = askExportPassword(self);
            const std::optional<QString> password = co_await asking;
            if (!password || password->isEmpty() || !self)
                co_return;
            QString bundle;
            try {
                QCoro::Task<QString> exporting = c->notifier(vaultServiceProvider).exportEncryptedBundle(*password);
                bundle = co_await exporting;
            } catch (...) {
                // The core refuses a backup larger than a restore reads.
                const QString error = errorTextForm(std::current_exception());
                if (error.startsWith(QLatin1String("FfiError.invalidInput")) && error.contains(QLatin1String("larger than")))
                    fail(pick(self, QStringLiteral("The backup would be larger than %1 MiB, more than a restore can read — remove large attachments first"),
                              QStringLiteral("备份将超过 %1 MiB,超出恢复所能读取的大小 — 请先移除较大的附件"))
                             .arg(kBackupImportLimit / (1024 * 1024)));
                throw;
            }
            if (!self)
                co_return;
            QCoro::Task<std::optional<QString>> saving =
                saveExportFile(self, *c, QStringLiteral("Pelmora"), QStringLiteral("qzvault"), bundle);
            const std::optional<QString> saved = co_await saving;
            if (!saved || !self)
                co_return;
            c->set(recoveryBackupDoneProvider, true);
            QCoro::Task<void> remember = c->read(preferencesServiceProvider)->setRecoveryBackupDone();
            co_await remember;
            if (self)
                showSuccessToast(self, pick(self, QStringLiteral("Encrypted export saved to %1"), QStringLiteral("已加密导出到 %1"))
                                           .arg(*saved));
        },
        false);
}

void ImportExportPage::exportPlainCsv()
{
    QPointer<ImportExportPage> self(this);
    rx::Container* c = &container_;
    withBusy(
        [self, c]() -> QCoro::Task<void> {
            ConfirmDialog::Options o;
            o.cancelLabel = pick(self, u"Cancel", u"取消");
            o.dangerConfirm = true;
            o.tone = HintToneSeed::danger;
            o.icon = ZavixIcons::alert;
            QCoro::Task<bool> confirming = warnThenConfirmIdentity(
                self, *c, o, pick(self, u"I understand the risk — continue", u"我已确认风险,继续导出"),
                pick(self, u"Plain CSV writes unencrypted passwords to disk — anyone who reads the file can see them. Prefer encrypted .qzvault. Continue?",
                    u"明文 CSV 会以未加密形式写入硬盘 — 任何能读这个文件的程序 / 人都能直接看到所有密码。建议优先用加密 .qzvault。继续吗?")
                    + pick(self, u"\n\nNames, URLs, usernames and notes that begin with =, +, - or @ are written after a ' so spreadsheets do not run them as formulas; passwords are written exactly.",
                           u"\n\n以 =、+、- 或 @ 开头的名称、网址、用户名和备注会在前面加上 ',以免表格软件当作公式执行;密码按原样写入。"),
                pick(self, u"Plain CSV (dangerous)", u"明文 CSV(危险)"));
            const bool confirmed = co_await confirming;
            if (!confirmed || !self)
                co_return;
            QCoro::Task<PlainCsvExport> exporting = pelmora::exportPlainCsv(c->notifier(vaultServiceProvider));
            PlainCsvExport csv = co_await exporting;
            if (!self)
                co_return;
            QCoro::Task<std::optional<QString>> saving =
                saveExportFile(self, *c, QStringLiteral("CSV"), QStringLiteral("csv"), csv.text);
            const std::optional<QString> saved = co_await saving;
            if (!saved || !self)
                co_return;
            const QString done = pick(self, QStringLiteral("Exported %1 items to %2"), QStringLiteral("已导出 %1 条到 %2"))
                                     .arg(csv.rows)
                                     .arg(*saved);
            if (csv.leftOut == 0) {
                showSuccessToast(self, done);
                co_return;
            }
            // Items whose record could not be read are not in the file: say so.
            showWarningToast(self, done + pick(self, QStringLiteral(" (%1 could not be read and were left out)"),
                                               QStringLiteral("(%1 条无法读取,未导出)"))
                                              .arg(csv.leftOut));
        },
        false);
}

namespace {

// The new key, its kit and the file are made before the key is put in effect:
// the kit waits under a temporary name beside `path`, the key is replaced,
// then the kit takes its name. Any failure before the replacement leaves the
// old key and any old file at `path` as they were. Runs to its end even when
// `ctx` goes; texts then follow `window`.
QCoro::Task<void> regenerateKit(QPointer<QWidget> ctx, QPointer<QWidget> window, rx::Container& c, QString path)
{
    const std::shared_ptr<VaultInfoService> service = c.read(vaultInfoServiceProvider);
    QCoro::Task<QString> preparing = service->prepareRecoveryKey();
    QString key = co_await preparing;
    const auto wipeKey = qScopeGuard([&key] { key.fill(QLatin1Char('\0')); });
    QWidget* speaker = ctx ? ctx.data() : window.data();
    if (speaker == nullptr)
        co_return; // the whole window is gone: nothing was replaced
    QCoro::Task<QString> building = buildKitForCurrentAccount(speaker, c, key);
    QString kit = co_await building;
    QByteArray bytes = kit.toUtf8();
    kit.fill(QLatin1Char('\0'));
    const auto wipeBytes = qScopeGuard([&bytes] { bytes.fill('\0'); });
    StagedPrivateFile staged(path, bytes);
    QCoro::Task<void> committing = service->commitRecoveryKey(key);
    co_await committing;
    try {
        staged.commit();
    } catch (const FileSystemError&) {
        // The key is replaced: its kit must reach the place chosen.
        writeFilePrivately(path, bytes);
    }
}

} // namespace

void ImportExportPage::saveEmergencyKit()
{
    QPointer<ImportExportPage> self(this);
    rx::Container* c = &container_;
    withBusy(
        [self, c]() -> QCoro::Task<void> {
            ConfirmDialog::Options o;
            o.cancelLabel = pick(self, u"Cancel", u"取消");
            QCoro::Task<bool> confirming = warnThenConfirmIdentity(
                self, *c, o, pick(self, u"Download Emergency Kit", u"下载应急套件"),
                pick(self, u"A new Recovery Key will be generated and the old one becomes invalid immediately. Re-download and print your Emergency Kit afterwards.",
                    u"将生成一串新的恢复密钥,旧的立即作废。生成后请重新下载并打印应急套件。"),
                pick(self, u"Regenerate Recovery Key?", u"重新生成恢复密钥?"));
            const bool confirmed = co_await confirming;
            if (!confirmed || !self)
                co_return;
            // Where the kit goes is settled before the key is replaced: a
            // cancelled or unwritable choice leaves the old key working.
            const QString name = pick(self, u"Pelmora-Emergency-Kit.html", u"岚匣应急套件.html");
            const SaveLocationPicker picker = c->read(saveLocationPickerProvider);
            QCoro::Task<std::optional<QString>> choosing =
                picker(self, safeFileName(name), {AcceptedTypeGroup{QStringLiteral("HTML"), {QStringLiteral("html")}}});
            const std::optional<QString> path = co_await choosing;
            if (!path || !self)
                co_return;
            // From here the flow ends on its own, whether or not the page stays.
            const QPointer<QWidget> window(self->window());
            try {
                QCoro::Task<void> regenerating = regenerateKit(QPointer<QWidget>(self.data()), window, *c, *path);
                co_await regenerating;
            } catch (...) {
                if (self)
                    throw;
                if (window)
                    showFailureToast(window, pick(window, u"Operation failed: ", u"操作失败:")
                                                 + humanizeImportError(window, std::current_exception()));
                co_return;
            }
            QWidget* speaker = self ? static_cast<QWidget*>(self.data()) : window.data();
            if (speaker != nullptr)
                showSuccessToast(speaker, pick(speaker, u"Emergency Kit saved", u"已保存应急套件"));
        },
        false);
}

} // namespace pelmora::ui
