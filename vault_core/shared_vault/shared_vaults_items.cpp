// Items of a shared vault: written signed under the current key, read newest first.
#include "vault_core/shared_vault/shared_vault_store.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/crypto/sodium_init.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/storage/account_store.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/files.h"
#include "vault_core/sync/sync_config.h"
#include "vault_core/sync/sync_layout.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <functional>
#include <limits>
#include <set>
#include <thread>

namespace pelmora::core::shared {

void SharedVaults::putItem(const std::string& masterPassword, const std::string& vaultId, const std::string& itemId,
                           const std::string& title, const std::string& content)
{
    std::lock_guard lock(mutex_);
    Session& session = core_.session();
    if (!session.isUnlocked())
        throw CoreError::notUnlocked();
    if (!files::isValidId(itemId))
        throw CoreError::invalidInput<R::invalidItemId>();
    Context c = open(vaultId, masterPassword);
    if (c.chain.notAtDestination)
        throw CoreError(CoreError::Kind::SyncConflict, *c.chain.notAtDestination);
    adoptRotation(c, vaultId, masterPassword); // items are signed with the keys the list names
    const std::uint32_t epoch = c.list().keyEpoch;
    if (!c.keys.count(epoch))
        throw CoreError::corrupted<R::sharedVaultKeyDoesNotOpen>();
    const auto blobs = itemBlobs(*c.dest, vaultId, itemId);
    std::vector<ItemBlob> earlier;
    if (auto it = blobs.find(itemId); it != blobs.end())
        earlier = it->second;
    const auto previous = c.newest(earlier);
    auto marks = loadMarks();
    const auto mark = itemMarkIn(marks, vaultId, itemId);
    if (mark && (!previous || markOf(previous->first) < *mark))
        c.problems->push_back("item " + itemId + ": the newest version this device read is gone from the sync "
                              "destination; this write goes above it");

    sync::ItemVersion v;
    v.meta.kind = "login";
    v.meta.title = title;
    v.content = SecretBytes(std::string(content));
    v.updatedAt = session.now();
    v.createdAt = previous ? previous->first.createdAt : v.updatedAt;
    // Above the newest this device has seen, even one hidden from this read:
    // an older version restored at the destination cannot win over it.
    v.lv = std::max(previous ? previous->first.lv : 0, mark ? mark->lv : 0) + 1;
    const WrittenItem written = c.write(itemId, v, epoch, c.list().version, deviceId());
    c.dest->flush();
    // An admin's closing member list may have landed since the list was read;
    // it refuses this version. Removing the earlier ones then would leave the
    // item with nothing readable: take this one back instead and let the
    // writer try again under the new list. A list landing after this check
    // finds this version there and writes it again under itself.
    if (checkItem(loadChain(*c.dest, vaultId), vaultId, itemId, written.revision, written.stored).problem) {
        c.dest->remove(written.path);
        throw CoreError(CoreError::Kind::SyncConflict, wire::reason<R::memberListChangedDuringWrite>());
    }
    if (raiseItemMark(marks, vaultId, itemId, v))
        keepItemMarks(vaultId, marks);
    for (const ItemBlob& b : earlier)
        c.dest->remove(b.path);
}

SharedRead SharedVaults::readItems(const std::string& masterPassword, const std::string& vaultId)
{
    std::lock_guard lock(mutex_);
    if (!core_.session().isUnlocked())
        throw CoreError::notUnlocked();
    Context c = open(vaultId, masterPassword, true);
    SharedRead out;
    auto marks = loadMarks();
    bool marked = false;
    const auto blobsByItem = itemBlobs(*c.dest, vaultId);
    for (const auto& [itemId, blobs] : blobsByItem) {
        auto best = c.newest(blobs);
        if (!best) {
            ++out.unreadable;
            continue;
        }
        // Any member can delete a version and put back an older copy.
        if (const auto mark = itemMarkIn(marks, vaultId, itemId); mark && markOf(best->first) < *mark) {
            out.rolledBack.push_back(itemId);
            c.problems->push_back("item " + itemId + ": the newest version this device read is gone from the "
                                  "sync destination; an older one is shown");
        }
        marked |= raiseItemMark(marks, vaultId, itemId, best->first);
        out.items[itemId] = SharedItem{best->first.meta.title, best->first.content.str(), best->second};
    }
    // Items this device read that have no version left: removed there, which
    // no member does by editing, so reported rather than taken as deleted.
    const std::string prefix = vaultId + "/";
    for (auto it = marks.lower_bound(prefix); it != marks.end() && it->first.starts_with(prefix); ++it) {
        const std::string itemId = it->first.substr(prefix.size());
        if (blobsByItem.count(itemId))
            continue;
        out.missing.push_back(itemId);
        c.problems->push_back("item " + itemId + " is missing at the sync destination, though this device read "
                              "it before");
    }
    if (marked)
        keepItemMarks(vaultId, marks);
    return out;
}

std::vector<std::string> SharedVaults::problems(const std::string& vaultId)
{
    std::lock_guard lock(mutex_);
    const auto it = problems_.find(vaultId);
    return it == problems_.end() ? std::vector<std::string>{} : it->second;
}

} // namespace pelmora::core::shared
