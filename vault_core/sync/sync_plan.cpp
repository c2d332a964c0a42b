#include "vault_core/sync/sync_plan.h"

namespace pelmora::core::sync {

namespace {

bool sameAttachments(const std::map<std::string, std::string>& named, const std::set<std::string>& held)
{
    if (named.size() != held.size())
        return false;
    auto it = held.begin();
    for (const auto& [id, _] : named)
        if (id != *it++)
            return false;
    return true;
}

} // namespace

ItemAction planItem(const LocalItem* loc, const ItemState* st, const Entry* rem)
{
    // Adding or removing an attachment leaves the item's version as it was:
    // the attachment ids tell.
    const bool localDirty = loc && (!st || st->localVersion != loc->version || st->entry.gone ||
                                    !sameAttachments(st->entry.attachments, loc->attachments));
    const bool localGone = !loc && st && !st->entry.gone;
    const bool remoteNewer = rem && (!st || (rem->revision != st->entry.revision && ranksAbove(*rem, st->entry)));
    if (!remoteNewer) {
        if (localDirty)
            return ItemAction::push;
        if (localGone)
            return ItemAction::pushGone;
        return ItemAction::none;
    }
    if (rem->gone) {
        if (localDirty)
            return ItemAction::push; // an edit outlives a deletion elsewhere
        return loc ? ItemAction::adoptGone : ItemAction::record;
    }
    if (localDirty)
        return ItemAction::conflict;
    return ItemAction::adopt; // also over a local permanent deletion: the edit wins
}

} // namespace pelmora::core::sync
