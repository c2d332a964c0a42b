/*
 * Turns member lists and shared items into signed byte records, reads them back, and decides which
 * stored records count. verifyChain walks the list records in version order, checks each against
 * the one before it and builds a Chain; checkItem then judges an item blob against that Chain's
 * history. signList and writeSharedBlob produce the records those two check, so encoders, decoders
 * and signed messages have to change together. No state is kept between calls beyond what the
 * caller passes in. The chain has to be verified before items are, since an item's writer key and
 * epoch are looked up in its history.
 */
#include "vault_core/shared_vault/member_list.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/sodium_init.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/files.h"

#include <sodium.h>

namespace pelmora::core::shared {

namespace {

constexpr std::uint8_t kListFormat = 2; // signed items, owner rotations
constexpr char kListDomain[] = "pelmora/shared-members/v1";
constexpr std::uint8_t kSharedBlobFormat = 2;
constexpr char kSharedItemDomain[] = "pelmora/shared-item/v1";

// The field order is the format: decodeBody reads the same fields in the same order, so a change
// here needs the matching change there and a new kListFormat. keyChecks and keptItems are sorted
// containers, so the order of insertion does not affect the signed bytes.
std::string encodeBody(const MemberList& l)
{
    bin::Writer w;
    w.u8(kListFormat);
    w.str(l.vaultId);
    w.str(l.name);
    w.i64(static_cast<std::int64_t>(l.version));
    w.u32(l.keyEpoch);
    w.u32(static_cast<std::uint32_t>(l.keyChecks.size()));
    for (const auto& [epoch, check] : l.keyChecks) {
        w.u32(epoch);
        w.str(check);
    }
    w.str(l.previousHash);
    w.u32(static_cast<std::uint32_t>(l.members.size()));
    for (const Member& m : l.members) {
        w.str(m.userId);
        w.str(m.role);
        w.str(m.boxKey);
        w.str(m.signKey);
        w.i64(m.addedAt);
    }
    w.str(l.signer);
    w.i64(l.writtenAt);
    w.strList(l.ownerRotations);
    w.strList(std::vector<std::string>(l.keptItems.begin(), l.keptItems.end()));
    return std::move(w.buffer());
}

MemberList decodeBody(std::string_view body)
{
    bin::Reader r(body, "member list");
    if (r.u8() != kListFormat)
        throw CoreError::corrupted<R::memberListUnknownFormat>();
    MemberList l;
    l.vaultId = r.str();
    l.name = r.str();
    l.version = static_cast<std::uint64_t>(r.i64());
    l.keyEpoch = r.u32();
    const std::uint32_t checks = r.u32();
    for (std::uint32_t i = 0; i < checks; ++i) {
        const std::uint32_t epoch = r.u32();
        l.keyChecks[epoch] = r.str();
    }
    l.previousHash = r.str();
    const std::uint32_t n = r.u32();
    // Each member holds at least an eight-byte time, so a count above the body's length cannot be
    // true: with a 200-byte body, a count of 5000 is refused before the loop starts.
    if (n > body.size())
        throw CoreError::corrupted<R::memberListMalformed>();
    for (std::uint32_t i = 0; i < n; ++i) {
        Member m;
        m.userId = r.str();
        m.role = r.str();
        m.boxKey = r.str();
        m.signKey = r.str();
        m.addedAt = r.i64();
        l.members.push_back(std::move(m));
    }
    l.signer = r.str();
    l.writtenAt = r.i64();
    l.ownerRotations = r.strList();
    for (std::string& h : r.strList())
        l.keptItems.insert(std::move(h));
    return l;
}

// What every version must be on its own, whoever signed it.
std::optional<std::string> shapeProblem(const MemberList& l, const std::string& vaultId)
{
    if (l.vaultId != vaultId)
        return "belongs to another shared vault";
    int owners = 0;
    for (std::size_t i = 0; i < l.members.size(); ++i) {
        const Member& m = l.members[i];
        if (m.role == "owner")
            ++owners;
        else if (m.role != "admin" && m.role != "member")
            return "names an unknown role";
        if (m.boxKey.size() != kBoxKeySize || m.signKey.size() != kSignKeySize)
            return "holds a key of the wrong size";
        // find returns the first match, so a user id listed twice could carry two roles or key
        // pairs of which only one is ever seen.
        for (std::size_t j = 0; j < i; ++j)
            if (l.members[j].userId == m.userId)
                return "names a member twice";
    }
    // This also lets listSignatureProblem dereference owner() on both versions without a null
    // check.
    if (owners != 1)
        return "does not have exactly one owner";
    if (!l.keyChecks.count(l.keyEpoch))
        return "has no check for its current key";
    return std::nullopt;
}

// The owner stays the same person; their keys change only through rotations
// signed by the old key, announced by the owner under the new key, which then
// signs the version. Anyone else's version is signed by their listed key.
std::optional<std::string> listSignatureProblem(const MemberList* previous, const MemberList& l, const Member& signer,
                                                std::string_view body, std::string_view sig)
{
    // After version 1, signer is the entry from the version before, so an admin who changes their
    // own listed key still has to sign with the old one.
    std::string_view key = signer.signKey;
    if (previous) {
        const Member& was = *previous->owner();
        const Member& now = *l.owner();
        // Any difference in the entry counts: a new box key alone also needs a rotation, and a
        // changed addedAt is refused outright.
        if (!(was == now)) {
            if (was.userId != now.userId || was.addedAt != now.addedAt)
                return "changes the owner";
            if (l.signer != now.userId)
                return "changes the owner's keys without the owner";
            const PublicIdentity from{was.userId, was.boxKey, was.signKey, std::nullopt, 0};
            const PublicIdentity to{now.userId, now.boxKey, now.signKey, std::nullopt, 0};
            if (!rotationsLead(l.ownerRotations, now.userId, from, to))
                return "changes the owner's keys without a rotation signed by the old key";
            key = now.signKey;
        }
    }
    if (!verify(std::string(key), kListDomain, body, sig))
        return "is not signed by its signer's key";
    return std::nullopt;
}

// The vault, item and revision are signed but not stored in the blob. The reader supplies them
// from where it found the record, so a blob copied to another item or vault no longer verifies.
std::string sharedItemMessage(const std::string& vaultId, const std::string& itemId, const std::string& revision,
                        const SharedBlob& b)
{
    bin::Writer w;
    w.str(vaultId);
    w.str(itemId);
    w.str(revision);
    w.u32(b.epoch);
    w.i64(static_cast<std::int64_t>(b.listVersion));
    w.str(b.writer);
    w.str(b.sealed);
    return std::move(w.buffer());
}

} // namespace

const Member* MemberList::find(const std::string& userId) const
{
    for (const Member& m : members)
        if (m.userId == userId)
            return &m;
    return nullptr;
}

const Member* MemberList::owner() const
{
    for (const Member& m : members)
        if (m.role == "owner")
            return &m;
    return nullptr;
}

bool canManage(const std::string& role) { return role == "owner" || role == "admin"; }

// Adding a member, turning an admin into a member or replacing only a box key returns false, so
// such a version needs no keptItems for earlier writes to stay valid.
bool closesWrites(const MemberList& current, const MemberList& next)
{
    if (next.keyEpoch != current.keyEpoch)
        return true;
    for (const Member& m : current.members) {
        const Member* still = next.find(m.userId);
        if (!still || still->signKey != m.signKey)
            return true;
    }
    return false;
}

// The signature is made over the other fields and replaces whatever blob.signature held.
// blob.epoch has to be the keyEpoch of list version blob.listVersion, or checkItem refuses the
// result.
std::string writeSharedBlob(const std::string& vaultId, const std::string& itemId, const std::string& revision,
                            SharedBlob blob, const IdentitySecrets& writer)
{
    blob.signature = sign(writer, kSharedItemDomain, sharedItemMessage(vaultId, itemId, revision, blob));
    bin::Writer w;
    w.u8(kSharedBlobFormat);
    w.u32(blob.epoch);
    w.i64(static_cast<std::int64_t>(blob.listVersion));
    w.str(blob.writer);
    w.str(blob.sealed);
    w.str(blob.signature);
    return std::move(w.buffer());
}

SharedBlob readSharedBlob(std::string_view stored)
{
    bin::Reader r(stored, "shared item");
    if (r.u8() != kSharedBlobFormat)
        throw CoreError::corrupted<R::sharedItemUnknownFormat>();
    SharedBlob b;
    b.epoch = r.u32();
    b.listVersion = static_cast<std::uint64_t>(r.i64());
    b.writer = r.str();
    b.sealed = r.str();
    b.signature = r.str();
    return b;
}

// Covers the complete stored record, signature included, so an entry in keptItems vouches for
// exactly these bytes in this place. The same content sealed under a new revision has another
// hash.
std::string itemHash(const std::string& vaultId, const std::string& itemId, const std::string& revision,
                     std::string_view stored)
{
    return hashHex("pelmora/shared-item-hash/v1", aead::withNul({vaultId, itemId, revision, stored}));
}

ItemStanding checkItem(const Chain& chain, const std::string& vaultId, const std::string& itemId,
                       const std::string& revision, std::string_view stored)
{
    ItemStanding out;
    try {
        out.blob = readSharedBlob(stored);
    } catch (const CoreError&) {
        out.problem = "is damaged";
        return out;
    }
    const SharedBlob& b = out.blob;
    // Writer and epoch are judged by the list version the blob names, not by the latest one, so
    // items of a member who was removed later can still be valid.
    const auto at = chain.history.find(b.listVersion);
    if (at == chain.history.end()) {
        out.problem = "names a member list version that is not there";
        return out;
    }
    const Member* writer = at->second.find(b.writer);
    if (!writer) {
        out.problem = "is written by someone who was not a member";
        return out;
    }
    if (!verify(writer->signKey, kSharedItemDomain, sharedItemMessage(vaultId, itemId, revision, b), b.signature)) {
        out.problem = "is not signed by its writer's key";
        return out;
    }
    if (b.epoch != at->second.keyEpoch) {
        out.problem = "is written under a key that was not the current one";
        return out;
    }
    // The first later version that closed this writer's writes must keep it.
    for (auto later = std::next(at); later != chain.history.end(); ++later) {
        // Suppose an item was written under version 3, version 4 adds a member and version 5
        // raises the epoch. Version 4 is passed over, and version 5 decides by whether its
        // keptItems holds the item's hash. The return below makes the first closing version final:
        // a kept item comes back with no problem and open false, and later versions are not asked.
        if (!closesWrites(std::prev(later)->second, later->second))
            continue;
        if (!later->second.keptItems.count(itemHash(vaultId, itemId, revision, stored)))
            out.problem = "is written under a superseded key or by a former member's key";
        return out;
    }
    out.open = true;
    return out;
}

std::string signList(const MemberList& list, const IdentitySecrets& signer)
{
    return signRecord(signer, kListDomain, encodeBody(list));
}

// Hands back the body bytes as stored, so the caller verifies the signature over what was signed
// and not over a re-encoding.
MemberList decodeList(std::string_view record, std::string& body, std::string& signature)
{
    SignedRecord split = splitRecord(record, "member list");
    body = std::move(split.body);
    signature = std::move(split.signature);
    return decodeBody(body);
}

std::string recordHash(std::string_view record) { return hashHex("pelmora/shared-members-hash/v1", record); }

// The vault key is the key of the hash, so a list can carry a value that confirms the right key to
// someone who has it without containing that key. Vault and epoch are in the message, which ties
// the check to both. The result is 32 raw bytes, not hex.
std::string keyCheck(const std::string& vaultId, std::uint32_t epoch, std::string_view key)
{
    ensureSodium();
    const std::string msg = aead::withNul({"pelmora/shared-key-check/v1", vaultId, std::to_string(epoch)});
    unsigned char h[32];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                       reinterpret_cast<const unsigned char*>(key.data()), key.size());
    return std::string(reinterpret_cast<const char*>(h), sizeof h);
}

Chain verifyChain(const std::string& vaultId, const std::map<std::uint64_t, std::string>& versions)
{
    Chain chain;
    for (const auto& [version, record] : versions) {
        const std::string label = "member list version " + std::to_string(version);
        // The map is sorted by number, so a gap shows here: with 1, 2 and 4 stored, 4 is refused
        // because 3 was due. The walk ends at the first bad record, which leaves latest at the
        // last version that passed and the valid start of the chain usable.
        if (chain.latest && version != chain.latest->version + 1) {
            chain.problems.push_back(label + " ignored: it does not follow the last valid version");
            break;
        }
        MemberList l;
        std::string body, sig;
        try {
            l = decodeList(record, body, sig);
        } catch (const CoreError&) {
            chain.problems.push_back(label + " ignored: it is damaged");
            break;
        }
        std::optional<std::string> problem = shapeProblem(l, vaultId);
        // The number inside the record is signed, while the map key comes from the path, so a
        // record stored under another number is refused.
        if (!problem && l.version != version)
            problem = "carries another version number";
        if (!problem) {
            // The signer must be allowed to write this version: the owner of
            // the first, an owner or admin of the one before for the rest.
            const MemberList& basis = chain.latest ? *chain.latest : l;
            // Version 1 is looked up in itself and so vouches for its own owner. From version 2
            // on, someone added or promoted only by the new list has no standing to sign it.
            const Member* signer = basis.find(l.signer);
            if (!chain.latest && (version != 1 || !l.previousHash.empty()))
                problem = "does not start the chain";
            else if (chain.latest && l.previousHash != chain.latestHash)
                problem = "does not name the version before it";
            else if (!signer || (chain.latest ? !canManage(signer->role) : signer->role != "owner"))
                problem = "is signed by someone who may not change the members";
            else
                problem = listSignatureProblem(chain.latest ? &*chain.latest : nullptr, l, *signer, body, sig);
        }
        if (problem) {
            chain.problems.push_back(label + " ignored: it " + *problem);
            break;
        }
        chain.latestHash = recordHash(record);
        chain.hashes[version] = chain.latestHash;
        chain.history[version] = l;
        // The copy into history has to come before this move, which leaves l without its contents.
        chain.latest = std::move(l);
    }
    return chain;
}

} // namespace pelmora::core::shared
