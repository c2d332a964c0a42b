#include "vault_ui/utils/error_texts.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/reason_table.h"

#include "app_core/services/auth/auth_state.h"
#include "platform/channels/method_channel.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <variant>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// The vault core's errors print their text form through what().
class CoreError : public std::exception {
public:
    explicit CoreError(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

class ErrorTextsTest : public ::testing::Test {
protected:
    ErrorTextsTest()
    {
        englishWindow.setLocale(QLocale(QLocale::English));
        chineseWindow.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    }

    QWidget englishWindow;
    QWidget chineseWindow;
};

template<class E>
std::exception_ptr thrown(E value)
{
    return std::make_exception_ptr(std::move(value));
}

TEST_F(ErrorTextsTest, TheTextFormOfEachKindOfError)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString form;
    };
    const Case cases[] = {
        {"vault core", thrown(CoreError("FfiError.notFound()")), u"FfiError.notFound()"_s},
        {"authentication", thrown(AuthException(AuthError{u"FfiError.invalidCredentials()"_s,
                                                          AuthErrorKind::invalidCredentials})),
         u"FfiError.invalidCredentials()"_s},
        {"plain exception", thrown(std::runtime_error("disk is sad")), u"Exception: disk is sad"_s},
        {"host channel", thrown(channels::PlatformError(u"denied"_s, u"no"_s)),
         channels::PlatformError(u"denied"_s, u"no"_s).toString()},
        {"thrown text", thrown(u"as is"_s), u"as is"_s},
        {"unknown value", thrown(42), u"Exception: unknown error"_s},
        {"no error", nullptr, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorTextForm(c.error), c.form);
    }
    const QString fs = errorTextForm(thrown(std::filesystem::filesystem_error(
        "cannot open", std::filesystem::path("/x"), std::make_error_code(std::errc::permission_denied))));
    EXPECT_TRUE(fs.startsWith(u"FileSystemException: "_s)) << fs.toStdString();
}

TEST_F(ErrorTextsTest, AThrownTextIsShownAsItIsEvenWithARulePhrase)
{
    const QString text = u"notFound, but written for you"_s;
    EXPECT_EQ(friendlyError(thrown(text), u"sync"_s, &englishWindow), text);
    EXPECT_EQ(friendlyError(thrown(std::string("corrupted words")), {}, &englishWindow),
              u"corrupted words"_s);
    EXPECT_EQ(friendlyError(thrown("invalidInput literal"), {}, nullptr), u"invalidInput literal"_s);
}

TEST_F(ErrorTextsTest, TheRulesInTheirOrder)
{
    struct Case {
        const char16_t* form;
        const char16_t* en;
        const char16_t* zh;
    };
    const Case cases[] = {
        {u"Exception: sync not configured", u"Sync is not configured yet — pick a provider and save the settings first",
         u"尚未配置同步 — 请先选择 provider 并保存配置后再试"},
        {u"SyncNotConfigured: notFound", u"Sync is not configured yet — pick a provider and save the settings first",
         u"尚未配置同步 — 请先选择 provider 并保存配置后再试"},
        {u"FfiError.invalidCredentials()", u"Master password / credentials are incorrect, please check",
         u"主密码 / 凭据错误,请检查"},
        {u"FfiError.notUnlocked()", u"The vault is not unlocked yet", u"保险库尚未解锁"},
        {u"FfiError.notFound()", u"Resource not found", u"找不到对应的资源"},
        // An internal error whose detail names a case: the earlier rule wins.
        {u"FfiError.internal(field0: item notFound)", u"Resource not found", u"找不到对应的资源"},
        {u"FfiError.alreadyExists()", u"An item with the same name already exists", u"同名条目已存在"},
        {u"Exception: biometric check failed",
         u"Biometric authentication failed — please use your master password", u"生物识别失败,请使用主密码"},
        {u"FfiError.io(field0: read-only)", u"File I/O failed — please check disk permissions or path",
         u"文件读写失败 — 请检查磁盘权限或路径是否存在"},
        {u"FileSystemException: Cannot open file, path = '/x'",
         u"File I/O failed — please check disk permissions or path", u"文件读写失败 — 请检查磁盘权限或路径是否存在"},
        {u"FfiError.syncConflict()", u"Sync conflict — the remote has been updated, please retry",
         u"同步冲突 — 远端在本次提交后又有更新,请重试"},
        {u"FfiError.corrupted(field0: integrity check failed)",
         u"The vault may have been tampered with — please contact support or restore from a trusted backup",
         u"保险库可能被篡改 — 请联系支持或恢复最近的可信备份"},
        {u"Exception: SignatureInvalid",
         u"The vault may have been tampered with — please contact support or restore from a trusted backup",
         u"保险库可能被篡改 — 请联系支持或恢复最近的可信备份"},
        {u"FfiError.corrupted(field0: bad page)",
         u"Data corrupted — please check if the file was modified by an external tool",
         u"数据损坏 — 请检查文件是否被外部工具修改"},
        {u"FfiError.versionConflict(stored: 4, expected: 3)",
         u"Version conflict — data may have been edited on another device", u"版本冲突 — 数据可能在其他设备同时编辑过"},
        {u"FfiError.unsupportedSchema(field0: 9)", u"Unsupported data version — please upgrade the app",
         u"不支持的数据版本 — 请升级 app 后再试"},
        {u"FfiError.internal(field0: sync_credentials_missing: WebDAV )",
         u"Your WebDAV credentials are missing or expired — reconnect in Sync settings",
         u"WebDAV 凭据未配置或已失效 — 请到同步设置里重新连接一次"},
        {u"FfiError.internal(field0: sync_credentials_missing)",
         u"Sync credentials are missing or expired — reconnect in Sync settings",
         u"同步凭据未配置或已失效 — 请到同步设置里重新连接一次"},
        {u"FfiError.invalidInput(field0: endpoint)", u"Configuration incomplete: endpoint", u"配置不完整:端点地址"},
        // A reason of no known form is left out under Chinese.
        {u"FfiError.invalidInput(field0: the moon is full)", u"Configuration incomplete: the moon is full", u"配置不完整"},
        // A reason holding parentheses runs to the form's own.
        {u"FfiError.invalidInput(field0: counter-based (HOTP) one-time passwords are not supported)",
         u"Configuration incomplete: counter-based (HOTP) one-time passwords are not supported",
         u"配置不完整:不支持基于计数器的(HOTP)一次性密码"},
        // An expired share is no form mistake.
        {u"FfiError.invalidInput(field0: this share has expired — ask the sender for a new one)",
         u"This share has expired — ask the sender for a new one", u"分享已过期 — 请让对方重新分享"},
        // Prose the vault core wrote for the user is shown in every language.
        {u"FfiError.invalidInput(field0: 请填写服务器地址)", u"请填写服务器地址", u"请填写服务器地址"},
        {u"FfiError.invalidInput(field0: )", u"Input is invalid, please check the form", u"输入有问题,请检查表单"},
        {u"FfiError.internal(field0: boom)", u"Internal error, please try again later", u"内部错误,请稍后重试"},
    };
    for (const Case& c : cases) {
        const QString form = QString::fromUtf16(c.form);
        SCOPED_TRACE(form.toStdString());
        EXPECT_EQ(friendlyErrorText(form, u"ctx"_s, &englishWindow), QString::fromUtf16(c.en));
        EXPECT_EQ(friendlyErrorText(form, u"ctx"_s, &chineseWindow), QString::fromUtf16(c.zh));
    }
}

// The badge and the sync page say why a run failed: a destination's or a
// sign-in's failure by its own reason, in either language, not the general
// words of its kind ("File I/O failed…" for a drive that refused a renewal).
TEST_F(ErrorTextsTest, ASyncRunsFailureReadsAsItsReasonInEitherLanguage)
{
    struct Case {
        const char* thrown;
        const char16_t* en;
        const char16_t* zh;
    };
    const Case cases[] = {
        {"FfiError.io(field0: the dropbox sign-in could not be renewed: HTTP 500)",
         u"The dropbox sign-in could not be renewed: HTTP 500", u"无法续期 Dropbox 登录:HTTP 500"},
        {"FfiError.io(field0: onedrive listing names too many entries)", u"Onedrive listing names too many entries",
         u"OneDrive 的列表条目过多"},
        {"FfiError.io(field0: the WebDAV listing names more entries than any vault holds)",
         u"The WebDAV listing names more entries than any vault holds", u"WebDAV 列出的条目多于任何保险库所含"},
        {"FfiError.corrupted(field0: no keyring at the sync destination could be read (3 skipped))",
         u"No keyring at the sync destination could be read (3 skipped)", u"同步位置没有可读取的密钥环(已跳过 3 个)"},
        // The system's own words stay out of Chinese.
        {"FfiError.io(field0: cannot write to the sync folder: Not a directory)",
         u"Cannot write to the sync folder: Not a directory", u"无法写入同步文件夹"},
        // Where there is something to do, the fixed explanation says it.
        {"FfiError.invalidInput(field0: sync_credentials_missing:dropbox (the sign-in was revoked: sign in again))",
         u"Your dropbox credentials are missing or expired — reconnect in Sync settings",
         u"Dropbox 凭据未配置或已失效 — 请到同步设置里重新连接一次"},
        {"FfiError.invalidInput(field0: sync not configured)",
         u"Sync is not configured yet — pick a provider and save the settings first",
         u"尚未配置同步 — 请先选择 provider 并保存配置后再试"},
        {"FfiError.corrupted(field0: sync manifest failed its integrity check)",
         u"The vault may have been tampered with — please contact support or restore from a trusted backup",
         u"保险库可能被篡改 — 请联系支持或恢复最近的可信备份"},
        // Words of no catalogued reason: the kind's words.
        {"FfiError.io(field0: the moon is full)", u"File I/O failed — please check disk permissions or path",
         u"文件读写失败 — 请检查磁盘权限或路径是否存在"},
        // Not the core's: as any other failure of sync.
        {"the line went quiet", u"Sync failed: the line went quiet", u"同步 失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thrown);
        const std::exception_ptr error = thrown(std::runtime_error(c.thrown));
        EXPECT_EQ(syncFailureText(error, &englishWindow), QString::fromUtf16(c.en));
        EXPECT_EQ(syncFailureText(error, &chineseWindow), QString::fromUtf16(c.zh));
    }
}

// What a finished run noted (a manifest it skipped, a keyring it would not
// write, state it rebuilt) reads in the interface language.
TEST_F(ErrorTextsTest, ASyncRunsNotesReadInTheInterfaceLanguage)
{
    struct Case {
        const char* note;
        const char16_t* zh;
    };
    const Case cases[] = {
        {"sync manifest of device d-42 does not open with this vault's key and was skipped",
         u"设备 d-42 的同步清单无法用本保险库的密钥打开,已跳过"},
        {"the set-up keyring's key-derivation settings are weaker than unlocking's: not written where others can "
         "read it",
         u"设置密钥环的密钥派生参数弱于解锁所用参数:不写入他人可读取的位置"},
        {"sync state was unreadable and was rebuilt", u"同步状态无法读取,已重建"},
        // A note of no catalogued reason stays as it came.
        {"something else happened", u"something else happened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const QString note = QString::fromUtf8(c.note);
        EXPECT_EQ(coreWordsText(false, note), note);
        EXPECT_EQ(coreWordsText(true, note), QString::fromUtf16(c.zh));
    }
}

TEST_F(ErrorTextsTest, WithoutAWidgetTheApplicationsLanguageIsGivenElseChinese)
{
    const std::exception_ptr error = thrown(CoreError("FfiError.invalidCredentials()"));
    const QString english = u"Master password / credentials are incorrect, please check"_s;
    const QString chinese = u"主密码 / 凭据错误,请检查"_s;
    EXPECT_EQ(friendlyError(error, {}, &englishWindow), english);
    EXPECT_EQ(friendlyError(error), chinese);
    {
        AppLanguageHold language(false);
        EXPECT_EQ(friendlyError(error), english);
        EXPECT_EQ(friendlyError(error, ErrorContext::update), english);
        const std::exception_ptr other = thrown(std::runtime_error("no updater"));
        EXPECT_EQ(friendlyError(other, ErrorContext::update), u"update failed: no updater"_s);
        language.set(true);
        EXPECT_EQ(friendlyError(other, ErrorContext::update), u"检查更新 失败"_s);
    }
    EXPECT_EQ(friendlyError(error), chinese);
}

TEST_F(ErrorTextsTest, TheFallbackShowsTheErrorsOwnTextAfterTheContextWord)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::variant<const char16_t*, ErrorContext> context;
        bool english;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"plain exception with context", thrown(std::runtime_error("remote said no")), u"sync", true,
         u"sync failed: remote said no"},
        {"plain exception without context", thrown(std::runtime_error("remote said no")), u"", true,
         u"remote said no"},
        // Under Chinese an English reason of no known form is left out, and a
        // fixed context id is named in Chinese.
        {"Chinese context word", thrown(std::runtime_error("remote said no")), u"同步", false, u"同步 失败"},
        {"context id under Chinese", thrown(std::runtime_error("remote said no")), ErrorContext::vaultSwitch, false,
         u"切换保险库 失败"},
        {"no context under Chinese", thrown(std::runtime_error("remote said no")), u"", false, u"操作失败"},
        {"known reason under Chinese", thrown(std::invalid_argument("unsafe sync path")), ErrorContext::lan, false,
         u"局域网同步 失败:同步路径不安全"},
        {"Chinese prose kept", thrown(std::runtime_error("磁盘已满")), ErrorContext::sync, false, u"同步 失败:磁盘已满"},
        {"host channel under Chinese", thrown(channels::PlatformError(u"denied"_s, u"no"_s)),
         ErrorContext::update, false, u"检查更新 失败"},
        {"context id in English", thrown(std::runtime_error("remote said no")), ErrorContext::vaultSwitch, true,
         u"vault-switch failed: remote said no"},
        {"timeout with a message", thrown(std::runtime_error("TimeoutException: no answer")), u"", true,
         u"Operation timed out: no answer"},
        {"timeout with a duration", thrown(CoreError("TimeoutException after 0:00:05.000000: no answer")), u"", true,
         u"TimeoutException after 0:00:05.000000: no answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QWidget* ctx = c.english ? &englishWindow : &chineseWindow;
        const QString shown = std::holds_alternative<ErrorContext>(c.context)
            ? friendlyError(c.error, std::get<ErrorContext>(c.context), ctx)
            : friendlyError(c.error, QString::fromUtf16(std::get<const char16_t*>(c.context)), ctx);
        EXPECT_EQ(shown, QString::fromUtf16(c.expected));
    }
    EXPECT_EQ(friendlyErrorText(u"TimeoutException: no answer"_s, {}, &chineseWindow),
              u"操作超时"_s);
    EXPECT_EQ(friendlyErrorText(u"Exception: TimeoutException: unsafe sync path"_s, {}, &chineseWindow),
              u"操作超时:同步路径不安全"_s);
}

TEST_F(ErrorTextsTest, TheFallbackIsCutAtOneHundredUnitsButNeverTheContextWord)
{
    const QString context(120, QLatin1Char('c'));
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    const QString hundred(100, QLatin1Char('a'));
    // A character outside the BMP whose high surrogate would be unit 100.
    const QString pairAtTheCut = QString(99, QLatin1Char('b')) + u"😀"_s + u"tail"_s;
    const Case cases[] = {
        {"exactly 100", hundred, hundred},
        {"101", hundred + QLatin1Char('z'), hundred + u"…"_s},
        {"surrogate pair at the cut", pairAtTheCut, QString(99, QLatin1Char('b')) + u"…"_s},
        {"surrogate pair just inside", QString(98, QLatin1Char('b')) + u"😀tail"_s,
         QString(98, QLatin1Char('b')) + u"😀…"_s},
        // "Exception: " is removed before the length is measured.
        {"prefix removed first", u"Exception: "_s + hundred, hundred},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(friendlyErrorText(c.text, {}, &englishWindow), c.expected);
        EXPECT_EQ(friendlyErrorText(c.text, context, &englishWindow),
                  context + u" failed: "_s + c.expected);
    }
}

} // namespace
} // namespace pelmora::ui
