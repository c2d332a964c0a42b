// Choosing and reading a file to import, and the texts of an import's outcome.
#include "vault_ui/settings/import_export_page.h"
#include "vault_ui/settings/import_export_dialogs.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/reason_table.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/reason_texts.h"
#include "vault_ui/utils/save_file.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringDecoder>

namespace pelmora::ui {

QCoro::Task<std::optional<QString>> pickOpenLocationWithDialog(QWidget* parent, QString label, QStringList extensions,
                                                               bool folder)
{
    QFileDialog* dialog = newFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (!folder && !extensions.isEmpty())
        dialog->setNameFilter(nameFilter(AcceptedTypeGroup{label, extensions}));
    QCoro::Task<std::optional<QString>> chosen = awaitFileChosen(dialog);
    std::optional<QString> path = co_await chosen;
    co_return path;
}

namespace {

// In the interface language: the refusal reaches the screen as it is.
QString tooLargeText(qint64 limit)
{
    return pick(AppLocalizations::ofApp(), u"File is too large to import (%1 MiB at most)",
                u"文件过大,无法导入(最多 %1 MiB)")
        .arg(limit / (1024 * 1024));
}

} // namespace

QByteArray readImportFile(const QString& path, qint64 limit)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw FileSystemError(QStringLiteral("Not a regular file"), path, QStringLiteral("not a regular file"));
    if (info.size() > limit)
        failWithText(tooLargeText(limit));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot open file"), path, file.errorString());
    // Read no more than the limit, should the file grow meanwhile.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        failWithText(tooLargeText(limit));
    return bytes;
}

QString readImportText(const QString& path, qint64 limit)
{
    const QByteArray bytes = readImportFile(path, limit);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        failWithText(pick(AppLocalizations::ofApp(), u"The file is not valid UTF-8 text",
                          u"该文件不是有效的 UTF-8 文本"));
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
    // A core failure: its kind decides.
    static const struct {
        CoreErrorKind kind;
        const char16_t* en;
        const char16_t* zh;
    } kinds[] = {
        {CoreErrorKind::invalidCredentials, u"KeePass master password is incorrect", u"KeePass 主密码错误"},
        {CoreErrorKind::notUnlocked, u"Vault is not unlocked", u"保险库未解锁"},
        {CoreErrorKind::invalidInput, u"Invalid file format", u"文件格式不正确"},
        {CoreErrorKind::corrupted, u"File is corrupted", u"文件已损坏"},
    };
    if (const std::optional<CoreFailure> failure = coreFailureOf(error)) {
        for (const auto& k : kinds) {
            if (failure->kind != k.kind)
                continue;
            // The core says why it refused an input (an encrypted Bitwarden
            // export, a KeePass database asking for too much memory…): keep it.
            if (k.kind == CoreErrorKind::invalidInput) {
                const bool zh = AppLocalizations::of(ctx).isZh();
                if (const std::optional<QString> detail = reasonText(zh, *failure))
                    return cutImportErrorText(pick(ctx, k.en, k.zh) + pick(ctx, u": ", u":") + *detail);
                // Words of no catalogued reason are English: said as they came
                // under English only.
                if (!zh && !failure->words.trimmed().isEmpty())
                    return cutImportErrorText(QString::fromUtf16(k.en) + QStringLiteral(": ") + failure->words);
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

} // namespace pelmora::ui
