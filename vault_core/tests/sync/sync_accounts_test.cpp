// Several accounts at one destination, destinations an earlier version wrote,
// and where set-up keyrings may go.
#include "vault_core/tests/sync/dav_server.h"
#include "vault_core/tests/sync/sync_pair.h"

#include "vault_core/core_error.h"
#include "vault_core/shared_vault/shared_vaults.h"
#include "vault_core/storage/files.h"
#include "vault_core/sync/sync_config.h"
#include "vault_core/sync/sync_layout.h"

#include <gtest/gtest.h>

#include <set>

namespace pelmora::core::testing {
namespace {

namespace ops = wire::ops;
using wire::OptString;

const OptString kAccountsActive;
constexpr char kOtherPassword[] = "another person's password";

std::string accountsCreate(Device& d, const std::string& title)
{
    wire::ItemInput in;
    in.title = title;
    in.body = wire::ItemBodyDto::Login{"user", "pw", {}, std::nullopt, "notes"};
    return d.call<ops::CreateItem>(in, kAccountsActive).id;
}

void accountsEdit(Device& d, const std::string& id, const std::string& title)
{
    const auto current = d.call<ops::GetItem>(id, kAccountsActive);
    wire::ItemInput in;
    in.title = title;
    in.body = wire::ItemBodyDto::Login{"user", "pw", {}, std::nullopt, "notes"};
    d.call<ops::UpdateItem>(id, current.summary.version, in, kAccountsActive);
}

std::set<std::string> titlesOf(Device& d)
{
    std::set<std::string> out;
    for (const auto& s : d.call<ops::ListItems>(wire::ItemFilter{}))
        out.insert(s.title);
    return out;
}

wire::SyncLogDto accountsSync(Device& d) { return d.call<ops::SyncNow>(wire::Reserved{}); }

// Every file below root, relative to it.
std::set<std::string> filesBelow(const std::filesystem::path& root)
{
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            out.insert(std::filesystem::relative(it->path(), root).generic_string());
    return out;
}

std::set<std::string> keyringsBelow(const std::filesystem::path& root)
{
    std::set<std::string> out;
    for (const auto& f : filesBelow(root))
        if (f.ends_with(".keyring"))
            out.insert(f);
    return out;
}

std::string joinLocal(Device& d, const std::filesystem::path& folder, const std::string& password,
                      const OptString& target = std::nullopt)
{
    d.call<ops::BootstrapVaultFromSync>(std::string("local_folder"), OptString(folder.string()), OptString(),
                                        OptString(), OptString(), wire::OptU16(), OptString(), OptString(),
                                        wire::SyncSecrets{}, password, wire::Reserved{}, target);
    return d.call<ops::CurrentVaultId>();
}

// A second account beside the SyncPair's (devices a and b of the first),
// at a local folder or a WebDAV server.
class SyncAccounts : public SyncPair, public ::testing::WithParamInterface<std::string> {
protected:
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (GetParam() == "webdav") {
            const std::string why = DavServer::unavailable();
            if (!why.empty())
                GTEST_SKIP() << "WebDAV tests skipped: " << why;
            if (!server)
                server = new DavServer();
            ASSERT_TRUE(server->up()) << server->log();
            for (const auto& e : std::filesystem::directory_iterator(server->root()))
                std::filesystem::remove_all(e.path());
        }
        SyncPair::SetUp();
        other = std::make_unique<Device>(dirO.path());
        other->call<ops::CreateVault>(std::string(kOtherPassword), wire::Reserved{});
    }
    void configure(Device& d)
    {
        if (GetParam() == "webdav")
            d.call<ops::ConfigureWebdavSync>(server->url(), std::string(DavServer::kUser),
                                             OptString(DavServer::kPassword), OptString("lww"), wire::Reserved{});
        else
            d.call<ops::ConfigureLocalSync>(folder.path().string(), OptString("lww"), wire::Reserved{});
    }
    // Sets up a device without an account from the destination.
    void join(Device& d, const std::string& password)
    {
        wire::SyncSecrets secrets;
        const bool dav = GetParam() == "webdav";
        if (dav)
            secrets.webdavPassword = DavServer::kPassword;
        d.call<ops::BootstrapVaultFromSync>(
            std::string(dav ? "webdav" : "local_folder"), dav ? OptString() : OptString(folder.path().string()),
            dav ? OptString(server->url()) : OptString(), dav ? OptString(DavServer::kUser) : OptString(),
            OptString(), wire::OptU16(), OptString(), OptString(), secrets, password, wire::Reserved{},
            OptString());
    }
    std::filesystem::path destinationRoot() const
    {
        return GetParam() == "webdav" ? server->root() : folder.path();
    }

    static DavServer* server;
    TempDir dirO;
    std::unique_ptr<Device> other;
};

DavServer* SyncAccounts::server = nullptr;

TEST_P(SyncAccounts, EachSyncsWithoutSeeingTheOthersItems)
{
    // Both first vaults have the same id: the case that used to collide.
    ASSERT_EQ(a->call<ops::CurrentVaultId>(), other->call<ops::CurrentVaultId>());
    for (Device* d : {a.get(), b.get(), other.get()})
        configure(*d);
    const std::string mine = accountsCreate(*a, "first account's item");
    const std::string theirs = accountsCreate(*other, "second account's item");

    // Rounds in both orders: every run of either account succeeds.
    for (int round = 0; round < 2; ++round)
        for (Device* d : {a.get(), other.get(), b.get()}) {
            const wire::SyncLogDto log = accountsSync(*d);
            EXPECT_EQ(log.pendingCount, 0u);
            EXPECT_EQ(log.autoResolved, 0u) << "no conflict between the accounts";
        }
    EXPECT_EQ(titlesOf(*b), std::set<std::string>{"first account's item"});
    EXPECT_EQ(titlesOf(*other), std::set<std::string>{"second account's item"});

    // A change of one account reaches its own devices only.
    accountsEdit(*other, theirs, "second account's item, edited");
    accountsSync(*other);
    EXPECT_EQ(accountsSync(*a).downloaded, 0u);
    accountsEdit(*a, mine, "first account's item, edited");
    accountsSync(*a);
    EXPECT_EQ(accountsSync(*other).downloaded, 0u);
    EXPECT_EQ(accountsSync(*b).downloaded, 1u);
    EXPECT_EQ(titlesOf(*b), std::set<std::string>{"first account's item, edited"});
    EXPECT_EQ(titlesOf(*other), std::set<std::string>{"second account's item, edited"});

    // Nothing of either at the shared top level: each keeps to its folder.
    const std::string nsA = sync::accountNamespace(*a->core->session().accountId());
    const std::string nsO = sync::accountNamespace(*other->core->session().accountId());
    ASSERT_NE(nsA, nsO);
    for (const auto& f : filesBelow(destinationRoot() / "pelmora-sync"))
        EXPECT_TRUE(f.starts_with(nsA + "/") || f.starts_with(nsO + "/")) << f;
}

TEST_P(SyncAccounts, ANewDeviceJoinsItsOwnAccountAmongOthers)
{
    for (Device* d : {a.get(), other.get()})
        configure(*d);
    accountsCreate(*a, "first account's item");
    accountsCreate(*other, "second account's item");
    accountsSync(*other);
    accountsSync(*a);

    // Each password finds its own account's vault, though both are "default".
    TempDir dirC, dirD;
    Device c(dirC.path()), d(dirD.path());
    join(c, kPassword);
    join(d, kOtherPassword);
    EXPECT_EQ(titlesOf(c), std::set<std::string>{"first account's item"});
    EXPECT_EQ(titlesOf(d), std::set<std::string>{"second account's item"});
    EXPECT_EQ(c.core->session().accountId(), a->core->session().accountId());
}

INSTANTIATE_TEST_SUITE_P(Destinations, SyncAccounts, ::testing::Values("localFolder", "webdav"),
                         [](const auto& p) { return p.param; });

// A destination as a version without account folders left it: the account's
// folder moved to where those versions kept the vault.
class EarlierLayout : public SyncPair {
protected:
    std::filesystem::path asEarlierVersionWrote()
    {
        const std::string ns = sync::accountNamespace(*a->core->session().accountId());
        const std::string vault = a->call<ops::CurrentVaultId>();
        const auto root = folder.path() / "pelmora-sync";
        std::filesystem::rename(root / ns / vault, root / vault);
        std::filesystem::remove_all(root / ns);
        return root / vault;
    }
};

TEST_F(EarlierLayout, StillSyncsAndLosesNothingAfterTheUpgrade)
{
    configureBoth("lww");
    const std::string x = accountsCreate(*a, "x");
    const std::string y = accountsCreate(*a, "y");
    a->call<ops::AddAttachment>(x, std::string("note.txt"), std::string("text/plain"),
                                wire::Bytes{'a', 't', 't', '-', '1'}, kAccountsActive);
    accountsSync(*a);
    accountsSync(*b);
    const std::filesystem::path earlier = asEarlierVersionWrote();
    const std::string devA = a->call<ops::GetSyncStatus>(wire::Reserved{}).deviceId;
    ASSERT_TRUE(std::filesystem::exists(earlier / "keyrings" / (devA + ".keyring")));

    // A new device finds the account there.
    TempDir dirC;
    Device c(dirC.path());
    joinLocal(c, folder.path(), kPassword);
    EXPECT_EQ(titlesOf(c), (std::set<std::string>{"x", "y"}));
    ASSERT_EQ(c.call<ops::GetItem>(x, kAccountsActive).attachments.size(), 1u);
    const auto bytes =
        c.call<ops::ReadAttachment>(x, c.call<ops::GetItem>(x, kAccountsActive).attachments[0].id, kAccountsActive);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "att-1");

    // Edits on both upgraded devices meet; the versions the earlier place
    // holds stay readable until replaced.
    accountsEdit(*a, x, "x from a");
    accountsEdit(*b, y, "y from b");
    accountsSync(*a);
    accountsSync(*b);
    accountsSync(*a);
    accountsSync(c);
    for (Device* d : {a.get(), b.get(), &c})
        EXPECT_EQ(titlesOf(*d), (std::set<std::string>{"x from a", "y from b"}));
    EXPECT_EQ(c.call<ops::GetItem>(x, kAccountsActive).attachments.size(), 1u);

    // New writes go to the account's folder; the keyring readable by every
    // account at the earlier place is gone, the new one is in place.
    const std::string ns = sync::accountNamespace(*a->core->session().accountId());
    EXPECT_FALSE(std::filesystem::exists(earlier / "keyrings" / (devA + ".keyring")));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "pelmora-sync" / ns / a->call<ops::CurrentVaultId>() /
                                        "keyrings" / (devA + ".keyring")));
    EXPECT_TRUE(accountsSync(*a).noChanges);
}

TEST_F(EarlierLayout, AnotherAccountsVaultOfTheSameIdThereIsPassedOver)
{
    configureBoth("lww");
    accountsCreate(*a, "mine");
    accountsSync(*a);
    asEarlierVersionWrote();
    // Another account's vault of the same id at the earlier place, as a
    // second account on an earlier version would have written it.
    TempDir dirO, otherFolder;
    Device o(dirO.path());
    o.call<ops::CreateVault>(std::string(kOtherPassword), wire::Reserved{});
    o.call<ops::ConfigureLocalSync>(otherFolder.path().string(), OptString("lww"), wire::Reserved{});
    accountsCreate(o, "theirs");
    accountsSync(o);
    const std::string nsO = sync::accountNamespace(*o.core->session().accountId());
    const auto from = otherFolder.path() / "pelmora-sync" / nsO / o.call<ops::CurrentVaultId>();
    const auto to = folder.path() / "pelmora-sync" / o.call<ops::CurrentVaultId>();
    for (const char* sub : {"items", "manifests"})
        for (const auto& e : std::filesystem::recursive_directory_iterator(from / sub))
            if (e.is_regular_file()) {
                const auto target = to / std::filesystem::relative(e.path(), from);
                std::filesystem::create_directories(target.parent_path());
                std::filesystem::copy_file(e.path(), target);
            }

    EXPECT_EQ(accountsSync(*b).downloaded, 1u);
    EXPECT_EQ(titlesOf(*b), std::set<std::string>{"mine"});
    EXPECT_EQ(accountsSync(*a).downloaded, 0u);
}

TEST(KeyringKdf, RefusedWhenWeakerThanUnlockingInAnyPart)
{
    const kdf::Params unlock{3, 64ull << 20};
    struct Case {
        const char* name;
        kdf::Params keyring;
        bool refused;
    };
    for (const Case& c : {Case{"same", unlock, false}, Case{"stronger", {4, 128ull << 20}, false},
                          Case{"fewer passes", {2, 64ull << 20}, true}, Case{"less memory", {3, 32ull << 20}, true},
                          Case{"more passes, less memory", {8, 8ull << 20}, true}}) {
        SCOPED_TRACE(c.name);
        if (c.refused)
            EXPECT_THROW(sync::requireKeyringKdf(c.keyring, unlock), CoreError);
        else
            EXPECT_NO_THROW(sync::requireKeyringKdf(c.keyring, unlock));
    }
}

// An account whose stored wrap is weaker than the settings its device gives
// every wrap, unlocked with the account key (as the command-line tool and
// biometrics do), so nothing strengthened it yet.
TEST(KeyringKdf, AWeakerWrapIsNotWrittenWhereMembersReadIt)
{
    TempDir dir, syncFolder, sharingFolder;
    std::string accountKey;
    {
        Device first(dir.path());
        first.call<ops::CreateVault>(std::string(kPassword), wire::Reserved{});
        first.core->session().withAccountKey([&](const SecureKey& k) {
            accountKey.assign(reinterpret_cast<const char*>(k.data()), k.size());
        });
    }
    CoreConfig config{fastConfig(dir.path()), 2};
    config.session.kdfParams = kdf::Params{2, 16384};
    config.session.kdfFloor = kFastKdf;
    VaultCore core(std::move(config));
    core.session().unlockWithAccountKey(
        SecureKey::fromBytes({reinterpret_cast<const std::uint8_t*>(accountKey.data()), accountKey.size()}));
    callCore<ops::ConfigureLocalSync>(core, syncFolder.path().string(), OptString("lww"), wire::Reserved{});
    wire::ItemInput in;
    in.title = "kept in sync";
    in.body = wire::ItemBodyDto::Login{"user", "pw", {}, std::nullopt, ""};
    callCore<ops::CreateItem>(core, in, kAccountsActive);

    // Shared vaults go through the sync destination: no keyring there, and
    // the run says why; the items go all the same.
    const wire::SyncLogDto log = callCore<ops::SyncNow>(core, wire::Reserved{});
    EXPECT_EQ(log.uploaded, 1u);
    EXPECT_TRUE(keyringsBelow(syncFolder.path()).empty());
    bool said = false;
    for (const auto& m : log.messages)
        said = said || m.find("keyring") != std::string::npos;
    EXPECT_TRUE(said);

    // With a sharing location of its own, members never read the sync
    // destination: the keyring goes there, and nothing to the sharing one.
    shared::SharedVaults sharing(core);
    sync::Config where;
    where.provider = "local_folder";
    where.folder = sharingFolder.path().string();
    sharing.setLocation(where, std::nullopt);
    callCore<ops::SyncNow>(core, wire::Reserved{});
    EXPECT_EQ(keyringsBelow(syncFolder.path()).size(), 1u);
    EXPECT_TRUE(filesBelow(sharingFolder.path()).empty());
}

} // namespace
} // namespace pelmora::core::testing
