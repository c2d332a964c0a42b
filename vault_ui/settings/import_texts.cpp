// The texts of an import or export: a failure's one line, an outcome and its details.
#include "vault_ui/settings/import_texts.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/reason_table.h"
#include "vault_ui/utils/error_texts.h"

#include <QWidget>

#include <algorithm>

namespace pelmora::ui {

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
                // Words of no catalogued reason are said as they came: a cause
                // in English beats none.
                if (!failure->words.trimmed().isEmpty())
                    return cutImportErrorText(pick(ctx, k.en, k.zh) + pick(ctx, u": ", u":") + failure->words);
            }
            return pick(ctx, k.en, k.zh);
        }
    }
    // A thrown text is itself; other errors keep their text form, which under
    // Chinese is worded as any other screen words it.
    try {
        std::rethrow_exception(error);
    } catch (const QString& s) {
        return cutImportErrorText(s);
    } catch (...) {
    }
    if (AppLocalizations::of(ctx).isZh())
        return cutImportErrorText(friendlyError(error, QString(), ctx));
    return cutImportErrorText(text);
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
