/*
 * Maps each quick-access command to its slug, its two labels and its icon, and picks the commands
 * that fit what was typed. The filter turns the search text into a query, walks one fixed list and
 * tests the query against each command's data. No state is kept, so equal input gives equal
 * output.
 */
#include "vault_ui/quick_access/qa_commands.h"

#include "vault_ui/l10n/app_localizations.h"

namespace pelmora::ui::qa {

namespace {

// Sets the order of the filter's result; a command missing here can't be found, even if it has a
// case below.
constexpr QaCmd kAll[] = {QaCmd::copyUser, QaCmd::copyPass, QaCmd::copyTotp, QaCmd::copyUrl,
                          QaCmd::edit,     QaCmd::favorite, QaCmd::remove,   QaCmd::share};

} // namespace

CommandInfo commandInfo(QaCmd cmd)
{
    switch (cmd) {
    case QaCmd::copyUser:
        return {QStringLiteral("copy-user"), QStringLiteral("Copy username"), QStringLiteral("复制用户名"), ZavixIcons::copy};
    case QaCmd::copyPass:
        return {QStringLiteral("copy-pass"), QStringLiteral("Copy password"), QStringLiteral("复制密码"), ZavixIcons::copy};
    case QaCmd::copyTotp:
        return {QStringLiteral("copy-totp"), QStringLiteral("Copy code (TOTP)"), QStringLiteral("复制验证码 (TOTP)"),
                ZavixIcons::clock};
    case QaCmd::copyUrl:
        return {QStringLiteral("copy-url"), QStringLiteral("Copy website"), QStringLiteral("复制网址"), ZavixIcons::external};
    case QaCmd::edit:
        return {QStringLiteral("edit"), QStringLiteral("Edit"), QStringLiteral("编辑"), ZavixIcons::edit};
    case QaCmd::favorite:
        return {QStringLiteral("favorite"), QStringLiteral("Favorite / Unfavorite"), QStringLiteral("收藏 / 取消收藏"),
                ZavixIcons::star};
    case QaCmd::remove:
        return {QStringLiteral("delete"), QStringLiteral("Move to Trash"), QStringLiteral("移到回收站"), ZavixIcons::trash};
    case QaCmd::share:
        return {QStringLiteral("share"), QStringLiteral("Share"), QStringLiteral("共享"), ZavixIcons::globe};
    }
    return {};
}

QString commandQuery(const QString& searchText)
{
    if (!searchText.startsWith(QLatin1Char('/')))
        return {};
    return searchText.mid(1).trimmed().toLower();
}

std::vector<QaCmd> filteredCommands(const QString& searchText, bool zh)
{
    const QString query = commandQuery(searchText);
    std::vector<QaCmd> out;
    for (QaCmd cmd : kAll) {
        const CommandInfo info = commandInfo(cmd);
        // The query "trash" finds remove by its English label, since its slug is "delete"; with zh
        // set it finds nothing. A text without a slash has an empty query and so gets the full
        // list.
        if (query.isEmpty() || info.slug.contains(query) || pick(zh, info.en, info.zh).toLower().contains(query))
            out.push_back(cmd);
    }
    return out;
}

} // namespace pelmora::ui::qa
