// What the shared-vault calls have in common: where things live at the
// sharing location, the device's sealed records of how far it has seen each
// vault go, vault keys sealed to members, and a vault opened for one call.
#pragma once

#include "vault_core/shared_vault/shared_vaults.h"
#include "vault_core/sync/sync_layout.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora::core::shared {

inline constexpr char kSharedRoot[] = "pelmora-shared/";
inline constexpr std::size_t kMaxName = 200;
// Removing many objects: each removal waits on the folder's journal (or a
// round trip), and removals running side by side share that wait.
inline constexpr std::size_t kSharedRemovers = 16;
inline constexpr std::size_t kSharedRemovalsPerWorker = 32;
// A change that lost its member-list version to another one is made again on
// the winner's this many times in all.
inline constexpr int kListAttempts = 3;

std::string membersPrefix(const std::string& vaultId);
std::string membersPath(const std::string& vaultId, std::uint64_t version);
std::string keysPrefix(const std::string& vaultId);
std::string keyPath(const std::string& vaultId, std::uint32_t epoch, const std::string& userId);
// A shared vault's folder, items included. Versions before this one kept the
// items in the sync layout ("pelmora-sync/<vault>/items/"): still read and
// replaced, never written there.
std::string vaultFolder(const std::string& vaultId);
std::string itemsPrefix(const std::string& vaultId);
std::string earlierItemsPrefix(const std::string& vaultId);
// Items are bound to the epoch of the key that sealed them as well.
std::string itemBinding(const std::string& vaultId, std::uint32_t epoch);

template<class T>
std::optional<T> parseNumber(std::string_view text)
{
    T v{};
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

std::string fromHex(std::string_view hex, const char* what);

std::string pinsAd(const std::string& account);
std::string keysAd(const std::string& account);
std::string marksAd(const std::string& account);
std::string listsAd(const std::string& account);

// How far this device has seen a vault's member list go.
struct ListMark {
    std::uint64_t version = 0;
    std::string hash;
    std::uint32_t epoch = 0; // the highest key epoch
};
std::string encodeListMark(const ListMark& m);
ListMark decodeListMark(const std::string& bytes);

// The newest version of an item this device has read or written.
struct ItemMark {
    std::uint32_t lv = 0;
    std::int64_t updatedAt = 0;
    auto operator<=>(const ItemMark&) const = default;
};
std::string itemMarkName(const std::string& vaultId, const std::string& itemId);
std::string encodeItemMark(const ItemMark& m);
std::optional<ItemMark> itemMarkIn(const std::map<std::string, std::string>& marks, const std::string& vaultId,
                                   const std::string& itemId);
ItemMark markOf(const sync::ItemVersion& v);
// Raises an item's mark to v; whether it moved.
bool raiseItemMark(std::map<std::string, std::string>& marks, const std::string& vaultId, const std::string& itemId,
                   const sync::ItemVersion& v);
std::string cacheName(const std::string& vaultId, std::uint32_t epoch);

// The vault key of an epoch, sealed to one member's box key.
std::string sealKey(const std::string& vaultId, std::uint32_t epoch, const SecureKey& key, const std::string& boxKey);
// None unless it opens with this member's keys and names this vault and epoch.
SecureKey openKey(const std::string& vaultId, std::uint32_t epoch, std::string_view sealed,
                  const PublicIdentity& me, const IdentitySecrets& secrets);
std::string keyBytes(const SecureKey& k);

std::string checkRole(const std::string& role);
wire::MemberInfo memberInfo(const Member& m);
wire::SharedVaultSummary summaryOf(const MemberList& l, const std::string& role);

struct ItemBlob {
    std::string itemId;
    std::string revision;
    std::string path;
};

// The item blobs of a vault (or of one item) by item, from a listing;
// anything else is skipped.
std::map<std::string, std::vector<ItemBlob>> itemBlobs(sync::Destination& dest, const std::string& vaultId,
                                                       const std::string& onlyItem = {});
// The shared vaults with member lists at a destination.
std::set<std::string> sharedVaultIdsAt(sync::Destination& dest);
// A vault key this device kept, if it still matches the list's check.
SecureKey keptKeyFor(const std::map<std::string, std::string>& cache, const std::string& vaultId,
                     std::uint32_t epoch, const std::string& check);

struct WrittenItem {
    std::string revision;
    std::string path;
    std::string stored;
};

struct SharedVaults::Context {
    std::string vaultId;
    std::unique_ptr<sync::Destination> dest;
    Chain chain;
    OwnIdentity own;
    IdentitySecrets secrets;
    const Member* me = nullptr;
    std::map<std::uint32_t, SecureKey> keys; // every epoch key this member opens
    // The owner listed under keys this device rotated away from: the
    // rotations that lead from those keys to the current ones.
    std::optional<std::vector<std::string>> ownerRotations;
    std::vector<std::string>* problems = nullptr;

    const MemberList& list() const { return *chain.latest; }

    // Writes v as a new revision of an item, sealed with the key of epoch and
    // signed by this member under list version listVersion.
    WrittenItem write(const std::string& itemId, const sync::ItemVersion& v, std::uint32_t epoch,
                      std::uint64_t listVersion, const std::string& device) const;

    // The newest readable version of an item, with the epoch that opened it.
    // Versions the chain refuses are reported and skipped.
    std::optional<std::pair<sync::ItemVersion, std::uint32_t>> newest(const std::vector<ItemBlob>& blobs);
};

} // namespace pelmora::core::shared
