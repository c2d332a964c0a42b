// Records of the shared-vault operations.
#pragma once

#include "bridge_wire/wire_types.h"

namespace pelmora::wire {


struct SharedVaultSummary {
    std::string id;
    std::string name;
    std::string role; // "owner", "admin" or "member"
    // The zero initialisers matter: without them a default-initialised record would hold
    // indeterminate numbers, and comparing it would read them.
    std::uint64_t memberCount = 0;
    std::uint64_t version = 0;
    bool operator==(const SharedVaultSummary&) const = default;
};

struct MemberInfo {
    std::string userId;
    std::string role;
    std::string identityKey1;
    std::string identityKey2;
    std::string fingerprint;
    std::int64_t addedAt = 0;
    std::string auxText;
    // Compares every member, not just userId: two records of one user with different roles or
    // addedAt values are unequal.
    bool operator==(const MemberInfo&) const = default;
};

// A sharing identity: one's own or another person's.
struct IdentityInfo {
    std::string userId;
    std::string identityKey1;
    std::string identityKey2;
    std::string fingerprint;
    OptString displayName;
    OptString auxText;
    OptString pinStatus; // "changed" when it differs from the pinned identity
    bool operator==(const IdentityInfo&) const = default;
};

// Must be visible before any code uses RecordTraits<SharedVaultSummary>, since a specialisation
// cannot follow an implicit instantiation of the same type.
template<>
struct RecordTraits<SharedVaultSummary> {
    static constexpr std::string_view name = "SharedVaultSummary";
    // Pairs each name with a pointer to member, in declaration order. Renaming a member breaks the
    // build here, but the quoted name does not follow it. A member added to the struct alone still
    // counts in operator== yet stays unknown to code that works from this tuple.
    static constexpr auto fields = std::tuple{
        field("id", &SharedVaultSummary::id),
        field("name", &SharedVaultSummary::name),
        field("role", &SharedVaultSummary::role),
        field("memberCount", &SharedVaultSummary::memberCount),
        field("version", &SharedVaultSummary::version),
    };
};

template<>
struct RecordTraits<MemberInfo> {
    static constexpr std::string_view name = "MemberInfo";
    // Six of the seven members are std::string, so the compiler would not notice two of them
    // crossed, such as identityKey1 and identityKey2.
    static constexpr auto fields = std::tuple{
        field("userId", &MemberInfo::userId),
        field("role", &MemberInfo::role),
        field("identityKey1", &MemberInfo::identityKey1),
        field("identityKey2", &MemberInfo::identityKey2),
        field("fingerprint", &MemberInfo::fingerprint),
        field("addedAt", &MemberInfo::addedAt),
        field("auxText", &MemberInfo::auxText),
    };
};

template<>
struct RecordTraits<IdentityInfo> {
    static constexpr std::string_view name = "IdentityInfo";
    // Lists the three optional members last, as the struct does; keep both in step when adding
    // one.
    static constexpr auto fields = std::tuple{
        field("userId", &IdentityInfo::userId),
        field("identityKey1", &IdentityInfo::identityKey1),
        field("identityKey2", &IdentityInfo::identityKey2),
        field("fingerprint", &IdentityInfo::fingerprint),
        field("displayName", &IdentityInfo::displayName),
        field("auxText", &IdentityInfo::auxText),
        field("pinStatus", &IdentityInfo::pinStatus),
    };
};

} // namespace pelmora::wire
