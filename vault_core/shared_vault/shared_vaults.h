// Shared vaults: the device's sharing identity, the identities it has pinned
// for other people, and shared vaults kept at the sync destination:
//   pelmora-shared/identities/<hash of user id>.identity  a published identity
//   pelmora-shared/<vault>/members/<version>.members      signed member lists
//   pelmora-shared/<vault>/keys/<epoch>/<hash>.key        the vault key of an
//                                                         epoch sealed to a member
//   pelmora-shared/<vault>/items/<item>/<revision>.blob   items, each signed by
//                                                         its writer
// Items written by earlier versions at pelmora-sync/<vault>/items/ are still
// read. All of it lives at the sharing location: the sync destination unless
// one of its own is set (setLocation), so that members need not read the
// place where each account's private sync data and set-up keyrings are.
// Member lists are public and signed; everything else is sealed. Every call
// reads the destination; the device keeps only how far each vault's member
// list and each item it read had gone (sealed under the account key), since
// any member can delete or restore objects there: a destination showing less
// than that is refused or reported, never taken as the truth.
#pragma once

#include "vault_core/core_error.h"
#include "vault_core/shared_vault/member_list.h"
#include "vault_core/sync/sync_engine.h"

#include "bridge_wire/shared_vault_records.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelmora::core {
class CoreRuntime;
}

namespace pelmora::core::shared {

inline constexpr char kIdentityRecord[] = "sharing_identity";
inline constexpr char kPinsRecord[] = "sharing_pins";
// Shared-vault keys this device has opened, sealed under the account key: what
// a member removed without a key change keeps reading.
inline constexpr char kKeysRecord[] = "sharing_keys";
// How far this device has seen each shared vault go, sealed under the account
// key: the member list's highest version, its hash and the highest key epoch;
// and each item's newest version.
inline constexpr char kMarksRecord[] = "sharing_marks";
// The newest signed member-list record this device verified of each shared
// vault, sealed under the account key: put back at the destination when the
// version there goes missing or is damaged.
inline constexpr char kListsRecord[] = "sharing_lists";

struct SharedItem {
    std::string title;
    std::string content;
    std::uint32_t epoch = 0; // the key it was written under
};

struct SharedRead {
    std::map<std::string, SharedItem> items;
    std::uint32_t unreadable = 0; // items none of this member's keys opens
    // Items this device read before that are no longer at the destination.
    std::vector<std::string> missing;
    // Items whose newest version this device read is gone: an older one is
    // shown (and the next write goes above the one that went).
    std::vector<std::string> rolledBack;
};

struct ListMark;

class SharedVaults {
public:
    explicit SharedVaults(CoreRuntime& core, sync::DestinationFactory factory = sync::openDestination);

    // Where shared vaults and identities travel from now on; none: through
    // the sync destination. The destination must answer first. Objects
    // already elsewhere are not moved.
    void setLocation(std::optional<sync::Config> config, const std::optional<std::string>& secret);

    wire::IdentityInfo enableSharing(const std::string& ownUserId, const std::string& masterPassword,
                                     const std::optional<std::string>& displayName);
    void publishSelfIdentity(const std::string& masterPassword);
    wire::IdentityInfo rotateSelfIdentity(const std::string& masterPassword);
    wire::IdentityInfo fetchRemoteIdentity(const std::string& userId);
    void clearIdentityPin(const std::string& userId);

    wire::SharedVaultSummary createSharedVault(const std::string& ownUserId, const std::string& masterPassword,
                                               const std::string& name);
    std::vector<wire::SharedVaultSummary> listMySharedVaults();
    std::vector<wire::MemberInfo> listSharedMembers(const std::string& vaultId);
    wire::MemberInfo addSharedMember(const std::string& ownUserId, const std::string& masterPassword,
                                     const std::string& vaultId, const std::string& memberUserId,
                                     const std::string& identityKey1, const std::string& identityKey2,
                                     const std::string& role, bool fingerprintVerified);
    // hard: a new key, every item re-encrypted under it. Otherwise only new
    // writes move to a new key.
    void removeSharedMember(const std::string& ownUserId, const std::string& masterPassword,
                            const std::string& vaultId, const std::string& memberUserId, bool hard);

    // Items of a shared vault, written under its current key by any member.
    void putItem(const std::string& masterPassword, const std::string& vaultId, const std::string& itemId,
                 const std::string& title, const std::string& content);
    SharedRead readItems(const std::string& masterPassword, const std::string& vaultId);

    // Records the last reads of a vault ignored (forged, unsigned, foreign).
    std::vector<std::string> problems(const std::string& vaultId);

    // Ends the transfers under way, as a lock does a sync run's: the call
    // that made them fails. Transfers begun afterwards are not affected.
    void stopTransfers() noexcept;

private:
    struct Context;
    struct Caller {
        std::string userId;
        std::string memberId; // empty unless asked for
        OwnIdentity own;
    };
    // What every change of a shared vault checks first: the core unlocked,
    // the typed ids, and the own id being this device's identity.
    Caller checkCaller(const std::string& ownUserId, const std::string* memberUserId = nullptr);
    // former: a caller no longer on the list reads with the keys it kept.
    Context open(const std::string& vaultId, const std::string& masterPassword, bool former = false);
    Context open(const std::string& vaultId, const std::string& masterPassword, OwnIdentity own, bool former);
    // The latest list as the base of the next, the owner's rotation applied.
    MemberList nextList(const Context& c) const;
    // Writes a list version for an owner listed under rotated-away keys.
    void adoptRotation(Context& c, const std::string& vaultId, const std::string& masterPassword);
    void learnOwnedKeys(const OwnIdentity& own, const IdentitySecrets& secrets);
    std::map<std::string, std::string> loadSealedMap(const char* record, const std::string& ad);
    void saveSealedMap(const char* record, const std::string& ad, const std::map<std::string, std::string>& map);
    std::unique_ptr<sync::Destination> destination(bool required);
    // The account's own sync destination (not the sharing location); none
    // when sync is not set up.
    std::unique_ptr<sync::Destination> accountDestination();
    // `record` names where the configuration is kept, so a renewed sign-in is
    // written back there.
    std::unique_ptr<sync::Destination> openConfigured(const std::string& configText, const char* record);
    // Each device of the account publishes the member-list marks it has seen
    // with the account's synced data, sealed under the account key and bound
    // to the device; every device starts from the highest of them. Vault id
    // -> encoded mark; empty when nothing can be read.
    std::map<std::string, std::string> accountFloors();
    void publishFloors(const std::map<std::string, std::string>& marks);
    std::optional<OwnIdentity> loadOwn();
    OwnIdentity requireOwn();
    void saveOwn(const OwnIdentity& own);
    kdf::Params accountKdf();
    std::map<std::string, std::string> loadPins();
    void savePins(const std::map<std::string, std::string>& pins);
    // Refuses (corrupted) a chain that ends before, or differs at, the
    // version this device has seen, or goes back to an older key; otherwise
    // remembers how far it goes.
    Chain loadChain(sync::Destination& dest, const std::string& vaultId);
    // When the version this device has seen is missing or damaged at the
    // destination: its kept copy put back there (create-if-absent) and the
    // chain read with it; a copy that cannot be put back marks the chain
    // notAtDestination. Nothing happens without a copy that checks out.
    void mendChain(sync::Destination& dest, const std::string& vaultId, const ListMark& mark,
                   const std::map<std::string, std::string>& kept, std::map<std::uint64_t, std::string>& versions,
                   Chain& chain);
    std::map<std::string, std::string> loadMarks();
    void saveMarks(const std::map<std::string, std::string>& marks);
    // Stores the item marks of a vault in raised (a copy of the marks) that
    // are higher than the stored ones.
    void keepItemMarks(const std::string& vaultId, const std::map<std::string, std::string>& raised);
    // Creates the next list version, only if no other is there yet, and reads
    // it back. False when another change took that version first: nothing of
    // this one is published, and what else it wrote is the caller's to undo.
    // unkept: item paths the list need not keep (removed once it is written,
    // or written under it).
    [[nodiscard]] bool writeList(Context& c, MemberList next, const std::set<std::string>& unkept = {});
    // Refuses (invalidInput) a destination where a second create of one path
    // goes through: a membership change there could replace another one
    // made at the same time. Checked once per destination.
    void requireCreateIfAbsent(sync::Destination& dest);
    // The error for a change that lost its list version to another.
    CoreError lostRace(sync::Destination& dest, const std::string& vaultId, std::uint64_t version);
    // After a closing list is published: item versions written under the
    // list it closes that were not among seen, written again under it. now:
    // the chain read back after publishing.
    void keepRacingWrites(Context& c, const std::set<std::string>& seen, Chain now);
    // Removes every path, many at once; throws the first failure.
    void removeAll(Context& c, const std::set<std::string>& paths);
    wire::IdentityInfo infoOf(const PublicIdentity& id, std::optional<std::string> pinStatus) const;
    std::string deviceId();

    CoreRuntime& core_;
    sync::DestinationFactory factory_;
    std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> problems_;
    std::mutex stopMutex_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    // The configuration of the destination destination() last opened, and
    // those found to honour create-if-absent.
    std::string destinationKey_;
    std::set<std::string> honoursCreate_;
};

} // namespace pelmora::core::shared
