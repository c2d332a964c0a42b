// The import and export screen: its rows, one action at a time, and the
// outcome of an import. Each action is a flow of its own.
#include "vault_ui/settings/import_export_page.h"

#include "vault_ui/settings/backup_export_flow.h"
#include "vault_ui/settings/backup_restore_flow.h"
#include "vault_ui/settings/emergency_kit_regeneration.h"
#include "vault_ui/settings/import_flow.h"
#include "vault_ui/settings/import_texts.h"

#include "vault_ui/common/adaptive_menu.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/common/settings_dialog_body.h"
#include "vault_ui/common/settings_rows.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/reason_table.h"
#include "vault_ui/settings/settings_sub_page.h"
#include "vault_ui/share/share_open_dialog.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/components/zavix_label.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/failure_of.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelmora::ui {

// No rows are made here. The first rebuild() makes them, into the content widget and column kept
// from the base.
ImportExportPage::ImportExportPage(rx::Container& container, QWidget* parent)
    : SettingsSubPage(container, {.spacing = 10}, parent), container_(container)
{
    setObjectName(QStringLiteral("ImportExportPage"));
    content_ = content();
    column_ = column();
}

ImportExportPage::~ImportExportPage()
{
    // Done here, while rows_ and the other members that rebuild() reads still exist.
    stopWatching();
}

QString ImportExportPage::barTitle() const
{
    return pick(this, u"Import & Export", u"导入与导出");
}

// Makes the rows when there are none, then fits them to busy_. Later calls only swap each row's
// tap handler and its fading, so a new row needs an entry in rows_ to take part.
void ImportExportPage::rebuild()
{
    if (rows_.empty())
        build();
    // The rows stay while the page turns busy and back: the focused one keeps
    // the focus and the page its place. While something runs, no row takes a tap.
    for (const Row& row : rows_) {
        // A copy is changed and handed back, so title, subtitle and icon pass through as they
        // were.
        SettingsRowSpec spec = row.row->spec();
        // The handler is dropped from the row while busy; the copy kept in rows_ is what brings it
        // back.
        spec.onTap = busy_ ? nullptr : row.action;
        row.row->takeSpec(std::move(spec));
        // A rebuild during the same busy spell keeps the effect already set instead of making
        // another.
        if (busy_ && !row.group->graphicsEffect()) {
            auto* fade = new QGraphicsOpacityEffect(row.group);
            fade->setOpacity(0.5);
            row.group->setGraphicsEffect(fade);
        } else if (!busy_) {
            // Setting null makes Qt delete the installed effect, so no pointer to it is kept.
            row.group->setGraphicsEffect(nullptr);
        }
    }
}

// Fills the column from top to bottom, so the order of the calls is the order on screen. Runs
// once, from the first rebuild().
void ImportExportPage::build()
{
    const auto caption = [this](const QString& text) {
        auto* label = new ZavixLabel(text, ZavixTextStyles::caption().withWeight(600), ZavixColorRole::textSecondary, content_);
        label->setContentsMargins(kSpace4, kSpace6, kSpace0, kSpace0);
        column_->addWidget(label);
    };
    // Captured by reference in addRow: its value at the moment of each call decides that row's
    // icon and arrow group. "sharedItem" is still added as an import, while "qzvaultExport", added
    // after the switch below, gets the export icon.
    QString arrowGroup = QStringLiteral("import");
    const auto addRow = [this, &arrowGroup](const char* key, QString title, QString subtitle,
                                            std::function<void()> action) {
        // A row's arrow says which way the data goes: in for an import, out for an export.
        const ZavixIcons glyph = arrowGroup == QLatin1String("export") ? ZavixIcons::exportIcon : ZavixIcons::importIcon;
        // The action is copied here, not moved, because rows_ needs it again a few lines down.
        // Moving it would leave rows_ with an empty handler, and the row would stay dead after the
        // first rebuild.
        SettingsRowSpec spec = SettingsRowSpec::chevronRow(QString::fromLatin1(key), glyph,
                                                           std::move(title), action, std::move(subtitle));
        QWidget* group = makeSettingsGroup(QString(), {std::move(spec)}, content_);
        // No caption above a lone row.
        if (auto* first = group->findChild<ZavixLabel*>(QString(), Qt::FindDirectChildrenOnly))
            first->hide();
        // Each row has a card of its own; the arrows walk the whole section.
        auto* row = group->findChild<SettingsRow*>();
        row->setArrowGroup(arrowGroup);
        rows_.push_back({row, group, std::move(action)});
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
               // Though it never sets busy_, this row still loses its tap while another action
               // runs, since rebuild() treats the rows alike.
               runDetached(ShareOpenDialog::show(this, container_), container_.read(loggerProvider),
                           QStringLiteral("Open shared item: "));
           });
    caption(pick(this, u"Export", u"导出"));
    arrowGroup = QStringLiteral("export");
    // Not entered in rows_, so the warning keeps its full strength while the rows are faded.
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
    // Takes the spare height, which keeps the rows together at the top.
    column_->addStretch(1);
}

// The common path of the imports from other apps; `source` alone tells ImportFlow which one to
// run. Restoring a .qzvault backup has its own flow and does not pass here.
void ImportExportPage::runImport(ImportSource source)
{
    QPointer<ImportExportPage> self(this);
    // Taken now, because the container can no longer be reached through `self` once the page is
    // gone. It must outlive the running action.
    rx::Container* c = &container_;
    withBusy(
        [self, c, source]() -> QCoro::Task<void> {
            // Lives in the coroutine's frame, so the flow and its callback last until the awaited
            // run ends.
            ImportFlow flow(*c, self.data());
            flow.onImported = [self](const QString& name, const ImportOutcome& outcome) { self->toastResult(name, outcome); };
            QCoro::Task<void> importing = flow.run(source);
            co_await importing;
        },
        true);
}

void ImportExportPage::importChromeCsv()
{
    runImport(ImportSource::chromeCsv);
}

void ImportExportPage::importLastPass()
{
    runImport(ImportSource::lastPass);
}

void ImportExportPage::importBitwarden()
{
    runImport(ImportSource::bitwarden);
}

void ImportExportPage::import1Pux()
{
    runImport(ImportSource::onePux);
}

void ImportExportPage::import1Pif()
{
    runImport(ImportSource::onePif);
}

void ImportExportPage::importKdbx()
{
    runImport(ImportSource::kdbx);
}

void ImportExportPage::importQzvault()
{
    QPointer<ImportExportPage> self(this);
    rx::Container* c = &container_;
    withBusy(
        [self, c]() -> QCoro::Task<void> {
            BackupRestoreFlow flow(*c, self.data());
            // BackupRestoreFlow calls this only while its host is alive, which is why `self` is
            // used without a test. A cancelled restore never calls it, so no toast appears.
            flow.onRestored = [self](int restored) {
                ToastManager::show(self, pick(self, QStringLiteral("Restored %1 item(s) from backup"),
                                              QStringLiteral("已从备份导入 %1 条"))
                                             .arg(restored));
            };
            QCoro::Task<void> restoring = flow.run();
            co_await restoring;
        },
        true);
}

void ImportExportPage::exportQzvault()
{
    rx::Container* c = &container_;
    // No refresh follows, here or in the plain CSV export: writing a file out adds nothing to the
    // list of items.
    withBusy(
        [c, host = QPointer<QWidget>(this)]() -> QCoro::Task<void> {
            BackupExportFlow flow(*c, host);
            QCoro::Task<void> exporting = flow.exportEncrypted();
            co_await exporting;
        },
        false);
}

void ImportExportPage::exportPlainCsv()
{
    rx::Container* c = &container_;
    withBusy(
        [c, host = QPointer<QWidget>(this)]() -> QCoro::Task<void> {
            BackupExportFlow flow(*c, host);
            QCoro::Task<void> exporting = flow.exportPlainCsv();
            co_await exporting;
        },
        false);
}

void ImportExportPage::saveEmergencyKit()
{
    rx::Container* c = &container_;
    // This flow can outlast the page: once a place is chosen it goes on to replace the key and
    // speaks through the window. runBusy() stays silent by then, so nothing is said twice.
    withBusy(
        [c, host = QPointer<QWidget>(this)]() -> QCoro::Task<void> {
            EmergencyKitRegeneration flow(*c, host);
            QCoro::Task<void> regenerating = flow.run();
            co_await regenerating;
        },
        false);
}

// Finds its row by the key given to addRow() in build(). Changing one without the other makes the
// tap do nothing.
void ImportExportPage::chooseOnePassword()
{
    // Without a laid-out row there is nothing to hold the menu to.
    auto* anchor = findChild<SettingsRow*>(QStringLiteral("onePassword"));
    if (!anchor || !anchor->isVisible() || anchor->size().isEmpty())
        return;
    // Kept out of withBusy() on purpose: if the open menu made the page busy, the import it starts
    // would be turned away by the check there.
    runDetached(runOnePasswordChooser(QPointer<ImportExportPage>(this), QPointer<QWidget>(anchor)),
                container_.read(loggerProvider), QStringLiteral("1Password chooser: "));
}

// Works through `self` rather than `this`, as the page may go while the menu is open.
QCoro::Task<void> ImportExportPage::runOnePasswordChooser(QPointer<ImportExportPage> self, QPointer<QWidget> anchor)
{
    AdaptiveMenuOptions options;
    options.anchor = anchor;
    options.minWidth = 220;
    options.sheetTitle = QStringLiteral("1Password");
    // The first string of each entry is the value handed back. Whatever is not "1pux" is taken as
    // .1pif below, so a third entry would need a branch of its own.
    QCoro::Task<std::optional<QString>> menu = showAdaptiveMenu<QString>(
        self, {{QStringLiteral("1pux"), QStringLiteral("1Password .1pux"), std::nullopt, false},
               {QStringLiteral("1pif"), QStringLiteral("1Password 7 .1pif"), std::nullopt, false}},
        options);
    const std::optional<QString> chosen = co_await menu;
    // Closing the menu without a choice ends here, with the page never having turned busy.
    if (!self || !chosen)
        co_return;
    *chosen == QLatin1String("1pux") ? self->import1Pux() : self->import1Pif();
}

// Before the page is built only the flag changes; the first rebuild() then reads it.
void ImportExportPage::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    if (built())
        rebuild();
}

// The gate that keeps to one action at a time. A call made while another runs is dropped, not
// queued. `reload` asks for the vault's items to be refreshed after the action.
void ImportExportPage::withBusy(Action action, bool reload)
{
    if (busy_)
        return;
    // Set before the action starts, so a tap arriving while its first dialog is open already finds
    // the page busy.
    setBusy(true);
    runDetached(runBusy(QPointer<ImportExportPage>(this), std::move(action), reload), container_.read(loggerProvider),
                QStringLiteral("Import/export: "));
}

// Takes `action` by value: the action is itself a coroutine whose captures live in that object,
// and this frame keeps it alive until the run has ended. A reference could dangle at the first
// suspension.
QCoro::Task<void> ImportExportPage::runBusy(QPointer<ImportExportPage> self, Action action, bool reload)
{
    // Read before the first suspension, while the page is surely there; the refresh below may come
    // after it has gone.
    rx::Container* c = &self->container_;
    // Holds what the action threw, or null when it ended normally. Catching it here lets the steps
    // below run either way, so a failure cannot leave the page busy.
    const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
        QCoro::Task<void> run = action();
        co_await run;
        // An import that finished after its page closed changed the items all the same.
        if (reload) {
            // A failed action skips this, as its exception has already left the lambda. A
            // cancelled one returns normally and still refreshes. A refresh that throws is
            // reported like a failure of the action.
            QCoro::Task<> refresh = c->notifier(vaultServiceProvider).refresh();
            co_await refresh;
        }
    });
    // With the page gone there is neither a toast to show nor a busy state to clear.
    if (!self)
        co_return;
    if (failure)
        showFailureToast(self, pick(self, u"Operation failed: ", u"操作失败:") + humanizeImportError(self, failure));
    // Reached after success and failure alike; gives the rows back their taps.
    self->setBusy(false);
}

// Sums up an import in a toast, then lists the warnings in a dialog if there are any.
void ImportExportPage::toastResult(const QString& source, const ImportOutcome& outcome)
{
    const QString text = importOutcomeText(this, source, outcome);
    // Only an import that brought in nothing and skipped something counts as failed: 0 imported
    // and 3 skipped is a failure, 5 imported and 3 skipped a success. An empty file, 0 and 0, is a
    // success too.
    if (outcome.skipped > 0 && outcome.imported == 0)
        showFailureToast(this, text);
    else
        showSuccessToast(this, text);
    if (outcome.warnings.isEmpty())
        return;
    // The core words its messages in English.
    QStringList messages = outcome.warnings;
    const bool zh = AppLocalizations::of(this).isZh();
    // Replaces each message in the local copy, since the outcome itself is const.
    for (QString& m : messages)
        m = coreWordsText(zh, m);
    showErrorsDialog(pick(this, QStringLiteral("%1 skipped details"), QStringLiteral("%1 导入跳过明细")).arg(source), messages);
}

SettingsDialog* ImportExportPage::showErrorsDialog(const QString& title, const QStringList& messages)
{
    auto* body = new SettingsDialogBody;
    body->setObjectName(QStringLiteral("details"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(kNoMargins);
    column->setSpacing(kSpace6);
    const QStringList lines = importDetailLines(this, messages);
    for (int i = 0; i < lines.size(); ++i) {
        // Index 50 is the 51st line: it alone gets the tertiary colour and the name "omitted", and
        // with 50 lines or fewer there is none. The number has to agree with how
        // importDetailLines() lays out its list.
        const bool omitted = i == 50;
        auto* label = new ZavixLabel(lines[i], ZavixTextStyles::small(),
                                     omitted ? ZavixColorRole::textTertiary : ZavixColorRole::text, body);
        label->setObjectName(omitted ? QStringLiteral("omitted") : QStringLiteral("line"));
        column->addWidget(label);
    }
    // The body had no parent until now; it is handed over already filled.
    SettingsDialog* dialog = SettingsDialog::open(this, title, body, 480, true);
    dialog->setObjectName(QStringLiteral("detailsDialog"));
    dialog->addButton(pick(this, u"Got it", u"知道了"), true, [dialog] { dialog->close(); });
    return dialog;
}

} // namespace pelmora::ui
