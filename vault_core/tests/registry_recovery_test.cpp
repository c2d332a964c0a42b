// The vault registry cannot lose a vault: each vault file carries what the
// registry needs, a lost or damaged registry is rebuilt on unlock, and a
// vault file that cannot be read answers corrupted, naming the vault.
#include "vault_core/core_error.h"
#include "vault_core/tests/ops_support.h"
#include "vault_core/storage/files.h"
#include "vault_core/storage/registry_store.h"
#include "vault_core/storage/sqlite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;

namespace ops = wire::ops;
using Body = wire::ItemBodyDto;
using wire::FfiError;
using wire::OptString;

namespace {

constexpr char kPassword[] = "master password 1";
const wire::ItemFilter kRegistryRecoveryAll{};

class RegistryRecoveryTest : public CoreFixture {
protected:
    // Three vaults, one item in each; "Work" is active at the end.
    void SetUp() override
    {
        createVault(kPassword);
        items["default"] = add("default", "in default");
        call<ops::CreateNamedVault>(std::string("v_home"), std::string("Home"), std::string(""));
        items["v_home"] = add("v_home", "in home");
        call<ops::CreateNamedVault>(std::string("v_work"), std::string("Work"), std::string(""));
        items["v_work"] = add("v_work", "in work");
    }

    std::string add(const std::string& vault, const std::string& title)
    {
        wire::ItemInput in;
        in.title = title;
        in.body = Body::SecureNote{"note of " + title};
        return call<ops::CreateItem>(in, OptString(vault)).id;
    }

    // The application closed and started again over the same directory.
    void restart()
    {
        call<ops::LockVault>();
        core.reconfigure(makeConfig().session);
    }

    std::filesystem::path vaultFile(const std::string& id) { return dir.path() / "vaults" / (id + ".db"); }

    std::map<std::string, std::string> vaultNames()
    {
        std::map<std::string, std::string> out;
        for (const auto& v : call<ops::ListVaults>())
            out[v.id] = v.name;
        return out;
    }

    void expectEveryVaultAndItem()
    {
        EXPECT_EQ(vaultNames(), (std::map<std::string, std::string>{
                                    {"default", ""}, {"v_home", "Home"}, {"v_work", "Work"}}));
        for (const auto& [vault, id] : items)
            EXPECT_EQ(call<ops::GetItem>(id, OptString(vault)).summary.vaultId, vault) << vault;
        EXPECT_EQ(call<ops::ListItemsAll>(kRegistryRecoveryAll).size(), items.size());
    }

    std::map<std::string, std::string> items; // vault id → item id
};

struct RegistryDamage {
    const char* name;
    std::function<void(const std::filesystem::path&)> apply;
};

const std::vector<RegistryDamage> kRegistryDamage = {
    {"deleted", [](const std::filesystem::path& p) { std::filesystem::remove(p); }},
    {"garbage", [](const std::filesystem::path& p) { files::writeFileAtomic(p, "{\"format\": 1, \"vaults\": [tru"); }},
    {"empty", [](const std::filesystem::path& p) { files::writeFileAtomic(p, ""); }},
    {"wrong shape", [](const std::filesystem::path& p) { files::writeFileAtomic(p, "[1, 2, 3]"); }},
};

} // namespace

TEST_F(RegistryRecoveryTest, LostOrDamagedRegistryIsRebuiltOnUnlock)
{
    for (const auto& damage : kRegistryDamage) {
        SCOPED_TRACE(damage.name);
        restart();
        damage.apply(dir.path() / "registry.json");
        // Start-up still finds a vault and shows the unlock screen.
        EXPECT_TRUE(call<ops::AnyVaultExists>());
        call<ops::Unlock>(std::string(kPassword), wire::Reserved{});
        expectEveryVaultAndItem();
        // The active vault comes back as "default", and it takes new items.
        EXPECT_EQ(call<ops::CurrentVaultId>(), "default");
        wire::ItemInput in;
        in.title = "after rebuild";
        in.body = Body::Password{"pw", std::nullopt};
        const auto created = call<ops::CreateItem>(in, OptString());
        EXPECT_EQ(created.vaultId, "default");
        call<ops::PermanentlyDeleteItem>(created.id, OptString());
        // The rebuilt registry is written; the next start needs no rebuild.
        restart();
        call<ops::Unlock>(std::string(kPassword), wire::Reserved{});
        expectEveryVaultAndItem();
    }
    // A damaged registry is kept aside, not overwritten.
    std::size_t aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        aside += e.path().filename().string().starts_with("registry.json.damaged-") ? 1 : 0;
    EXPECT_EQ(aside, 3u);
}

TEST_F(RegistryRecoveryTest, TheChosenActiveVaultSurvivesALostRegistry)
{
    restart();
    std::filesystem::remove(dir.path() / "registry.json");
    // Start-up selects the vault the preferences remember before unlocking.
    call<ops::SetActiveVault>(std::string("v_work"));
    call<ops::Unlock>(std::string(kPassword), wire::Reserved{});
    EXPECT_EQ(call<ops::CurrentVaultId>(), "v_work");
    expectEveryVaultAndItem();
}

// Vault files made before they carried the registry's record get it on the
// first unlock, so a registry lost later still loses no name.
TEST_F(RegistryRecoveryTest, OlderVaultFilesAreGivenTheirRecordOnUnlock)
{
    call<ops::LockVault>();
    for (const char* id : {"default", "v_home", "v_work"}) {
        sql::Database raw(vaultFile(id), false);
        raw.exec("DELETE FROM vault_meta WHERE key = 'name'");
    }
    restart();
    call<ops::Unlock>(std::string(kPassword), wire::Reserved{});
    expectEveryVaultAndItem();
    for (const char* id : {"default", "v_home", "v_work"}) {
        sql::Database raw(vaultFile(id), false);
        auto s = raw.prepare("SELECT count(*) FROM vault_meta WHERE key = 'name'");
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.int64(0), 1) << id;
    }
    restart();
    std::filesystem::remove(dir.path() / "registry.json");
    call<ops::Unlock>(std::string(kPassword), wire::Reserved{});
    expectEveryVaultAndItem();
}

TEST_F(RegistryRecoveryTest, ARenameReachesTheVaultFileToo)
{
    call<ops::RenameVault>(std::string("v_home"), std::string("House"));
    restart();
    std::filesystem::remove(dir.path() / "registry.json");
    call<ops::Unlock>(std::string(kPassword), wire::Reserved{});
    EXPECT_EQ(vaultNames().at("v_home"), "House");
}

// The registry is read again when the file changed under the core: a copy
// read earlier never overwrites what the file holds now.
TEST_F(RegistryRecoveryTest, AStaleRegistryCopyNeverOverwritesTheFile)
{
    ASSERT_EQ(vaultNames().size(), 3u); // read and kept
    const RegistryStore store(dir.path() / "registry.json");
    Registry changed = store.load();
    changed.vaults.push_back({"v_restored", 5, {}});
    store.save(changed);

    call<ops::CreateNamedVault>(std::string("v_new"), std::string("New"), std::string(""));
    std::vector<std::string> ids;
    for (const auto& e : store.load().vaults)
        ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"default", "v_home", "v_work", "v_restored", "v_new"}));
}

// A vault file the registry does not name (an interrupted creation, or a
// registry written over by an older copy) is taken in, not left unreachable.
TEST_F(RegistryRecoveryTest, AVaultFileTheRegistryMissesIsTakenIn)
{
    restart();
    const RegistryStore store(dir.path() / "registry.json");
    Registry reg = store.load();
    std::erase_if(reg.vaults, [](const RegistryEntry& e) { return e.id == "v_home"; });
    store.save(reg);
    call<ops::Unlock>(std::string(kPassword), wire::Reserved{});
    expectEveryVaultAndItem();
    EXPECT_EQ(call<ops::CurrentVaultId>(), "v_work");
}

namespace {

struct FileDamage {
    const char* name;
    std::function<void(const std::filesystem::path&)> apply;
};

const std::vector<FileDamage> kFileDamage = {
    {"empty", [](const std::filesystem::path& p) { files::writeFileAtomic(p, ""); }},
    {"truncated",
     [](const std::filesystem::path& p) {
         const std::string bytes = *files::readFile(p);
         files::writeFileAtomic(p, bytes.substr(0, bytes.size() / 2));
     }},
    {"foreign SQLite",
     [](const std::filesystem::path& p) {
         std::filesystem::remove(p);
         sql::Database other(p, true);
         other.exec("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes(body) VALUES('x')");
     }},
    {"random bytes",
     [](const std::filesystem::path& p) {
         std::string bytes(20000, '\0');
         for (std::size_t i = 0; i < bytes.size(); ++i)
             bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
         files::writeFileAtomic(p, bytes);
     }},
};

} // namespace

TEST_F(RegistryRecoveryTest, DamagedVaultFilesAnswerCorruptedNamingTheVault)
{
    for (const bool registryLost : {false, true}) {
        for (const auto& damage : kFileDamage) {
            SCOPED_TRACE(std::string(damage.name) + (registryLost ? ", registry lost" : ""));
            restart();
            const auto path = vaultFile("v_home");
            const std::string intact = *files::readFile(path);
            for (const char* suffix : {"-wal", "-shm"})
                std::filesystem::remove(path.string() + suffix);
            damage.apply(path);
            if (registryLost)
                std::filesystem::remove(dir.path() / "registry.json");
            const std::string damaged = *files::readFile(path);

            call<ops::SetActiveVault>(std::string("default"));
            call<ops::Unlock>(std::string(kPassword), wire::Reserved{});
            // Listed, never skipped; every use of it names it.
            EXPECT_EQ(vaultNames().count("v_home"), 1u);
            for (const FfiError& e : {failure<ops::GetItem>(items["v_home"], OptString("v_home")),
                                      failure<ops::ListItemsAll>(kRegistryRecoveryAll),
                                      failure<ops::VaultItemCount>(std::string("v_home"))}) {
                EXPECT_EQ(e.kind(), FfiError::Kind::corrupted) << e.toString();
                EXPECT_THAT(e.toString(), ::testing::HasSubstr("v_home"));
            }
            // The others still open, and the damaged file is left as it was.
            for (const char* other : {"default", "v_work"})
                EXPECT_EQ(call<ops::GetItem>(items[other], OptString(other)).summary.vaultId, other);
            EXPECT_EQ(call<ops::ListItems>(kRegistryRecoveryAll).size(), 1u);
            call<ops::LockVault>();
            EXPECT_EQ(*files::readFile(path), damaged);
            EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));

            files::writeFileAtomic(path, intact);
        }
    }
}
