/*
 * Checks that a failure held as a std::exception_ptr becomes the right words for the user in
 * English and in Chinese. Most cases wrap a value with thrown(), hand it to friendlyError or
 * syncFailureText together with a window, and compare the result with a literal; the window's
 * locale picks the language. Core failures are expected as texts chosen by kind and reason, while
 * a plain exception shows its own words after a context word, cut at 100 units. errorTextForm and
 * coreWordsText are checked without a window, and the one test that changes the application's
 * language does so through a scoped hold.
 */
#include "vault_ui/utils/error_texts.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/reason_table.h"

#include "app_core/services/auth/auth_state.h"
#include "app_core/services/auth/biometric_platform.h"
#include "app_core/services/common/core_failure.h"
#include "vault_ui/utils/save_file.h"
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

// Two windows that differ only in locale stand for an English and a Chinese screen. GoogleTest
// builds the fixture anew for each test, so no test sees widgets another one touched. A QWidget
// can only be constructed while a QApplication exists, so the test program has to create one
// before these tests run.
class ErrorTextsTest : public ::testing::Test {
protected:
    ErrorTextsTest()
    {
        // The locales are set explicitly because a widget without one takes the default locale,
        // and the expectations would then depend on the machine that runs the tests.
        englishWindow.setLocale(QLocale(QLocale::English));
        chineseWindow.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    }

    QWidget englishWindow;
    QWidget chineseWindow;
};

// Wraps a value as if it had been caught, without a throw and catch in each case. E is deduced by
// value, so a string literal arrives as const char* and not as an array. The exception_ptr holds
// exactly the type E, which means a derived error passed through a base reference would be sliced
// to its base and tested as that.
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
    // The core and authentication rows share the form "FfiError.kind()", and the authentication
    // row already carries that string in its AuthError. A std::exception gets "Exception: " before
    // its what(), thrown text stays bare, and a type of no special meaning, here the int 42, still
    // yields a form. A null exception_ptr gives an empty string; it has to be noticed before any
    // rethrow, since std::rethrow_exception on null is undefined.
    const Case cases[] = {
        {"vault core", thrown(CoreFailureError(CoreErrorKind::notFound)), u"FfiError.notFound()"_s},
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
    // The wording of what() is left to the standard library and differs between implementations,
    // so this error stays out of the table and only its prefix is compared. filesystem_error also
    // derives from std::exception, so it has to be recognised before the general "Exception: "
    // form.
    const QString fs = errorTextForm(thrown(std::filesystem::filesystem_error(
        "cannot open", std::filesystem::path("/x"), std::make_error_code(std::errc::permission_denied))));
    EXPECT_TRUE(fs.startsWith(u"FileSystemException: "_s)) << fs.toStdString();
}

TEST_F(ErrorTextsTest, AThrownTextIsShownAsItIsEvenWithARulePhrase)
{
    // The text contains the name of an error kind and a context is passed, yet neither may change
    // the outcome: no "Resource not found" in its place and no "sync failed: " in front.
    const QString text = u"notFound, but written for you"_s;
    EXPECT_EQ(friendlyError(thrown(text), u"sync"_s, &englishWindow), text);
    // std::string and, below, const char* are other types than QString, so each has to be
    // recognised on its own. The last call passes a null window, which does not matter there
    // because thrown text is shown as it came in either language.
    EXPECT_EQ(friendlyError(thrown(std::string("corrupted words")), {}, &englishWindow),
              u"corrupted words"_s);
    EXPECT_EQ(friendlyError(thrown("invalidInput literal"), {}, nullptr), u"invalidInput literal"_s);
}

// Each failure is told by its kind (and, for the core's, its reason id),
// whatever its words say.
TEST_F(ErrorTextsTest, EachKindOfFailureHasItsText)
{
    // The words default to empty, which stands for a failure of which only the kind is known. Such
    // rows, for example notUnlocked, check the text of the kind itself.
    const auto core = [](CoreErrorKind kind, const char* words = "") {
        return thrown(CoreFailureError(kind, words));
    };
    struct Case {
        const char* name;
        std::exception_ptr error;
        const char16_t* en;
        const char16_t* zh;
    };
    // Some kinds appear more than once because a known reason takes precedence over the kind.
    // Corrupted with "failed its integrity check" warns of tampering, while corrupted with "bad
    // page" speaks of an external tool; internal with "sync_credentials_missing:webdav" asks the
    // user to reconnect, while internal with "boom" gives the general text. For invalidInput,
    // uncatalogued words are quoted after "Configuration incomplete: ", and no words at all give
    // the hint to check the form.
    const Case cases[] = {
        {"sync not configured", core(CoreErrorKind::invalidInput, "sync not configured"),
         u"Sync is not configured yet — pick a provider and save the settings first",
         u"尚未配置同步 — 请先选择 provider 并保存配置后再试"},
        {"wrong credentials", core(CoreErrorKind::invalidCredentials), u"Master password / credentials are incorrect, please check",
         u"主密码 / 凭据错误,请检查"},
        {"locked", core(CoreErrorKind::notUnlocked), u"The vault is not unlocked yet", u"保险库尚未解锁"},
        {"not found", core(CoreErrorKind::notFound), u"Resource not found", u"找不到对应的资源"},
        // Words naming another kind change nothing.
        {"internal naming notFound", core(CoreErrorKind::internal, "item notFound"),
         u"Internal error, please try again later", u"内部错误,请稍后重试"},
        {"exists", core(CoreErrorKind::alreadyExists), u"An item with the same name already exists", u"同名条目已存在"},
        {"biometric check", thrown(BiometricAuthError(BiometricAuthCode::failed, u"no match"_s)),
         u"Biometric authentication failed — please use your master password", u"生物识别失败,请使用主密码"},
        {"plain words naming biometrics", thrown(std::runtime_error("biometric check failed")),
         u"biometric check failed", u"biometric check failed"},
        {"core io", core(CoreErrorKind::io, "read-only"), u"File I/O failed — please check disk permissions or path",
         u"文件读写失败 — 请检查磁盘权限或路径是否存在"},
        {"file system", thrown(std::filesystem::filesystem_error("cannot open", std::filesystem::path("/x"),
                                                                 std::make_error_code(std::errc::permission_denied))),
         u"File I/O failed — please check disk permissions or path", u"文件读写失败 — 请检查磁盘权限或路径是否存在"},
        {"saving a file", thrown(FileSystemError(u"Cannot open file"_s, u"/x"_s, u"denied"_s)),
         u"File I/O failed — please check disk permissions or path", u"文件读写失败 — 请检查磁盘权限或路径是否存在"},
        {"sync conflict", core(CoreErrorKind::syncConflict), u"Sync conflict — the remote has been updated, please retry",
         u"同步冲突 — 远端在本次提交后又有更新,请重试"},
        {"integrity", core(CoreErrorKind::corrupted, "sync manifest failed its integrity check"),
         u"The vault may have been tampered with — please contact support or restore from a trusted backup",
         u"保险库可能被篡改 — 请联系支持或恢复最近的可信备份"},
        {"corrupted", core(CoreErrorKind::corrupted, "bad page"),
         u"Data corrupted — please check if the file was modified by an external tool",
         u"数据损坏 — 请检查文件是否被外部工具修改"},
        {"version conflict", core(CoreErrorKind::versionConflict, "version conflict: stored 4, expected 3"),
         u"Version conflict — data may have been edited on another device", u"版本冲突 — 数据可能在其他设备同时编辑过"},
        {"schema", core(CoreErrorKind::unsupportedSchema), u"Unsupported data version — please upgrade the app",
         u"不支持的数据版本 — 请升级 app 后再试"},
        {"credentials missing", core(CoreErrorKind::internal, "sync_credentials_missing:webdav"),
         u"Your webdav credentials are missing or expired — reconnect in Sync settings",
         u"WebDAV 凭据未配置或已失效 — 请到同步设置里重新连接一次"},
        {"setting", core(CoreErrorKind::invalidInput, "endpoint"), u"Configuration incomplete: endpoint",
         u"配置不完整:端点地址"},
        // A reason of no known form is said in its own words in Chinese too.
        {"unknown reason", core(CoreErrorKind::invalidInput, "the moon is full"),
         u"Configuration incomplete: the moon is full", u"配置不完整:the moon is full"},
        {"reason with parentheses", core(CoreErrorKind::invalidInput, "counter-based (HOTP) one-time passwords are not supported"),
         u"Configuration incomplete: counter-based (HOTP) one-time passwords are not supported",
         u"配置不完整:不支持基于计数器的(HOTP)一次性密码"},
        // An expired share is no form mistake.
        {"expired share", core(CoreErrorKind::invalidInput, "this share has expired — ask the sender for a new one"),
         u"This share has expired — ask the sender for a new one", u"分享已过期 — 请让对方重新分享"},
        // Prose the vault core wrote for the user is shown in every language.
        {"prose", core(CoreErrorKind::invalidInput, "请填写服务器地址"), u"请填写服务器地址", u"请填写服务器地址"},
        {"empty input", core(CoreErrorKind::invalidInput), u"Input is invalid, please check the form",
         u"输入有问题,请检查表单"},
        {"internal", core(CoreErrorKind::internal, "boom"), u"Internal error, please try again later",
         u"内部错误,请稍后重试"},
        // An authentication failure that did not come from the core: by its kind.
        {"authentication", thrown(AuthException(AuthError{u"bad"_s, AuthErrorKind::invalidCredentials})),
         u"Master password / credentials are incorrect, please check", u"主密码 / 凭据错误,请检查"},
    };
    // Both languages are read from the same exception_ptr, so producing one text must leave the
    // error intact for the next. The context is empty, hence the runtime_error row expects its
    // bare words with nothing in front.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(friendlyError(c.error, {}, &englishWindow), QString::fromUtf16(c.en));
        EXPECT_EQ(friendlyError(c.error, {}, &chineseWindow), QString::fromUtf16(c.zh));
    }
}

// The badge and the sync page say why a run failed: a destination's or a
// sign-in's failure by its own reason, in either language, not the general
// words of its kind ("File I/O failed…" for a drive that refused a renewal).
TEST_F(ErrorTextsTest, ASyncRunsFailureReadsAsItsReasonInEitherLanguage)
{
    // Words are required here, unlike in the test above, because these rows check how a reason is
    // worded and a bare kind would have none.
    const auto core = [](CoreErrorKind kind, const char* words) { return thrown(CoreFailureError(kind, words)); };
    struct Case {
        std::exception_ptr error;
        const char16_t* en;
        const char16_t* zh;
    };
    // Catalogued reasons open with a capital in English: "onedrive listing…" becomes "Onedrive
    // listing…", with only the first letter changed, while the Chinese form spells the service's
    // name "OneDrive". An io failure with uncatalogued words gets the kind's text and its words
    // are not quoted. A plain exception is led by "Sync failed: " with a capital, where
    // friendlyError given the context "sync" writes "sync failed: ".
    const Case cases[] = {
        {core(CoreErrorKind::io, "the dropbox sign-in could not be renewed: HTTP 500"),
         u"The dropbox sign-in could not be renewed: HTTP 500", u"无法续期 Dropbox 登录:HTTP 500"},
        {core(CoreErrorKind::io, "onedrive listing names too many entries"), u"Onedrive listing names too many entries",
         u"OneDrive 的列表条目过多"},
        {core(CoreErrorKind::io, "the WebDAV listing names more entries than any vault holds"),
         u"The WebDAV listing names more entries than any vault holds", u"WebDAV 列出的条目多于任何保险库所含"},
        {core(CoreErrorKind::corrupted, "no keyring at the sync destination could be read (3 skipped)"),
         u"No keyring at the sync destination could be read (3 skipped)", u"同步位置没有可读取的密钥环(已跳过 3 个)"},
        // The system's own words stay out of Chinese.
        {core(CoreErrorKind::io, "cannot write to the sync folder: Not a directory"),
         u"Cannot write to the sync folder: Not a directory", u"无法写入同步文件夹"},
        // Where there is something to do, the fixed explanation says it.
        {core(CoreErrorKind::invalidInput, "sync_credentials_missing:dropbox (the sign-in was revoked: sign in again)"),
         u"Your dropbox credentials are missing or expired — reconnect in Sync settings",
         u"Dropbox 凭据未配置或已失效 — 请到同步设置里重新连接一次"},
        {core(CoreErrorKind::invalidInput, "sync not configured"),
         u"Sync is not configured yet — pick a provider and save the settings first",
         u"尚未配置同步 — 请先选择 provider 并保存配置后再试"},
        {core(CoreErrorKind::corrupted, "sync manifest failed its integrity check"),
         u"The vault may have been tampered with — please contact support or restore from a trusted backup",
         u"保险库可能被篡改 — 请联系支持或恢复最近的可信备份"},
        // Words of no catalogued reason: the kind's words.
        {core(CoreErrorKind::io, "the moon is full"), u"File I/O failed — please check disk permissions or path",
         u"文件读写失败 — 请检查磁盘权限或路径是否存在"},
        // Not the core's: as any other failure of sync, in its own words.
        {thrown(std::runtime_error("the line went quiet")), u"Sync failed: the line went quiet",
         u"同步 失败:the line went quiet"},
    };
    for (const Case& c : cases) {
        // The rows carry no name, so the expected English text identifies the failing one.
        SCOPED_TRACE(QString::fromUtf16(c.en).toStdString());
        EXPECT_EQ(syncFailureText(c.error, &englishWindow), QString::fromUtf16(c.en));
        EXPECT_EQ(syncFailureText(c.error, &chineseWindow), QString::fromUtf16(c.zh));
    }
}

// What a finished run noted (a manifest it skipped, a keyring it would not
// write, state it rebuilt) reads in the interface language.
TEST_F(ErrorTextsTest, ASyncRunsNotesReadInTheInterfaceLanguage)
{
    // No English column is needed: the note is already English and is expected back unchanged.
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
        // The first argument is true for Chinese. Unlike syncFailureText, coreWordsText does not
        // raise the first letter in English. In Chinese the device id "d-42" passes into the
        // sentence as it stands.
        EXPECT_EQ(coreWordsText(false, note), note);
        EXPECT_EQ(coreWordsText(true, note), QString::fromUtf16(c.zh));
    }
}

// A window gives its own language; without one the language held by AppLanguageHold applies, and
// with no hold the text is Chinese. The second and the last check therefore need that no hold from
// elsewhere is alive while this test runs.
TEST_F(ErrorTextsTest, WithoutAWidgetTheApplicationsLanguageIsGivenElseChinese)
{
    const std::exception_ptr error = thrown(CoreFailureError(CoreErrorKind::invalidCredentials));
    const QString english = u"Master password / credentials are incorrect, please check"_s;
    const QString chinese = u"主密码 / 凭据错误,请检查"_s;
    EXPECT_EQ(friendlyError(error, {}, &englishWindow), english);
    EXPECT_EQ(friendlyError(error), chinese);
    {
        // False selects English and true Chinese. The inner braces end the hold's lifetime before
        // the last check, which expects the default again.
        AppLanguageHold language(false);
        EXPECT_EQ(friendlyError(error), english);
        // A credentials failure has a fixed text, so the context adds nothing to it. The
        // runtime_error below has none and therefore gets "update failed: " in front.
        EXPECT_EQ(friendlyError(error, ErrorContext::update), english);
        const std::exception_ptr other = thrown(std::runtime_error("no updater"));
        EXPECT_EQ(friendlyError(other, ErrorContext::update), u"update failed: no updater"_s);
        // A change of the held language shows in the very next call: the same error and context id
        // now give the Chinese context word, while the cause stays English.
        language.set(true);
        EXPECT_EQ(friendlyError(other, ErrorContext::update), u"检查更新 失败:no updater"_s);
    }
    EXPECT_EQ(friendlyError(error), chinese);
}

TEST_F(ErrorTextsTest, TheFallbackShowsTheErrorsOwnTextAfterTheContextWord)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        // Either free text, used exactly as given whatever the language, or an ErrorContext, whose
        // word depends on the language: vaultSwitch reads "vault-switch" in English and "切换保险库" in
        // Chinese. The variant lets one table hold both.
        std::variant<const char16_t*, ErrorContext> context;
        bool english;
        const char16_t* expected;
    };
    // The full result is the context word, the word for failed, a colon and the error's words. An
    // empty context leaves only "remote said no", empty words leave "恢复 失败" without a colon, and
    // when both are empty "Operation failed" keeps the message from being blank.
    const Case cases[] = {
        {"plain exception with context", thrown(std::runtime_error("remote said no")), u"sync", true,
         u"sync failed: remote said no"},
        {"plain exception without context", thrown(std::runtime_error("remote said no")), u"", true,
         u"remote said no"},
        // Under Chinese an English cause is said as it came, after the
        // context named in Chinese: a cause beats none.
        {"Chinese context word", thrown(std::runtime_error("remote said no")), u"同步", false,
         u"同步 失败:remote said no"},
        {"context id under Chinese", thrown(std::runtime_error("remote said no")), ErrorContext::vaultSwitch, false,
         u"切换保险库 失败:remote said no"},
        {"no context under Chinese", thrown(std::runtime_error("remote said no")), u"", false, u"remote said no"},
        {"Chinese prose kept", thrown(std::runtime_error("磁盘已满")), ErrorContext::sync, false, u"同步 失败:磁盘已满"},
        {"context id in English", thrown(std::runtime_error("remote said no")), ErrorContext::vaultSwitch, true,
         u"vault-switch failed: remote said no"},
        {"no words", thrown(std::runtime_error("")), ErrorContext::recovery, false, u"恢复 失败"},
        {"no words, no context", thrown(std::runtime_error("")), u"", true, u"Operation failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QWidget* ctx = c.english ? &englishWindow : &chineseWindow;
        // friendlyError is overloaded on QString and ErrorContext, so the alternative has to be
        // settled before the call; std::get on the one not held would throw
        // std::bad_variant_access.
        const QString shown = std::holds_alternative<ErrorContext>(c.context)
            ? friendlyError(c.error, std::get<ErrorContext>(c.context), ctx)
            : friendlyError(c.error, QString::fromUtf16(std::get<const char16_t*>(c.context)), ctx);
        EXPECT_EQ(shown, QString::fromUtf16(c.expected));
    }
    const channels::PlatformError denied(u"denied"_s, u"no"_s);
    // A channel error has no fixed text and is not reduced to one of its parts: its whole
    // toString() follows the context word, under Chinese too.
    EXPECT_EQ(friendlyError(thrown(denied), ErrorContext::update, &chineseWindow),
              u"检查更新 失败:"_s + denied.toString());
}

// The cut applies to the error's words alone. The limit counts UTF-16 units, the ellipsis comes on
// top of it, and a surrogate pair is either kept whole or dropped whole.
TEST_F(ErrorTextsTest, TheFallbackIsCutAtOneHundredUnitsButNeverTheContextWord)
{
    // At 120 units the context is past the limit by itself, so a cut applied to the joined
    // sentence would show up at once.
    const QString context(120, QLatin1Char('c'));
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    // Words of exactly the limit must pass untouched; one more unit brings the ellipsis, so 101
    // units become the first 100 and "…".
    const QString hundred(100, QLatin1Char('a'));
    // A character outside the BMP whose high surrogate would be unit 100.
    const QString pairAtTheCut = QString(99, QLatin1Char('b')) + u"😀"_s + u"tail"_s;
    // The emoji takes two units. After 99 letters it would fill units 100 and 101, so the cut
    // moves back to 99 units; after 98 letters it fills units 99 and 100 and stays, and only
    // "tail" gives way to the ellipsis.
    const Case cases[] = {
        {"exactly 100", hundred, hundred},
        {"101", hundred + QLatin1Char('z'), hundred + u"…"_s},
        {"surrogate pair at the cut", pairAtTheCut, QString(99, QLatin1Char('b')) + u"…"_s},
        {"surrogate pair just inside", QString(98, QLatin1Char('b')) + u"😀tail"_s,
         QString(98, QLatin1Char('b')) + u"😀…"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "Exception: " of the text form is not counted.
        const std::exception_ptr error = thrown(std::runtime_error(c.text.toStdString()));
        // The words travel in what() as UTF-8, where the emoji is four bytes, so the expected
        // lengths hold only if the units are counted after the conversion back to QString.
        EXPECT_EQ(friendlyError(error, QString(), &englishWindow), c.expected);
        EXPECT_EQ(friendlyError(error, context, &englishWindow), context + u" failed: "_s + c.expected);
    }
}

} // namespace
} // namespace pelmora::ui
