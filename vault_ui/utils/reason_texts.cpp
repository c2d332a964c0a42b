#include "vault_ui/utils/reason_texts.h"

#include <QRegularExpression>
#include <QStringList>

#include <iterator>
#include <optional>
#include <vector>

namespace pelmora::ui {

namespace {

// One fixed form: an anchored pattern whose groups fill %1, %2… of its
// Chinese template.
struct ReasonForm {
    const char* pattern;
    const char16_t* zh;
};

// The template with each %n replaced once by its part: a name holding "%1"
// stays as it is.
QString fillForm(const QString& form, const QStringList& parts)
{
    QString out;
    for (qsizetype i = 0; i < form.size(); ++i) {
        if (form[i] == u'%' && i + 1 < form.size() && form[i + 1].isDigit()) {
            const qsizetype n = form[i + 1].digitValue();
            if (n >= 1 && n <= parts.size()) {
                out += parts[n - 1];
                ++i;
                continue;
            }
        }
        out += form[i];
    }
    return out;
}

// The words the forms carry as parts: why an entry was skipped, the setting
// a refusal names, a sync provider, the kind of an id.
const ReasonForm kWords[] = {
    // Why an import skipped an entry.
    {R"re(^not an item record$)re", u"不是条目记录"},
    {R"re(^it is in the trash$)re", u"在回收站中"},
    {R"re(^no item type$)re", u"没有条目类型"},
    {R"re(^unsupported item type (\d+)$)re", u"不支持的条目类型 %1"},
    {R"re(^a secure note without a name$)re", u"安全备注没有名称"},
    {R"re(^an empty entry$)re", u"空条目"},
    {R"re(^not a readable record$)re", u"无法读取的记录"},
    {R"re(^it holds no content$)re", u"没有内容"},
    // The settings a sync destination or sign-in is refused for.
    {R"re(^host$)re", u"主机"},
    {R"re(^port$)re", u"端口"},
    {R"re(^pairingCode$)re", u"配对码"},
    {R"re(^certificateId$)re", u"证书指纹"},
    {R"re(^folder$)re", u"文件夹"},
    {R"re(^url$)re", u"服务器地址"},
    {R"re(^user$)re", u"用户名"},
    {R"re(^endpoint$)re", u"端点地址"},
    {R"re(^region$)re", u"区域"},
    {R"re(^bucket$)re", u"存储桶"},
    {R"re(^accessKeyId$)re", u"访问密钥 ID"},
    {R"re(^secretAccessKey$)re", u"秘密访问密钥"},
    {R"re(^conflictPolicy$)re", u"冲突处理方式"},
    {R"re(^code$)re", u"授权码"},
    {R"re(^provider$)re", u"同步方式"},
    {R"re(^itemId$)re", u"条目 ID"},
    {R"re(^decision$)re", u"冲突处理选择"},
    {R"re(^targetVaultId$)re", u"目标保险库"},
    {R"re(^apiUrl$)re", u"接口地址"},
    {R"re(^contentUrl$)re", u"内容地址"},
    {R"re(^downloadUrl$)re", u"下载地址"},
    {R"re(^authorizeUrl$)re", u"授权地址"},
    {R"re(^tokenUrl$)re", u"令牌地址"},
    // Sync providers by their ids.
    {R"re(^dropbox$)re", u"Dropbox"},
    {R"re(^onedrive$)re", u"OneDrive"},
    {R"re(^webdav$)re", u"WebDAV"},
    {R"re(^s3$)re", u"S3"},
    {R"re(^lan$)re", u"局域网同步"},
    {R"re(^local$)re", u"本地文件夹"},
    // What an id names, and what a one-time-password setting gives.
    {R"re(^item$)re", u"条目"},
    {R"re(^vault$)re", u"保险库"},
    {R"re(^attachment$)re", u"附件"},
    {R"re(^shared vault$)re", u"共享保险库"},
    {R"re(^digit count$)re", u"位数"},
    {R"re(^period$)re", u"周期"},
};

// A KeePass entry's name, a size or one of the words above in Chinese;
// anything else (a name, a path, a number) as it came.
QString partText(const QString& captured);

template<std::size_t N>
std::vector<QRegularExpression> compileForms(const ReasonForm (&forms)[N])
{
    std::vector<QRegularExpression> patterns;
    patterns.reserve(N);
    for (const ReasonForm& form : forms)
        patterns.emplace_back(QString::fromUtf8(form.pattern));
    return patterns;
}

// The first form that matches, its groups passed through partText(); none
// without a match.
std::optional<QString> composeForm(const QString& text, const ReasonForm* forms,
                                   const std::vector<QRegularExpression>& patterns)
{
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const QRegularExpressionMatch m = patterns[i].match(text);
        if (!m.hasMatch())
            continue;
        QStringList parts;
        for (int g = 1; g <= m.lastCapturedIndex(); ++g)
            parts << partText(m.captured(g));
        return fillForm(QString::fromUtf16(forms[i].zh), parts);
    }
    return std::nullopt;
}

QString partText(const QString& captured)
{
    static const std::vector<QRegularExpression> words = compileForms(kWords);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const QRegularExpressionMatch m = words[i].match(captured);
        if (m.hasMatch())
            return fillForm(QString::fromUtf16(kWords[i].zh), {m.captured(1)});
    }
    static const QRegularExpression quoted(QStringLiteral("^\"(.*)\"$"));
    static const QRegularExpression byId(QStringLiteral("^with id (.*)$"));
    static const QRegularExpression bytes(QStringLiteral("^(\\d+) bytes$"));
    if (const QRegularExpressionMatch m = quoted.match(captured); m.hasMatch())
        return QStringLiteral("“%1”").arg(m.captured(1));
    if (const QRegularExpressionMatch m = byId.match(captured); m.hasMatch())
        return QStringLiteral("(ID %1)").arg(m.captured(1));
    if (const QRegularExpressionMatch m = bytes.match(captured); m.hasMatch())
        return QStringLiteral("%1 字节").arg(m.captured(1));
    return captured;
}

// Every reason of a known form, by family.
const ReasonForm kReasons[] = {
    // Import files refused.
    {R"re(^not a Bitwarden JSON export$)re", u"不是 Bitwarden JSON 导出文件"},
    {R"re(^not a Bitwarden JSON export: it has no item list$)re", u"不是 Bitwarden JSON 导出文件:没有条目列表"},
    {R"re(^this Bitwarden export is encrypted: export the vault again as unencrypted \.json to import it$)re",
     u"这份 Bitwarden 导出已加密:请重新导出为未加密的 .json 再导入"},
    {R"re(^not a 1PUX archive: export\.data is missing$)re", u"不是 1PUX 归档:缺少 export.data"},
    {R"re(^not a 1PUX archive: export\.data lists no accounts$)re", u"不是 1PUX 归档:export.data 中没有账户"},
    {R"re(^1PUX export\.data is larger than (\d+ MiB)$)re", u"1PUX 的 export.data 大于 %1"},
    {R"re(^the archive is larger than (\d+ MiB)$)re", u"归档大于 %1"},
    {R"re(^not a 1PIF export: no record could be read$)re", u"不是 1PIF 导出文件:没有可读取的记录"},
    {R"re(^not a LastPass CSV export: the url and name columns are missing$)re",
     u"不是 LastPass CSV 导出文件:缺少 url 与 name 列"},
    // The parsers' own words on where a file went wrong stay out.
    {R"re(^LastPass CSV is malformed at .*$)re", u"LastPass CSV 格式有误"},
    {R"re(^Bitwarden export is not valid JSON: .*$)re", u"Bitwarden 导出文件不是有效的 JSON"},
    {R"re(^1PIF record is not valid JSON: .*$)re", u"1PIF 记录不是有效的 JSON"},
    {R"re(^1PUX export\.data is not valid JSON: .*$)re", u"1PUX 的 export.data 不是有效的 JSON"},
    {R"re(^Bitwarden export is nested too deeply$)re", u"Bitwarden 导出文件嵌套层级过深"},
    {R"re(^1PIF record is nested too deeply$)re", u"1PIF 记录嵌套层级过深"},
    {R"re(^1PUX export\.data is nested too deeply$)re", u"1PUX 的 export.data 嵌套层级过深"},
    {R"re(^zip: more than (\d+) entries$)re", u"zip:条目超过 %1 个"},
    {R"re(^zip: unpacks to more than (\d+ MiB)$)re", u"zip:解压后超过 %1"},
    {R"re(^KeePass 1 databases \(\.kdb\) are not supported: save it as KDBX first$)re",
     u"不支持 KeePass 1 数据库(.kdb):请先另存为 KDBX"},
    {R"re(^KeePass databases larger than (\d+ MiB) are not imported$)re", u"不导入大于 %1 的 KeePass 数据库"},
    {R"re(^KeePass database version (\d+\.\d+) is not supported$)re", u"不支持 KeePass 数据库版本 %1"},
    {R"re(^the KeePass database uses a cipher this application does not support$)re",
     u"该 KeePass 数据库使用了本应用不支持的加密算法"},
    {R"re(^the KeePass database uses a key derivation this application does not support$)re",
     u"该 KeePass 数据库使用了本应用不支持的密钥派生方式"},
    {R"re(^the KeePass database asks for (\d+) AES key derivation rounds; at most (\d+) are accepted$)re",
     u"该 KeePass 数据库要求 %1 轮 AES 密钥派生;最多接受 %2 轮"},
    {R"re(^the KeePass database asks for (\d+) MiB of Argon2 memory; at most (\d+) MiB are accepted$)re",
     u"该 KeePass 数据库要求 %1 MiB 的 Argon2 内存;最多接受 %2 MiB"},
    {R"re(^the KeePass database asks for (\d+) Argon2 iterations; at most (\d+) are accepted$)re",
     u"该 KeePass 数据库要求 %1 次 Argon2 迭代;最多接受 %2 次"},
    {R"re(^the KeePass database asks for Argon2 parallelism (\d+); at most (\d+) is accepted$)re",
     u"该 KeePass 数据库要求 Argon2 并行度 %1;最多接受 %2"},
    {R"re(^the KeePass database protects its fields with ArcFour, which this application does not support: save it again with a current KeePass$)re",
     u"该 KeePass 数据库用 ArcFour 保护字段,本应用不支持:请用新版 KeePass 重新保存"},
    {R"re(^the KeePass database protects its fields with a stream this application does not support$)re",
     u"该 KeePass 数据库用本应用不支持的方式保护字段"},
    {R"re(^the KeePass database's content is too large$)re", u"该 KeePass 数据库的内容过大"},
    {R"re(^the database's content is larger than (\d+ MiB) when unpacked$)re", u"数据库内容解压后大于 %1"},
    {R"re(^the key file's version is not supported$)re", u"不支持该密钥文件的版本"},
    {R"re(^the import would take more than (\d+ MiB) of memory$)re", u"导入将占用超过 %1 的内存"},
    {R"re(^(.*): not a zip archive$)re", u"%1:不是 zip 归档"},
    {R"re(^(.*): encrypted archives are not supported$)re", u"%1:不支持加密的归档"},
    {R"re(^(.*): unsupported compression$)re", u"%1:不支持的压缩方式"},
    {R"re(^(.*): encrypted entries are not supported$)re", u"%1:不支持加密的归档条目"},

    // Backups and share links.
    {R"re(^the backup is larger than (\d+ MiB)$)re", u"备份大于 %1"},
    {R"re(^the backup needs a password$)re", u"备份需要设置密码"},
    {R"re(^the backup would be larger than (\d+ MiB), more than a restore reads$)re",
     u"备份将大于 %1,超出恢复所能读取的大小"},
    {R"re(^a share lasts 15 minutes, 1 hour, 1 day or 7 days$)re", u"分享的有效期只能是 15 分钟、1 小时、1 天或 7 天"},
    {R"re(^a share key begins with (\S+)$)re", u"分享密钥应以 %1 开头"},
    {R"re(^this is not a complete share key$)re", u"这不是完整的分享密钥"},
    {R"re(^import, export and item sharing are not available in this version yet$)re",
     u"此版本尚不支持导入、导出和条目分享"},

    // Vaults, the account and its master password.
    {R"re(^invalid (item|vault|attachment|shared vault) id$)re", u"%1 ID 无效"},
    {R"re(^not a valid item id$)re", u"条目 ID 无效"},
    {R"re(^invalid id$)re", u"ID 无效"},
    {R"re(^invalid account folder$)re", u"账户文件夹无效"},
    {R"re(^the master password is empty$)re", u"主密码为空"},
    {R"re(^the new master password is empty$)re", u"新主密码为空"},
    {R"re(^no recovery key is waiting to be put in effect$)re", u"没有等待生效的恢复密钥"},
    {R"re(^not the recovery key last prepared$)re", u"不是最近一次生成的恢复密钥"},
    {R"re(^the vault name is empty$)re", u"保险库名称为空"},
    {R"re(^the vault name is too long$)re", u"保险库名称过长"},
    {R"re(^the password hint is too long$)re", u"密码提示过长"},
    {R"re(^the last vault cannot be deleted$)re", u"不能删除最后一个保险库"},
    {R"re(^the active vault cannot be deleted; switch to another vault first$)re",
     u"不能删除当前保险库;请先切换到其他保险库"},
    {R"re(^source and target vault are the same$)re", u"源保险库与目标保险库相同"},
    {R"re(^malformed request: .*$)re", u"请求格式有误"},

    // Items and their attachments.
    {R"re(^attachments are limited to (\d+ MiB)$)re", u"附件不能超过 %1"},
    {R"re(^the attachment needs a file name of at most (\d+) bytes$)re", u"附件需要文件名,且不超过 %1 字节"},
    {R"re(^the attachment's type is too long$)re", u"附件的类型过长"},
    {R"re(^only http and https addresses can be filled$)re", u"只能填充 http 与 https 网址"},

    // Sharing identities and shared vaults.
    {R"re(^the user id is empty$)re", u"用户 ID 为空"},
    {R"re(^the user id is too long$)re", u"用户 ID 过长"},
    {R"re(^the user id holds control characters$)re", u"用户 ID 含有控制字符"},
    {R"re(^the display name is too long$)re", u"显示名称过长"},
    {R"re(^that user id is not this device's sharing identity$)re", u"该用户 ID 不是本设备的共享身份"},
    {R"re(^the member's fingerprint must be verified first$)re", u"须先核对该成员的安全指纹"},
    {R"re(^the member's identity keys are malformed$)re", u"该成员的身份密钥格式有误"},
    {R"re(^only the owner or an admin can add members$)re", u"只有所有者或管理员可以添加成员"},
    {R"re(^only the owner or an admin can remove members$)re", u"只有所有者或管理员可以移除成员"},
    {R"re(^the owner's membership cannot be changed$)re", u"不能更改所有者的成员身份"},
    {R"re(^the owner cannot be removed$)re", u"不能移除所有者"},
    {R"re(^a member's role is "admin" or "member"$)re", u"成员的角色只能是管理员或成员"},
    {R"re(^the shared vault's name is empty or too long$)re", u"共享保险库的名称为空或过长"},
    {R"re(^shared vaults are not available in this version yet$)re", u"此版本尚不支持共享保险库"},

    // Sync destinations and their sign-ins.
    {R"re(^(host|port|pairingCode|certificateId|folder|url|user|endpoint|region|bucket|accessKeyId|secretAccessKey|conflictPolicy|code|provider|itemId|decision|targetVaultId|apiUrl|contentUrl|downloadUrl|authorizeUrl|tokenUrl)$)re",
     u"%1"},
    {R"re(^(\w+): plain http is only allowed to this computer; use https$)re",
     u"%1:只有连接本机时才允许用明文 http,请改用 https"},
    {R"re(^unsafe sync path$)re", u"同步路径不安全"},
    {R"re(^sync provider (\w+) is not available in this version yet$)re", u"此版本尚不支持同步方式 %1"},
    {R"re(^sync is not available in this version yet$)re", u"此版本尚不支持同步"},
    {R"re(^not available on this platform$)re", u"此平台不支持"},
    {R"re(^the (\w+) sign-in was cancelled in the browser$)re", u"已在浏览器中取消 %1 登录"},
    {R"re(^the (\w+) sign-in was cancelled$)re", u"%1 登录已取消"},
    {R"re(^the (\w+) sign-in timed out: connect the account again$)re", u"%1 登录超时:请重新连接账户"},
    {R"re(^this (\w+) sign-in link does not belong to the pending sign-in$)re", u"这个 %1 登录链接不属于正在进行的登录"},
    {R"re(^no (\w+) sign-in is pending$)re", u"没有正在进行的 %1 登录"},
    {R"re(^(\w+) sign-in is not set up on this computer: set its client id in (\w+)$)re",
     u"本机尚未设置 %1 登录:请在环境变量 %2 中设置其客户端 ID"},
    {R"re(^the set-up keyring's key-derivation settings are weaker than unlocking's: not written where others can read it$)re",
     u"设置密钥环的密钥派生参数弱于解锁所用参数:不写入他人可读取的位置"},
    {R"re(^LAN port out of range: (\d+)$)re", u"局域网端口超出范围:%1"},
    {R"re(^the sign-in address cannot be opened in a browser$)re", u"无法在浏览器中打开登录地址"},

    // The password generator.
    {R"re(^choose at least one character class$)re", u"请至少选择一类字符"},
    {R"re(^a password of length (\d+) cannot hold all (\d+) chosen character classes$)re",
     u"长度为 %1 的密码放不下所选的全部 %2 类字符"},
    {R"re(^the password length must be at least 1$)re", u"密码长度至少为 1"},
    {R"re(^the password length must be at most (\d+)$)re", u"密码长度最多为 %1"},
    {R"re(^a passphrase needs at least one word$)re", u"密码短语至少需要一个单词"},
    {R"re(^a passphrase has at most (\d+) words$)re", u"密码短语最多 %1 个单词"},
    {R"re(^the separator is too long$)re", u"分隔符过长"},
    {R"re(^the custom character set must be printable ASCII$)re", u"自定义字符集只能包含可打印的 ASCII 字符"},
    {R"re(^the custom character set needs at least two distinct characters$)re", u"自定义字符集至少需要两个不同的字符"},

    // One-time passwords.
    {R"re(^the one-time-password secret is empty$)re", u"一次性密码的密钥为空"},
    {R"re(^the one-time-password secret is not valid Base32$)re", u"一次性密码的密钥不是有效的 Base32"},
    {R"re(^the one-time-password setting is empty$)re", u"一次性密码设置为空"},
    {R"re(^the one-time-password setting is neither Base32 nor an otpauth URI$)re",
     u"一次性密码设置既不是 Base32,也不是 otpauth URI"},
    {R"re(^counter-based \(HOTP\) one-time passwords are not supported$)re", u"不支持基于计数器的(HOTP)一次性密码"},
    {R"re(^the otpauth URI is not of the totp type$)re", u"otpauth URI 不是 totp 类型"},
    {R"re(^the otpauth URI has no secret$)re", u"otpauth URI 中没有密钥"},
    {R"re(^the otpauth URI has a malformed parameter$)re", u"otpauth URI 中有格式错误的参数"},
    {R"re(^unsupported one-time-password algorithm '(.*)'$)re", u"不支持的一次性密码算法“%1”"},
    {R"re(^unsupported one-time-password (digit count|period) '(.*)' \(allowed (\d+) to (\d+)\)$)re",
     u"不支持的一次性密码%1“%2”(允许 %3 到 %4)"},

    // The breach check.
    {R"re(^the breach service address is not a valid URL$)re", u"泄露查询服务的地址不是有效的网址"},
    {R"re(^the breach service address has no scheme$)re", u"泄露查询服务的地址缺少协议"},
    {R"re(^the breach service address must use https$)re", u"泄露查询服务的地址必须使用 https"},
    {R"re(^the breach service address must not carry a query, fragment or spaces$)re",
     u"泄露查询服务的地址不能带查询参数、片段或空格"},
    {R"re(^unsupported optional argument$)re", u"不支持的可选参数"},
    // Any other operation a build leaves out.
    {R"re(^(\w+) is not available in this version yet$)re", u"此版本尚不支持该操作"},

    // The host's settings.
    {R"re(^System AutoFill settings are not available on this platform$)re", u"此平台没有系统自动填充设置"},

    // The command-line tool setting up the browser's and the assistant's hosts.
    {R"re(^cannot create (\S.*): .*$)re", u"无法创建 %1"},
    {R"re(^cannot write in (\S.*): .*$)re", u"无法在 %1 中写入"},
    {R"re(^cannot write (\S.*): .*$)re", u"无法写入 %1"},
    {R"re(^cannot read (\S.*)$)re", u"无法读取 %1"},
    {R"re(^HOME is not set to an absolute path$)re", u"HOME 没有设为绝对路径"},
    {R"re(^the tool's own path is unknown$)re", u"命令行工具找不到自己的路径"},
    {R"re(^(\S.*) may be changed by other users; fix its permissions \(chmod go-w\) first$)re",
     u"%1 可被其他用户修改;请先修正其权限(chmod go-w)"},
    {R"re(^(\S.*) is not a file$)re", u"%1 不是文件"},
    {R"re(^(\S.*) is too large$)re", u"%1 过大"},
    {R"re(^no browser extension is named; pass --chrome-extension-id <id> or --firefox-extension-id <id>\. Nothing was written$)re",
     u"没有指定浏览器扩展(--chrome-extension-id 或 --firefox-extension-id);什么也没有写入"},
    {R"re(^"(.*)" is not a Chrome extension id \(32 letters a-p\)$)re", u"“%1”不是 Chrome 扩展 ID(32 个 a–p 的字母)"},
    {R"re(^"(.*)" is not a Firefox extension id \(name@domain or \{uuid\}\)$)re",
     u"“%1”不是 Firefox 扩展 ID(name@domain 或 {uuid})"},
    {R"re(^(\S.*) is not a JSON object; fix or move it, then try again$)re", u"%1 不是 JSON 对象;请修正或移走后重试"},
    {R"re(^"mcpServers" in (\S.*) is not an object; fix it, then try again$)re",
     u"%1 中的 mcpServers 不是对象;请修正后重试"},
};

// The fixed ids screens pass as context words.
const struct {
    const char16_t* id;
    const char16_t* zh;
} kContextWords[] = {
    {u"vault-switch", u"切换保险库"},
    {u"vault-create", u"新建保险库"},
    {u"vault-rename", u"重命名保险库"},
    {u"vault-delete", u"删除保险库"},
    {u"emergency-kit", u"应急套件"},
    {u"biometric", u"生物识别"},
    {u"recovery", u"恢复"},
    {u"share", u"分享"},
    {u"share-open", u"打开分享"},
    {u"share-import", u"导入分享"},
    {u"oauth", u"登录"},
    {u"lan", u"局域网同步"},
    {u"sync", u"同步"},
    {u"update", u"检查更新"},
    {u"autofill", u"自动填充"},
    {u"open url", u"打开网址"},
    {u"generate", u"生成密码"},
    {u"mcp-setup", u"配置 MCP"},
    {u"extension", u"配置浏览器扩展"},
};

} // namespace

std::optional<QString> reasonText(bool zh, const QString& reason)
{
    if (!zh)
        return reason;
    static const std::vector<QRegularExpression> patterns = compileForms(kReasons);
    // The tool names itself before its message and gives its two streams as
    // lines of their own: every line must be of a known form.
    static const QLatin1String toolName("pelmora-cli: ");
    QStringList lines;
    for (QString line : reason.split(u'\n', Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.startsWith(toolName))
            line = line.mid(toolName.size());
        std::optional<QString> text = composeForm(line, kReasons, patterns);
        if (!text)
            return std::nullopt;
        lines << *text;
    }
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(u'\n');
}

QString importWarningText(bool zh, const QString& warning)
{
    if (!zh)
        return warning;
    // A skipped entry without a name is named by its line or record, or not at all.
    static const ReasonForm kForms[] = {
        {R"re(^Skipped "line (\d+)": (a secure note without a name|an empty entry)$)re", u"已跳过第 %1 行:%2"},
        {R"re(^Skipped "record (\d+)": (not a readable record)$)re", u"已跳过第 %1 条记录:%2"},
        {R"re(^Skipped "entry": (not an item record)$)re", u"已跳过一个条目:%1"},
        {R"re(^Skipped ("(?:.*)"): (not an item record|it is in the trash|no item type|unsupported item type \d+|it holds no content)$)re",
         u"已跳过%1:%2"},
        {R"re(^("(?:.*)"): its passkey was not imported$)re", u"%1:通行密钥未导入"},
        {R"re(^("(?:.*)"): the attachment ("(?:.*)") is not in the archive$)re", u"%1:附件%2不在归档中,未导入"},
        {R"re(^("(?:.*)"): the attachment ("(?:.*)") is larger than (\d+ MiB) and was left out$)re",
         u"%1:附件%2大于 %3,未导入"},
        {R"re(^KeePass entry ("(?:.*)"|with id .*) is in the recycle bin: skipped$)re", u"已跳过 KeePass 条目%1:在回收站中"},
        {R"re(^KeePass entry ("(?:.*)"|with id .*) has no content: skipped$)re", u"已跳过 KeePass 条目%1:没有内容"},
        {R"re(^KeePass entry ("(?:.*)"|with id .*): attachment ("(?:.*)") is missing from the database and was left out$)re",
         u"KeePass 条目%1:附件%2在数据库中缺失,未导入"},
        {R"re(^KeePass entry ("(?:.*)"|with id .*): attachment ("(?:.*)") is larger than (\d+ (?:MiB|bytes)) and was left out$)re",
         u"KeePass 条目%1:附件%2大于 %3,未导入"},
        {R"re(^The CSV is missing required columns \(name and password\)$)re", u"CSV 缺少必需的列(name 与 password)"},
    };
    static const std::vector<QRegularExpression> patterns = compileForms(kForms);
    return composeForm(warning, kForms, patterns).value_or(warning);
}

QString contextWordText(bool zh, const QString& word)
{
    if (!zh)
        return word;
    for (const auto& w : kContextWords)
        if (word == QStringView(w.id))
            return QString::fromUtf16(w.zh);
    return word;
}

} // namespace pelmora::ui
