// What a sync run does with one item, decided from three views of it: as it
// is here, as the other devices' manifests have it, and as this device last
// agreed with them.
#pragma once

#include "vault_core/sync/sync_state.h"

#include <cstdint>
#include <set>
#include <string>

namespace pelmora::core::sync {

enum class ItemAction {
    none,      // nothing changed on either side
    push,      // send this device's version
    pushGone,  // tell the others it was deleted for good here
    adopt,     // take the others' version
    adoptGone, // delete it here: it was deleted for good elsewhere
    record,    // note the others' deletion of an item not here
    conflict,  // changed on both sides since the last run
};

// The item as this device holds it.
struct LocalItem {
    std::uint32_t version = 0;
    const std::set<std::string>& attachments; // attachment ids
};

// local: none when the item is not here (never was, or deleted for good).
// synced: none when no run has seen the item. remote: the best entry among
// the other devices' manifests, none when none names it.
ItemAction planItem(const LocalItem* local, const ItemState* synced, const Entry* remote);

} // namespace pelmora::core::sync
