// The core's and the command-line tool's reasons as screens show them: by
// their ids, in the interface language; a reason of no known form in the
// words it came in, never left out.
#include "vault_ui/utils/error_texts.h"

#include "vault_ui/l10n/reason_table.h"

#include "app_core/services/common/core_failure.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {
// Pairs a wording of the core with its Chinese form alone. The lead-in "配置不完整:" is left off
// because the test adds it, and there is no English column because English shows the reason
// itself.
struct ReasonCase {
    const char* reason; // as the vault core words it
    const char16_t* zh;
};

// The core's refusals of an input, family by family, each as one of its throw
// sites words it (names and numbers filled in).
const ReasonCase kCoreReasons[] = {
    // Sync destinations: the setting refused, and why.
    {"host", u"主机"},
    {"port", u"端口"},
    {"pairingCode", u"配对码"},
    {"certificateId", u"证书指纹"},
    {"folder", u"文件夹"},
    {"url", u"服务器地址"},
    {"user", u"用户名"},
    {"endpoint", u"端点地址"},
    {"region", u"区域"},
    {"bucket", u"存储桶"},
    {"accessKeyId", u"访问密钥 ID"},
    {"secretAccessKey", u"秘密访问密钥"},
    {"conflictPolicy", u"冲突处理方式"},
    {"code", u"授权码"},
    {"provider", u"同步方式"},
    {"itemId", u"条目 ID"},
    {"decision", u"冲突处理选择"},
    {"targetVaultId", u"目标保险库"},
    {"apiUrl", u"接口地址"},
    {"contentUrl", u"内容地址"},
    {"downloadUrl", u"下载地址"},
    {"authorizeUrl", u"授权地址"},
    {"tokenUrl", u"令牌地址"},
    {"url: plain http is only allowed to this computer; use https", u"服务器地址:只有连接本机时才允许用明文 http,请改用 https"},
    {"unsafe sync path", u"同步路径不安全"},
    {"sync provider icloud is not available in this version yet", u"此版本尚不支持同步方式 icloud"},
    {"not available on this platform", u"此平台不支持"},
    {"invalid id", u"ID 无效"},
    {"invalid account folder", u"账户文件夹无效"},
    {"the set-up keyring's key-derivation settings are weaker than unlocking's: not written where others can read it",
     u"设置密钥环的密钥派生参数弱于解锁所用参数:不写入他人可读取的位置"},
    // Cloud sign-ins.
    {"the dropbox sign-in was cancelled in the browser", u"已在浏览器中取消 Dropbox 登录"},
    {"the onedrive sign-in was cancelled", u"OneDrive 登录已取消"},
    {"the dropbox sign-in timed out: connect the account again", u"Dropbox 登录超时:请重新连接账户"},
    {"this onedrive sign-in link does not belong to the pending sign-in", u"这个 OneDrive 登录链接不属于正在进行的登录"},
    {"no dropbox sign-in is pending", u"没有正在进行的 Dropbox 登录"},
    {"dropbox sign-in is not set up on this computer: set its client id in PELMORA_DROPBOX_CLIENT_ID",
     u"本机尚未设置 Dropbox 登录:请在环境变量 PELMORA_DROPBOX_CLIENT_ID 中设置其客户端 ID"},
    // Vaults, the account and its master password.
    {"invalid vault id", u"保险库 ID 无效"},
    {"invalid item id", u"条目 ID 无效"},
    {"invalid attachment id", u"附件 ID 无效"},
    {"invalid shared vault id", u"共享保险库 ID 无效"},
    {"not a valid item id", u"条目 ID 无效"},
    {"the master password is empty", u"主密码为空"},
    {"the new master password is empty", u"新主密码为空"},
    {"no recovery key is waiting to be put in effect", u"没有等待生效的恢复密钥"},
    {"not the recovery key last prepared", u"不是最近一次生成的恢复密钥"},
    {"the vault name is empty", u"保险库名称为空"},
    {"the vault name is too long", u"保险库名称过长"},
    {"the password hint is too long", u"密码提示过长"},
    {"the last vault cannot be deleted", u"不能删除最后一个保险库"},
    {"the active vault cannot be deleted; switch to another vault first", u"不能删除当前保险库;请先切换到其他保险库"},
    {"source and target vault are the same", u"源保险库与目标保险库相同"},
    {"malformed request: truncated at byte 12", u"请求格式有误"},
    {"listVaults is not available in this version yet", u"此版本尚不支持该操作"},
    {"sync is not available in this version yet", u"此版本尚不支持同步"},
    // Items and attachments.
    {"attachments are limited to 50 MiB", u"附件不能超过 50 MiB"},
    {"the attachment needs a file name of at most 1024 bytes", u"附件需要文件名,且不超过 1024 字节"},
    {"the attachment's type is too long", u"附件的类型过长"},
    {"only http and https addresses can be filled", u"只能填充 http 与 https 网址"},
    // Sharing identities and shared vaults.
    {"the user id is empty", u"用户 ID 为空"},
    {"the user id is too long", u"用户 ID 过长"},
    {"the user id holds control characters", u"用户 ID 含有控制字符"},
    {"the display name is too long", u"显示名称过长"},
    {"that user id is not this device's sharing identity", u"该用户 ID 不是本设备的共享身份"},
    {"the member's fingerprint must be verified first", u"须先核对该成员的安全指纹"},
    {"the member's identity keys are malformed", u"该成员的身份密钥格式有误"},
    {"only the owner or an admin can add members", u"只有所有者或管理员可以添加成员"},
    {"only the owner or an admin can remove members", u"只有所有者或管理员可以移除成员"},
    {"the owner's membership cannot be changed", u"不能更改所有者的成员身份"},
    {"the owner cannot be removed", u"不能移除所有者"},
    {"a member's role is \"admin\" or \"member\"", u"成员的角色只能是管理员或成员"},
    {"the shared vault's name is empty or too long", u"共享保险库的名称为空或过长"},
    {"shared vaults are not available in this version yet", u"此版本尚不支持共享保险库"},
    // Backups and share links.
    {"the backup needs a password", u"备份需要设置密码"},
    {"the backup would be larger than 256 MiB, more than a restore reads", u"备份将大于 256 MiB,超出恢复所能读取的大小"},
    {"the backup is larger than 256 MiB", u"备份大于 256 MiB"},
    {"a share lasts 15 minutes, 1 hour, 1 day or 7 days", u"分享的有效期只能是 15 分钟、1 小时、1 天或 7 天"},
    {"a share key begins with QZS1-", u"分享密钥应以 QZS1- 开头"},
    {"this is not a complete share key", u"这不是完整的分享密钥"},
    {"import, export and item sharing are not available in this version yet", u"此版本尚不支持导入、导出和条目分享"},
    // Import files.
    {"this Bitwarden export is encrypted: export the vault again as unencrypted .json to import it",
     u"这份 Bitwarden 导出已加密:请重新导出为未加密的 .json 再导入"},
    {"the KeePass database asks for 2048 MiB of Argon2 memory; at most 1024 MiB are accepted",
     u"该 KeePass 数据库要求 2048 MiB 的 Argon2 内存;最多接受 1024 MiB"},
    {"KeePass 1 databases (.kdb) are not supported: save it as KDBX first", u"不支持 KeePass 1 数据库(.kdb):请先另存为 KDBX"},
    {"LastPass CSV is malformed at line 3: a quote inside an unquoted field", u"LastPass CSV 格式有误"},
    {"zip: not a zip archive", u"zip:不是 zip 归档"},
    {"export.data: encrypted entries are not supported", u"export.data:不支持加密的归档条目"},
    {"the import would take more than 256 MiB of memory", u"导入将占用超过 256 MiB 的内存"},
    // The password generator.
    {"choose at least one character class", u"请至少选择一类字符"},
    {"a password of length 3 cannot hold all 4 chosen character classes", u"长度为 3 的密码放不下所选的全部 4 类字符"},
    {"the password length must be at least 1", u"密码长度至少为 1"},
    {"the password length must be at most 1024", u"密码长度最多为 1024"},
    {"a passphrase needs at least one word", u"密码短语至少需要一个单词"},
    {"a passphrase has at most 64 words", u"密码短语最多 64 个单词"},
    {"the separator is too long", u"分隔符过长"},
    {"the custom character set must be printable ASCII", u"自定义字符集只能包含可打印的 ASCII 字符"},
    {"the custom character set needs at least two distinct characters", u"自定义字符集至少需要两个不同的字符"},
    // One-time passwords.
    {"the one-time-password secret is empty", u"一次性密码的密钥为空"},
    {"the one-time-password secret is not valid Base32", u"一次性密码的密钥不是有效的 Base32"},
    {"the one-time-password setting is empty", u"一次性密码设置为空"},
    {"the one-time-password setting is neither Base32 nor an otpauth URI", u"一次性密码设置既不是 Base32,也不是 otpauth URI"},
    {"counter-based (HOTP) one-time passwords are not supported", u"不支持基于计数器的(HOTP)一次性密码"},
    {"the otpauth URI is not of the totp type", u"otpauth URI 不是 totp 类型"},
    {"the otpauth URI has no secret", u"otpauth URI 中没有密钥"},
    {"the otpauth URI has a malformed parameter", u"otpauth URI 中有格式错误的参数"},
    {"unsupported one-time-password algorithm 'MD5'", u"不支持的一次性密码算法“MD5”"},
    {"unsupported one-time-password digit count '12' (allowed 6 to 8)", u"不支持的一次性密码位数“12”(允许 6 到 8)"},
    {"unsupported one-time-password period '0' (allowed 1 to 300)", u"不支持的一次性密码周期“0”(允许 1 到 300)"},
    // The breach check and the tools' socket.
    {"the breach service address is not a valid URL", u"泄露查询服务的地址不是有效的网址"},
    {"the breach service address has no scheme", u"泄露查询服务的地址缺少协议"},
    {"the breach service address must use https", u"泄露查询服务的地址必须使用 https"},
    {"the breach service address must not carry a query, fragment or spaces", u"泄露查询服务的地址不能带查询参数、片段或空格"},
    {"unsupported optional argument", u"不支持的可选参数"},
};

// The language of a message follows the window passed with it, so the tests put the same words to
// both windows and compare two answers. The widgets are rebuilt for each test, and a QApplication
// must exist by then.
class ReasonTextsTest : public ::testing::Test {
protected:
    ReasonTextsTest()
    {
        english.setLocale(QLocale(QLocale::English));
        chinese.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    }

    QWidget english;
    QWidget chinese;
};

// Turns words into the error for a refused input. The kind is fixed to invalidInput because that
// kind quotes its reason after "Configuration incomplete: "; another one, such as internal,
// answers unknown words with its general text and the reason would not be seen.
std::exception_ptr refused(const char* words)
{
    return std::make_exception_ptr(CoreFailureError(CoreErrorKind::invalidInput, words));
}

// Each row goes the whole way from exception to screen text, so the words must be recognised,
// their reason found and its Chinese form filled in. A row added to kCoreReasons must be one that
// is quoted after the lead-in: a wording with a fixed text of its own, such as "sync not
// configured", is shown without it and would fail here.
TEST_F(ReasonTextsTest, EveryCoreRefusalReadsInTheInterfaceLanguageAfterItsFixedText)
{
    // Two wordings may share one Chinese text: "invalid item id" and "not a valid item id" both
    // read "条目 ID 无效". Some Chinese forms also leave detail out, as "malformed request: truncated
    // at byte 12" becomes only "请求格式有误", so the reason cannot be recovered from the Chinese text.
    for (const ReasonCase& c : kCoreReasons) {
        const QString reason = QString::fromUtf8(c.reason);
        SCOPED_TRACE(c.reason);
        // The context "sync" must not show, as a quoted reason has its own lead-in. The reason
        // also has to appear in full: the row about the set-up keyring is 110 characters long and
        // is expected whole, so the 100-unit cut made for plain exceptions does not apply here.
        EXPECT_EQ(friendlyError(refused(c.reason), u"sync"_s, &english), u"Configuration incomplete: "_s + reason);
        // Service names the table knows change their spelling in Chinese, "dropbox" turning into
        // "Dropbox", whereas the provider name "icloud" is passed through as it came. Numbers such
        // as 2048 and 1024 keep their digits and only the sentence around them changes.
        EXPECT_EQ(friendlyError(refused(c.reason), u"sync"_s, &chinese), u"配置不完整:"_s + QString::fromUtf16(c.zh));
    }
}

// Recognition has to cover the whole text. "hostname" merely begins with the known reason "host",
// and "please the master password is empty" merely ends with a known one; matching by prefix or by
// search would translate a part and lose the rest.
TEST_F(ReasonTextsTest, AReasonOfNoKnownFormIsSaidInItsOwnWordsUnderChinese)
{
    // Near misses of known forms: another word, a trailing clause, a name
    // where a number belongs.
    for (const char* reason : {"the vault name is empty!", "hostname", "the password length must be at most",
                               "please the master password is empty"}) {
        SCOPED_TRACE(reason);
        const QString words = QString::fromUtf8(reason);
        // Unrecognised words still get the lead-in of their kind in the window's language, and the
        // words themselves stay identical in both.
        EXPECT_EQ(friendlyError(refused(reason), {}, &chinese), u"配置不完整:"_s + words);
        EXPECT_EQ(friendlyError(refused(reason), {}, &english), u"Configuration incomplete: "_s + words);
    }
    // Empty words leave nothing to quote, so the kind's own hint is expected here and not a
    // sentence that stops after the colon.
    EXPECT_EQ(friendlyError(refused(""), {}, &chinese), u"输入有问题,请检查表单"_s);
}

// toolFailureText takes all that the tool printed and words it line by line. When each line is
// known, the Chinese lines keep their order and line breaks and the context word is left out; one
// unknown line is enough to bring the context back in front.
TEST_F(ReasonTextsTest, TheCommandLineToolsWordsLineByLine)
{
    struct Case {
        const char* words;
        const char16_t* zh;
    };
    // In Chinese the "pelmora-cli: " prefix goes, and so does the system's cause at the end of a
    // line, such as "Permission denied" or "No space left on device". Paths are carried over
    // unchanged. The "%2" row guards the filling in of values: a further QString::arg call on text
    // that already holds the name would take it for a place marker and replace it.
    const Case cases[] = {
        {"pelmora-cli: HOME is not set to an absolute path", u"HOME 没有设为绝对路径"},
        {"pelmora-cli: /opt/pelmora/pelmora-cli may be changed by other users; fix its permissions (chmod go-w) first",
         u"/opt/pelmora/pelmora-cli 可被其他用户修改;请先修正其权限(chmod go-w)"},
        {"pelmora-cli: cannot write in /home/a/.config/x: Permission denied", u"无法在 /home/a/.config/x 中写入"},
        {"pelmora-cli: cannot write /home/a/x.json: No space left on device", u"无法写入 /home/a/x.json"},
        {"pelmora-cli: \"abc\" is not a Chrome extension id (32 letters a-p)", u"“abc”不是 Chrome 扩展 ID(32 个 a–p 的字母)"},
        // A name holding a placeholder stays as it came.
        {"pelmora-cli: \"%2\" is not a Chrome extension id (32 letters a-p)", u"“%2”不是 Chrome 扩展 ID(32 个 a–p 的字母)"},
        {"pelmora-cli: /home/a/claude.json is not a JSON object; fix or move it, then try again",
         u"/home/a/claude.json 不是 JSON 对象;请修正或移走后重试"},
        // Both streams, each line known.
        {"pelmora-cli: the tool's own path is unknown\npelmora-cli: /x is too large", u"命令行工具找不到自己的路径\n/x 过大"},
        // A run that failed part way: what it wrote on standard output first.
        {"Wrote /home/a/.config/google-chrome/NativeMessagingHosts/cn.lumotek.pelmora.host.json\n"
         "pelmora-cli: cannot write /home/a/.mozilla/native-messaging-hosts/cn.lumotek.pelmora.host.json: Is a directory",
         u"已写入 /home/a/.config/google-chrome/NativeMessagingHosts/cn.lumotek.pelmora.host.json\n"
         u"无法写入 /home/a/.mozilla/native-messaging-hosts/cn.lumotek.pelmora.host.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const QString words = QString::fromUtf8(c.words);
        // English output is returned untouched, prefix and line breaks included. The context
        // mcpSetup shows in neither expectation, since each line of these rows is known.
        EXPECT_EQ(toolFailureText(words, ErrorContext::mcpSetup, &english), words);
        EXPECT_EQ(toolFailureText(words, ErrorContext::mcpSetup, &chinese), QString::fromUtf16(c.zh));
    }
    // A line of no known form is said as it came, after what failed.
    const QString mixed = u"pelmora-cli: HOME is not set to an absolute path\nSegmentation fault"_s;
    // The context word leads the whole message once and not each line. The first line is still
    // translated although the second is not, so one unknown line does not cost the user the
    // Chinese of the others.
    EXPECT_EQ(toolFailureText(mixed, ErrorContext::extension, &chinese),
              u"配置浏览器扩展 失败:HOME 没有设为绝对路径\nSegmentation fault"_s);
    // These words have neither the tool's prefix nor a known form, so they stand as they are after
    // the Chinese name of what was being set up. No fault is passed here; with one, the next test
    // expects a sentence of its own.
    EXPECT_EQ(toolFailureText(u"Process failed to start"_s, ErrorContext::mcpSetup, &chinese),
              u"配置 MCP 失败:Process failed to start"_s);
    // With no output at all, only the context and the word for failed remain, without a colon, so
    // the user still learns which step failed.
    EXPECT_EQ(toolFailureText(QString(), ErrorContext::mcpSetup, &chinese), u"配置 MCP 失败"_s);
}

// A run that failed before the tool could speak reads as that case under
// Chinese, whatever the process said; in English the process's words stand.
TEST_F(ReasonTextsTest, ARunThatNeverSpokeIsToldByItsCase)
{
    // The fault tells a run that did not start from one that did not finish. It is the last
    // argument of toolFailureText and may be left out, as the test above does; there the words and
    // the context alone decide.
    struct Case {
        ToolRunFault fault;
        const char* words;
        const char16_t* en;
        const char16_t* zh;
    };
    // Under Chinese the fault alone decides, so both notStarted rows share one text although only
    // one of them has words. In English the words win when there are any; the row with empty words
    // falls back to "The command-line tool could not be started", which is the one place where en
    // differs from words.
    const Case cases[] = {
        {ToolRunFault::notStarted, "execve: Permission denied", u"execve: Permission denied", u"无法启动命令行工具"},
        {ToolRunFault::notStarted, "", u"The command-line tool could not be started", u"无法启动命令行工具"},
        {ToolRunFault::didNotFinish, "the tool did not finish", u"the tool did not finish", u"命令行工具未能按时完成"},
        {ToolRunFault::didNotFinish, "Process operation timed out", u"Process operation timed out",
         u"命令行工具未能按时完成"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const QString words = QString::fromUtf8(c.words);
        // The context is extension in both calls but shows in neither result, because the fault
        // already says what went wrong. This also holds for the English rows, whose words come
        // back without "failed: " or a context in front.
        EXPECT_EQ(toolFailureText(words, ErrorContext::extension, &english, c.fault), QString::fromUtf16(c.en));
        EXPECT_EQ(toolFailureText(words, ErrorContext::extension, &chinese, c.fault), QString::fromUtf16(c.zh));
    }
}

} // namespace
} // namespace pelmora::ui
