/*
 * Decides which actions an item's menu offers and what a duplicate looks like, from the item and a
 * few facts passed in, without touching services or widgets. The order of the appends is the order
 * of the menu, and each entry pairs a fixed value with a translated label. Labels of toggles name
 * the change they would make, not the present state.
 */
#include "vault_ui/vault/actions/item_action_rules.h"
#include "app_core/models/ai_marker.h"

#include "vault_ui/l10n/app_localizations.h"

#include <QUuid>

namespace pelmora::ui {

namespace {

QString t(const AppLocalizations& l10n, const char16_t* en, const char16_t* zh)
{
    return pick(l10n, QString::fromUtf16(en), QString::fromUtf16(zh));
}

} // namespace

bool hasAiMarker(const VaultItem& item)
{
    // One matching tag is enough; an item without tags has no marker.
    for (const QString& tag : item.tags()) {
        if (isAiMarkerTag(tag))
            return true;
    }
    return false;
}

QList<ItemActionEntry> itemActionEntries(const AppLocalizations& l10n, const VaultItem& item,
                                         const ItemActionContext& context)
{
    namespace a = item_action;
    const bool trashed = item.isTrashed();
    QList<ItemActionEntry> out;
    // An item at version 1 has no earlier version to show. An untrashed item at version 3, with
    // two vaults loaded and no alert, gets history, duplicate, share, ai_toggle, move, archive and
    // trash.
    if (item.version() > 1)
        out.append({a::history, t(l10n, u"View history", u"查看历史版本")});
    out.append({a::duplicate, t(l10n, u"Duplicate item", u"复制条目")});
    if (!trashed) {
        out.append({a::share, t(l10n, u"Share with someone", u"分享给他人")});
        out.append({a::aiToggle, hasAiMarker(item) ? t(l10n, u"Block AI access", u"禁止 AI 读取")
                                                   : t(l10n, u"Allow AI access", u"允许 AI 读取")});
        // A move needs a second vault; the count of 0 for an unloaded list also hides it.
        if (context.loadedVaultCount > 1)
            out.append({a::move, t(l10n, u"Move to vault…", u"移动到保险库…")});
        // An ignored item keeps this entry even without an alert, or it could not be included
        // again.
        if (item.watchtowerIgnored() || context.hasWatchtowerAlert)
            out.append({a::watchtowerIgnore, item.watchtowerIgnored()
                                                 ? t(l10n, u"Include in Security Check", u"纳入安全监测")
                                                 : t(l10n, u"Ignore in Security Check", u"从安全监测忽略")});
        out.append({a::archive, item.isArchived() ? t(l10n, u"Unarchive", u"取消归档") : t(l10n, u"Archive", u"归档")});
    } else {
        out.append({a::restore, t(l10n, u"Restore from Trash", u"从回收站还原")});
        // The only entry flagged destructive.
        out.append({a::permanentDelete, t(l10n, u"Delete permanently", u"永久删除"), true});
    }
    if (!trashed)
        out.append({a::trash, t(l10n, u"Move to Trash", u"移到回收站")});
    return out;
}

QString duplicateTitle(const AppLocalizations& l10n, const QString& title)
{
    return title + t(l10n, u" (copy)", u"(副本)");
}

VaultItem duplicateOf(const AppLocalizations& l10n, const VaultItem& full, const QDateTime& now)
{
    // The fields are taken out of the changed copy so that the id can be replaced before the new
    // item is built.
    VaultItemFields f = full.copyWith({.title = duplicateTitle(l10n, full.title()), .updatedAt = now}).fields();
    // A new item: until the core names it, the copy has an id of its own, or
    // the list would show, select and open it as the original.
    f.id = QStringLiteral("copy-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return VaultItem(std::move(f));
}

} // namespace pelmora::ui
