// A shared vault's member list: versioned, each version signed by an owner or
// admin of the version before it and naming that version's hash, the first
// signed by its owner. Readers follow the chain from the first version and
// stop at the first record that does not check out.
//
// Item versions are signed by their writer and name the list version they
// were written under. A version that closes something for a writer (a new key
// epoch, the writer removed or under other keys) names every item version it
// keeps valid; any other item version from before it is refused, so a former
// member holding an old key cannot write into the vault.
#pragma once

#include "vault_core/shared_vault/identity.h"

#include "bridge_wire/reasons/reasons.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::core::shared {

struct Member {
    std::string userId;
    std::string role; // "owner", "admin" or "member"
    std::string boxKey;
    std::string signKey;
    std::int64_t addedAt = 0;
    bool operator==(const Member&) const = default;
};

struct MemberList {
    std::string vaultId;
    std::string name;
    std::uint64_t version = 0;
    std::uint32_t keyEpoch = 0; // the key new writes use
    // Every key epoch members may use, with a keyed hash of its key, so a key
    // sealed to a member by anyone else is recognised as foreign.
    std::map<std::uint32_t, std::string> keyChecks;
    std::string previousHash; // empty for the first version
    std::vector<Member> members;
    std::string signer; // user id of the member who signed
    std::int64_t writtenAt = 0;
    // When the owner's keys differ from the version before: the owner's signed
    // rotations leading from the old keys to the new.
    std::vector<std::string> ownerRotations;
    // Hashes (itemHash) of the item versions written before this version that
    // it keeps valid; only filled when it closes something.
    std::set<std::string> keptItems;

    const Member* find(const std::string& userId) const;
    const Member* owner() const;
};

// The record as stored: the list and its signature.
std::string signList(const MemberList& list, const IdentitySecrets& signer);
// The list of a stored record without checking its signature (the chain does).
MemberList decodeList(std::string_view record, std::string& body, std::string& signature);
// The hash that the next version names.
std::string recordHash(std::string_view record);

struct Chain {
    std::optional<MemberList> latest;
    std::string latestHash;
    std::map<std::uint64_t, MemberList> history; // every valid version
    std::map<std::uint64_t, std::string> hashes;  // recordHash of every valid version
    std::vector<std::string> problems;           // records ignored, in words
    // Set when the newest version read is this device's own copy, which
    // could not be put back at the destination: reads go on, changes wait.
    std::optional<wire::Reason> notAtDestination;
};
// versions: stored records by the version their path names. Follows the
// chain from version 1; every record that breaks it is ignored and named in
// problems.
Chain verifyChain(const std::string& vaultId, const std::map<std::uint64_t, std::string>& versions);

std::string keyCheck(const std::string& vaultId, std::uint32_t epoch, std::string_view key);

bool canManage(const std::string& role);

// Whether next, following current, ends what a writer of current could
// write: a new key epoch, or a member removed or under other signing keys.
bool closesWrites(const MemberList& current, const MemberList& next);

// One item version as a shared vault stores it.
struct SharedBlob {
    std::uint32_t epoch = 0;        // the vault key that sealed it
    std::uint64_t listVersion = 0;  // the member list it was written under
    std::string writer;             // user id
    std::string sealed;
    std::string signature;          // the writer's, over vault, item, revision and all of the above
};
std::string writeSharedBlob(const std::string& vaultId, const std::string& itemId, const std::string& revision,
                            SharedBlob blob, const IdentitySecrets& writer);
SharedBlob readSharedBlob(std::string_view stored);
std::string itemHash(const std::string& vaultId, const std::string& itemId, const std::string& revision,
                     std::string_view stored);

struct ItemStanding {
    std::optional<std::string> problem; // why it is refused, in words
    bool open = false;  // valid and not yet kept by any version: the next closing version must keep it
    SharedBlob blob;
};
// Whether a stored item version may be read, under the chain.
ItemStanding checkItem(const Chain& chain, const std::string& vaultId, const std::string& itemId,
                       const std::string& revision, std::string_view stored);

} // namespace pelmora::core::shared
