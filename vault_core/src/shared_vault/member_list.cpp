/*
 * Encodes, signs, decodes and checks the versions of a shared vault's member list. A stored record
 * holds an encoded body and a signature over exactly those bytes; decoding takes the two apart
 * without judging them. The chain check then walks the records in version order and accepts one
 * only after its shape, its link to the version before, its signer's rights and its signature
 * pass. Encoder and decoder must keep the same field order, since the body carries no field names.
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

constexpr std::uint8_t kListFormat = 1;
constexpr char kListDomain[] = "pelmora/shared-members/v1";

std::string encodeBody(const MemberList& l)
{
    bin::Writer w;
    w.u8(kListFormat);
    w.str(l.vaultId);
    w.str(l.name);
    w.i64(static_cast<std::int64_t>(l.version));
    w.u32(l.keyEpoch);
    w.u32(static_cast<std::uint32_t>(l.keyChecks.size()));
    // The map yields epochs in ascending order, so the same list encodes to the same bytes however
    // its checks were inserted.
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
    return std::move(w.buffer());
}

MemberList decodeBody(std::string_view body)
{
    bin::Reader r(body, "member list");
    if (r.u8() != kListFormat)
        throw CoreError::corrupted("member list has an unknown format");
    MemberList l;
    l.vaultId = r.str();
    l.name = r.str();
    l.version = static_cast<std::uint64_t>(r.i64());
    l.keyEpoch = r.u32();
    const std::uint32_t checks = r.u32();
    for (std::uint32_t i = 0; i < checks; ++i) {
        const std::uint32_t epoch = r.u32();
        // If a record repeats an epoch, the later check replaces the earlier one.
        l.keyChecks[epoch] = r.str();
    }
    l.previousHash = r.str();
    const std::uint32_t n = r.u32();
    // Stops an impossible count before the loop starts: a 200-byte body cannot hold 5000 members.
    if (n > body.size())
        throw CoreError::corrupted("member list is malformed");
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
    return l;
}

// What every version must be on its own, whoever signed it.
std::optional<std::string> shapeProblem(const MemberList& l, const std::string& vaultId)
{
    // Each returned text completes the sentence verifyChain builds, as in "member list version 3
    // ignored: it names a member twice", so a new one should begin with a verb.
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
        // find returns the first match, so a second entry for the same user with another role or
        // key would be silently passed over.
        for (std::size_t j = 0; j < i; ++j)
            if (l.members[j].userId == m.userId)
                return "names a member twice";
    }
    // verifyChain dereferences owner() on both the old and the new list without a null check, and
    // relies on this test having passed for each.
    if (owners != 1)
        return "does not have exactly one owner";
    if (!l.keyChecks.count(l.keyEpoch))
        return "has no check for its current key";
    return std::nullopt;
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

std::string signList(const MemberList& list, const IdentitySecrets& signer)
{
    const std::string body = encodeBody(list);
    bin::Writer w;
    w.str(body);
    // The signature covers the encoded body, and that body is stored as it was signed, so checking
    // it never depends on encoding the list again.
    w.str(sign(signer, kListDomain, body));
    return std::move(w.buffer());
}

MemberList decodeList(std::string_view record, std::string& body, std::string& signature)
{
    bin::Reader r(record, "member list");
    body = r.str();
    signature = r.str();
    return decodeBody(body);
}

std::string recordHash(std::string_view record) { return hashHex("pelmora/shared-members-hash/v1", record); }

std::string keyCheck(const std::string& vaultId, std::uint32_t epoch, std::string_view key)
{
    ensureSodium();
    // Vault id and epoch go into the message and the vault key serves as the hash key, so the same
    // key gives a different check under another epoch or vault.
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
        // Given versions 1, 2 and 4, the walk accepts 1 and 2, reports 4 and stops with 2 as the
        // latest. A first record numbered other than 1 passes here and is turned down further
        // below.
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
        // The map's number comes from outside the signed body, so a record filed under another
        // version is caught by comparing the two.
        if (!problem && l.version != version)
            problem = "carries another version number";
        if (!problem) {
            // The signer must be allowed to write this version: the owner of
            // the first, an owner or admin of the one before for the rest.
            const MemberList& basis = chain.latest ? *chain.latest : l;
            // After the first version, role and key come from the list already accepted, not from
            // the one being checked. An admin who first appears in version 3 therefore cannot sign
            // version 3, but can sign version 4.
            const Member* signer = basis.find(l.signer);
            if (!chain.latest && (version != 1 || !l.previousHash.empty()))
                problem = "does not start the chain";
            else if (chain.latest && l.previousHash != chain.latestHash)
                problem = "does not name the version before it";
            else if (!signer || (chain.latest ? !canManage(signer->role) : signer->role != "owner"))
                problem = "is signed by someone who may not change the members";
            else if (!verify(signer->signKey, kListDomain, body, sig))
                problem = "is not signed by its signer's key";
            else if (chain.latest && !(*chain.latest->owner() == *l.owner()))
                problem = "changes the owner";
        }
        if (problem) {
            chain.problems.push_back(label + " ignored: it " + *problem);
            // Later records would have to build on this one, so the walk ends here and the last
            // accepted list stays the latest.
            break;
        }
        // Hashes the whole record, signature included, and the next version must carry this value
        // as its previousHash.
        chain.latestHash = recordHash(record);
        chain.latest = std::move(l);
    }
    return chain;
}

} // namespace pelmora::core::shared
