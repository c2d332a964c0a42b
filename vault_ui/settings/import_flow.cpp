// The imports from other password managers: pick the file, read it within
// its limit and hand it to the import service.
#include "vault_ui/settings/import_flow.h"

#include "vault_ui/common/settings_dialog_body.h"
#include "vault_ui/settings/import_export_dialogs.h"
#include "vault_ui/settings/import_export_rules.h"
#include "vault_ui/incoming/import_files.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/error_texts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_field.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QHBoxLayout>
#include <QPointer>

namespace pelmora::ui {

namespace {

// What the user gave to open the database. The path stays empty when no key file was picked.
struct KeePassUnlock {
    QString password;
    std::optional<QString> keyFilePath;
};

// Shows the unlock dialog and suspends until it is answered. The button and Enter both answer
// through submit, while Cancel only closes the dialog and leaves the answer to answerOnClose().
QCoro::Task<std::optional<KeePassUnlock>> askKeePassUnlock(QWidget* ctx, rx::Container* c)
{
    async::Completer<std::optional<KeePassUnlock>> answer;
    SettingsDialogBody* body = dialogNoteBody(QStringLiteral("keepassUnlock"),
                                      pick(ctx, u"Enter the master password used to open the .kdbx. Pick a Key File if one is required.",
                                          u"输入用于打开 .kdbx 的主密码。如果同时启用了 Key File,选择 Key File。"));
    ZavixInput* input = dialogPasswordInput(body, QStringLiteral("password"), QString());
    body->layout()->addWidget(new ZavixField(pick(ctx, u"KeePass master password", u"KeePass 主密码"), input));
    auto* keyRow = new QWidget(body);
    auto* row = new QHBoxLayout(keyRow);
    row->setContentsMargins(kNoMargins);
    auto* keyLine = new ZavixLabel(pick(ctx, u"Optional: no Key File selected", u"可选:未选择 Key File"),
                                   ZavixTextStyles::small(), ZavixColorRole::textSecondary, keyRow);
    keyLine->setObjectName(QStringLiteral("keyFile"));
    keyLine->setMaxLines(1);
    row->addWidget(keyLine, 1);
    // Shared by the pick below and by submit. A file picker can still be open when the dialog goes
    // away, so the path must not live in a widget or in this frame.
    auto keyPath = std::make_shared<std::optional<QString>>();
    ZavixButton::Options small;
    small.variant = ZavixButtonVariant::secondary;
    small.size = ZavixButtonSize::sm;
    auto* choose = new ZavixButton(
        pick(ctx, u"Choose Key File", u"选择 Key File"),
        [keyRow, keyLine, keyPath, c] {
            const OpenLocationPicker picker = c->read(openLocationPickerProvider);
            // The coroutine lambda captures nothing and takes all it needs as parameters.
            // Parameters are copied into the coroutine's frame, whereas captures would vanish with
            // the closure while the picker is still open.
            runDetached(
                [](QPointer<ZavixLabel> line, std::shared_ptr<std::optional<QString>> path, OpenLocationPicker pickFile,
                   QPointer<QWidget> parent) -> QCoro::Task<void> {
                    QCoro::Task<std::optional<QString>> pickTask = pickFile(parent, QString(), {}, false);
                    const std::optional<QString> chosen = co_await pickTask;
                    // A cancelled pick keeps the key file chosen earlier. A label that is gone
                    // means there is no dialog left to update.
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
        // Enter and the button can both arrive, and the second must not answer again while the
        // dialog is on its way out.
        if (dialog->isClosing())
            return;
        // Answered before closing, so that the close is not what decides the answer. The key path
        // is read at this moment and so reflects the latest pick.
        answer.complete(std::optional<KeePassUnlock>(KeePassUnlock{input->text(), *keyPath}));
        dialog->close();
    };
    dialog->addButton(pick(ctx, u"Unlock and import", u"解锁并导入"), true, submit)->setObjectName(QStringLiteral("unlock"));
    // Enter in the password field answers as the button does.
    QObject::connect(input, &ZavixInput::submitted, dialog, submit);
    dialog->addButton(pick(ctx, u"Cancel", u"取消"), false, [dialog] { dialog->close(); });
    answerOnClose(dialog, answer);
    input->focusEditor();
    // The result is copied out of the dialog by now: a password and a path, with no widget to keep
    // alive.
    std::optional<KeePassUnlock> result = co_await answer;
    co_return result;
}

} // namespace

namespace {

using TextImporter = QCoro::Task<ImportOutcome> (ImportService::*)(QString);
using BytesImporter = QCoro::Task<ImportOutcome> (ImportService::*)(QByteArray);

// Text exports are read whole as UTF-8 within the text limit, on a worker;
// none once the import is no longer wanted by the time it is read.
QCoro::Task<std::optional<ImportOutcome>> importAsText(std::shared_ptr<ImportService> service, TextImporter importer,
                                                       QString path, std::function<bool()> wanted)
{
    QCoro::Task<QString> reading = readImportTextAside(path);
    QString text = co_await std::move(reading);
    // The last point at which the import can be dropped. Once the importer below is called, this
    // function waits for it to end whatever happens to the page or the lock.
    if (!wanted())
        co_return std::nullopt;
    // Calls the service method chosen by the caller. The service is held by a shared pointer in
    // this frame, so it lives as long as the import it runs.
    QCoro::Task<ImportOutcome> importing = ((*service).*importer)(std::move(text));
    std::optional<ImportOutcome> outcome = co_await std::move(importing);
    co_return outcome;
}

// Archives and databases are read as bytes within the binary limit, likewise.
QCoro::Task<std::optional<ImportOutcome>> importAsBytes(std::shared_ptr<ImportService> service, BytesImporter importer,
                                                        QString path, std::function<bool()> wanted)
{
    QCoro::Task<QByteArray> reading = readImportFileAside(path, kBinaryImportLimit);
    QByteArray bytes = co_await std::move(reading);
    // The same gate as for text: it must stay between the end of the reading and the call that
    // writes to the vault.
    if (!wanted())
        co_return std::nullopt;
    QCoro::Task<ImportOutcome> importing = ((*service).*importer)(std::move(bytes));
    std::optional<ImportOutcome> outcome = co_await std::move(importing);
    co_return outcome;
}

// An import that was wanted to the end.
QCoro::Task<std::optional<ImportOutcome>> asOptional(QCoro::Task<ImportOutcome> importing)
{
    // Lifts a plain outcome into the optional that finish() takes, for a caller that has already
    // made its own check.
    std::optional<ImportOutcome> outcome = co_await std::move(importing);
    co_return outcome;
}

} // namespace

ImportFlow::ImportFlow(rx::Container& container, QPointer<QWidget> host)
    : container_(container), host_(std::move(host)), lockedMeanwhile_(std::make_shared<bool>(false))
{
    // A lock while a file is read ends the import before anything of it
    // reaches the vault.
    lockWatch_ = container_.listen(isUnlockedProvider, [locked = lockedMeanwhile_](const bool*, const bool& unlocked) {
        // The flag only ever goes up. Unlocking again does not revive the flow, so a lock followed
        // by an unlock during a long read still ends the import.
        if (!unlocked)
            *locked = true;
    });
}

std::function<bool()> ImportFlow::stillWanted() const
{
    // The closure copies the guarded pointer and the shared flag, not the flow itself. It can be
    // handed to a reading coroutine and gives the state at the time it is called, not at the time
    // it was made.
    return [host = host_, locked = lockedMeanwhile_] { return host && !*locked; };
}

QCoro::Task<void> ImportFlow::run(ImportSource source)
{
    // No case catches anything, so a failure in picking, reading or importing leaves through
    // run(). A cancelled pick returns normally and looks like a finished run with no outcome
    // reported.
    switch (source) {
    case ImportSource::chromeCsv: {
        // Safari's export has the same shape; both are reported as "Chrome".
        QCoro::Task<void> importing =
            importFile(QStringLiteral("CSV"), {QStringLiteral("csv")}, QStringLiteral("Chrome"),
                       [](auto s, QString path, auto wanted) { return importAsText(s, &ImportService::importBrowserCsv, path, wanted); });
        co_await importing;
        break;
    }
    case ImportSource::lastPass: {
        QCoro::Task<void> importing =
            importFile(QStringLiteral("LastPass"), {QStringLiteral("csv")}, QStringLiteral("LastPass"),
                       [](auto s, QString path, auto wanted) { return importAsText(s, &ImportService::importLastPassCsv, path, wanted); });
        co_await importing;
        break;
    }
    case ImportSource::bitwarden: {
        QCoro::Task<void> importing =
            importFile(QStringLiteral("Bitwarden"), {QStringLiteral("json")}, QStringLiteral("Bitwarden"),
                       [](auto s, QString path, auto wanted) { return importAsText(s, &ImportService::importBitwardenJson, path, wanted); });
        co_await importing;
        break;
    }
    // A .1pux file is an archive, so it takes the bytes route with the binary limit instead of
    // being decoded as UTF-8.
    case ImportSource::onePux: {
        QCoro::Task<void> importing =
            importFile(QStringLiteral("1Password 8"), {QStringLiteral("1pux")}, QStringLiteral("1Password"),
                       [](auto s, QString path, auto wanted) { return importAsBytes(s, &ImportService::import1Pux, path, wanted); });
        co_await importing;
        break;
    }
    case ImportSource::onePif: {
        QCoro::Task<void> importing = import1Pif();
        co_await importing;
        break;
    }
    case ImportSource::kdbx: {
        QCoro::Task<void> importing = importKdbx();
        co_await importing;
        break;
    }
    }
}

QCoro::Task<void> ImportFlow::finish(QString source, QCoro::Task<std::optional<ImportOutcome>> importing)
{
    const std::optional<ImportOutcome> outcome = co_await std::move(importing);
    // An empty outcome means the import was dropped after reading. When the host went during the
    // import itself, the entries are imported but nobody is told, since the callback is meant for
    // a visible page.
    if (outcome && host_ && onImported)
        onImported(source, *outcome);
}

// Steps shared by the formats that need one file and no further question. The caller's `read`
// picks between text and bytes and names the service method.
QCoro::Task<void> ImportFlow::importFile(QString label, QStringList extensions, QString source, ReadAndImport read)
{
    const OpenLocationPicker picker = container_.read(openLocationPickerProvider);
    QCoro::Task<std::optional<QString>> pickTask = picker(host_, label, extensions, false);
    const std::optional<QString> path = co_await pickTask;
    // The host can be destroyed while the picker is open, so it is tested again after the wait and
    // before the service is asked for.
    if (!path || !host_)
        co_return;
    const std::shared_ptr<ImportService> service = container_.read(importServiceProvider);
    QCoro::Task<void> finishing = finish(source, read(service, *path, stillWanted()));
    co_await finishing;
}

QCoro::Task<void> ImportFlow::import1Pif()
{
    const OpenLocationPicker picker = container_.read(openLocationPickerProvider);
    // Asks for a folder, without a filter, because a 1Password 7 export is a folder that holds its
    // data file.
    QCoro::Task<std::optional<QString>> pickTask = picker(host_, QString(), {}, true);
    const std::optional<QString> folder = co_await pickTask;
    if (!folder || !host_)
        co_return;
    const std::optional<QString> file = findOnePifData(*folder);
    // failWithText() throws, so the lines below can rely on a file having been found.
    if (!file)
        failWithText(pick(host_, u"No data.1pif in the selected folder — pick the .1pif exported by 1Password",
                          u"所选文件夹里没有 data.1pif —— 请直接选中 1Password 导出的 .1pif"));
    QCoro::Task<void> finishing =
        finish(QStringLiteral("1Password"), importAsText(container_.read(importServiceProvider), &ImportService::import1Pif,
                                                         *file, stillWanted()));
    co_await finishing;
}

QCoro::Task<void> ImportFlow::importKdbx()
{
    const OpenLocationPicker picker = container_.read(openLocationPickerProvider);
    QCoro::Task<std::optional<QString>> pickTask = picker(host_, QStringLiteral("KeePass"), {QStringLiteral("kdbx")}, false);
    const std::optional<QString> path = co_await pickTask;
    if (!path || !host_)
        co_return;
    // The password is asked for before anything is read, so cancelling here costs no file access.
    QCoro::Task<std::optional<KeePassUnlock>> asking = askKeePassUnlock(host_, &container_);
    const std::optional<KeePassUnlock> unlock = co_await asking;
    if (!unlock || !host_)
        co_return;
    // Made once but evaluated after both reads, so a lock during either of them is seen by the
    // single test below.
    const std::function<bool()> wanted = stillWanted();
    QCoro::Task<QByteArray> readingDatabase = readImportFileAside(*path, kBinaryImportLimit);
    QByteArray database = co_await std::move(readingDatabase);
    // Stays empty without a key file, which is different from a key file with no bytes in it.
    std::optional<QByteArray> keyFile;
    if (unlock->keyFilePath) {
        QCoro::Task<QByteArray> readingKey = readImportFileAside(*unlock->keyFilePath, kBinaryImportLimit);
        keyFile = co_await std::move(readingKey);
    }
    // Takes the place of the test in importAsBytes(), which this path bypasses because it has two
    // files and a password to pass.
    if (!wanted())
        co_return;
    const std::shared_ptr<ImportService> service = container_.read(importServiceProvider);
    // The buffers are moved, not copied, as the database can be as large as the binary limit.
    // Neither may be used after this line.
    QCoro::Task<ImportOutcome> importing = service->importKdbx(std::move(database), std::move(keyFile), unlock->password);
    // Wrapped so that the KeePass import reports through the same finish() as the others.
    QCoro::Task<void> finishing = finish(QStringLiteral("KeePass"), asOptional(std::move(importing)));
    co_await finishing;
}

} // namespace pelmora::ui
