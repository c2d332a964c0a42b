/*
 * Checks the identities and signatures that shared vaults rest on: key pairs opened by a password,
 * published records, signed member lists and signed item versions. The identity tests stand alone.
 * The later ones build a chain in which each member list names the hash of the one before it, let
 * verifyChain walk it, and then judge items against the verified result with checkItem. Most tests
 * start from valid data and change one thing, so a refusal can be traced to that change. Lists
 * have to be stored in versions before next() is called, since it hashes the stored bytes.
 */
#include "vault_core/shared_vault/identity.h"
#include "vault_core/shared_vault/member_list.h"

#include "vault_core/core_error.h"
#include "vault_core/tests/test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

namespace pelmora::core::testing {
namespace {

// Twelve groups of five digits separated by single spaces.
bool identityLooksLikeFingerprint(const std::string& fp)
{
    // Twelve groups of five digits, each with a space, less the last space: 60 digits and 11
    // spaces, 71 characters.
    if (fp.size() != 12 * 6 - 1)
        return false;
    // Each group with its space takes six places, so the spaces are at 5, 11, 17 and so on up to
    // 65.
    for (std::size_t i = 0; i < fp.size(); ++i)
        if ((i % 6 == 5) ? fp[i] != ' ' : !std::isdigit(static_cast<unsigned char>(fp[i])))
            return false;
    return true;
}

// An identity together with its opened secrets. OwnIdentity keeps the secrets closed under the
// password, while signing needs them open.
struct IdentityPair {
    shared::OwnIdentity own;
    shared::IdentitySecrets secrets;
};

// Makes new keys on each call, so two calls with the same user id give different identities; the
// rotation test relies on this. The secrets are opened from the identity just made.
IdentityPair identityFor(const std::string& userId, const std::string& password = "pw")
{
    IdentityPair p{shared::makeIdentity(userId, std::nullopt, password, kFastKdf, 1000), {}};
    p.secrets = shared::openSecrets(p.own, password);
    return p;
}

TEST(SharingIdentity, FingerprintIsTwelveDigitGroupsOverUserIdAndBothKeys)
{
    const IdentityPair p = identityFor("ann@example.com");
    const std::string fp = shared::fingerprintOf(p.own.pub);
    EXPECT_TRUE(identityLooksLikeFingerprint(fp)) << fp;
    EXPECT_EQ(fp, shared::fingerprintOf(p.own.pub));
    // Changes one input at a time: first only the user id, then a single bit of the signing key.
    // Either must give another fingerprint.
    shared::PublicIdentity other = p.own.pub;
    other.userId = "eve@example.com";
    EXPECT_NE(shared::fingerprintOf(other), fp);
    other = p.own.pub;
    other.signKey[0] ^= 1;
    EXPECT_NE(shared::fingerprintOf(other), fp);
}

TEST(SharingIdentity, PathIsAHashNeverTheTypedId)
{
    for (const std::string id : {"ann@example.com", "../../etc/passwd", "a/b"}) {
        const std::string path = shared::identityPath(id);
        const std::string prefix = "pelmora-shared/identities/";
        ASSERT_TRUE(path.starts_with(prefix) && path.ends_with(".identity")) << path;
        // Cuts out the part between the prefix and ".identity", which is 9 characters long. What
        // remains must be 64 lower-case hex digits, so nothing of a typed "../" reaches the path.
        const std::string hash = path.substr(prefix.size(), path.size() - prefix.size() - 9);
        EXPECT_EQ(hash.size(), 64u);
        EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << path;
    }
    // Upper and lower case count as different: the id is hashed as it is typed.
    EXPECT_NE(shared::identityPath("ann@example.com"), shared::identityPath("Ann@example.com"));
}

TEST(SharingIdentity, SecretsOpenOnlyWithThePassword)
{
    const IdentityPair p = identityFor("ann@example.com", "right");
    // Encoded and decoded once, so the test also shows that the stored form keeps what is needed
    // to open the secrets.
    const auto round = shared::decodeOwn(shared::encodeOwn(p.own));
    EXPECT_EQ(shared::openSecrets(round, "right").signSecret.str(), p.secrets.signSecret.str());
    EXPECT_CORE_ERROR(shared::openSecrets(round, "wrong"), InvalidCredentials);
    // Keeps the password right and swaps only the public box key. Opening must still fail, with
    // the same error as for a wrong password.
    auto swapped = round;
    swapped.pub.boxKey = identityFor("eve@example.com").own.pub.boxKey; // secrets bound to the public keys
    EXPECT_CORE_ERROR(shared::openSecrets(swapped, "right"), InvalidCredentials);
}

// The record is checked against the signing key it carries itself. A changed bit, a signature made
// with other secrets and a record that is too short all end as Corrupted.
TEST(SharingIdentity, PublishedRecordMustCarryItsOwnSignature)
{
    const IdentityPair ann = identityFor("ann@example.com");
    const IdentityPair eve = identityFor("eve@example.com");
    const std::string record = shared::signedRecord(ann.own.pub, ann.secrets);
    EXPECT_TRUE(shared::openRecord(record).sameKeys(ann.own.pub));

    std::string flipped = record;
    flipped[10] ^= 1;
    EXPECT_CORE_ERROR(shared::openRecord(flipped), Corrupted);
    // Ann's keys signed by Eve.
    EXPECT_CORE_ERROR(shared::openRecord(shared::signedRecord(ann.own.pub, eve.secrets)), Corrupted);
    EXPECT_CORE_ERROR(shared::openRecord("short"), Corrupted);
}

TEST(SharingIdentity, KeyTextsRoundTripAndRefuseOtherSizes)
{
    const IdentityPair p = identityFor("ann@example.com");
    EXPECT_EQ(shared::keyFromText(shared::keyText(p.own.pub.boxKey), 32), p.own.pub.boxKey);
    // One byte fewer leaves 31, so the text is well formed but the key has the wrong size. Both
    // refusals are an empty result, not an exception.
    EXPECT_FALSE(shared::keyFromText(shared::keyText(p.own.pub.boxKey.substr(1)), 32));
    EXPECT_FALSE(shared::keyFromText("not base64!", 32));
}

// Blanks and tabs at the ends are dropped, and an id with nothing left is refused. A line break
// inside is refused rather than removed, and 321 characters are too many.
TEST(SharingIdentity, UserIdsAreTrimmedAndChecked)
{
    EXPECT_EQ(shared::checkUserId("  ann@example.com\t"), "ann@example.com");
    EXPECT_CORE_ERROR(shared::checkUserId("   "), InvalidInput);
    EXPECT_CORE_ERROR(shared::checkUserId("ann\n@example.com"), InvalidInput);
    EXPECT_CORE_ERROR(shared::checkUserId(std::string(321, 'a')), InvalidInput);
}

// A chain of member lists: the owner's first version, then changes.
struct MemberChainFixture : ::testing::Test {
    IdentityPair owner = identityFor("owner@example.com");
    IdentityPair admin = identityFor("admin@example.com");
    IdentityPair plain = identityFor("plain@example.com");
    // Signed list bytes by version number, in the form verifyChain takes.
    std::map<std::uint64_t, std::string> versions;

    shared::Member member(const IdentityPair& p, const std::string& role)
    {
        return shared::Member{p.own.pub.userId, role, p.own.pub.boxKey, p.own.pub.signKey, 0};
    }
    // An unsigned version 1. The order of the members matters: tests reach the owner as members[0]
    // and the admin as members[1], and remove the plain member with pop_back.
    shared::MemberList first()
    {
        shared::MemberList l;
        l.vaultId = "sv_test";
        l.name = "T";
        l.version = 1;
        l.keyEpoch = 1;
        l.keyChecks[1] = std::string(32, 'k');
        l.members = {member(owner, "owner"), member(admin, "admin"), member(plain, "member")};
        l.signer = owner.own.pub.userId;
        return l;
    }
    // Turns a list into its successor, still unsigned. The hash is taken before the version is
    // raised: from version 1 it covers versions[1] and yields version 2. versions.at throws if
    // that version has not been stored.
    shared::MemberList next(shared::MemberList l, const IdentityPair& by)
    {
        l.previousHash = shared::recordHash(versions.at(l.version));
        l.version += 1;
        l.signer = by.own.pub.userId;
        return l;
    }
};

TEST_F(MemberChainFixture, FollowsValidVersionsAndStopsAtTheFirstBadOne)
{
    versions[1] = shared::signList(first(), owner.secrets);
    // first() gives the same list again, so this continues the version 1 signed above.
    auto v2 = next(first(), admin);
    v2.members.pop_back();
    versions[2] = shared::signList(v2, admin.secrets);

    struct Case {
        const char* what;
        std::function<std::string(shared::MemberList)> make; // version 3 from version 2
    };
    const Case cases[] = {
        {"signed by a plain member", [&](shared::MemberList l) { return shared::signList(next(l, plain), plain.secrets); }},
        {"signer named but another key used",
         [&](shared::MemberList l) { return shared::signList(next(l, owner), admin.secrets); }},
        {"not naming the version before",
         [&](shared::MemberList l) {
             // Starts from a proper successor and spoils only the hash, then signs the result, so
             // the signature itself is valid.
             auto n = next(l, owner);
             n.previousHash = "x";
             return shared::signList(n, owner.secrets);
         }},
        {"owner replaced",
         [&](shared::MemberList l) {
             // The admin may sign changes, as version 2 shows, but may not hand the owner's role
             // to someone else.
             auto n = next(l, admin);
             n.members[0].role = "member";
             n.members[1].role = "owner";
             return shared::signList(n, admin.secrets);
         }},
        {"another vault",
         [&](shared::MemberList l) {
             auto n = next(l, owner);
             n.vaultId = "sv_other";
             return shared::signList(n, owner.secrets);
         }},
        {"unsigned", [&](shared::MemberList) { return std::string("garbage"); }},
    };
    for (const Case& k : cases) {
        // Works on a copy, so a bad version 3 does not carry over to the next case.
        auto chain = versions;
        std::string body, sig;
        chain[3] = k.make(shared::decodeList(versions[2], body, sig));
        const shared::Chain c = shared::verifyChain("sv_test", chain);
        ASSERT_TRUE(c.latest) << k.what;
        // A bad version does not void the chain: version 2 stays the latest, and the refusal is
        // reported as one problem.
        EXPECT_EQ(c.latest->version, 2u) << k.what;
        EXPECT_EQ(c.problems.size(), 1u) << k.what;
    }
    std::string body, sig;
    auto good = versions;
    // The counterpart: version 3 built by the same helpers, with nothing spoiled, is accepted.
    good[3] = shared::signList(next(shared::decodeList(versions[2], body, sig), owner), owner.secrets);
    const shared::Chain c = shared::verifyChain("sv_test", good);
    EXPECT_EQ(c.latest->version, 3u);
    EXPECT_TRUE(c.problems.empty());
}

TEST_F(MemberChainFixture, OwnerKeysChangeOnlyThroughARotationSignedByTheOldKey)
{
    versions[1] = shared::signList(first(), owner.secrets);
    // The result has new keys and a record of the step from the old keys to them, signed with the
    // old secrets.
    const shared::OwnIdentity rotated = shared::rotateIdentity(owner.own, owner.secrets, "pw", kFastKdf, 2000);
    const IdentityPair now{rotated, shared::openSecrets(rotated, "pw")};
    const IdentityPair eve = identityFor("owner@example.com"); // same user id, keys of someone else
    // A rotation from the owner's keys to new ones, signed by Eve's key.
    const shared::OwnIdentity eveClaim = shared::rotateIdentity(
        shared::OwnIdentity{owner.own.pub, {}, {}, {}, {}}, eve.secrets, "pw", kFastKdf, 2000);
    const IdentityPair eveNew{eveClaim, shared::openSecrets(eveClaim, "pw")};

    struct Case {
        const char* what;
        const IdentityPair* newKeys; // the owner's keys in version 2
        const IdentityPair* by;      // who signs version 2
        std::vector<std::string> rotations;
        bool accepted;
    };
    // Only the first case has all of it right: the rotation is signed by the old key, leads to
    // exactly the keys in the list, and the list is signed by the owner with the new key. The
    // others break one of these.
    const Case cases[] = {
        {"rotation signed by the old key", &now, &now, rotated.rotations, true},
        {"no rotation", &now, &now, {}, false},
        {"rotation signed by another key", &eveNew, &eveNew, eveClaim.rotations, false},
        {"rotation that leads elsewhere", &eve, &eve, rotated.rotations, false},
        {"announced by an admin", &now, &admin, rotated.rotations, false},
        {"list signed with the old key", &now, &owner, rotated.rotations, false},
    };
    for (const Case& k : cases) {
        // Version 2 differs from version 1 only in the owner's two keys and the rotations that
        // explain them.
        auto v2 = next(first(), *k.by);
        v2.members[0].boxKey = k.newKeys->own.pub.boxKey;
        v2.members[0].signKey = k.newKeys->own.pub.signKey;
        v2.ownerRotations = k.rotations;
        auto chain = versions;
        chain[2] = shared::signList(v2, k.by->secrets);
        const shared::Chain c = shared::verifyChain("sv_test", chain);
        ASSERT_TRUE(c.latest) << k.what;
        // When version 2 is refused, version 1 with the old owner keys stays in force.
        EXPECT_EQ(c.latest->version, k.accepted ? 2u : 1u) << k.what;
        EXPECT_EQ(c.problems.size(), k.accepted ? 0u : 1u) << k.what;
    }

    // Two rotations in a row chain; the tail from any earlier key is found.
    const shared::OwnIdentity twice = shared::rotateIdentity(rotated, now.secrets, "pw", kFastKdf, 3000);
    ASSERT_EQ(twice.rotations.size(), 2u);
    EXPECT_TRUE(shared::rotationsLead(twice.rotations, "owner@example.com", owner.own.pub, twice.pub));
    // The user id is part of what is checked: the same rotations lead nowhere for another id.
    EXPECT_FALSE(shared::rotationsLead(twice.rotations, "other@example.com", owner.own.pub, twice.pub));
    // Gives the rotations that someone who knows these keys still has to follow: one from the
    // middle keys, two from the original ones, and no result for keys that were never in the line.
    EXPECT_EQ(shared::rotationsSince(twice, rotated.pub.boxKey, rotated.pub.signKey)->size(), 1u);
    EXPECT_EQ(shared::rotationsSince(twice, owner.own.pub.boxKey, owner.own.pub.signKey)->size(), 2u);
    EXPECT_FALSE(shared::rotationsSince(twice, eve.own.pub.boxKey, eve.own.pub.signKey));
    EXPECT_EQ(shared::decodeOwn(shared::encodeOwn(twice)).rotations, twice.rotations);
}

// Version 1 with all three, then version 2 after the plain member was
// removed (a new key epoch), keeping `kept`.
struct SignedItemsFixture : MemberChainFixture {
    // Stores an item version signed by the given identity. Epoch and list version are only what
    // the writer claims, so tests can pair them in ways that do not fit.
    std::string stored(const IdentityPair& by, const std::string& item, const std::string& rev,
                       std::uint32_t epoch, std::uint64_t listVersion)
    {
        return shared::writeSharedBlob("sv_test", item, rev,
                                       shared::SharedBlob{epoch, listVersion, by.own.pub.userId, "sealed " + rev, {}},
                                       by.secrets);
    }
    // Signs both versions and returns the verified chain. The kept set holds item hashes, through
    // which version 2 vouches for item versions written before it.
    shared::Chain chainKeeping(const std::set<std::string>& kept)
    {
        versions[1] = shared::signList(first(), owner.secrets);
        auto v2 = next(first(), admin);
        v2.members.pop_back();
        v2.keyEpoch = 2;
        v2.keyChecks[2] = std::string(32, 'l');
        v2.keptItems = kept;
        versions[2] = shared::signList(v2, admin.secrets);
        return shared::verifyChain("sv_test", versions);
    }
};

TEST_F(SignedItemsFixture, ItemVersionsStandOnlyUnderTheListTheirWriterWasOn)
{
    const std::string before = stored(plain, "i_a", "r_before", 1, 1); // kept by version 2
    // The hash covers the item and the revision as well as the bytes, so keeping "r_before" of
    // "i_a" says nothing about the same bytes under "i_b".
    const shared::Chain chain = chainKeeping({shared::itemHash("sv_test", "i_a", "r_before", before)});
    ASSERT_EQ(chain.latest->version, 2u);
    std::string flipped = stored(admin, "i_a", "r_flip", 2, 2);
    flipped[flipped.size() - 3] ^= 1;

    // An accepted version has no problem. One that is open as well was, in these cases, written
    // under the current list and key epoch; a kept older version is accepted but not open.
    struct Case {
        const char* what;
        std::string item, rev, bytes;
        bool accepted, open;
    };
    // Flags left out are false, so a case without .accepted expects a problem. Epoch 1 with list 2
    // fails because that list has moved on to epoch 2, and list 3 because the chain ends at 2.
    const Case cases[] = {
        {.what = "removed member's version kept by the change", .item = "i_a", .rev = "r_before", .bytes = before,
         .accepted = true},
        {.what = "removed member writing under the old key later", .item = "i_a", .rev = "r_later",
         .bytes = stored(plain, "i_a", "r_later", 1, 1)},
        {.what = "removed member claiming the current list", .item = "i_a", .rev = "r_now",
         .bytes = stored(plain, "i_a", "r_now", 2, 2)},
        {.what = "kept version moved to another item", .item = "i_b", .rev = "r_before", .bytes = before},
        {.what = "member writing under the current list", .item = "i_a", .rev = "r_ok",
         .bytes = stored(admin, "i_a", "r_ok", 2, 2), .accepted = true, .open = true},
        {.what = "member writing under a superseded key", .item = "i_a", .rev = "r_old",
         .bytes = stored(admin, "i_a", "r_old", 1, 2)},
        {.what = "member's earlier version nobody kept", .item = "i_a", .rev = "r_v1",
         .bytes = stored(admin, "i_a", "r_v1", 1, 1)},
        {.what = "list version not there", .item = "i_a", .rev = "r_v3", .bytes = stored(admin, "i_a", "r_v3", 2, 3)},
        {.what = "tampered signature", .item = "i_a", .rev = "r_flip", .bytes = flipped},
        {.what = "damaged", .item = "i_a", .rev = "r_bad", .bytes = "junk"},
    };
    for (const Case& k : cases) {
        const shared::ItemStanding s = shared::checkItem(chain, "sv_test", k.item, k.rev, k.bytes);
        EXPECT_EQ(!s.problem, k.accepted) << k.what << ": " << s.problem.value_or("");
        EXPECT_EQ(s.open, k.open) << k.what;
    }

    // Someone else's name on a version the writer signed.
    shared::SharedBlob posing{2, 2, admin.own.pub.userId, "sealed", {}};
    // Epoch, list version and named writer all fit, and admin is a member; only the signature,
    // made with the plain member's secrets, gives it away.
    EXPECT_TRUE(shared::checkItem(chain, "sv_test", "i_a", "r_pose",
                                  shared::writeSharedBlob("sv_test", "i_a", "r_pose", posing, plain.secrets))
                    .problem);
}

// The admin's signature is genuine and the admin is in the list, but a first version has no
// earlier list that could grant the right to sign. With it refused there is no latest version at
// all, unlike a bad later one.
TEST_F(MemberChainFixture, FirstVersionMustBeTheOwners)
{
    auto byAdmin = first();
    byAdmin.signer = admin.own.pub.userId;
    versions[1] = shared::signList(byAdmin, admin.secrets);
    const shared::Chain c = shared::verifyChain("sv_test", versions);
    EXPECT_FALSE(c.latest);
    EXPECT_EQ(c.problems.size(), 1u);
}

} // namespace
} // namespace pelmora::core::testing
