#include "vault_ui/settings/import_texts.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace pelmora::ui {

namespace {

struct Form {
    const char* pattern; // anchored; its groups fill %1, %2…
    const char16_t* zh;
};

// The template with each %n replaced once by its part: a name holding "%1"
// stays as it is.
QString fill(const QString& form, const QStringList& parts)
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

// A KeePass entry's name, a size or a skip reason in Chinese; anything else as it came.
QString part(const QString& captured);

// The first form that matches, its groups passed through part(); none without a match.
std::optional<QString> compose(const QString& text, const Form* forms, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const QRegularExpressionMatch m = QRegularExpression(QString::fromUtf8(forms[i].pattern)).match(text);
        if (!m.hasMatch())
            continue;
        QStringList parts;
        for (int g = 1; g <= m.lastCapturedIndex(); ++g)
            parts << part(m.captured(g));
        return fill(QString::fromUtf16(forms[i].zh), parts);
    }
    return std::nullopt;
}

// Why an entry was skipped.
const Form kReasons[] = {
    {R"re(^not an item record$)re", u"不是条目记录"},
    {R"re(^it is in the trash$)re", u"在回收站中"},
    {R"re(^no item type$)re", u"没有条目类型"},
    {R"re(^unsupported item type (\d+)$)re", u"不支持的条目类型 %1"},
    {R"re(^a secure note without a name$)re", u"安全备注没有名称"},
    {R"re(^an empty entry$)re", u"空条目"},
    {R"re(^not a readable record$)re", u"无法读取的记录"},
    {R"re(^it holds no content$)re", u"没有内容"},
};

QString part(const QString& captured)
{
    for (const Form& reason : kReasons) {
        const QRegularExpressionMatch m = QRegularExpression(QString::fromUtf8(reason.pattern)).match(captured);
        if (m.hasMatch())
            return fill(QString::fromUtf16(reason.zh), {m.captured(1)});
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

} // namespace

QString importWarningText(bool zh, const QString& warning)
{
    if (!zh)
        return warning;
    // A skipped entry without a name is named by its line or record, or not at all.
    static const Form kForms[] = {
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
    return compose(warning, kForms, std::size(kForms)).value_or(warning);
}

std::optional<QString> importRefusalText(bool zh, const QString& reason)
{
    if (!zh)
        return reason;
    static const Form kForms[] = {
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
        {R"re(^(.*): not a zip archive$)re", u"%1:不是 zip 归档"},
        {R"re(^(.*): encrypted archives are not supported$)re", u"%1:不支持加密的归档"},
        {R"re(^(.*): unsupported compression$)re", u"%1:不支持的压缩方式"},
        {R"re(^(.*): encrypted entries are not supported$)re", u"%1:不支持加密的归档条目"},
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
        {R"re(^the backup is larger than (\d+ MiB)$)re", u"备份大于 %1"},
    };
    return compose(reason, kForms, std::size(kForms));
}

} // namespace pelmora::ui
