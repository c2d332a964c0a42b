#include "vault_core/tests/shared_vault/shared_trio.h"

#include "vault_core/tests/sync/create_check.h"
#include "vault_core/tests/sync/dav_server.h"
#include "vault_core/tests/test_support.h"
#include "vault_core/shared_vault/identity.h"
#include "vault_core/shared_vault/member_list.h"
#include "vault_core/storage/bin.h"
#include "vault_core/sync/destination.h"
#include "vault_core/sync/sync_layout.h"
#include "vault_core/sync/sync_config.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>
#include <set>
#include <utility>

namespace pelmora::core::testing {
namespace {

namespace ops = wire::ops;
using Kind = wire::FfiError::Kind;

std::string sharedFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The item blobs of a vault at the folder.
std::vector<std::filesystem::path> sharedBlobFiles(const std::filesystem::path& folder, const std::string& vaultId,
                                                   const std::string& itemId = {})
{
    std::vector<std::filesystem::path> out;
    const auto dir = folder / "pelmora-shared" / vaultId / "items" / itemId;
    if (!std::filesystem::exists(dir))
        return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".blob")
            out.push_back(e.path());
    return out;
}

// The sealed key files of a vault at the folder, relative to it.
std::set<std::string> sharedKeyFiles(const std::filesystem::path& folder, const std::string& vaultId)
{
    std::set<std::string> out;
    const auto dir = folder / "pelmora-shared" / vaultId / "keys";
    if (!std::filesystem::exists(dir))
        return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            out.insert(std::filesystem::relative(e.path(), dir).generic_string());
    return out;
}

// The key epoch every item blob of a vault at the folder was written under.
std::vector<std::uint32_t> sharedBlobEpochs(const std::filesystem::path& folder, const std::string& vaultId)
{
    std::vector<std::uint32_t> out;
    for (const auto& path : sharedBlobFiles(folder, vaultId))
        out.push_back(shared::readSharedBlob(sharedFileBytes(path)).epoch);
    return out;
}

// An item version written the way `who` could write it outside the core: with
// the vault key of `epoch` once sealed to them and their own signing key,
// naming list version `listVersion`, whatever the member list says now.
void writeItemAs(SharingPerson& who, const std::filesystem::path& folder, const std::string& vaultId,
                 const std::string& itemId, std::uint32_t epoch, std::uint64_t listVersion, const std::string& content)
{
    const auto own = shared::decodeOwn(*who.core->session().extension(shared::kIdentityRecord));
    const auto secrets = shared::openSecrets(own, who.password);
    const std::string sealedKey =
        sharedFileBytes(folder / "pelmora-shared" / vaultId / "keys" / std::to_string(epoch) /
                        (shared::hashHex("pelmora/member-path/v1", who.userId) + ".key"));
    ASSERT_GT(sealedKey.size(), crypto_box_SEALBYTES);
    std::string plain(sealedKey.size() - crypto_box_SEALBYTES, '\0');
    ASSERT_EQ(crypto_box_seal_open(reinterpret_cast<unsigned char*>(plain.data()),
                                   reinterpret_cast<const unsigned char*>(sealedKey.data()), sealedKey.size(),
                                   reinterpret_cast<const unsigned char*>(own.pub.boxKey.data()),
                                   reinterpret_cast<const unsigned char*>(secrets.boxSecret.str().data())),
              0);
    bin::Reader r(plain, "sealed key");
    r.str();
    r.u32();
    const std::string raw = r.str();
    const SecureKey key = SecureKey::fromBytes({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()});

    sync::ItemVersion v;
    v.meta.kind = "login";
    v.meta.title = "Written by " + who.userId;
    v.content = SecretBytes(std::string(content));
    v.lv = 1000; // would win over every other version
    v.createdAt = v.updatedAt = who.clock.fetch_add(1);
    const std::string rev = sync::newRevision("d_outside");
    shared::SharedBlob blob{epoch, listVersion, who.userId,
                            sync::sealItem(key, vaultId + "." + std::to_string(epoch), itemId, rev, v), {}};
    const auto path = folder / "pelmora-shared" / vaultId / "items" / itemId / (rev + ".blob");
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << shared::writeSharedBlob(vaultId, itemId, rev, blob, secrets);
}

// A destination that runs `before` once, just before the first object whose
// path contains `trigger` is written through it: what another device does
// while this one is between its reads and that write.
class RacingListDestination : public sync::Destination {
public:
    RacingListDestination(std::unique_ptr<sync::Destination> inner, std::string trigger,
                          std::function<void()>* before)
        : inner_(std::move(inner)), trigger_(std::move(trigger)), before_(before)
    {
    }
    std::vector<sync::ObjectInfo> list(const std::string& prefix) override { return inner_->list(prefix); }
    std::optional<sync::Object> get(const std::string& path) override { return inner_->get(path); }
    std::string put(const std::string& path, std::string_view bytes) override
    {
        runBefore(path);
        return inner_->put(path, bytes);
    }
    std::optional<std::string> create(const std::string& path, std::string_view bytes) override
    {
        runBefore(path);
        return inner_->create(path, bytes);
    }
    void remove(const std::string& path) override { inner_->remove(path); }
    void probe() override { inner_->probe(); }
    void flush() override { inner_->flush(); }

private:
    void runBefore(const std::string& path)
    {
        if (path.find(trigger_) != std::string::npos && *before_)
            std::exchange(*before_, nullptr)();
    }

    std::unique_ptr<sync::Destination> inner_;
    std::string trigger_;
    std::function<void()>* before_;
};

// Shared vaults on `who`'s core whose destination runs `before` as described.
std::unique_ptr<shared::SharedVaults> racingVaults(SharingPerson& who, std::string trigger,
                                                   std::function<void()>* before)
{
    return std::make_unique<shared::SharedVaults>(
        *who.core, [trigger = std::move(trigger), before](const sync::Config& config,
                                                          const std::optional<SecretBytes>& secret) {
            return std::make_unique<RacingListDestination>(sync::openDestination(config, secret), trigger, before);
        });
}

class SharedTrio : public ::testing::Test, protected SharingTrio {};

bool sharedProblemsMention(const std::vector<std::string>& problems, const std::string& what)
{
    for (const auto& p : problems)
        if (p.find(what) != std::string::npos)
            return true;
    return false;
}

TEST_F(SharedTrio, AddedMemberSeesRoleCountVersionAndReadsItems)
{
    const auto created = a->call<ops::CreateSharedVault>(a->userId, a->password, std::string("Family"));
    EXPECT_EQ(created.role, "owner");
    EXPECT_EQ(created.memberCount, 1u);
    EXPECT_EQ(created.version, 1u);
    a->items->putItem(a->password, created.id, "i_wifi", "Home Wi-Fi", "hunter2");

    const wire::IdentityInfo bob = a->fetch(b->userId);
    EXPECT_EQ(bob.pinStatus, wire::OptString("new"));
    const auto bobOwn = b->call<ops::EnableSharing>(b->userId, b->password, wire::OptString(), wire::Reserved{});
    EXPECT_EQ(bob.fingerprint, bobOwn.fingerprint) << "the fetched identity is the one B made";
    const wire::MemberInfo added = a->add(created.id, b->userId);
    EXPECT_EQ(added.role, "member");
    EXPECT_EQ(added.fingerprint, bob.fingerprint);
    a->items->putItem(a->password, created.id, "i_bank", "Bank", "1234");

    const auto seen = b->summary(created.id);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->name, "Family");
    EXPECT_EQ(seen->role, "member");
    EXPECT_EQ(seen->memberCount, 2u);
    EXPECT_EQ(seen->version, 2u);
    const auto members = b->call<ops::ListSharedMembers>(created.id);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].role, "owner");
    EXPECT_EQ(members[0].userId, a->userId);

    // The item written before B joined too: B was given every key there is.
    const shared::SharedRead read = b->items->readItems(b->password, created.id);
    EXPECT_EQ(read.unreadable, 0u);
    ASSERT_EQ(read.items.size(), 2u);
    EXPECT_EQ(read.items.at("i_wifi").content, "hunter2");
    EXPECT_EQ(read.items.at("i_bank").title, "Bank");

    // C was never added: not listed, nothing to read.
    EXPECT_FALSE(c->summary(created.id));
    EXPECT_EQ(c->items->readItems(c->password, created.id).items.size(), 0u);
}

TEST_F(SharedTrio, RevokeCompletelyReencryptsEverythingUnderAKeyTheRevokedNeverGets)
{
    const std::string id = vaultWithAll();
    a->items->putItem(a->password, id, "i_one", "One", "first secret");
    a->items->putItem(a->password, id, "i_two", "Two", "second secret");
    ASSERT_EQ(b->items->readItems(b->password, id).items.size(), 2u); // B held the key once
    const auto before = a->summary(id);

    a->remove(id, b->userId, true);

    const auto after = a->summary(id);
    ASSERT_TRUE(after);
    EXPECT_GT(after->version, before->version);
    EXPECT_EQ(after->memberCount, 2u);
    EXPECT_FALSE(b->summary(id));
    for (const std::uint32_t epoch : sharedBlobEpochs(folder.path(), id))
        EXPECT_EQ(epoch, 2u) << "every item is re-encrypted under the new key";
    a->items->putItem(a->password, id, "i_three", "Three", "after revoking");

    // B's kept key opens nothing that is there now.
    const shared::SharedRead bobs = b->items->readItems(b->password, id);
    EXPECT_TRUE(bobs.items.empty());
    EXPECT_EQ(bobs.unreadable, 3u);
    // The rest read old and new alike.
    const shared::SharedRead carols = c->items->readItems(c->password, id);
    EXPECT_EQ(carols.unreadable, 0u);
    ASSERT_EQ(carols.items.size(), 3u);
    EXPECT_EQ(carols.items.at("i_one").content, "first secret");
    EXPECT_EQ(carols.items.at("i_three").content, "after revoking");
}

TEST_F(SharedTrio, StopSharingKeepsOldItemsReadableButNotNewOnes)
{
    const std::string id = vaultWithAll();
    a->items->putItem(a->password, id, "i_old", "Old", "before");
    ASSERT_EQ(c->items->readItems(c->password, id).items.size(), 1u); // C downloads once

    a->remove(id, c->userId, false);
    EXPECT_EQ(a->summary(id)->version, 4u);
    EXPECT_FALSE(c->summary(id));
    a->items->putItem(a->password, id, "i_new", "New", "after");

    const shared::SharedRead carols = c->items->readItems(c->password, id);
    ASSERT_EQ(carols.items.size(), 1u);
    EXPECT_EQ(carols.items.at("i_old").content, "before");
    EXPECT_EQ(carols.unreadable, 1u);
    // Those who remain read both; new writes use the new key.
    const shared::SharedRead bobs = b->items->readItems(b->password, id);
    ASSERT_EQ(bobs.items.size(), 2u);
    EXPECT_EQ(bobs.items.at("i_old").epoch, 1u);
    EXPECT_EQ(bobs.items.at("i_new").epoch, 2u);
}

TEST_F(SharedTrio, ARemovedMembersLaterWritesAreIgnored)
{
    const std::string id = vaultWithAll(); // version 3, key epoch 1
    c->items->putItem(c->password, id, "i_carol", "Carol's", "while a member");
    a->items->putItem(a->password, id, "i_x", "X", "original");
    a->remove(id, c->userId, false); // version 4, key epoch 2
    ASSERT_EQ(a->summary(id)->version, 4u);

    // C still holds the key of epoch 1 and its own signing key.
    writeItemAs(*c, folder.path(), id, "i_x", 1, 3, "overwritten after removal");
    writeItemAs(*c, folder.path(), id, "i_planted", 1, 3, "planted after removal");
    writeItemAs(*c, folder.path(), id, "i_claims", 1, 4, "claims the current list");

    for (SharingPerson* p : {a.get(), b.get()}) {
        const shared::SharedRead read = p->items->readItems(p->password, id);
        ASSERT_EQ(read.items.size(), 2u) << p->userId;
        EXPECT_EQ(read.items.at("i_x").content, "original") << p->userId;
        EXPECT_EQ(read.items.at("i_carol").content, "while a member") << "written before the change: kept";
        EXPECT_EQ(read.unreadable, 2u) << p->userId;
        const auto problems = p->items->problems(id);
        for (const char* item : {"item i_x ", "item i_planted ", "item i_claims "})
            EXPECT_TRUE(sharedProblemsMention(problems, item)) << p->userId << " " << item;
    }

    // A member's normal write is accepted by the others.
    b->items->putItem(b->password, id, "i_bob", "Bob's", "from bob");
    const shared::SharedRead read = a->items->readItems(a->password, id);
    EXPECT_EQ(read.items.at("i_bob").content, "from bob");
    EXPECT_EQ(read.items.at("i_bob").epoch, 2u);
    EXPECT_EQ(a->items->problems(id).size(), 3u) << "only C's three versions are reported";

    // The same write with its signature altered is not.
    const auto bobs = sharedBlobFiles(folder.path(), id, "i_bob");
    ASSERT_EQ(bobs.size(), 1u);
    std::string bytes = sharedFileBytes(bobs[0]);
    bytes[bytes.size() - 5] ^= 1;
    std::ofstream(bobs[0], std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_FALSE(a->items->readItems(a->password, id).items.count("i_bob"));
    EXPECT_TRUE(sharedProblemsMention(a->items->problems(id), "item i_bob "));

    // Revoking completely keeps only what was valid.
    a->remove(id, b->userId, true);
    const shared::SharedRead after = a->items->readItems(a->password, id);
    EXPECT_EQ(after.items.at("i_x").content, "original");
    EXPECT_EQ(after.items.size(), 2u);
}

// B writes while A closes a list version (stop sharing with C): A's list is
// written after A read what is valid, and before B's version lands, so it
// refuses B's version. B's write must not take the earlier version with it.
TEST_F(SharedTrio, AWriteRacingAClosingListKeepsTheEarlierVersionAndAsksToRetry)
{
    const std::string id = vaultWithAll();
    a->items->putItem(a->password, id, "i_x", "X", "original");
    std::function<void()> closeMeanwhile = [&] { a->remove(id, c->userId, false); };
    const auto racing = racingVaults(*b, "/items/", &closeMeanwhile);
    shared::SharedVaults& racingB = *racing;

    EXPECT_CORE_ERROR(racingB.putItem(b->password, id, "i_x", "X", "bob's edit"), SyncConflict);
    EXPECT_FALSE(closeMeanwhile) << "the list was closed during the write";
    for (SharingPerson* p : {a.get(), b.get()}) {
        const shared::SharedRead read = p->items->readItems(p->password, id);
        ASSERT_TRUE(read.items.count("i_x")) << p->userId << ": the item lost every readable version";
        EXPECT_EQ(read.items.at("i_x").content, "original") << p->userId;
        EXPECT_EQ(read.unreadable, 0u) << p->userId;
    }
    EXPECT_EQ(sharedBlobFiles(folder.path(), id, "i_x").size(), 1u) << "the refused version was taken back";

    // Tried again, the write goes under the new list and key.
    racingB.putItem(b->password, id, "i_x", "X", "bob's edit");
    const shared::SharedRead read = a->items->readItems(a->password, id);
    EXPECT_EQ(read.items.at("i_x").content, "bob's edit");
    EXPECT_EQ(read.items.at("i_x").epoch, 2u);
}

// The other order: A reads what is valid, B writes and checks the list
// before A's closing list lands, so B's check passes and B drops its earlier
// version; then A publishes a list that names only what A read. B's edit
// must still be there, readable under the new list.
TEST_F(SharedTrio, AClosingListPublishedAfterAMembersCheckKeepsTheMembersWrite)
{
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "revoke completely" : "stop sharing");
        const std::string id = vaultWithAll();
        a->items->putItem(a->password, id, "i_x", "X", "original");
        a->items->putItem(a->password, id, "i_y", "Y", "untouched");
        std::function<void()> writeMeanwhile = [&] { b->items->putItem(b->password, id, "i_x", "X", "bob's edit"); };
        const auto racingA = racingVaults(*a, "/members/", &writeMeanwhile);

        racingA->removeSharedMember(a->userId, a->password, id, c->userId, hard);
        EXPECT_FALSE(writeMeanwhile) << "B wrote between A's reads and A's list";
        for (SharingPerson* p : {a.get(), b.get()}) {
            const shared::SharedRead read = p->items->readItems(p->password, id);
            ASSERT_TRUE(read.items.count("i_x")) << p->userId << ": the item lost every readable version";
            EXPECT_EQ(read.items.at("i_x").content, "bob's edit") << p->userId;
            EXPECT_EQ(read.items.at("i_x").epoch, 2u) << p->userId;
            EXPECT_EQ(read.items.at("i_y").content, "untouched") << p->userId;
            EXPECT_EQ(read.unreadable, 0u) << p->userId;
            EXPECT_FALSE(sharedProblemsMention(p->items->problems(id), "item i_x ")) << p->userId;
        }
        // C, gone, reads nothing written since.
        const shared::SharedRead carols = c->items->readItems(c->password, id);
        EXPECT_FALSE(carols.items.count("i_x") && carols.items.at("i_x").content == "bob's edit");
        // Both keep writing under the new list.
        b->items->putItem(b->password, id, "i_x", "X", "bob again");
        EXPECT_EQ(a->items->readItems(a->password, id).items.at("i_x").content, "bob again");
    }
}

TEST_F(SharedTrio, OwnerWhoRotatesKeepsChangingTheMembers)
{
    const std::string id = vaultWithAll();
    a->items->putItem(a->password, id, "i_before", "Before", "under the old keys");
    // An admin changes the key the owner has never opened yet.
    a->add(id, b->userId, "admin");
    b->remove(id, c->userId, false); // version 5, key epoch 2 sealed to A's old keys
    const auto rotated = a->call<ops::RotateSelfIdentity>(a->password);
    a->call<ops::PublishSelfIdentity>(a->password);
    EXPECT_EQ(a->summary(id)->role, "owner");

    // Writing, adding and removing all go on under the new keys.
    a->items->putItem(a->password, id, "i_after", "After", "under the new keys");
    EXPECT_EQ(a->summary(id)->version, 6u) << "the rotation is announced in a version of its own";
    a->add(id, c->userId);
    EXPECT_EQ(c->summary(id)->version, 7u);
    EXPECT_EQ(c->summary(id)->memberCount, 3u);
    const auto members = b->call<ops::ListSharedMembers>(id);
    ASSERT_FALSE(members.empty());
    EXPECT_EQ(members[0].fingerprint, rotated.fingerprint);
    for (SharingPerson* p : {b.get(), c.get()}) {
        const shared::SharedRead read = p->items->readItems(p->password, id);
        EXPECT_EQ(read.unreadable, 0u) << p->userId;
        ASSERT_EQ(read.items.size(), 2u) << p->userId;
        EXPECT_EQ(read.items.at("i_before").content, "under the old keys");
        EXPECT_EQ(read.items.at("i_after").content, "under the new keys");
        EXPECT_TRUE(p->items->problems(id).empty()) << p->items->problems(id).front();
    }
    a->remove(id, b->userId, true);
    EXPECT_EQ(c->summary(id)->memberCount, 2u);
    EXPECT_EQ(c->items->readItems(c->password, id).items.size(), 2u);
    EXPECT_TRUE(b->items->readItems(b->password, id).items.empty());

    // Rotating twice before touching the vault again chains both rotations.
    a->call<ops::RotateSelfIdentity>(a->password);
    a->call<ops::RotateSelfIdentity>(a->password);
    a->remove(id, c->userId, false);
    EXPECT_EQ(a->summary(id)->memberCount, 1u);
    c->items->listSharedMembers(id);
    EXPECT_TRUE(c->items->problems(id).empty());
}

TEST_F(SharedTrio, RotatedIdentityReportsChangedUntilThePinIsCleared)
{
    const auto first = a->fetch(b->userId);
    EXPECT_EQ(first.pinStatus, wire::OptString("new"));
    EXPECT_EQ(a->fetch(b->userId).pinStatus, wire::OptString("pinned"));

    const auto rotated = b->call<ops::RotateSelfIdentity>(b->password);
    EXPECT_NE(rotated.fingerprint, first.fingerprint);
    EXPECT_NE(rotated.identityKey1, first.identityKey1);
    b->call<ops::PublishSelfIdentity>(b->password);

    const auto changed = a->fetch(b->userId);
    EXPECT_EQ(changed.pinStatus, wire::OptString("changed"));
    EXPECT_EQ(changed.fingerprint, rotated.fingerprint);
    EXPECT_EQ(a->fetch(b->userId).pinStatus, wire::OptString("changed")) << "a fetch alone never replaces a pin";

    a->call<ops::ClearIdentityPin>(b->userId);
    EXPECT_EQ(a->fetch(b->userId).pinStatus, wire::OptString("new"));
    EXPECT_EQ(a->fetch(b->userId).pinStatus, wire::OptString("pinned"));
}

TEST_F(SharedTrio, RotatingVoidsTheOldKeyUntilAddedAgain)
{
    const std::string id = vaultWithAll();
    a->items->putItem(a->password, id, "i_x", "X", "secret");
    b->call<ops::RotateSelfIdentity>(b->password);
    b->call<ops::PublishSelfIdentity>(b->password);
    // Listed under the old key: B's device cannot act as that member any more.
    EXPECT_EQ(b->summary(id)->role, "member");
    EXPECT_THROW(b->items->putItem(b->password, id, "i_y", "Y", "z"), CoreError);

    a->call<ops::ClearIdentityPin>(b->userId);
    a->add(id, b->userId);
    b->items->putItem(b->password, id, "i_y", "Y", "from bob");
    EXPECT_EQ(a->items->readItems(a->password, id).items.at("i_y").content, "from bob");
}

TEST_F(SharedTrio, OnlyOwnersAndAdminsChangeMembers)
{
    const auto s = a->call<ops::CreateSharedVault>(a->userId, a->password, std::string("Work"));
    a->add(s.id, b->userId, "member");
    const auto carol = b->fetch(c->userId);

    const auto byMember = b->failure<ops::AddSharedMember>(b->userId, b->password, s.id, carol.userId,
                                                           carol.identityKey1, carol.identityKey2,
                                                           std::string("member"), true);
    EXPECT_EQ(byMember.kind(), Kind::invalidInput);
    EXPECT_EQ(b->failure<ops::RemoveSharedMember>(b->userId, b->password, s.id, a->userId, true).kind(),
              Kind::invalidInput);
    EXPECT_EQ(a->summary(s.id)->version, 2u) << "nothing was written";

    // An admin may add; nobody removes the owner.
    a->add(s.id, b->userId, "admin");
    b->add(s.id, c->userId);
    EXPECT_EQ(a->summary(s.id)->memberCount, 3u);
    EXPECT_EQ(b->failure<ops::RemoveSharedMember>(b->userId, b->password, s.id, a->userId, false).kind(),
              Kind::invalidInput);
    EXPECT_EQ(a->failure<ops::RemoveSharedMember>(a->userId, a->password, s.id, a->userId, true).kind(),
              Kind::invalidInput);
    b->remove(s.id, c->userId, false);
    EXPECT_EQ(a->summary(s.id)->memberCount, 2u);
}

TEST_F(SharedTrio, RequestsTheCoreRefuses)
{
    const auto s = a->call<ops::CreateSharedVault>(a->userId, a->password, std::string("Work"));
    const auto bob = a->fetch(b->userId);
    struct Case {
        const char* what;
        std::string own, password, role;
        bool verified;
        Kind kind;
    };
    const Case cases[] = {
        {"another own user id", b->userId, a->password, "member", true, Kind::invalidInput},
        {"wrong master password", a->userId, "not it", "member", true, Kind::invalidCredentials},
        {"fingerprint not verified", a->userId, a->password, "member", false, Kind::invalidInput},
        {"owner role", a->userId, a->password, "owner", true, Kind::invalidInput},
    };
    for (const Case& k : cases)
        EXPECT_EQ(a->failure<ops::AddSharedMember>(k.own, k.password, s.id, bob.userId, bob.identityKey1,
                                                   bob.identityKey2, k.role, k.verified)
                      .kind(),
                  k.kind)
            << k.what;
    EXPECT_EQ(a->failure<ops::CreateSharedVault>(c->userId, a->password, std::string("X")).kind(), Kind::invalidInput);
    EXPECT_EQ(a->failure<ops::EnableSharing>(c->userId, a->password, wire::OptString(), wire::Reserved{}).kind(),
              Kind::alreadyExists);
    EXPECT_EQ(a->failure<ops::FetchRemoteIdentity>(std::string("nobody@example.com")).kind(), Kind::notFound);
    EXPECT_EQ(a->failure<ops::ListSharedMembers>(std::string("../escape")).kind(), Kind::invalidInput);
    EXPECT_EQ(a->summary(s.id)->version, 1u);
}

TEST_F(SharedTrio, ForgedMemberListIsIgnoredAndReported)
{
    const std::string id = vaultWithAll();
    a->items->putItem(a->password, id, "i_x", "X", "secret");
    const std::filesystem::path dir = folder.path() / "pelmora-shared" / id / "members";

    // B, a plain member, signs a next version making itself admin with its
    // own valid key: well formed, but B may not change the members.
    {
        std::ifstream in(dir / "3.members", std::ios::binary);
        const std::string record((std::istreambuf_iterator<char>(in)), {});
        std::string body, sig;
        shared::MemberList forged = shared::decodeList(record, body, sig);
        forged.version = 4;
        forged.previousHash = shared::recordHash(record);
        forged.signer = b->userId;
        for (auto& m : forged.members)
            if (m.userId == b->userId)
                m.role = "admin";
        const auto own = shared::decodeOwn(*b->core->session().extension(shared::kIdentityRecord));
        const auto secrets = shared::openSecrets(own, b->password);
        std::ofstream(dir / "4.members", std::ios::binary) << shared::signList(forged, secrets);
    }
    EXPECT_EQ(b->summary(id)->role, "member");
    EXPECT_EQ(a->summary(id)->version, 3u);
    a->items->listSharedMembers(id);
    const auto problems = a->items->problems(id);
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems.front().find("version 4"), std::string::npos) << problems.front();

    // An unsigned (damaged) version is ignored the same way. It holds its
    // version number: the owner's next change does not write over it (that
    // could as well destroy a valid version landing meanwhile), it fails and
    // says why, and nothing of it is left behind.
    std::ofstream(dir / "4.members", std::ios::binary) << "not a member list";
    EXPECT_EQ(c->summary(id)->version, 3u);
    const auto keysBefore = sharedKeyFiles(folder.path(), id);
    EXPECT_EQ(a->failure<ops::RemoveSharedMember>(a->userId, a->password, id, b->userId, false).kind(),
              Kind::syncConflict);
    try {
        a->items->removeSharedMember(a->userId, a->password, id, b->userId, false);
        ADD_FAILURE() << "the change went through";
    } catch (const CoreError& e) {
        EXPECT_NE(std::string(e.what()).find("version 4 at the sync destination is damaged"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(sharedProblemsMention(a->items->problems(id), "version 4 at the sync destination is damaged"));
    EXPECT_EQ(sharedFileBytes(dir / "4.members"), "not a member list");
    EXPECT_EQ(c->summary(id)->memberCount, 3u);
    EXPECT_EQ(sharedKeyFiles(folder.path(), id), keysBefore) << "the new key sealed for the change was taken back";
    // Once it is cleared at the destination, the change goes through.
    std::filesystem::remove(dir / "4.members");
    a->remove(id, b->userId, false);
    EXPECT_EQ(c->summary(id)->version, 4u);
    EXPECT_EQ(c->summary(id)->memberCount, 2u);
    a->items->listSharedMembers(id);
    EXPECT_TRUE(a->items->problems(id).empty());
}

TEST_F(SharedTrio, AKeySealedToAMemberByAnyoneElseIsRefused)
{
    const std::string id = vaultWithAll();
    a->items->putItem(a->password, id, "i_x", "X", "secret");
    // C replaces the key sealed to B with one C chose, in the same form.
    const auto bob = a->fetch(b->userId);
    const std::string bobBox = *shared::keyFromText(bob.identityKey1, shared::kBoxKeySize);
    bin::Writer w;
    w.str(id);
    w.u32(1);
    w.str(std::string(32, 'c'));
    std::string sealed(w.buffer().size() + crypto_box_SEALBYTES, '\0');
    crypto_box_seal(reinterpret_cast<unsigned char*>(sealed.data()),
                    reinterpret_cast<const unsigned char*>(w.buffer().data()), w.buffer().size(),
                    reinterpret_cast<const unsigned char*>(bobBox.data()));
    const auto keyFile = folder.path() / "pelmora-shared" / id / "keys" / "1" /
                         (shared::hashHex("pelmora/member-path/v1", b->userId) + ".key");
    ASSERT_TRUE(std::filesystem::exists(keyFile));
    std::ofstream(keyFile, std::ios::binary | std::ios::trunc) << sealed;

    // B writes nothing under C's key and reads nothing sealed with it.
    EXPECT_CORE_ERROR(b->items->putItem(b->password, id, "i_b", "B", "from bob"), Corrupted);
    const shared::SharedRead read = b->items->readItems(b->password, id);
    EXPECT_TRUE(read.items.empty());
    const auto problems = b->items->problems(id);
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems.back().find("epoch 1"), std::string::npos) << problems.back();
}

// A next member-list version signed by `who` on version `base` as stored at
// the folder, changed by `change`, put in place of whatever is there: what
// anyone holding a signing key can do outside the core.
void signListAs(SharingPerson& who, const std::filesystem::path& folder, const std::string& vaultId,
                std::uint64_t base, const std::function<void(shared::MemberList&)>& change)
{
    const auto dir = folder / "pelmora-shared" / vaultId / "members";
    const std::string record = sharedFileBytes(dir / (std::to_string(base) + ".members"));
    std::string body, sig;
    shared::MemberList next = shared::decodeList(record, body, sig);
    next.version = base + 1;
    next.previousHash = shared::recordHash(record);
    next.signer = who.userId;
    next.keptItems.clear();
    next.ownerRotations.clear();
    change(next);
    const auto own = shared::decodeOwn(*who.core->session().extension(shared::kIdentityRecord));
    std::ofstream(dir / (std::to_string(base + 1) + ".members"), std::ios::binary | std::ios::trunc)
        << shared::signList(next, shared::openSecrets(own, who.password));
}

// A removes C (version 4); then the newest list at the destination is
// tampered with. A and B, having seen version 4, go on from nothing shorter,
// different or under an older key: nothing is written where C still reads,
// and C is not signed back in.
TEST_F(SharedTrio, AListShorterOrOtherThanTheOneThisDeviceSawIsRefused)
{
    const auto membersDir = [&](const std::string& id) { return folder.path() / "pelmora-shared" / id / "members"; };
    struct Case {
        const char* name;
        bool hard;
        std::function<void(const std::string& id)> tamper;
        const char* reported;
        // Gone or damaged, the version is put back from a copy a device kept;
        // one signed anew in its place is refused.
        bool putBack = false;
    };
    const Case cases[] = {
        {"C deletes the version that stopped sharing with it", false,
         [&](const std::string& id) { std::filesystem::remove(membersDir(id) / "4.members"); },
         "put back its copy", true},
        {"C deletes the version that revoked it completely", true,
         [&](const std::string& id) { std::filesystem::remove(membersDir(id) / "4.members"); },
         "put back its copy", true},
        {"C damages the version that removed it", false,
         [&](const std::string& id) { std::ofstream(membersDir(id) / "4.members", std::ios::trunc) << "junk"; },
         "put back its copy", true},
        {"C, an admin of version 3, puts a version 4 of its own in its place", false,
         [&](const std::string& id) { signListAs(*c, folder.path(), id, 3, [](shared::MemberList&) {}); },
         "version 4 at the sync destination is not the one this device has seen"},
        {"B, an admin, signs a version 5 that goes back to the key C holds", false,
         [&](const std::string& id) { signListAs(*b, folder.path(), id, 4, [](shared::MemberList& l) { l.keyEpoch = 1; }); },
         "goes back to a key older"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const std::string id = a->create("Family");
        a->add(id, b->userId, "admin");
        a->add(id, c->userId, "admin");
        a->items->putItem(a->password, id, "i_x", "X", "before");
        a->remove(id, c->userId, t.hard); // version 4, key epoch 2
        ASSERT_EQ(b->items->readItems(b->password, id).items.at("i_x").content, "before");
        const std::string removal = sharedFileBytes(membersDir(id) / "4.members");

        t.tamper(id);

        if (t.putBack) {
            // The removal stands: the next reader puts it back, and what is
            // written after it is for A and B alone.
            EXPECT_EQ(b->items->readItems(b->password, id).items.at("i_x").content, "before");
            EXPECT_TRUE(sharedProblemsMention(b->items->problems(id), t.reported));
            EXPECT_EQ(sharedFileBytes(membersDir(id) / "4.members"), removal);
            a->items->putItem(a->password, id, "i_new", "New", "after");
            EXPECT_EQ(a->call<ops::ListSharedMembers>(id).size(), 2u);
            EXPECT_EQ(b->items->readItems(b->password, id).items.at("i_new").content, "after");
            EXPECT_FALSE(c->summary(id));
            continue;
        }
        EXPECT_CORE_ERROR(a->items->putItem(a->password, id, "i_new", "New", "after"), Corrupted);
        EXPECT_TRUE(sharedBlobFiles(folder.path(), id, "i_new").empty()) << "nothing written for C to read";
        const wire::IdentityInfo bob = a->fetch(b->userId);
        EXPECT_EQ(a->failure<ops::AddSharedMember>(a->userId, a->password, id, bob.userId, bob.identityKey1,
                                                   bob.identityKey2, std::string("member"), true)
                      .kind(),
                  Kind::corrupted)
            << "no version is signed on the shorter chain";
        EXPECT_CORE_ERROR(b->items->readItems(b->password, id), Corrupted);
        EXPECT_FALSE(a->summary(id)) << "not listed as if it were sound";
        for (SharingPerson* p : {a.get(), b.get()})
            EXPECT_TRUE(sharedProblemsMention(p->items->problems(id), t.reported)) << p->userId;
        EXPECT_EQ(a->failure<ops::ListSharedMembers>(id).kind(), Kind::corrupted);
    }
}

// Any member can delete item versions at the destination and put back older
// copies. A reader that has seen more says so; it does not take the item as
// deleted, nor the older copy as the newest without a word, and the next
// write goes above what was hidden.
TEST_F(SharedTrio, AnItemRolledBackOrRemovedAtTheDestinationIsReported)
{
    const std::string id = vaultWithAll();
    a->items->putItem(a->password, id, "i_x", "X", "first");
    a->items->putItem(a->password, id, "i_y", "Y", "kept");
    ASSERT_EQ(b->items->readItems(b->password, id).items.size(), 2u);
    const auto firstFiles = sharedBlobFiles(folder.path(), id, "i_x");
    ASSERT_EQ(firstFiles.size(), 1u);
    const std::string firstBytes = sharedFileBytes(firstFiles[0]);
    a->items->putItem(a->password, id, "i_x", "X", "second");
    ASSERT_EQ(b->items->readItems(b->password, id).items.at("i_x").content, "second");
    EXPECT_TRUE(b->items->problems(id).empty());

    // C hides the newest version of i_x behind the older copy it kept, and
    // deletes i_y outright.
    for (const auto& path : sharedBlobFiles(folder.path(), id, "i_x"))
        std::filesystem::remove(path);
    std::ofstream(firstFiles[0], std::ios::binary) << firstBytes;
    for (const auto& path : sharedBlobFiles(folder.path(), id, "i_y"))
        std::filesystem::remove(path);

    const shared::SharedRead read = b->items->readItems(b->password, id);
    EXPECT_EQ(read.rolledBack, std::vector<std::string>{"i_x"});
    EXPECT_EQ(read.missing, std::vector<std::string>{"i_y"});
    const auto problems = b->items->problems(id);
    EXPECT_TRUE(sharedProblemsMention(problems, "item i_x: the newest version this device read is gone"));
    EXPECT_TRUE(sharedProblemsMention(problems, "item i_y is missing"));
    // A device that never saw more has nothing to compare with.
    EXPECT_TRUE(c->items->readItems(c->password, id).rolledBack.empty());

    // B's next edit goes above the hidden version: A, which wrote it, takes
    // the edit as newer, not as a step back.
    b->items->putItem(b->password, id, "i_x", "X", "third");
    const shared::SharedRead after = a->items->readItems(a->password, id);
    EXPECT_EQ(after.items.at("i_x").content, "third");
    EXPECT_TRUE(after.rolledBack.empty());
    EXPECT_EQ(after.missing, std::vector<std::string>{"i_y"}) << "still reported: never taken as deleted";
}

// Admin B adds D, and before B's list version lands owner A revokes C
// completely under that same version. B's version is then created nowhere:
// B starts again from A's, so both changes stand and nothing is lost.
void addRacingACompleteRevocation(SharingTrio& t, SharingPerson& d)
{
    SharingPerson& a = *t.a;
    SharingPerson& b = *t.b;
    SharingPerson& c = *t.c;
    const std::string id = a.create("Family");
    a.add(id, b.userId, "admin");
    a.add(id, c.userId);
    for (const char* item : {"i_one", "i_two", "i_three"})
        a.items->putItem(a.password, id, item, item, std::string("secret ") + item);
    const wire::IdentityInfo dave = b.fetch(d.userId);

    std::function<void()> revokeMeanwhile = [&] { a.remove(id, c.userId, true); };
    const auto racingB = racingVaults(b, "/members/", &revokeMeanwhile);
    racingB->addSharedMember(b.userId, b.password, id, dave.userId, dave.identityKey1, dave.identityKey2, "member",
                             true);
    EXPECT_FALSE(revokeMeanwhile) << "A revoked between B's reads and B's list";

    std::set<std::string> members;
    for (const auto& m : a.call<wire::ops::ListSharedMembers>(id))
        members.insert(m.userId);
    EXPECT_EQ(members, (std::set<std::string>{a.userId, b.userId, d.userId})) << "C stays out; D is in";
    for (SharingPerson* p : {&a, &b, &d}) {
        const shared::SharedRead read = p->items->readItems(p->password, id);
        EXPECT_EQ(read.items.size(), 3u) << p->userId;
        EXPECT_EQ(read.unreadable, 0u) << p->userId;
        if (read.items.count("i_two")) {
            EXPECT_EQ(read.items.at("i_two").content, "secret i_two") << p->userId;
        }
    }
    const shared::SharedRead carols = c.items->readItems(c.password, id);
    EXPECT_TRUE(carols.items.empty()) << "everything is under the key C never got";
    EXPECT_FALSE(c.summary(id));
}

TEST_F(SharedTrio, AnAdditionThatLosesItsListVersionIsMadeAgainOnTheWinner)
{
    TempDir dirD;
    SharingPerson d(dirD.path(), "dave@example.com", "dave master pw");
    d.shareThrough(folder.path());
    addRacingACompleteRevocation(*this, d);
}

// Admin B and owner A both revoke C completely; B's reads and new key come
// first, A's list lands first. B's change fails and takes back what it
// wrote; A's stands whole.
TEST_F(SharedTrio, ARevocationThatLosesItsListVersionFailsAndLeavesTheWinnersItems)
{
    const std::string id = a->create("Family");
    a->add(id, b->userId, "admin");
    a->add(id, c->userId);
    a->items->putItem(a->password, id, "i_one", "One", "first");
    a->items->putItem(a->password, id, "i_two", "Two", "second");

    std::function<void()> revokeMeanwhile = [&] { a->remove(id, c->userId, true); };
    const auto racingB = racingVaults(*b, "/members/", &revokeMeanwhile);
    EXPECT_CORE_ERROR(racingB->removeSharedMember(b->userId, b->password, id, c->userId, true), SyncConflict);
    EXPECT_FALSE(revokeMeanwhile);

    EXPECT_EQ(a->summary(id)->version, 4u);
    for (SharingPerson* p : {a.get(), b.get()}) {
        const shared::SharedRead read = p->items->readItems(p->password, id);
        ASSERT_EQ(read.items.size(), 2u) << p->userId;
        EXPECT_EQ(read.items.at("i_one").content, "first") << p->userId;
        EXPECT_EQ(read.unreadable, 0u) << p->userId;
        EXPECT_TRUE(p->items->problems(id).empty()) << p->userId;
    }
    EXPECT_EQ(sharedBlobFiles(folder.path(), id).size(), 2u) << "B's re-encrypted copies were taken back";
    const auto keys = sharedKeyFiles(folder.path(), id);
    for (const auto& k : keys)
        EXPECT_TRUE(k.starts_with("3/")) << k << ": only the winning epoch's keys are left";
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_TRUE(c->items->readItems(c->password, id).items.empty());
}

// Create-if-absent, where every list version is made.
// A master-password change replaces the account key: what this device keeps
// of its shared vaults (pinned identities, vault keys, how far each list has
// gone) is sealed again with it, so the vaults go on working.
TEST_F(SharedTrio, AMasterPasswordChangeKeepsTheSharedVaultsWorking)
{
    const std::string id = a->create("Family");
    a->add(id, b->userId);
    a->items->putItem(a->password, id, "i_x", "X", "before");
    ASSERT_TRUE(a->summary(id));

    const std::string next = a->password + " and more";
    a->call<ops::ChangeMasterPassword>(a->password, next, wire::Reserved{});
    a->call<ops::Unlock>(next, wire::Reserved{});
    a->password = next;

    const auto seen = a->summary(id);
    ASSERT_TRUE(seen) << "the vault is still listed";
    EXPECT_EQ(seen->memberCount, 2u);
    EXPECT_TRUE(a->items->problems(id).empty());
    a->items->putItem(a->password, id, "i_y", "Y", "after");
    const shared::SharedRead read = b->items->readItems(b->password, id);
    EXPECT_EQ(read.items.at("i_y").content, "after");
    EXPECT_EQ(a->items->readItems(a->password, id).items.at("i_x").content, "before");
}

TEST(SharedVaultCreate, OnlyTheFirstCreateOfAPathWinsInALocalFolder)
{
    TempDir root;
    const auto dest = sync::makeLocalFolder(root.path().string());
    expectOnlyTheFirstCreateWins(*dest);
    EXPECT_EQ(dest->list("pelmora-shared/").size(), 2u) << "no temporary file is left";
    std::size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root.path()))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u) << "no temporary file is left";
    EXPECT_CORE_ERROR(dest->create("../escape", "x"), InvalidInput);

    // Writers racing for one path: exactly one wins, whole.
    constexpr int kWriters = 8;
    std::atomic<int> wins{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back([&, i] {
            const auto own = sync::makeLocalFolder(root.path().string());
            if (own->create("race/2.members", std::string(4096, static_cast<char>('a' + i))))
                ++wins;
        });
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(wins.load(), 1);
    const std::string bytes = dest->get("race/2.members")->bytes;
    EXPECT_EQ(bytes, std::string(4096, bytes.at(0)));
}

// A destination that answers every create as a put, as a WebDAV server that
// ignores If-None-Match does, or one that counts the creates it is asked for.
class CreateCheckedDestination : public sync::Destination {
public:
    CreateCheckedDestination(std::unique_ptr<sync::Destination> inner, bool ignoresCreate, std::atomic<int>& creates)
        : inner_(std::move(inner)), ignoresCreate_(ignoresCreate), creates_(creates)
    {
    }
    std::vector<sync::ObjectInfo> list(const std::string& prefix) override { return inner_->list(prefix); }
    std::optional<sync::Object> get(const std::string& path) override { return inner_->get(path); }
    std::string put(const std::string& path, std::string_view bytes) override { return inner_->put(path, bytes); }
    std::optional<std::string> create(const std::string& path, std::string_view bytes) override
    {
        ++creates_;
        return ignoresCreate_ ? std::optional<std::string>(inner_->put(path, bytes)) : inner_->create(path, bytes);
    }
    void remove(const std::string& path) override { inner_->remove(path); }
    void probe() override { inner_->probe(); }
    void flush() override { inner_->flush(); }

private:
    std::unique_ptr<sync::Destination> inner_;
    bool ignoresCreate_;
    std::atomic<int>& creates_;
};

TEST_F(SharedTrio, MembersChangeOnlyThroughADestinationThatRefusesASecondCreate)
{
    const std::string v = a->create("Family");
    const wire::IdentityInfo bob = a->fetch(b->userId);
    const wire::IdentityInfo carol = a->fetch(c->userId);
    std::atomic<int> creates{0};
    const auto through = [&](bool ignoresCreate) {
        return std::make_unique<shared::SharedVaults>(
            *a->core, [&, ignoresCreate](const sync::Config& config, const std::optional<SecretBytes>& secret) {
                return std::make_unique<CreateCheckedDestination>(sync::openDestination(config, secret),
                                                                  ignoresCreate, creates);
            });
    };

    // Where a second create goes through, no membership change does, and
    // the check leaves nothing behind.
    auto lying = through(true);
    try {
        lying->addSharedMember(a->userId, a->password, v, bob.userId, bob.identityKey1, bob.identityKey2, "member",
                               true);
        ADD_FAILURE() << "the member was added";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::InvalidInput);
        EXPECT_NE(std::string(e.what()).find("already exists"), std::string::npos) << e.what();
    }
    EXPECT_THROW(lying->createSharedVault(a->userId, a->password, "Another"), CoreError);
    EXPECT_FALSE(b->summary(v));
    EXPECT_EQ(a->call<ops::ListSharedMembers>(v).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "pelmora-shared" / "create-check") &&
                 !std::filesystem::is_empty(folder.path() / "pelmora-shared" / "create-check"));

    // Where it is refused, the check is made once, and the changes go through.
    auto honest = through(false);
    creates = 0;
    honest->addSharedMember(a->userId, a->password, v, bob.userId, bob.identityKey1, bob.identityKey2, "member", true);
    const int firstChange = creates.load();
    EXPECT_EQ(firstChange, 3); // the check's two and the list version's
    honest->addSharedMember(a->userId, a->password, v, carol.userId, carol.identityKey1, carol.identityKey2, "member",
                            true);
    EXPECT_EQ(creates.load(), firstChange + 1);
    EXPECT_TRUE(b->summary(v));
    EXPECT_TRUE(c->summary(v));
}

// A destination that can be read but takes no write.
class ReadOnlyDestination : public sync::Destination {
public:
    explicit ReadOnlyDestination(std::unique_ptr<sync::Destination> inner) : inner_(std::move(inner)) {}
    std::vector<sync::ObjectInfo> list(const std::string& prefix) override { return inner_->list(prefix); }
    std::optional<sync::Object> get(const std::string& path) override { return inner_->get(path); }
    std::string put(const std::string&, std::string_view) override { throw std::runtime_error("read-only"); }
    std::optional<std::string> create(const std::string&, std::string_view) override
    {
        throw std::runtime_error("read-only");
    }
    void remove(const std::string&) override { throw std::runtime_error("read-only"); }
    void probe() override { inner_->probe(); }

private:
    std::unique_ptr<sync::Destination> inner_;
};

// A member (or a lost upload) removes or spoils the newest member-list
// version that the others have seen: the first of them to read puts its own
// copy back, and until one can, reads go on under the copy.
TEST_F(SharedTrio, ANewestListVersionGoneOrDamagedAtTheDestinationIsPutBack)
{
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> damage;
    } cases[] = {
        {"removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); }},
        {"overwritten with junk", [](const std::filesystem::path& p) { std::ofstream(p, std::ios::binary) << "junk"; }},
        {"cut short", [](const std::filesystem::path& p) {
             std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string v = vaultWithAll();
        a->items->putItem(a->password, v, "i_wifi", "Home Wi-Fi", "first");
        ASSERT_EQ(b->items->readItems(b->password, v).items.at("i_wifi").content, "first");
        const auto newest = folder.path() / "pelmora-shared" / v / "members" / "3.members";
        const std::string record = sharedFileBytes(newest);
        ASSERT_FALSE(record.empty());
        k.damage(newest);

        // Where nothing can be written, the vault reads under the copy, and
        // changes wait.
        shared::SharedVaults readOnly(*b->core, [](const sync::Config& config, const std::optional<SecretBytes>& s) {
            return std::make_unique<ReadOnlyDestination>(sync::openDestination(config, s));
        });
        EXPECT_EQ(readOnly.readItems(b->password, v).items.at("i_wifi").content, "first");
        const auto waiting = readOnly.problems(v);
        EXPECT_TRUE(std::any_of(waiting.begin(), waiting.end(), [](const std::string& p) {
            return p.find("could not be put back") != std::string::npos;
        }));
        try {
            readOnly.putItem(b->password, v, "i_wifi", "Home Wi-Fi", "second");
            ADD_FAILURE() << "written under a list the destination lacks";
        } catch (const CoreError& e) {
            EXPECT_EQ(e.kind(), CoreError::Kind::SyncConflict) << e.what();
        }

        // The next read that can write puts the very record back.
        EXPECT_EQ(b->items->readItems(b->password, v).items.at("i_wifi").content, "first");
        EXPECT_EQ(sharedFileBytes(newest), record);
        const auto mended = b->items->problems(v);
        EXPECT_TRUE(std::any_of(mended.begin(), mended.end(), [](const std::string& p) {
            return p.find("put back its copy") != std::string::npos;
        }));
        // Every member goes on: reads, writes and member changes.
        EXPECT_EQ(c->items->readItems(c->password, v).items.at("i_wifi").content, "first");
        b->items->putItem(b->password, v, "i_wifi", "Home Wi-Fi", "second");
        a->remove(v, c->userId, true);
        EXPECT_EQ(a->items->readItems(a->password, v).items.at("i_wifi").content, "second");
    }
}

// The owner's second device (here a copy of the first's data taken earlier,
// under a device id of its own) has not read the version that removed C.
// With that version deleted at the destination, it still does not take the
// shorter list: the first device's marks travel with the account's data.
TEST_F(SharedTrio, AnotherDeviceOfTheAccountStartsFromTheHighestFloorSeen)
{
    const std::string v = vaultWithAll(); // version 3
    a->items->putItem(a->password, v, "i_x", "X", "before");
    TempDir dirA2;
    a->call<ops::LockVault>();
    std::filesystem::copy(dirA.path(), dirA2.path(), std::filesystem::copy_options::recursive |
                                                         std::filesystem::copy_options::overwrite_existing);
    a->call<ops::Unlock>(a->password, wire::Reserved{});
    CoreConfig config{fastConfig(dirA2.path()), 2};
    VaultCore second(std::move(config));
    callCore<ops::Unlock>(second, a->password, wire::Reserved{});
    second.session().setExtension(sync::kDeviceRecord, "d_second_device_0000");
    shared::SharedVaults secondItems(second);

    a->remove(v, c->userId, true); // version 4, read by the first device only
    const auto removal = folder.path() / "pelmora-shared" / v / "members" / "4.members";
    std::filesystem::remove(removal);

    EXPECT_CORE_ERROR(secondItems.readItems(a->password, v), Corrupted);
    EXPECT_CORE_ERROR(secondItems.putItem(a->password, v, "i_new", "New", "for C to read"), Corrupted);
    EXPECT_TRUE(sharedBlobFiles(folder.path(), v, "i_new").empty());
    EXPECT_TRUE(sharedProblemsMention(secondItems.problems(v), "ends before version 4"));

    // Once the first device put it back, the second goes on under it.
    a->items->readItems(a->password, v);
    ASSERT_TRUE(std::filesystem::exists(removal));
    EXPECT_EQ(secondItems.readItems(a->password, v).items.at("i_x").content, "before");
    secondItems.putItem(a->password, v, "i_new", "New", "after");
    EXPECT_EQ(b->items->readItems(b->password, v).items.at("i_new").content, "after");
    EXPECT_FALSE(c->summary(v));
}

// The same three people sharing through a WebDAV server on loopback, where a
// list version is made with If-None-Match: *.
class SharedTrioOverWebDav : public SharedTrio {
protected:
    static void SetUpTestSuite()
    {
        if (DavServer::unavailable().empty())
            server = new DavServer();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        const std::string why = DavServer::unavailable();
        if (!why.empty())
            GTEST_SKIP() << "WebDAV tests skipped: " << why;
        ASSERT_TRUE(server->up()) << server->log();
        for (const auto& e : std::filesystem::directory_iterator(server->root()))
            std::filesystem::remove_all(e.path());
        for (SharingPerson* p : {a.get(), b.get(), c.get()})
            moveToDav(*p);
    }
    static void moveToDav(SharingPerson& p)
    {
        p.call<ops::ConfigureWebdavSync>(server->url(), std::string(DavServer::kUser),
                                         wire::OptString(DavServer::kPassword), wire::OptString("lww"),
                                         wire::Reserved{});
        p.call<ops::PublishSelfIdentity>(p.password);
    }
    static DavServer* server;
};

DavServer* SharedTrioOverWebDav::server = nullptr;

TEST_F(SharedTrioOverWebDav, OnlyTheFirstCreateOfAPathWins)
{
    expectOnlyTheFirstCreateWins(*configuredDestination(*a->core));
    EXPECT_EQ(sharedFileBytes(server->root() / "pelmora-shared" / "sv_create" / "members" / "2.members"), "next");
}

TEST_F(SharedTrioOverWebDav, AnAdditionThatLosesItsListVersionIsMadeAgainOnTheWinner)
{
    TempDir dirD;
    SharingPerson d(dirD.path(), "dave@example.com", "dave master pw");
    d.shareThrough(folder.path());
    moveToDav(d);
    addRacingACompleteRevocation(*this, d);
}

// Every file below root, relative to it.
std::set<std::string> sharedFilesBelow(const std::filesystem::path& root)
{
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            out.insert(std::filesystem::relative(it->path(), root).generic_string());
    return out;
}

TEST_F(SharedTrio, ItemsLiveWithTheVaultAndThoseAtTheEarlierPlaceAreStillRead)
{
    const std::string v = vaultWithAll();
    a->items->putItem(a->password, v, "i_wifi", "Home Wi-Fi", "first");
    const auto blobs = sharedBlobFiles(folder.path(), v, "i_wifi");
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "pelmora-sync" / v)) << "nothing in the sync layout";

    // Where versions before this one wrote it.
    const auto earlier = folder.path() / "pelmora-sync" / v / "items" / "i_wifi" / blobs[0].filename();
    std::filesystem::create_directories(earlier.parent_path());
    std::filesystem::rename(blobs[0], earlier);
    const shared::SharedRead read = b->items->readItems(b->password, v);
    ASSERT_EQ(read.items.count("i_wifi"), 1u);
    EXPECT_EQ(read.items.at("i_wifi").content, "first");
    EXPECT_TRUE(read.missing.empty());

    // The next write goes to the vault's folder and replaces the earlier copy.
    c->items->putItem(c->password, v, "i_wifi", "Home Wi-Fi", "second");
    EXPECT_FALSE(std::filesystem::exists(earlier));
    EXPECT_EQ(sharedBlobFiles(folder.path(), v, "i_wifi").size(), 1u);
    EXPECT_EQ(a->items->readItems(a->password, v).items.at("i_wifi").content, "second");

    // A complete revocation carries items from both places.
    a->items->putItem(a->password, v, "i_bank", "Bank", "1234");
    const auto bank = sharedBlobFiles(folder.path(), v, "i_bank");
    ASSERT_EQ(bank.size(), 1u);
    const auto bankEarlier = folder.path() / "pelmora-sync" / v / "items" / "i_bank" / bank[0].filename();
    std::filesystem::create_directories(bankEarlier.parent_path());
    std::filesystem::rename(bank[0], bankEarlier);
    a->remove(v, c->userId, true);
    EXPECT_FALSE(std::filesystem::exists(bankEarlier));
    const shared::SharedRead after = b->items->readItems(b->password, v);
    EXPECT_EQ(after.unreadable, 0u);
    EXPECT_EQ(after.items.at("i_bank").content, "1234");
}

// The three people each keep their private sync data at a destination of
// their own and share through a location of its own.
TEST(SharingLocation, MembersNeverReadEachOthersKeyrings)
{
    TempDir dirA, dirB, dirC, shareFolder, syncA, syncB, syncC;
    SharingPerson a(dirA.path(), "alice@example.com", "alice master pw");
    SharingPerson b(dirB.path(), "bob@example.com", "bob master pw");
    SharingPerson c(dirC.path(), "carol@example.com", "carol master pw");
    sync::Config share;
    share.provider = "local_folder";
    share.folder = shareFolder.path().string();
    const std::vector<std::pair<SharingPerson*, const TempDir*>> people{{&a, &syncA}, {&b, &syncB}, {&c, &syncC}};
    for (const auto& [p, own] : people) {
        p->call<ops::ConfigureLocalSync>(own->path().string(), wire::OptString("lww"), wire::Reserved{});
        p->items->setLocation(share, std::nullopt);
        p->call<ops::EnableSharing>(p->userId, p->password, wire::OptString(), wire::Reserved{});
        p->call<ops::PublishSelfIdentity>(p->password);
    }
    const std::string v = a.create("Family");
    a.add(v, b.userId);
    a.add(v, c.userId);
    a.items->putItem(a.password, v, "i_wifi", "Home Wi-Fi", "hunter2");
    for (const auto& [p, own] : people)
        p->call<ops::SyncNow>(wire::Reserved{});
    EXPECT_EQ(c.items->readItems(c.password, v).items.at("i_wifi").content, "hunter2");
    a.remove(v, c.userId, true);
    EXPECT_EQ(b.items->readItems(b.password, v).items.at("i_wifi").content, "hunter2");

    // What every member reads holds no keyring and no private sync data.
    const auto shared = sharedFilesBelow(shareFolder.path());
    ASSERT_FALSE(shared.empty());
    for (const auto& f : shared) {
        EXPECT_TRUE(f.starts_with("pelmora-shared/")) << f;
        EXPECT_FALSE(f.ends_with(".keyring")) << f;
    }
    // Each account's keyring stays at its own destination.
    for (const auto& [p, own] : people) {
        std::size_t keyrings = 0;
        for (const auto& f : sharedFilesBelow(own->path())) {
            keyrings += f.ends_with(".keyring");
            EXPECT_FALSE(f.starts_with("pelmora-shared/")) << f;
        }
        EXPECT_EQ(keyrings, 1u);
    }

    // Back to the sync destination: the shared vaults are looked for there.
    a.items->setLocation(std::nullopt, std::nullopt);
    EXPECT_TRUE(a.call<ops::ListMySharedVaults>().empty());
}

TEST_F(SharedTrio, AccountsSyncingThroughTheSharedFolderKeepApart)
{
    const std::string v = vaultWithAll();
    a->items->putItem(a->password, v, "i_wifi", "Home Wi-Fi", "hunter2");
    for (SharingPerson* p : {a.get(), b.get(), c.get()}) {
        wire::ItemInput in;
        in.title = "private to " + p->userId;
        in.body = wire::ItemBodyDto::Login{"user", "pw", {}, std::nullopt, ""};
        p->call<ops::CreateItem>(in, wire::OptString());
    }
    for (int round = 0; round < 2; ++round)
        for (SharingPerson* p : {a.get(), b.get(), c.get()})
            p->call<ops::SyncNow>(wire::Reserved{});
    for (SharingPerson* p : {a.get(), b.get(), c.get()}) {
        const auto items = p->call<ops::ListItems>(wire::ItemFilter{});
        ASSERT_EQ(items.size(), 1u) << p->userId;
        EXPECT_EQ(items[0].title, "private to " + p->userId);
    }
    // Each keyring in its account's folder; the shared items are no sync vault.
    std::set<std::string> folders;
    for (const auto& f : sharedFilesBelow(folder.path() / "pelmora-sync")) {
        EXPECT_TRUE(sync::isAccountNamespace(f.substr(0, f.find('/')))) << f;
        if (f.ends_with(".keyring"))
            folders.insert(f.substr(0, f.find('/')));
    }
    EXPECT_EQ(folders.size(), 3u);
    EXPECT_EQ(b->items->readItems(b->password, v).items.at("i_wifi").content, "hunter2");
}

TEST(SharedVaultWithoutSync, PublishingFailsClearlyAndListsAreEmpty)
{
    TempDir dir;
    SharingPerson solo(dir.path(), "solo@example.com", "solo master pw");
    const auto own = solo.call<ops::EnableSharing>(solo.userId, solo.password, wire::OptString("Solo"),
                                                   wire::Reserved{});
    EXPECT_EQ(own.displayName, wire::OptString("Solo"));
    const wire::FfiError e = solo.failure<ops::PublishSelfIdentity>(solo.password);
    ASSERT_EQ(e.kind(), wire::FfiError::Kind::invalidInput);
    EXPECT_NE(std::string(e.what()).find("sync not configured"), std::string::npos) << e.what();
    EXPECT_TRUE(solo.call<ops::ListMySharedVaults>().empty());
    EXPECT_TRUE(solo.call<ops::ListSharedMembers>(std::string("sv_unknown")).empty());
    EXPECT_EQ(solo.failure<ops::CreateSharedVault>(solo.userId, solo.password, std::string("X")).kind(),
              wire::FfiError::Kind::invalidInput);
}

TEST(SharedVaultWithoutSync, SharingNeedsTheRightPasswordAndAnUnlockedCore)
{
    TempDir dir;
    SharingPerson solo(dir.path(), "solo@example.com", "solo master pw");
    EXPECT_EQ(solo.failure<ops::EnableSharing>(solo.userId, std::string("wrong"), wire::OptString(), wire::Reserved{})
                  .kind(),
              wire::FfiError::Kind::invalidCredentials);
    EXPECT_FALSE(solo.core->session().extension(shared::kIdentityRecord)) << "nothing kept after a refusal";
    // Spaces around the id are not part of it; enabling again returns the same identity.
    const auto first = solo.call<ops::EnableSharing>(std::string("  solo@example.com "), solo.password,
                                                     wire::OptString(), wire::Reserved{});
    EXPECT_EQ(first.userId, "solo@example.com");
    const auto again =
        solo.call<ops::EnableSharing>(solo.userId, solo.password, wire::OptString(), wire::Reserved{});
    EXPECT_EQ(again.fingerprint, first.fingerprint);
    EXPECT_EQ(solo.failure<ops::RotateSelfIdentity>(std::string("wrong")).kind(),
              wire::FfiError::Kind::invalidCredentials);
    solo.call<ops::LockVault>();
    EXPECT_EQ(solo.failure<ops::FetchRemoteIdentity>(solo.userId).kind(), wire::FfiError::Kind::notUnlocked);
}

} // namespace
} // namespace pelmora::core::testing
