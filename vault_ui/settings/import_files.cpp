// Choosing and reading a file to import, and the texts of an import's outcome.
#include "vault_ui/settings/import_export_page.h"
#include "vault_ui/settings/import_export_dialogs.h"

#include "vault_ui/l10n/app_localizations.h"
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

QByteArray readImportFile(const QString& path, qint64 limit)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw FileSystemError(QStringLiteral("Not a regular file"), path, QStringLiteral("not a regular file"));
    if (info.size() > limit)
        failWithText(QStringLiteral("File is too large to import (%1 MiB at most)").arg(limit / (1024 * 1024)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot open file"), path, file.errorString());
    // Read no more than the limit, should the file grow meanwhile.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        failWithText(QStringLiteral("File is too large to import (%1 MiB at most)").arg(limit / (1024 * 1024)));
    return bytes;
}

QString readImportText(const QString& path, qint64 limit)
{
    const QByteArray bytes = readImportFile(path, limit);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        failWithText(QStringLiteral("The file is not valid UTF-8 text"));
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

} // namespace pelmora::ui
