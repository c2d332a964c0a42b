// One vault's part of a sync run: read what the other devices wrote, plan
// every item, fetch and open what the plan takes, apply it, then publish
// this device's keyring and manifest and clean up its blobs nobody names.
#pragma once

#include "vault_core/sync/sync_engine.h"
#include "vault_core/sync/sync_plan.h"
#include "vault_core/sync/sync_state.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pelmora::core::sync {

class VaultSyncRun {
public:
    // readByMembers: whether the members of shared vaults read this
    // destination (asked only when the keyring is about to go out).
    VaultSyncRun(CoreRuntime& core, VaultDb& vault, Destination& dest, const Config& cfg, const std::string& device,
                 const std::map<std::string, std::string>& decisions, SyncEngine::KeyBox& box, wire::SyncLogDto& log,
                 std::function<bool()> readByMembers);
    void run();

private:
    void loadState();
    void readManifests(const std::string& folder, bool earlier);
    void readLocal();
    void makePlan();
    void fetchPlanned();
    const std::set<std::string>& attsOf(const std::string& id) const;
    const ItemState* syncedOf(const std::string& id) const;
    const Entry* remoteOf(const std::string& id) const;

    std::optional<AttachmentFull> takeAttachment(const std::string& id, const AttachmentRef& ref);
    bool mergeAttachments(const std::string& id, const ItemVersion& theirs, const ItemState* base);
    void writeState(std::string plainState);
    void saveState();
    void markBeforeBlobs();
    void beforeBlob();
    void setItem(const std::string& id, ItemState next);
    template<class Write>
    auto unlessChanged(const Write& write) -> std::optional<decltype(write())>;
    void push(const std::string& id, std::uint32_t lv, bool untouched = false);
    std::optional<bool> adopt(const std::string& id, const ItemHeader* loc, std::uint32_t expected, const ItemVersion& v,
                              const Entry& rem, const ItemState* base);
    void apply(const std::string& id, ItemAction action);
    void resolveConflict(const std::string& id, const ItemHeader* loc, const ItemState* st, const Entry& rem,
                         std::uint32_t nextLv);
    void publishKeyring();
    bool publishManifest();
    void cleanUp(bool listingDue, bool wroteManifest);
    // Looks up the newest own versions no other device has taken yet.
    void checkWaitedFor();
    // Sends again the own blobs of `named` that `held` (what the destination
    // listed) lacks.
    void resendAbsent(const std::set<std::string>& named, const std::set<std::string>& held);
    void resend(const std::set<std::string>& missing);

    CoreRuntime& core_;
    VaultDb& vault_;
    Destination& dest_;
    const Config& cfg_;
    const std::string& device_;
    const std::map<std::string, std::string>& decisions_;
    SyncEngine::KeyBox& box_;
    wire::SyncLogDto& log_;
    std::function<bool()> readByMembers_;

    const std::string vid_;
    // This account's folder; versions written before accounts had one are
    // still read from the vault's earlier place (never written there).
    std::string place_;
    std::string earlierPlace_;
    std::filesystem::path statePath_;
    // Own revisions start with this.
    std::string own_;
    std::int64_t now_ = 0;

    VaultState state_;
    std::string loadedState_;
    bool wroteSomething_ = false;
    // Own blobs the listing of this run removed.
    std::size_t swept_ = 0;
    // The state as loaded, marked as sweep-due: saved before the first blob.
    std::string marked_;

    // The other devices' views: the best entry of each item.
    bool ownManifestListed_ = false;
    bool othersRead_ = false; // another device's manifest opened
    std::set<std::string> sentNow_; // items whose version this run sent
    std::map<std::string, Entry> remote_;
    std::set<std::string> namedElsewhere_; // every blob another device's manifest names
    std::string plainManifest_;
    std::string manifestDigest_;

    std::map<std::string, ItemHeader> local_;
    std::map<std::string, std::set<std::string>> localAtts_;
    const std::set<std::string> noAtts_;

    std::map<std::string, ItemAction> plan_;
    std::map<std::string, ItemVersion> fetched_;
    // Attachment bytes this device does not hold yet, by (item, attachment);
    // one it removed since the last run is not fetched again.
    std::map<std::pair<std::string, std::string>, SecretBytes> fetchedAtts_;
    // Items new to this device go in together, in one transaction, after the plan.
    std::vector<ItemBundle> arrivals_;
};

} // namespace pelmora::core::sync
