/*
 * Turns a caught exception into the one line a screen shows, in English or Chinese. friendlyError
 * sorts the error by type: a thrown text comes back as it is, a core failure goes to
 * friendlyCoreFailure, known app exceptions get fixed sentences, and the rest keep their own words
 * through fallbackText. syncFailureText and toolFailureText make a first choice of their own and
 * then reuse the same helpers. The language is worked out anew on each call by chineseFor; the
 * only lasting data are constant tables and patterns.
 */
#include "vault_ui/utils/error_texts.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/reason_table.h"
#include "vault_ui/utils/save_file.h"

#include "app_core/services/auth/auth_state.h"
#include "app_core/services/auth/biometric_platform.h"
#include "platform/channels/method_channel.h"

#include <QRegularExpression>

#include <filesystem>
#include <optional>
#include <string>

namespace pelmora::ui {

namespace {

// Counted in UTF-16 units of the error's words alone; the context word and the ellipsis come on
// top.
constexpr qsizetype kMaxFallbackLength = 100;

// One character of CJK ideographs, kana or Hangul syllables: prose written
// for the user in Chinese, Japanese or Korean.
bool isUserFacingProse(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("[\\x{4E00}-\\x{9FFF}\\x{3040}-\\x{30FF}\\x{AC00}-\\x{D7AF}]"));
    return text.contains(pattern);
}

// The text when the thrown value is itself one, else none.
std::optional<QString> thrownText(const std::exception_ptr& error)
{
    // Rethrowing is how an exception_ptr reveals its type. The pointer must not be null, which
    // friendlyError checks first.
    try {
        std::rethrow_exception(error);
    } catch (const QString& text) {
        return text;
    } catch (const std::string& text) {
        return QString::fromStdString(text);
    } catch (const char* text) {
        return QString::fromUtf8(text);
    } catch (...) {
    }
    return std::nullopt;
}

// The interface language, wherever the caller sits; Chinese for a caller
// with neither a window nor a running interface.
bool chineseFor(const QWidget* ctx)
{
    // The || test is the whole condition of the ?: here. With a running interface but no window,
    // AppLocalizations::of is called with a null ctx.
    return ctx != nullptr || AppLanguage::current() != nullptr ? AppLocalizations::of(ctx).isZh() : true;
}

// Lets an AuthException borrow the sentences of friendlyCoreFailure, so one problem reads alike
// from either source. There is no default label, so compilers that warn about unhandled
// enumerators can point out a new one.
CoreErrorKind coreKindOf(AuthErrorKind kind)
{
    switch (kind) {
    case AuthErrorKind::invalidCredentials: return CoreErrorKind::invalidCredentials;
    case AuthErrorKind::notFound: return CoreErrorKind::notFound;
    case AuthErrorKind::alreadyExists: return CoreErrorKind::alreadyExists;
    case AuthErrorKind::corrupted: return CoreErrorKind::corrupted;
    case AuthErrorKind::unsupportedSchema: return CoreErrorKind::unsupportedSchema;
    case AuthErrorKind::internal: break;
    }
    return CoreErrorKind::internal;
}

QString fileFailedText(bool zh)
{
    return pick(zh, QStringLiteral("File I/O failed — please check disk permissions or path"),
                QStringLiteral("文件读写失败 — 请检查磁盘权限或路径是否存在"));
}

// The words of an error of no known kind, as it said them.
QString ownWords(const std::exception_ptr& error)
{
    QString words = errorTextForm(error);
    // errorTextForm puts this prefix on plain exceptions. Only a leading match is removed, so
    // "Exception: timed out" becomes "timed out" while "FileSystemException: " stays whole.
    static const QLatin1String exception("Exception: ");
    if (words.startsWith(exception))
        words.remove(0, exception.size());
    return words;
}

// The error's own words after the context word, in any language: a cause
// said in English beats none. A line of the error's is cut; a tool's lines
// are not.
QString fallbackText(QString words, const QString& context, bool zh, bool cut = true)
{
    // Words of 100 units stay whole; 101 become the first 100 and the ellipsis, or 99 when a
    // surrogate pair would be split. The inner cut is a position and hides the bool parameter of
    // that name.
    if (cut && words.size() > kMaxFallbackLength) {
        qsizetype cut = kMaxFallbackLength;
        // Never leave half of a surrogate pair at the end.
        if (words.at(cut - 1).isHighSurrogate())
            --cut;
        words = words.left(cut) + QStringLiteral("…");
    }
    // Without a context, "timed out" stands alone. With the context "sync" it reads "sync failed:
    // timed out", or "sync failed" when there are no words; with neither, the general sentence is
    // used.
    if (context.isEmpty())
        return words.isEmpty() ? pick(zh, QStringLiteral("Operation failed"), QStringLiteral("操作失败")) : words;
    if (words.isEmpty())
        return context + pick(zh, QStringLiteral(" failed"), QStringLiteral(" 失败"));
    return context + pick(zh, QStringLiteral(" failed: "), QStringLiteral(" 失败:")) + words;
}

} // namespace

QString errorTextForm(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        // The order of the handlers matters: std::filesystem::filesystem_error derives from
        // std::exception, so a std::exception handler placed above it would catch it and write the
        // wrong prefix.
        std::rethrow_exception(error);
    } catch (const AuthException& e) {
        return e.error().message;
    } catch (const channels::PlatformError& e) {
        return e.toString();
    } catch (const std::filesystem::filesystem_error& e) {
        return QStringLiteral("FileSystemException: ") + QString::fromUtf8(e.what());
    } catch (const FileSystemError& e) {
        return QString::fromUtf8(e.what());
    } catch (const CoreFailureCarrier& e) {
        // The bridge's errors print their own text form.
        if (const auto* what = dynamic_cast<const std::exception*>(&e))
            return QString::fromUtf8(what->what());
        return QStringLiteral("Exception: unknown error");
    } catch (const std::exception& e) {
        return QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
    } catch (const QString& text) {
        return text;
    } catch (const std::string& text) {
        return QString::fromStdString(text);
    } catch (const char* text) {
        return QString::fromUtf8(text);
    } catch (...) {
        return QStringLiteral("Exception: unknown error");
    }
}

QString contextWord(ErrorContext context, bool zh)
{
    // Rows are found by value, so their order is free. ErrorContext::none has no row and gives an
    // empty word, which fallbackText takes as no context; a new enumerator without a row would do
    // the same.
    static const struct {
        ErrorContext context;
        const char16_t* en;
        const char16_t* zh;
    } kWords[] = {
        {ErrorContext::vaultSwitch, u"vault-switch", u"切换保险库"},
        {ErrorContext::vaultCreate, u"vault-create", u"新建保险库"},
        {ErrorContext::vaultRename, u"vault-rename", u"重命名保险库"},
        {ErrorContext::vaultDelete, u"vault-delete", u"删除保险库"},
        {ErrorContext::emergencyKit, u"emergency-kit", u"应急套件"},
        {ErrorContext::biometric, u"biometric", u"生物识别"},
        {ErrorContext::recovery, u"recovery", u"恢复"},
        {ErrorContext::share, u"share", u"分享"},
        {ErrorContext::shareOpen, u"share-open", u"打开分享"},
        {ErrorContext::shareImport, u"share-import", u"导入分享"},
        {ErrorContext::oauth, u"oauth", u"登录"},
        {ErrorContext::lan, u"lan", u"局域网同步"},
        {ErrorContext::sync, u"sync", u"同步"},
        {ErrorContext::update, u"update", u"检查更新"},
        {ErrorContext::autofill, u"autofill", u"自动填充"},
        {ErrorContext::openUrl, u"open url", u"打开网址"},
        {ErrorContext::generate, u"generate", u"生成密码"},
        {ErrorContext::mcpSetup, u"mcp-setup", u"配置 MCP"},
        {ErrorContext::extension, u"extension", u"配置浏览器扩展"},
    };
    for (const auto& w : kWords)
        if (w.context == context)
            return QString::fromUtf16(zh ? w.zh : w.en);
    return {};
}

// The first check that fits decides. The context therefore appears only in the last step, for
// errors of no known kind; the fixed sentences do without it.
QString friendlyError(std::exception_ptr error, const QString& context, const QWidget* ctx)
{
    if (!error)
        return {};
    if (std::optional<QString> text = thrownText(error))
        return *text;
    if (const std::optional<CoreFailure> failure = coreFailureOf(error))
        return friendlyCoreFailure(*failure, context, ctx);
    const bool zh = chineseFor(ctx);
    // Errors of our own kinds, told by their type.
    try {
        std::rethrow_exception(error);
    } catch (const AuthException& e) {
        // An authentication failure that did not come from the core.
        CoreFailure failure;
        failure.kind = coreKindOf(e.error().kind);
        failure.words = e.error().message;
        return friendlyCoreFailure(failure, context, ctx);
    } catch (const std::filesystem::filesystem_error&) {
        return fileFailedText(zh);
    } catch (const FileSystemError&) {
        return fileFailedText(zh);
    } catch (const BiometricAuthError&) {
        return pick(zh, QStringLiteral("Biometric authentication failed — please use your master password"),
                    QStringLiteral("生物识别失败,请使用主密码"));
    } catch (...) {
    }
    return fallbackText(ownWords(error), context, zh);
}

[[noreturn]] void failWithText(const QString& text)
{
    // Has to be thrown as a plain QString, the type thrownText looks for. Wrapped in an exception
    // class it would be treated as an unknown error, and so prefixed with the context and
    // shortened.
    throw text;
}

QString friendlyError(std::exception_ptr error, ErrorContext context, const QWidget* ctx)
{
    // The word is looked up with the same ctx as the sentence, so both come in one language.
    return friendlyError(std::move(error), contextWord(context, chineseFor(ctx)), ctx);
}

// Two switches in turn: the reason picks a precise sentence where there is one, and the broader
// kind decides the rest. A share that expired reads as expired whatever kind it carries, so a case
// added to the first switch overrides the kind.
QString friendlyCoreFailure(const CoreFailure& failure, const QString& context, const QWidget* ctx)
{
    Q_UNUSED(context);
    const bool zh = chineseFor(ctx);
    using wire::R;
    const auto credentialsMissing = [zh](const QString& provider) {
        // An empty result selects the sentence that names no provider. Otherwise the name goes
        // through reasonArgumentText again in the interface language and fills %1, which both
        // texts must contain.
        const QString name = reasonArgumentText(false, provider);
        if (name.isEmpty())
            return pick(zh, QStringLiteral("Sync credentials are missing or expired — reconnect in Sync settings"),
                        QStringLiteral("同步凭据未配置或已失效 — 请到同步设置里重新连接一次"));
        return pick(zh, QStringLiteral("Your %1 credentials are missing or expired — reconnect in Sync settings"),
                    QStringLiteral("%1 凭据未配置或已失效 — 请到同步设置里重新连接一次"))
            .arg(reasonArgumentText(zh, name));
    };
    switch (failure.reason) {
    case R::syncNotConfigured:
    case R::sharingNeedsSync:
        return pick(zh, QStringLiteral("Sync is not configured yet — pick a provider and save the settings first"),
                    QStringLiteral("尚未配置同步 — 请先选择 provider 并保存配置后再试"));
    case R::syncCredentialsMissing:
    case R::signInRevoked:
        // With no arguments, value(0) gives an empty string instead of failing.
        return credentialsMissing(failure.args.value(0));
    // This reason and the next two carry the provider in their id, so args is not read.
    case R::syncCredentialsMissingLan:
        return credentialsMissing(QStringLiteral("lan"));
    case R::syncCredentialsMissingS3:
        return credentialsMissing(QStringLiteral("s3"));
    case R::syncCredentialsMissingWebdav:
        return credentialsMissing(QStringLiteral("webdav"));
    case R::shareExpired:
        // Not a form mistake: the link outlived its lifetime.
        return pick(zh, QStringLiteral("This share has expired — ask the sender for a new one"),
                    QStringLiteral("分享已过期 — 请让对方重新分享"));
    // Decided before the kind, so this warning is not replaced by the milder text for corrupted
    // data.
    case R::sealedIntegrity:
        return pick(zh,
                    QStringLiteral("The vault may have been tampered with — please contact support or restore from a "
                                   "trusted backup"),
                    QStringLiteral("保险库可能被篡改 — 请联系支持或恢复最近的可信备份"));
    default:
        break;
    }
    switch (failure.kind) {
    case CoreErrorKind::invalidCredentials:
        return pick(zh, QStringLiteral("Master password / credentials are incorrect, please check"),
                    QStringLiteral("主密码 / 凭据错误,请检查"));
    case CoreErrorKind::notUnlocked:
        return pick(zh, QStringLiteral("The vault is not unlocked yet"), QStringLiteral("保险库尚未解锁"));
    case CoreErrorKind::notFound:
        return pick(zh, QStringLiteral("Resource not found"), QStringLiteral("找不到对应的资源"));
    case CoreErrorKind::alreadyExists:
        return pick(zh, QStringLiteral("An item with the same name already exists"), QStringLiteral("同名条目已存在"));
    case CoreErrorKind::io:
        return fileFailedText(zh);
    case CoreErrorKind::syncConflict:
        return pick(zh, QStringLiteral("Sync conflict — the remote has been updated, please retry"),
                    QStringLiteral("同步冲突 — 远端在本次提交后又有更新,请重试"));
    case CoreErrorKind::corrupted:
        return pick(zh, QStringLiteral("Data corrupted — please check if the file was modified by an external tool"),
                    QStringLiteral("数据损坏 — 请检查文件是否被外部工具修改"));
    case CoreErrorKind::versionConflict:
        return pick(zh, QStringLiteral("Version conflict — data may have been edited on another device"),
                    QStringLiteral("版本冲突 — 数据可能在其他设备同时编辑过"));
    case CoreErrorKind::unsupportedSchema:
        return pick(zh, QStringLiteral("Unsupported data version — please upgrade the app"),
                    QStringLiteral("不支持的数据版本 — 请升级 app 后再试"));
    // Blank words give the form hint, and prose without a reason is shown alone. The rest get a
    // prefix: "port missing", when reasonText has nothing for it, reads "Configuration incomplete:
    // port missing".
    case CoreErrorKind::invalidInput: {
        const QString words = failure.words.trimmed();
        if (words.isEmpty())
            return pick(zh, QStringLiteral("Input is invalid, please check the form"),
                        QStringLiteral("输入有问题,请检查表单"));
        // Prose the core wrote for the user is shown in every language.
        if (failure.reason == wire::ReasonId::none && isUserFacingProse(words))
            return words;
        // A reason without a translation is said in the core's own words.
        return pick(zh, QStringLiteral("Configuration incomplete: "), QStringLiteral("配置不完整:"))
               + reasonText(zh, failure).value_or(words);
    }
    case CoreErrorKind::internal:
        break;
    }
    return pick(zh, QStringLiteral("Internal error, please try again later"), QStringLiteral("内部错误,请稍后重试"));
}

QString syncFailureText(std::exception_ptr error, const QWidget* ctx)
{
    const std::optional<CoreFailure> failure = coreFailureOf(error);
    // Without a core failure the usual path applies: an unknown exception saying "timed out" shows
    // as "Sync failed: timed out".
    if (!failure)
        return friendlyError(std::move(error), pick(chineseFor(ctx), QStringLiteral("Sync"), QStringLiteral("同步")), ctx);
    // A failure of the destination or the transfer reads as its reason; one
    // with a fixed explanation (sign in again, set sync up, the warning on
    // sealed data) keeps it.
    const bool byReason = failure->reason != wire::R::sealedIntegrity
        && (failure->kind == CoreErrorKind::io || failure->kind == CoreErrorKind::corrupted
            || failure->kind == CoreErrorKind::notFound || failure->kind == CoreErrorKind::internal);
    // Empty when the kind keeps its fixed sentence and also when reasonText finds no words; either
    // way friendlyCoreFailure takes over below.
    const QString sentence = byReason ? reasonText(chineseFor(ctx), *failure).value_or(QString()) : QString();
    if (sentence.isEmpty())
        return friendlyCoreFailure(*failure, {}, ctx);
    // The reason now opens the line, so "listing too long" becomes "Listing too long". front()
    // needs a non-empty text, which the test above ensures.
    return sentence.front().toUpper() + sentence.mid(1);
}

// A fault is settled before the output is looked at. Past the switch, English output is returned
// whole, so the line-by-line reading below serves Chinese and a tool that said nothing.
QString toolFailureText(const QString& words, ErrorContext context, const QWidget* ctx, ToolRunFault fault)
{
    const bool zh = chineseFor(ctx);
    switch (fault) {
    case ToolRunFault::none: break;
    case ToolRunFault::notStarted:
        if (zh || words.isEmpty())
            return pick(zh, QStringLiteral("The command-line tool could not be started"),
                        QStringLiteral("无法启动命令行工具"));
        return words;
    case ToolRunFault::didNotFinish:
        if (zh || words.isEmpty())
            return pick(zh, QStringLiteral("The command-line tool did not finish in time"),
                        QStringLiteral("命令行工具未能按时完成"));
        return words;
    }
    // The tool speaks English.
    if (!zh && !words.trimmed().isEmpty())
        return words;
    const ToolOutputText said = toolOutputText(zh, words);
    // Fully known text needs no context in front. Otherwise the context leads, and the false
    // argument keeps long output uncut; an empty said.text under mcpSetup reads "mcp-setup failed"
    // in English.
    if (said.allKnown && !said.text.isEmpty())
        return said.text;
    // Lines of no known reason stay as the tool said them, after what failed.
    return fallbackText(said.text, contextWord(context, zh), zh, false);
}

} // namespace pelmora::ui
