/*
 * Chooses the icon, title and optional subtitle for a list pane that has no rows to show. The
 * choice depends only on the arguments: the caller says whether text is typed and whether the
 * vault is empty, and nothing here looks at the items themselves. Each message is written in
 * English and Chinese, and the local helper has pick() settle on one through l10n, so the returned
 * state already holds finished text. Apart from the first-run state, the result is data only and
 * asks for no button.
 */
#include "vault_ui/vault/list/item_list_empty.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"

namespace pelmora::ui {

ListEmptyState listEmptyState(const AppLocalizations& l10n, const SidebarSelection& selection, bool fieldHasText,
                              bool vaultEmpty)
{
    // The two subtitles go together: only subEn is tested, then both are dereferenced, so a caller
    // passes both or neither. With neither, subtitle stays unset rather than becoming an empty
    // string.
    auto make = [&](ZavixIcons icon, const QString& en, const QString& zh, std::optional<QString> subEn,
                    std::optional<QString> subZh) {
        ListEmptyState s;
        s.icon = icon;
        s.title = pick(l10n, en, zh);
        if (subEn)
            s.subtitle = pick(l10n, *subEn, *subZh);
        return s;
    };
    using Q = QString;
    // Typed text is tested before the empty vault, so searching in a vault with no items reports
    // no match and does not offer the first-item button.
    if (fieldHasText)
        return make(ZavixIcons::search, Q("No matching items"), Q("没有匹配的条目"),
                    Q("Try a different keyword or adjust the left filters."), Q("换个关键词或调整左侧筛选试试。"));
    if (vaultEmpty) {
        ListEmptyState s = make(ZavixIcons::plus, Q("Your vault is empty"), Q("保险库还是空的"),
                                Q("Add your first item — login, credit card, secure note, all welcome."),
                                Q("添加你的第一个项目 — 登录、信用卡、安全备注都可以。"));
        // The one place that turns this flag on; every other state keeps its default of false.
        s.offersFirstItem = true;
        return s;
    }
    switch (selection.section()) {
    // The two {} arguments become empty optionals, so this state has a title and no subtitle.
    case SidebarSection::all: return make(ZavixIcons::search, Q("Nothing to show here"), Q("当前视图为空"), {}, {});
    case SidebarSection::favorites:
        return make(ZavixIcons::star, Q("No favorites yet"), Q("还没有收藏"),
                    Q("Star an item in detail view to add it to favorites."), Q("在项目详情点击星标加入收藏夹。"));
    case SidebarSection::recent:
        return make(ZavixIcons::clock, Q("No recently used items"), Q("还没有最近使用"),
                    Q("Items you've used recently will appear here."), Q("使用过的项目会显示在这里。"));
    case SidebarSection::pwned:
        return make(ZavixIcons::shield, Q("No compromised sites found"), Q("未发现已泄露的网站"),
                    Q("None of your items matched a known breach database."), Q("本机所有项目都未在已知泄露数据库中匹配。"));
    case SidebarSection::weak:
        return make(ZavixIcons::shield, Q("No weak passwords"), Q("未发现弱密码"),
                    Q("All passwords meet the strength threshold."), Q("本机所有密码强度都达标。"));
    case SidebarSection::reused:
        return make(ZavixIcons::shield, Q("No reused passwords"), Q("未发现重复使用的密码"),
                    Q("Every item uses a unique password."), Q("每个项目都使用了独立的密码。"));
    case SidebarSection::noTwoFactor:
        return make(ZavixIcons::shield, Q("No items missing 2FA"), Q("未发现未启用 2FA 的项目"),
                    Q("All items that support 2FA have it set up."), Q("所有支持 2FA 的项目都已配置。"));
    case SidebarSection::expiring:
        // The 30 days here are literal text, not taken from the check that fills this slice, so
        // the two have to be kept in step by hand.
        return make(ZavixIcons::expire, Q("Nothing expiring soon"), Q("没有即将过期的项目"),
                    Q("Items with an expiry date — cards, passports, licenses, memberships — appear here 30 days "
                      "before they expire."),
                    Q("信用卡、护照、驾照、会员等填写了有效期的条目,到期前 30 天会出现在这里。"));
    case SidebarSection::passkey:
        return make(ZavixIcons::fingerprint, Q("No passkeys yet"), Q("还没有通行密钥"),
                    Q("Passkeys you save through the browser extension when signing up on sites that support them "
                      "appear here."),
                    Q("在支持 Passkey 的网站注册时,通过浏览器扩展保存的通行密钥会出现在这里。"));
    case SidebarSection::aiReadable:
        return make(ZavixIcons::shield, Q("No items opened up to AI yet"), Q("还没有对 AI 开放的条目"),
                    Q("Choose Allow AI access from an item's More menu and it appears here. AI assistants (MCP) can "
                      "only read these items — every other account stays invisible to them."),
                    Q("在条目「⋯ 更多」里选择「允许 AI 读取」,开放的条目会出现在这里,AI 助手(MCP)只能读取这些条目,其余账号一律不可见。"));
    case SidebarSection::archived:
        return make(ZavixIcons::folder, Q("No archived items"), Q("没有已归档项目"),
                    Q("Choose Archive from an item's More menu and it moves here."),
                    Q("在条目「⋯ 更多」里选择「归档」,归档的项目会出现在这里。"));
    case SidebarSection::trash:
        return make(ZavixIcons::trash, Q("Trash is empty"), Q("回收站是空的"),
                    Q("Deleted items stay here. You can restore or purge them."),
                    Q("删除的项目会保留在这里,可以恢复或永久清除。"));
    case SidebarSection::category: {
        // Both variables get the same label, already made through l10n, because only one of the
        // two sentences built from them is used. A category selection without a kind falls back to
        // a fixed phrase in each language, giving "No items in this category yet".
        const QString kindEn = selection.kind() ? itemKindLabel(l10n, *selection.kind()) : Q("this category");
        const QString kindZh = selection.kind() ? itemKindLabel(l10n, *selection.kind()) : Q("该分类");
        return make(ZavixIcons::folder, Q("No items in ") + kindEn + Q(" yet"), kindZh + Q("下还没有项目"),
                    Q("Add one with the + button at the top right."), Q("从右上 + 按钮添加。"));
    }
    }
    // Reached only by a section value that matches no case above, since each case returns; it
    // repeats the neutral text used for the full list.
    return make(ZavixIcons::search, Q("Nothing to show here"), Q("当前视图为空"), {}, {});
}

} // namespace pelmora::ui
