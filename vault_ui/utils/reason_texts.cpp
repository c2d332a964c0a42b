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

template<std::size_t N>
std::vector<QRegularExpression> compileForms(const ReasonForm (&forms)[N])
{
    std::vector<QRegularExpression> patterns;
    patterns.reserve(N);
    for (const ReasonForm& form : forms)
        patterns.emplace_back(QString::fromUtf8(form.pattern));
    return patterns;
}

// The first form that matches, its groups filled in; none without a match.
std::optional<QString> composeForm(const QString& text, const ReasonForm* forms,
                                   const std::vector<QRegularExpression>& patterns)
{
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const QRegularExpressionMatch m = patterns[i].match(text);
        if (!m.hasMatch())
            continue;
        QStringList parts;
        for (int g = 1; g <= m.lastCapturedIndex(); ++g)
            parts << m.captured(g);
        return fillForm(QString::fromUtf16(forms[i].zh), parts);
    }
    return std::nullopt;
}

// The reasons the command-line tool gives in words: it runs as a process of
// its own and speaks only on its streams. The vault core's reasons are
// translated by id (l10n/reason_table).
const ReasonForm kReasons[] = {
    // The command-line tool setting up the browser's and the assistant's hosts.
    // Each file is told on standard output once it is in place, so a run
    // that fails part way has written some.
    {R"re(^Wrote (\S.*)$)re", u"已写入 %1"},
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
    return coreWordsText(zh, warning);
}

} // namespace pelmora::ui
