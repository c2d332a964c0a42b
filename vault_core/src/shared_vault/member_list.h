// A shared vault's member list: versioned, each version signed by an owner or
// admin of the version before it and naming that version's hash, the first
// signed by its owner. Readers follow the chain from the first version and
// stop at the first record that does not check out.
#pragma once

#include "vault_core/shared_vault/identity.h"

#include <cstdint>
#include <map>
#include <optional>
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
    std::vector<std::string> problems; // records ignored, in words
};
// versions: stored records by the version their path names. Follows the
// chain from version 1; every record that breaks it is ignored and named in
// problems.
Chain verifyChain(const std::string& vaultId, const std::map<std::uint64_t, std::string>& versions);

std::string keyCheck(const std::string& vaultId, std::uint32_t epoch, std::string_view key);

bool canManage(const std::string& role);

} // namespace pelmora::core::shared
