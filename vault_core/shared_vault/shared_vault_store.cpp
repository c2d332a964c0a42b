/*
 * Lays out a shared vault at a sync destination and reads and writes its keys and items there. The
 * path helpers fix where lists, sealed keys and item blobs live, and itemBlobs and
 * sharedVaultIdsAt turn listings back into ids. Context is a vault opened for one call: write
 * seals, signs and stores a new blob, and newest picks the best readable one from blobs such as
 * itemBlobs finds. Before they run, newest needs the chain and keys filled in, and write needs the
 * key of the epoch it is given.
 */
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

std::string membersPrefix(const std::string& vaultId) { return kSharedRoot + vaultId + "/members/"; }
// The number is not padded, so "10.members" sorts before "2.members" as text; version order has to
// come from the parsed number.
std::string membersPath(const std::string& vaultId, std::uint64_t version)
{
    return membersPrefix(vaultId) + std::to_string(version) + ".members";
}
std::string keysPrefix(const std::string& vaultId) { return kSharedRoot + vaultId + "/keys/"; }
// Hashing the user id keeps slashes or dots in it out of the path and gives each member one fixed
// file per epoch.
std::string keyPath(const std::string& vaultId, std::uint32_t epoch, const std::string& userId)
{
    return keysPrefix(vaultId) + std::to_string(epoch) + "/" + hashHex("pelmora/member-path/v1", userId) + ".key";
}
// A shared vault's folder, items included. Versions before this one kept the
// items in the sync layout ("pelmora-sync/<vault>/items/"): still read and
// replaced, never written there.
std::string vaultFolder(const std::string& vaultId) { return kSharedRoot + vaultId + "/"; }
std::string itemsPrefix(const std::string& vaultId) { return vaultFolder(vaultId) + "items/"; }
std::string earlierItemsPrefix(const std::string& vaultId) { return sync::legacyVaultPrefix(vaultId) + "items/"; }
// Items are bound to the epoch of the key that sealed them as well.
std::string itemBinding(const std::string& vaultId, std::uint32_t epoch)
{
    return vaultId + "." + std::to_string(epoch);
}

std::string fromHex(std::string_view hex, const char* what)
{
    std::string out(hex.size() / 2, '\0');
    std::size_t len = 0;
    // With no ignored characters and no end pointer given, this fails on any non-hex character and
    // on odd lengths: "0aff" gives two bytes, while "0af" throws.
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), hex.data(), hex.size(), nullptr, &len,
                       nullptr) != 0)
        throw CoreError::corrupted<R::recordDamaged>(std::string(what));
    out.resize(len);
    return out;
}

std::string pinsAd(const std::string& account) { return aead::withNul({"pelmora/sharing-pins/v1", account}); }
std::string keysAd(const std::string& account) { return aead::withNul({"pelmora/sharing-keys/v1", account}); }
std::string marksAd(const std::string& account) { return aead::withNul({"pelmora/sharing-marks/v1", account}); }
std::string listsAd(const std::string& account) { return aead::withNul({"pelmora/sharing-lists/v1", account}); }

// There is no format byte, so a change of fields or order here or in decodeListMark would misread
// marks already stored.
std::string encodeListMark(const ListMark& m)
{
    bin::Writer w;
    w.i64(static_cast<std::int64_t>(m.version));
    w.str(m.hash);
    w.u32(m.epoch);
    return std::move(w.buffer());
}
ListMark decodeListMark(const std::string& bytes)
{
    bin::Reader r(bytes, "shared vault mark");
    ListMark m;
    m.version = static_cast<std::uint64_t>(r.i64());
    m.hash = r.str();
    m.epoch = r.u32();
    return m;
}

std::string itemMarkName(const std::string& vaultId, const std::string& itemId) { return vaultId + "/" + itemId; }
std::string encodeItemMark(const ItemMark& m)
{
    bin::Writer w;
    w.u32(m.lv);
    w.i64(m.updatedAt);
    return std::move(w.buffer());
}
std::optional<ItemMark> itemMarkIn(const std::map<std::string, std::string>& marks, const std::string& vaultId,
                                   const std::string& itemId)
{
    const auto it = marks.find(itemMarkName(vaultId, itemId));
    if (it == marks.end())
        return std::nullopt;
    bin::Reader r(it->second, "shared item mark");
    ItemMark m;
    m.lv = r.u32();
    m.updatedAt = r.i64();
    return m;
}
ItemMark markOf(const sync::ItemVersion& v) { return ItemMark{v.lv, v.updatedAt}; }
// Raises an item's mark to v; whether it moved.
bool raiseItemMark(std::map<std::string, std::string>& marks, const std::string& vaultId, const std::string& itemId,
                   const sync::ItemVersion& v)
{
    const auto was = itemMarkIn(marks, vaultId, itemId);
    // Marks only go up. An equal one counts as not moved, so meeting the same version again
    // returns false and leaves the map untouched.
    if (was && *was >= markOf(v))
        return false;
    marks[itemMarkName(vaultId, itemId)] = encodeItemMark(markOf(v));
    return true;
}
std::string cacheName(const std::string& vaultId, std::uint32_t epoch) { return vaultId + "." + std::to_string(epoch); }

// The vault key of an epoch, sealed to one member's box key.
std::string sealKey(const std::string& vaultId, std::uint32_t epoch, const SecureKey& key, const std::string& boxKey)
{
    // A sealed box names no sender, and anyone who knows the box key can make one. Vault and epoch
    // therefore travel inside with the key for openKey to compare, and the list's key check is
    // what tells a genuine key from a foreign one.
    bin::Writer w;
    w.str(vaultId);
    w.u32(epoch);
    w.str(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
    SecretBytes plain(std::move(w.buffer()));
    std::string out(plain.size() + crypto_box_SEALBYTES, '\0');
    // The box key goes in as a bare pointer without a length, so it must be 32 bytes; shapeProblem
    // ensures that for members of a verified list.
    crypto_box_seal(reinterpret_cast<unsigned char*>(out.data()), u8(plain.str()), plain.size(), u8(boxKey));
    return out;
}

// None unless it opens with this member's keys and names this vault and epoch.
SecureKey openKey(const std::string& vaultId, std::uint32_t epoch, std::string_view sealed,
                  const PublicIdentity& me, const IdentitySecrets& secrets)
{
    // Guards the subtraction below, which would wrap around for shorter input.
    if (sealed.size() < crypto_box_SEALBYTES)
        return {};
    SecretBytes plain(std::string(sealed.size() - crypto_box_SEALBYTES, '\0'));
    if (crypto_box_seal_open(reinterpret_cast<unsigned char*>(plain.str().data()), u8(sealed), sealed.size(),
                             u8(me.boxKey), u8(secrets.boxSecret.str())) != 0)
        return {};
    try {
        bin::Reader r(plain.str(), "shared vault key");
        // A key sealed to the same member for another vault or epoch opens just as well, so only
        // these inner names refuse it: the file of epoch 2 put in place of epoch 3 gives an empty
        // key.
        if (r.str() != vaultId || r.u32() != epoch)
            return {};
        SecretBytes key(r.str());
        if (key.size() != SecureKey::kSize)
            return {};
        return SecureKey::fromBytes({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
    } catch (const CoreError&) {
        return {};
    }
}

std::string keyBytes(const SecureKey& k) { return std::string(reinterpret_cast<const char*>(k.data()), k.size()); }

std::string checkRole(const std::string& role)
{
    if (role != "admin" && role != "member")
        throw CoreError::invalidInput<R::memberRoleUnknown>();
    return role;
}

wire::MemberInfo memberInfo(const Member& m)
{
    PublicIdentity id{m.userId, m.boxKey, m.signKey, std::nullopt, 0};
    return wire::MemberInfo{m.userId, m.role, keyText(m.boxKey), keyText(m.signKey), fingerprintOf(id), m.addedAt, ""};
}

wire::SharedVaultSummary summaryOf(const MemberList& l, const std::string& role)
{
    return wire::SharedVaultSummary{l.vaultId, l.name, role, l.members.size(), l.version};
}

// The item blobs of a vault (or of one item) by item, from a listing;
// anything else is skipped.
std::map<std::string, std::vector<ItemBlob>> itemBlobs(sync::Destination& dest, const std::string& vaultId,
                                                       const std::string& onlyItem)
{
    std::map<std::string, std::vector<ItemBlob>> out;
    // Both layouts feed the same entry, the current one first, so an item with versions in each is
    // judged as a whole. newest keeps the first of equals, so the current folder wins a tie.
    for (const std::string& prefix : {itemsPrefix(vaultId), earlierItemsPrefix(vaultId)}) {
        for (const auto& info : dest.list(onlyItem.empty() ? prefix : prefix + onlyItem + "/")) {
            // Cuts at the items prefix even when one item was listed, so rest still begins with
            // the item id.
            const std::string_view rest = std::string_view(info.path).substr(prefix.size());
            const auto slash = rest.find('/');
            if (slash == std::string_view::npos || !rest.ends_with(".blob"))
                continue;
            std::string item(rest.substr(0, slash));
            // For "item1/rev1.blob" the slash is at 5 and the length is 15, so 15 - 5 - 1 - 5
            // leaves the four characters "rev1". The suffix holds no slash, so the slash comes
            // before it and the length cannot go below zero.
            std::string rev(rest.substr(slash + 1, rest.size() - slash - 1 - 5));
            if (!files::isValidId(item) || !files::isValidId(rev))
                continue;
            out[item].push_back(ItemBlob{item, rev, info.path});
        }
    }
    return out;
}

// The shared vaults with member lists at a destination.
std::set<std::string> sharedVaultIdsAt(sync::Destination& dest)
{
    std::set<std::string> ids;
    const std::string root = kSharedRoot;
    for (const auto& info : dest.list(root)) {
        const std::string_view rest = std::string_view(info.path).substr(root.size());
        const auto slash = rest.find('/');
        // A folder with only items or keys is not reported. Finding a members path says nothing
        // about whether the list in it is valid; that takes verifyChain.
        if (slash == std::string_view::npos || rest.substr(slash).rfind("/members/", 0) != 0)
            continue;
        std::string id(rest.substr(0, slash));
        if (files::isValidId(id))
            ids.insert(std::move(id));
    }
    return ids;
}

// A vault key this device kept, if it still matches the list's check.
SecureKey keptKeyFor(const std::map<std::string, std::string>& cache, const std::string& vaultId,
                     std::uint32_t epoch, const std::string& check)
{
    const auto it = cache.find(cacheName(vaultId, epoch));
    // The order of these tests matters: the lengths are settled first because sodium_memcmp reads
    // 32 bytes from both sides. An empty key is returned alike for a missing, misshapen or
    // mismatched entry.
    if (it == cache.end() || it->second.size() != SecureKey::kSize || check.size() != 32 ||
        sodium_memcmp(keyCheck(vaultId, epoch, it->second).data(), check.data(), check.size()) != 0)
        return {};
    return SecureKey::fromBytes({reinterpret_cast<const std::uint8_t*>(it->second.data()), it->second.size()});
}

// ---- a vault opened for one call

WrittenItem SharedVaults::Context::write(const std::string& itemId, const sync::ItemVersion& v, std::uint32_t epoch,
                                         std::uint64_t listVersion, const std::string& device) const
{
    WrittenItem out;
    // The revision comes first because the sealing, the path and the signature all take it in.
    out.revision = sync::newRevision(device);
    // keys.at throws when this device lacks the epoch's key, before anything is stored. The caller
    // has to pass the epoch that list version listVersion has as current, or readers will refuse
    // the item.
    SharedBlob blob{epoch, listVersion, own.pub.userId,
                    sync::sealItem(keys.at(epoch), itemBinding(vaultId, epoch), itemId, out.revision, v), {}};
    out.path = sync::blobPath(vaultFolder(vaultId), itemId, out.revision);
    out.stored = writeSharedBlob(vaultId, itemId, out.revision, std::move(blob), secrets);
    dest->put(out.path, out.stored);
    // The result carries the exact bytes stored, which is what itemHash needs if a later list
    // version is to keep this item.
    return out;
}

std::optional<std::pair<sync::ItemVersion, std::uint32_t>>
SharedVaults::Context::newest(const std::vector<ItemBlob>& blobs)
{
    std::optional<std::pair<sync::ItemVersion, std::uint32_t>> best;
    for (const ItemBlob& b : blobs) {
        const auto obj = dest->get(b.path);
        // A blob can be gone between the listing and this read, so a missing one is skipped.
        if (!obj)
            continue;
        // Standing is settled before decryption, so a blob that opens with a known key still does
        // not count unless the chain accepts its writer.
        const ItemStanding standing = checkItem(chain, vaultId, b.itemId, b.revision, obj->bytes);
        if (standing.problem) {
            if (problems)
                problems->push_back("item " + b.itemId + " version " + b.revision + " ignored: it " +
                                    *standing.problem);
            continue;
        }
        try {
            const std::uint32_t epoch = standing.blob.epoch;
            const auto k = keys.find(epoch);
            // A missing key is not reported as a problem: the item may be valid and merely sealed
            // under an epoch this member does not hold.
            if (k == keys.end())
                continue;
            sync::ItemVersion v = sync::openItem(k->second, itemBinding(vaultId, epoch), b.itemId, b.revision,
                                                 standing.blob.sealed);
            // lv decides first and the time only breaks ties: lv 4 at time 100 beats lv 3 at time
            // 900. The comparison is strict, so of two equals the earlier in blobs stays.
            if (!best || std::tie(v.lv, v.updatedAt) > std::tie(best->first.lv, best->first.updatedAt))
                best.emplace(std::move(v), epoch);
        } catch (const CoreError&) {
            continue; // foreign or damaged: not this member's to read
        }
    }
    // Empty both when there were no blobs and when none could be read, so a caller cannot take it
    // as proof that the item does not exist.
    return best;
}

} // namespace pelmora::core::shared
