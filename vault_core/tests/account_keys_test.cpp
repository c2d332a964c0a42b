// The account key and what guards it against someone who can write the data
// directory: old copies of the account record, forged key-derivation
// settings, a vault file put back from an older copy, and the records of an
// older format, which open and are rewritten losing nothing.
#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/session/account_keys.h"
#include "vault_core/session/session.h"
#include "vault_core/storage/vault_db_internal.h"
#include "vault_core/storage/files.h"
#include "vault_core/storage/sqlite.h"
#include "vault_core/tests/test_support.h"

#include <gmock/gmock.h>
#include <algorithm>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <chrono>

using namespace pelmora::core;
using namespace pelmora::core::testing;
using nlohmann::json;

namespace {

constexpr char kAccountKeysPassword[] = "correct horse battery staple";

class AccountKeysTest : public ::testing::Test {
protected:
    void SetUp() override { session = std::make_unique<Session>(fastConfig(dir.path())); }

    void reopen(SessionConfig config)
    {
        session.reset();
        session = std::make_unique<Session>(std::move(config));
    }

    ItemHeader addItem(const std::string& title, const std::optional<std::string>& vault = std::nullopt)
    {
        ItemMeta m;
        m.kind = "login";
        m.title = title;
        return session->vault(vault)->create(m, "body of " + title, session->now());
    }

    std::filesystem::path accountFile() const { return dir.path() / "account.json"; }
    std::string readAccount() const { return files::readFile(accountFile()).value(); }
    void writeAccount(const std::string& text) const { files::writeFileAtomic(accountFile(), text); }
    json accountJson() const { return json::parse(readAccount()); }

    // Copies a vault's files (database, journal) aside or back, while locked.
    void copyVault(const std::string& id, const std::string& from, const std::string& to) const
    {
        for (const char* suffix : {".db", ".db-wal", ".db-shm"}) {
            const auto src = dir.path() / "vaults" / (id + from + suffix);
            const auto dst = dir.path() / "vaults" / (id + to + suffix);
            std::filesystem::remove(dst);
            if (std::filesystem::exists(src))
                std::filesystem::copy_file(src, dst);
        }
    }

    // The account key, from the record and the password.
    SecureKey accountKey() const
    {
        const json j = accountJson();
        const std::string id = j["account_id"];
        const std::string salt = files::fromBase64(j["kdf"]["salt"].get<std::string>(), "salt");
        const SecureKey master = kdf::derive(kAccountKeysPassword, salt, kFastKdf);
        const std::string masterAd = aead::withNul({"pelmora/account-key/v2", id, "argon2id13", "1", "8192"});
        return aead::unwrapKey(master, files::fromBase64(j["master_wrap"].get<std::string>(), "wrap"), masterAd);
    }

    // The key check an older build sealed: it says nothing of the counters.
    std::string olderKeyCheck() const
    {
        const std::string id = accountJson()["account_id"];
        return files::toBase64(
            aead::seal(accountKey(), "pelmora key check", aead::withNul({"pelmora/key-check/v1", id})));
    }

    // A vault's top record sealed as an older build sealed it, saying nothing
    // of the account's counters (the vault key from the account key).
    void uncountVault(const std::string& vault) const
    {
        const std::string account = accountJson()["account_id"];
        const auto path = dir.path() / "vaults" / (vault + ".db");
        const SecureKey key = accountKey();
        ASSERT_FALSE(key.empty());
        SecureKey vaultKey;
        {
            VaultDb db(path, vault);
            vaultKey = aead::unwrapKey(key, db.wrappedKey(), account_keys::vaultKeyAd(account, vault));
        }
        ASSERT_FALSE(vaultKey.empty());
        sql::Database raw(path, false);
        auto get = raw.prepare("SELECT value FROM vault_meta WHERE key = 'manifest'");
        ASSERT_TRUE(get.step());
        const SecretBytes top = aead::open(vaultKey, get.blob(0), vaultdb::countedTopAd(vault), "top");
        get.reset();
        auto put = raw.prepare("UPDATE vault_meta SET value = ? WHERE key = 'manifest'");
        put.bindBlob(1, aead::seal(vaultKey, top.str(), vaultdb::blockTopAd(vault))).run();
    }

    TempDir dir;
    std::unique_ptr<Session> session;
};

} // namespace

TEST_F(AccountKeysTest, AnAccountRecordFromBeforeAPasswordChangeOpensNothing)
{
    session->createAccount(kAccountKeysPassword);
    const ItemHeader item = addItem("kept");
    const std::string recovery = session->setupRecoveryKey();
    const std::string before = readAccount();
    session->changeMasterPassword(kAccountKeysPassword, "new password 1");
    const std::string after = readAccount();

    // The old record with the old password: its account key opens no vault.
    writeAccount(before);
    EXPECT_CORE_ERROR(session->unlock(kAccountKeysPassword), Corrupted);
    EXPECT_FALSE(session->isUnlocked());

    // The current record opens with the new password, and the recovery key
    // made before the change still resets it.
    writeAccount(after);
    session->unlock("new password 1");
    EXPECT_EQ(session->vault(std::nullopt)->get(item.id).content.str(), "body of kept");
    session->lock();
    session->resetWithRecoveryKey(recovery, "after reset 1");
    session->unlock("after reset 1");
    EXPECT_EQ(session->vault(std::nullopt)->get(item.id).content.str(), "body of kept");
}

TEST_F(AccountKeysTest, ARecoveryResetRetiresTheRecoveryKeyTheOldRecordAndTheBiometricWrap)
{
    session->createAccount(kAccountKeysPassword);
    session->createNamedVault("v_second", "Second");
    const ItemHeader item = addItem("in second", "v_second");
    const std::string recovery = session->setupRecoveryKey();
    session->setExtension(kBiometricWrapRecord, "wrapped account key");
    const std::string before = readAccount();
    session->lock();

    session->resetWithRecoveryKey(recovery, "after reset 1");
    EXPECT_FALSE(session->extension(kBiometricWrapRecord).has_value());
    EXPECT_CORE_ERROR(session->resetWithRecoveryKey(recovery, "again 1"), InvalidCredentials);
    session->unlock("after reset 1");
    EXPECT_EQ(session->vault("v_second")->get(item.id).content.str(), "body of in second");
    EXPECT_EQ(session->listVaults().at(1).name, "Second"); // names follow the new key
    session->lock();

    // The record from before the reset still takes the old recovery key, but
    // what it yields opens nothing any more.
    const std::string after = readAccount();
    writeAccount(before);
    EXPECT_CORE_ERROR(session->unlock(kAccountKeysPassword), Corrupted);
    writeAccount(after);
    session->unlock("after reset 1");
}

// A change stopped after the record was written: the vaults hold the next
// wrap beside the current one and open with the new key from it.
TEST_F(AccountKeysTest, AVaultOpensWithItsNextWrapAfterAnInterruptedChange)
{
    session->createAccount(kAccountKeysPassword);
    const ItemHeader item = addItem("kept");
    const auto path = dir.path() / "vaults" / "default.db";
    session->changeMasterPassword(kAccountKeysPassword, "new password 1");
    std::string current;
    {
        VaultDb db(path, "default");
        current = db.wrappedKey();
        // As if the change had stopped before making the next wrap current.
        db.setNextWrappedKey(current);
    }
    {
        sql::Database raw(path, false);
        raw.exec("UPDATE vault_meta SET value = x'00' WHERE key = 'vault_key'");
    }
    session->unlock("new password 1");
    EXPECT_EQ(session->vault(std::nullopt)->get(item.id).content.str(), "body of kept");
    session->lock();
    VaultDb db(path, "default");
    EXPECT_EQ(db.wrappedKey(), current);
    EXPECT_FALSE(db.nextWrappedKey().has_value());
}

TEST_F(AccountKeysTest, ForgedKeyDerivationSettingsAreRefusedBeforeDeriving)
{
    session->createAccount(kAccountKeysPassword);
    session->lock();
    const std::string original = readAccount();
    struct Case {
        const char* name;
        std::uint64_t ops;
        std::uint64_t mem;
        CoreError::Kind kind;
    };
    const Case cases[] = {
        // Below the floor: every wrong password would answer at once.
        {"below the floor", 1, 4096, CoreError::Kind::Corrupted},
        {"no passes", 0, 8192, CoreError::Kind::Corrupted},
        // Above the ceiling: one attempt would take minutes or 4 GiB.
        {"too many passes", 17, 8192, CoreError::Kind::Corrupted},
        {"too much memory", 1, 4ull << 30, CoreError::Kind::Corrupted},
        // Within bounds but not the settings the wrap was made with.
        {"other settings", 2, 8192, CoreError::Kind::InvalidCredentials},
    };
    for (const auto& c : cases) {
        json j = json::parse(original);
        j["kdf"]["ops"] = c.ops;
        j["kdf"]["mem"] = c.mem;
        writeAccount(j.dump());
        try {
            session->unlock(kAccountKeysPassword);
            ADD_FAILURE() << c.name << " unlocked";
        } catch (const CoreError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
        }
    }
    writeAccount(original);
    session->unlock(kAccountKeysPassword);
}

// The floor a production run holds: a record claiming the test settings is
// refused as soon as the floor is the production one.
TEST_F(AccountKeysTest, TheProductionFloorRefusesCheapStoredSettings)
{
    session->createAccount(kAccountKeysPassword);
    SessionConfig config = fastConfig(dir.path());
    config.kdfFloor = kdf::kProductionFloor;
    reopen(config);
    EXPECT_CORE_ERROR(session->unlock(kAccountKeysPassword), Corrupted);
}

TEST_F(AccountKeysTest, WeakerStoredSettingsAreStrengthenedAfterAnUnlock)
{
    session->createAccount(kAccountKeysPassword);
    const ItemHeader item = addItem("kept");
    const kdf::Params stronger{2, 16384};
    SessionConfig config = fastConfig(dir.path());
    config.kdfParams = stronger;
    config.kdfFloor = kFastKdf;
    reopen(config);
    session->unlock(kAccountKeysPassword);
    session->awaitStrengthening();
    const json j = accountJson();
    EXPECT_EQ(j["kdf"]["ops"], stronger.opsLimit);
    EXPECT_EQ(j["kdf"]["mem"], stronger.memLimit);
    session->lock();
    // With the floor where the new settings are, the same password opens.
    config.kdfFloor = stronger;
    reopen(config);
    session->unlock(kAccountKeysPassword);
    EXPECT_EQ(session->vault(std::nullopt)->get(item.id).content.str(), "body of kept");
}

// A measurement of this machine whose first run is held back until the test
// lets it go; every run answers `result`. Let go at the latest when it goes
// out of scope, so a failing test never leaves the strengthening thread waiting.
class HeldMeasurement {
public:
    explicit HeldMeasurement(kdf::Params result) : result_(result), gate_(open_.get_future().share()) {}
    ~HeldMeasurement() { release(); }
    std::function<kdf::Params()> hook()
    {
        return [this] {
            if (calls++ == 0)
                gate_.wait();
            return result_;
        };
    }
    // Waits until the strengthening thread is inside the measurement.
    bool waitUntilMeasuring() const
    {
        for (int i = 0; i < 3000 && calls.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return calls.load() > 0;
    }
    void release()
    {
        if (!released_.exchange(true))
            open_.set_value();
    }
    std::atomic<int> calls{0};

private:
    kdf::Params result_;
    std::promise<void> open_;
    std::shared_future<void> gate_;
    std::atomic<bool> released_{false};
};

// A machine measured as slow at creation (a busy moment), quick now.
class AccountStrengtheningTest : public AccountKeysTest {
protected:
    static constexpr kdf::Params kMeasured{2, 16384};

    void SetUp() override
    {
        SessionConfig creating = measuredConfig([] { return kFastKdf; });
        session = std::make_unique<Session>(creating);
        session->createAccount(kAccountKeysPassword);
        item = addItem("kept");
        session->lock();
    }
    SessionConfig measuredConfig(std::function<kdf::Params()> measure) const
    {
        SessionConfig c;
        c.dataDir = dir.path();
        c.kdfFloor = kFastKdf;
        c.calibrate = std::move(measure);
        return c;
    }
    std::pair<kdf::Params, std::string> storedSettings() const
    {
        const json j = accountJson();
        return {kdf::Params{j["kdf"]["ops"].get<std::uint64_t>(), j["kdf"]["mem"].get<std::uint64_t>()},
                j["kdf"]["salt"].get<std::string>()};
    }

    ItemHeader item;
};

TEST_F(AccountStrengtheningTest, UnlockNeitherMeasuresNorDerivesTwiceAndTheWrapIsStrengthenedAfter)
{
    HeldMeasurement measuring(kMeasured);
    reopen(measuredConfig(measuring.hook()));
    const auto before = storedSettings();
    ASSERT_EQ(before.first, kFastKdf);

    // The unlock returns while the measurement is still held back: it never waited for it.
    session->unlock(kAccountKeysPassword);
    ASSERT_TRUE(measuring.waitUntilMeasuring()) << "no measurement started after the unlock";
    EXPECT_TRUE(session->isUnlocked());
    EXPECT_EQ(session->vault(std::nullopt)->get(item.id).content.str(), "body of kept");
    EXPECT_EQ(storedSettings(), before);

    measuring.release();
    session->awaitStrengthening();
    EXPECT_EQ(measuring.calls.load(), 1);
    const auto after = storedSettings();
    EXPECT_EQ(after.first, kMeasured);
    EXPECT_NE(after.second, before.second) << "a new salt for the new settings";

    // The strengthened record opens with the same password, at the new floor.
    session->lock();
    SessionConfig strict = measuredConfig([] { return kMeasured; });
    strict.kdfFloor = kMeasured;
    reopen(strict);
    session->unlock(kAccountKeysPassword);
    EXPECT_EQ(session->vault(std::nullopt)->get(item.id).content.str(), "body of kept");
}

TEST_F(AccountStrengtheningTest, ALockOrANewPasswordBeforeTheStrengtheningEndsKeepsTheRecord)
{
    struct Case {
        const char* name;
        std::function<void(Session&)> meanwhile;
        const char* opens;  // the password that opens afterwards
    };
    const std::vector<Case> cases = {
        {"a lock", [](Session& s) { s.lock(); }, kAccountKeysPassword},
        {"a new password", [](Session& s) { s.changeMasterPassword(kAccountKeysPassword, "a new password"); },
         "a new password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldMeasurement measuring(kMeasured);
        reopen(measuredConfig(measuring.hook()));
        session->unlock(kAccountKeysPassword);
        ASSERT_TRUE(measuring.waitUntilMeasuring()) << "no measurement started after the unlock";
        c.meanwhile(*session);
        const auto meanwhile = storedSettings();
        measuring.release();
        session->awaitStrengthening();
        EXPECT_EQ(storedSettings(), meanwhile);

        // The record still opens with the password it now belongs to.
        if (session->isUnlocked())
            session->lock();
        reopen(fastConfig(dir.path()));
        session->unlock(c.opens);
        EXPECT_EQ(session->vault(std::nullopt)->get(item.id).content.str(), "body of kept");
        if (c.opens != std::string(kAccountKeysPassword))
            session->changeMasterPassword(c.opens, kAccountKeysPassword);
        session->lock();
    }
}

// An account record of format 1, as that format wrote it: the master wrap
// bound to the account id alone and a recovery wrap under a hashed key.
TEST_F(AccountKeysTest, AFormat1AccountOpensAndIsRewrittenLosingNothing)
{
    session->createAccount(kAccountKeysPassword);
    const ItemHeader item = addItem("kept");
    session->lock();
    json j = accountJson();
    const std::string id = j["account_id"];
    const std::string salt = files::fromBase64(j["kdf"]["salt"].get<std::string>(), "salt");
    const SecureKey master = kdf::derive(kAccountKeysPassword, salt, kFastKdf);
    const std::string v2Ad = aead::withNul({"pelmora/account-key/v2", id, "argon2id13", "1", "8192"});
    const SecureKey accountKey =
        aead::unwrapKey(master, files::fromBase64(j["master_wrap"].get<std::string>(), "wrap"), v2Ad);
    ASSERT_FALSE(accountKey.empty());
    const std::string v1Ad = aead::withNul({"pelmora/account-key/v1", id});
    j["format"] = 1;
    j["master_wrap"] = files::toBase64(aead::wrapKey(master, accountKey, v1Ad));
    j["key_check"] =
        files::toBase64(aead::seal(accountKey, "pelmora key check", aead::withNul({"pelmora/key-check/v1", id})));
    j.erase("vault_counters");
    uncountVault("default"); // as a build of that format left it
    writeAccount(j.dump());

    session->unlock(kAccountKeysPassword);
    EXPECT_EQ(session->vault(std::nullopt)->get(item.id).content.str(), "body of kept");
    EXPECT_EQ(accountJson()["format"], AccountRecord::kFormat);
    session->lock();
    session->unlock(kAccountKeysPassword);
    EXPECT_EQ(session->vault(std::nullopt)->get(item.id).content.str(), "body of kept");
}

// A whole vault file put back from an older copy is whole and genuine; only
// the generation the account record keeps tells it apart.
TEST_F(AccountKeysTest, AVaultFileRestoredFromAnOlderCopyIsReportedAsRolledBack)
{
    session->createAccount(kAccountKeysPassword);
    session->createNamedVault("v_second", "Second");
    session->setActiveVault("default");
    const ItemHeader kept = addItem("kept");
    const ItemHeader old = addItem("old", "v_second");
    session->lock();
    copyVault("v_second", "", ".older");
    session->unlock(kAccountKeysPassword);
    session->vault("v_second")->erase(old.id);
    session->lock();
    copyVault("v_second", ".older", "");

    session->unlock(kAccountKeysPassword);
    try {
        session->vault("v_second");
        ADD_FAILURE() << "the older file opened";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::Corrupted);
        EXPECT_THAT(e.what(), ::testing::HasSubstr("rolled back"));
        EXPECT_THAT(e.what(), ::testing::HasSubstr("v_second"));
    }
    EXPECT_EQ(session->vault(std::nullopt)->get(kept.id).content.str(), "body of kept");

    // The active vault put back: the unlock itself says so.
    session->lock();
    copyVault("default", "", ".older");
    session->unlock(kAccountKeysPassword);
    addItem("later");
    session->lock();
    copyVault("default", ".older", "");
    EXPECT_CORE_ERROR(session->unlock(kAccountKeysPassword), Corrupted);
}

// Someone who can write the data directory puts an older vault file back and
// then edits the account record so that nothing remembers the newer one.
TEST_F(AccountKeysTest, TheRollbackCheckSurvivesEditsThatDropTheVaultCounters)
{
    session->createAccount(kAccountKeysPassword);
    const ItemHeader kept = addItem("kept");
    session->lock();
    copyVault("default", "", ".older");
    session->unlock(kAccountKeysPassword);
    session->vault(std::nullopt)->erase(kept.id);
    addItem("later");
    session->lock();
    copyVault("default", ".older", "");
    const json written = accountJson();
    ASSERT_TRUE(written.contains("vault_counters"));

    const struct {
        const char* edit;
        std::function<void(json&)> apply;
    } edits[] = {
        {"counters removed", [](json& j) { j.erase("vault_counters"); }},
        {"counters emptied", [](json& j) { j["vault_counters"] = ""; }},
        {"counters and key check removed",
         [](json& j) {
             j.erase("vault_counters");
             j.erase("key_check");
         }},
        {"key check replaced by junk, counters removed",
         [](json& j) {
             j.erase("vault_counters");
             j["key_check"] = files::toBase64(std::string(57, 'x'));
         }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.edit);
        json j = written;
        e.apply(j);
        writeAccount(j.dump());
        EXPECT_ANY_THROW(session->unlock(kAccountKeysPassword));
        EXPECT_FALSE(session->isUnlocked());
        // Refused before anything was written over the record.
        EXPECT_EQ(readAccount(), j.dump());
    }

    // Put back as written, the record reports the older vault file.
    writeAccount(written.dump());
    EXPECT_CORE_ERROR(session->unlock(kAccountKeysPassword), Corrupted);
}

// An account record written before the key check kept the counters' place
// opens as it is and carries the binding after its next write.
TEST_F(AccountKeysTest, AnOlderRecordWithCountersOpensAndIsBoundByItsNextWrite)
{
    session->createAccount(kAccountKeysPassword);
    const ItemHeader kept = addItem("kept");
    session->lock();
    json j = accountJson();
    j["key_check"] = olderKeyCheck();
    writeAccount(j.dump());

    session->unlock(kAccountKeysPassword);
    EXPECT_EQ(session->vault(std::nullopt)->get(kept.id).content.str(), "body of kept");
    addItem("later");
    session->lock();
    EXPECT_NE(accountJson()["key_check"], j["key_check"]);
    json dropped = accountJson();
    dropped.erase("vault_counters");
    writeAccount(dropped.dump());
    EXPECT_CORE_ERROR(session->unlock(kAccountKeysPassword), Corrupted);
}

// Someone who can write the data directory puts an older copy of the vault
// file back and edits the account record so that nothing tells: drops its
// counters, and puts back the key check an older build sealed, which says
// nothing of them. The vault file itself says the account keeps its
// generation, so the record is refused; a record of an older build takes
// the binding at its first unlock.
TEST_F(AccountKeysTest, NoKeyCheckOrDroppedCounterLetsAnOlderVaultFileThrough)
{
    const struct {
        const char* name;
        bool olderKeyCheck, countersDropped, olderFile;
    } cases[] = {
        {"counted key check, counters kept, current file", false, false, false},
        {"counted key check, counters kept, older file", false, false, true},
        {"counted key check, counters dropped, current file", false, true, false},
        {"counted key check, counters dropped, older file", false, true, true},
        {"older key check, counters kept, current file", true, false, false},
        {"older key check, counters kept, older file", true, false, true},
        {"older key check, counters dropped, current file", true, true, false},
        {"older key check, counters dropped, older file", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reopen(fastConfig(dir.path()));
        ASSERT_NO_THROW(session->resetLocalData());
        session->createAccount(kAccountKeysPassword);
        const ItemHeader kept = addItem("kept");
        session->lock();
        copyVault("default", "", ".older");
        session->unlock(kAccountKeysPassword);
        session->vault(std::nullopt)->erase(kept.id);
        const ItemHeader later = addItem("later");
        session->lock();

        json j = accountJson();
        if (c.olderKeyCheck)
            j["key_check"] = olderKeyCheck();
        if (c.countersDropped)
            j.erase("vault_counters");
        writeAccount(j.dump());
        if (c.olderFile)
            copyVault("default", ".older", "");

        if (c.countersDropped || c.olderFile) {
            EXPECT_CORE_ERROR(session->unlock(kAccountKeysPassword), Corrupted);
            EXPECT_FALSE(session->isUnlocked());
            EXPECT_EQ(readAccount(), j.dump()) << "written over while refused";
            continue;
        }
        session->unlock(kAccountKeysPassword);
        EXPECT_EQ(session->vault(std::nullopt)->get(later.id).content.str(), "body of later");
        // Bound at this unlock, before any write: the counters no longer drop.
        session->lock();
        if (c.olderKeyCheck)
            EXPECT_NE(accountJson()["key_check"], j["key_check"]);
        json dropped = accountJson();
        dropped.erase("vault_counters");
        writeAccount(dropped.dump());
        EXPECT_CORE_ERROR(session->unlock(kAccountKeysPassword), Corrupted);
    }
}

// A record and a vault file as an older build left them: no counters were
// ever kept and nothing says so. They open; the unlock binds the record and
// the vault's next write makes the file say it is counted.
TEST_F(AccountKeysTest, AnOlderBuildsAccountIsBoundAtItsFirstUnlock)
{
    session->createAccount(kAccountKeysPassword);
    const ItemHeader kept = addItem("kept");
    session->lock();
    json j = accountJson();
    j["key_check"] = olderKeyCheck();
    j.erase("vault_counters");
    writeAccount(j.dump());
    uncountVault("default");

    session->unlock(kAccountKeysPassword);
    EXPECT_EQ(session->vault(std::nullopt)->get(kept.id).content.str(), "body of kept");
    EXPECT_NE(accountJson()["key_check"], j["key_check"]);
    addItem("later");
    session->lock();
    copyVault("default", "", ".counted");
    // The file now says it is counted: put back with the older record, it is refused.
    writeAccount(j.dump());
    EXPECT_CORE_ERROR(session->unlock(kAccountKeysPassword), Corrupted);
}

// A new password and a recovery reset keep the binding, so neither opens a
// way around it.
TEST_F(AccountKeysTest, AKeyChangeKeepsTheCountersBound)
{
    session->createAccount(kAccountKeysPassword);
    const std::string recovery = session->setupRecoveryKey();
    addItem("kept");
    session->changeMasterPassword(kAccountKeysPassword, "new password 1");
    session->resetWithRecoveryKey(recovery, "new password 2");
    const json written = accountJson();
    json dropped = written;
    dropped.erase("vault_counters");
    writeAccount(dropped.dump());
    EXPECT_CORE_ERROR(session->unlock("new password 2"), Corrupted);
    writeAccount(written.dump());
    session->unlock("new password 2");
    EXPECT_EQ(session->vault(std::nullopt)->listHeaders().size(), 1u);
}

TEST_F(AccountKeysTest, APreparedRecoveryKeyTakesEffectOnlyWhenCommitted)
{
    session->createAccount(kAccountKeysPassword);
    const std::string old = session->setupRecoveryKey();
    const std::string prepared = session->prepareRecoveryKey();
    EXPECT_NE(prepared, old);
    EXPECT_EQ(prepared.size(), old.size());

    // Not the key prepared (another one, typed badly, or none): refused, old key kept.
    EXPECT_CORE_ERROR(session->commitRecoveryKey(old), InvalidInput);
    EXPECT_CORE_ERROR(session->commitRecoveryKey("QZ-"), InvalidInput);
    const std::string later = session->prepareRecoveryKey(); // a later prepare supersedes
    EXPECT_CORE_ERROR(session->commitRecoveryKey(prepared), InvalidInput);

    // A lock forgets what was prepared.
    session->lock();
    EXPECT_CORE_ERROR(session->commitRecoveryKey(later), NotUnlocked);
    session->unlock(kAccountKeysPassword);
    EXPECT_CORE_ERROR(session->commitRecoveryKey(later), InvalidInput);

    // Until committed the old key resets the password; after, only the new one.
    const std::string next = session->prepareRecoveryKey();
    session->lock();
    session->resetWithRecoveryKey(old, "after reset 1");
    session->unlock("after reset 1");
    const std::string fresh = session->setupRecoveryKey();
    const std::string kept = session->prepareRecoveryKey();
    std::string typed = kept;
    std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char ch) { return std::tolower(ch); });
    session->commitRecoveryKey(typed); // the printed key as typed by hand
    EXPECT_CORE_ERROR(session->commitRecoveryKey(kept), InvalidInput); // used up
    session->lock();
    EXPECT_CORE_ERROR(session->resetWithRecoveryKey(fresh, "after reset 2"), InvalidCredentials);
    EXPECT_CORE_ERROR(session->resetWithRecoveryKey(next, "after reset 2"), InvalidCredentials);
    session->resetWithRecoveryKey(kept, "after reset 2");
    session->unlock("after reset 2");
}
