/*
 * Turns a location, a selection and a set of counters into the flat, ordered list of rows the
 * sidebar shows. It keeps no state: the counters are copied out of the vault service first, and
 * the rows are then built from the arguments alone, so a change in any of them means building the
 * list again. A row is a caption, a slice carrying a selection, or a page carrying a route, and
 * the fields left unset tell them apart. Rows come and go with the counts, so an index is valid
 * just for the list it was taken from.
 */
#include "vault_ui/shell/sidebar_rows.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"

#include "app_core/services/vault/vault_service.h"

namespace pelmora::ui {

SidebarCounts SidebarCounts::of(const VaultService& s)
{
    // One walk of the list for every counter.
    const VaultService::Counts counts = s.counts();
    // Copied field by field, so the header needs no more than a forward declaration of
    // VaultService. A new counter has to be added to the struct and here, or it stays 0.
    SidebarCounts c;
    c.total = counts.total;
    c.favorites = counts.favorites;
    c.pwned = counts.pwned;
    c.weak = counts.weak;
    c.reused = counts.reused;
    c.noTwoFactor = counts.noTwoFactor;
    c.expiring = counts.expiring;
    c.passkey = counts.passkeys;
    c.aiReadable = counts.aiReadable;
    c.archived = counts.archived;
    c.trash = counts.trash;
    c.kinds = counts.kinds;
    return c;
}

ZavixIcons sidebarKindIcon(ItemKind kind)
{
    // There is no default case, which lets a compiler warn when a new kind lacks an icon. The
    // return after the switch covers a value that matches no case.
    switch (kind) {
    case ItemKind::login: return ZavixIcons::login;
    case ItemKind::password: return ZavixIcons::password;
    case ItemKind::secureNote: return ZavixIcons::note;
    case ItemKind::creditCard: return ZavixIcons::card;
    case ItemKind::identity: return ZavixIcons::identity;
    case ItemKind::wifi: return ZavixIcons::wifi;
    case ItemKind::apiToken: return ZavixIcons::qr;
    case ItemKind::database: return ZavixIcons::database;
    case ItemKind::server: return ZavixIcons::server;
    case ItemKind::softwareLicense: return ZavixIcons::license;
    case ItemKind::bankAccount: return ZavixIcons::bank;
    case ItemKind::passport: return ZavixIcons::passport;
    case ItemKind::driverLicense: return ZavixIcons::driver;
    case ItemKind::emailAccount: return ZavixIcons::mail;
    case ItemKind::membership: return ZavixIcons::membership;
    case ItemKind::sshKey: return ZavixIcons::sshKey;
    case ItemKind::rewardProgram: return ZavixIcons::reward;
    case ItemKind::customItem: return ZavixIcons::tag;
    }
    return ZavixIcons::tag;
}

std::vector<SidebarRow> sidebarRows(const AppLocalizations& l10n, const QString& location,
                                    const SidebarSelection& sel, const SidebarCounts& counts)
{
    // The selection can outlive a visit to another page, so slices count as selected only at "/".
    // With Weak Passwords selected and the location "/generator", just the generator row is
    // marked. The comparison is exact, so the caller has to pass the bare path.
    const bool atHome = location == QLatin1String("/");
    std::vector<SidebarRow> rows;
    // Sets neither a selection nor a route, so a caption has nothing to open.
    auto caption = [&](const char* en, const QString& zh) {
        rows.push_back(SidebarRow{.caption = true, .label = pick(l10n, QString::fromLatin1(en), zh)});
    };
    // For sections that need no further detail. Category rows are built separately below, because
    // their selection also carries a kind.
    auto slice = [&](SidebarSection section, const char* en, const QString& zh, ZavixIcons icon,
                     std::optional<int> count, bool alert = false) {
        rows.push_back(SidebarRow{.label = pick(l10n, QString::fromLatin1(en), zh),
                                  .icon = icon,
                                  .count = count,
                                  .selected = atHome && sel.section() == section,
                                  .alert = alert,
                                  .selection = SidebarSelection(section)});
    };
    // Leaves the selection unset and carries a route instead. The same string is compared with the
    // location and stored in the row, so the marked page is the one the row leads to.
    auto page = [&](const char* route, const char* en, const QString& zh, ZavixIcons icon) {
        rows.push_back(SidebarRow{.label = pick(l10n, QString::fromLatin1(en), zh),
                                  .icon = icon,
                                  .selected = location == QLatin1String(route),
                                  .route = QString::fromLatin1(route)});
    };

    caption("Vault", QStringLiteral("保险库"));
    // These first rows don't depend on the counts: an empty vault still lists All Items and
    // Favorites, with a count of 0.
    slice(SidebarSection::all, "All Items", QStringLiteral("所有项目"), ZavixIcons::all, counts.total);
    slice(SidebarSection::favorites, "Favorites", QStringLiteral("收藏夹"), ZavixIcons::star, counts.favorites);
    // No count exists for this slice, and nullopt says so, where 0 would claim that it is empty.
    slice(SidebarSection::recent, "Recently Used", QStringLiteral("最近使用"), ZavixIcons::clock, std::nullopt);
    caption("Tools", QStringLiteral("工具"));
    page("/generator", "Password Generator", QStringLiteral("密码生成器"), ZavixIcons::refresh);
    caption("Security", QStringLiteral("安全监测"));
    page("/watchtower", "Watchtower", QStringLiteral("安全仪表盘"), ZavixIcons::shieldAlert);

    struct Finding {
        SidebarSection section;
        const char* en;
        QString zh;
        int count;
        ZavixIcons icon;
    };
    // Array order is the order on screen.
    const Finding findings[] = {
        {SidebarSection::pwned, "Compromised Websites", QStringLiteral("已泄露的网站"), counts.pwned, ZavixIcons::breach},
        {SidebarSection::weak, "Weak Passwords", QStringLiteral("弱密码"), counts.weak, ZavixIcons::weakKey},
        {SidebarSection::reused, "Reused Passwords", QStringLiteral("重复使用的密码"), counts.reused,
         ZavixIcons::duplicate},
        {SidebarSection::noTwoFactor, "Missing 2FA", QStringLiteral("未启用 2FA"), counts.noTwoFactor,
         ZavixIcons::twofa},
        {SidebarSection::expiring, "Expiring", QStringLiteral("到期"), counts.expiring, ZavixIcons::expire},
        {SidebarSection::passkey, "Passkeys", QStringLiteral("通行密钥"), counts.passkey, ZavixIcons::fingerprint},
        {SidebarSection::aiReadable, "AI-Readable", QStringLiteral("AI 可读"), counts.aiReadable, ZavixIcons::shield},
        {SidebarSection::archived, "Archived", QStringLiteral("已归档"), counts.archived, ZavixIcons::folder},
        {SidebarSection::trash, "Trash", QStringLiteral("回收站"), counts.trash, ZavixIcons::trash},
    };
    // With weak = 0 the Weak Passwords row is left out, unless the user is at "/" with that slice
    // selected; then it stays, with count 0, until a list is built for another selection or page.
    // The alert flag is for the compromised row alone and needs a count above 0, so that row loses
    // it when kept while empty.
    for (const Finding& f : findings) {
        // The row of the slice being looked at stays after it empties.
        if (f.count > 0 || (atHome && sel.section() == f.section))
            slice(f.section, f.en, f.zh, f.icon, f.count,
                  f.section == SidebarSection::pwned && counts.pwned > 0);
    }

    caption("Categories", QStringLiteral("分类"));
    // Fixes both the order and which kinds can appear. sshKey, rewardProgram and customItem are
    // not listed and get no category row whatever their count; a new kind stays out until it is
    // added here.
    const ItemKind categoryKinds[] = {
        ItemKind::login,        ItemKind::secureNote,      ItemKind::creditCard, ItemKind::bankAccount,
        ItemKind::identity,     ItemKind::membership,      ItemKind::server,     ItemKind::database,
        ItemKind::wifi,         ItemKind::softwareLicense, ItemKind::passport,   ItemKind::driverLicense,
        ItemKind::emailAccount, ItemKind::apiToken,        ItemKind::password,
    };
    for (ItemKind kind : categoryKinds) {
        // value() yields 0 for a kind missing from the map, so absent and zero are treated alike.
        // Unlike the findings above, an empty category is dropped even while selected, and the
        // caption remains even if no row follows it.
        const int count = counts.kinds.value(kind, 0);
        if (count <= 0)
            continue;
        // Both section and kind must match: the section alone would mark every category row at
        // once.
        rows.push_back(SidebarRow{.label = itemKindLabel(l10n, kind),
                                  .icon = sidebarKindIcon(kind),
                                  .count = count,
                                  .selected = atHome && sel.section() == SidebarSection::category && sel.kind() == kind,
                                  .selection = SidebarSelection::category(kind)});
    }
    return rows;
}

} // namespace pelmora::ui
