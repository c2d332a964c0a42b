#include "vault_ui/utils/reason_texts.h"

#include "vault_ui/l10n/reason_table.h"

#include "bridge_wire/reasons/reasons.h"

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

// The reasons the app's own services and the command-line tool give in
// words; the vault core's reasons are translated by id (l10n/reason_table).
const ReasonForm kReasons[] = {
    // The app's services.
    {R"re(^LAN port out of range: (\d+)$)re", u"局域网端口超出范围:%1"},
    {R"re(^the sign-in address cannot be opened in a browser$)re", u"无法在浏览器中打开登录地址"},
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

} // namespace

std::optional<QString> reasonText(bool zh, const QString& reason)
{
    if (!zh)
        return reason;
    // One of the core's reasons: by its id.
    const auto coreReason = [](const QString& line) -> std::optional<QString> {
        const std::optional<wire::Reason> core = wire::identifyReason(line.toStdString());
        if (!core)
            return std::nullopt;
        QStringList args;
        for (const std::string& arg : core->args)
            args << QString::fromStdString(arg);
        return pelmora::ui::reasonText(true, core->id, args);
    };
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
            text = coreReason(line);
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

} // namespace pelmora::ui
