/*
 * Drives Session through the life of an account: creating it, locking and unlocking, several
 * vaults, password change, recovery and reset. Each test starts with an empty directory and a
 * Session over it; fresh() replaces the Session but keeps the directory, which stands for a
 * restart of the process. State that must survive is therefore checked after fresh(), and damage
 * is simulated by deleting or overwriting files in the directory. Vault contents, the vault list
 * and hint changes need an unlocked session, so the order of lock, unlock and access matters in
 * nearly every test.
 */
#include "vault_core/core_error.h"
#include "vault_core/session/session.h"
#include "vault_core/storage/files.h"
#include "vault_core/tests/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace pelmora::core;
using namespace pelmora::core::testing;

namespace {

constexpr char kPassword[] = "correct horse battery staple";

class SessionTest : public ::testing::Test {
protected:
    // The new Session is built before the old one is destroyed, so for a moment both exist over
    // the same directory. The tests lock the old one first. References to the old Session are
    // invalid afterwards.
    Session& fresh()
    {
        session = std::make_unique<Session>(fastConfig(dir.path()));
        return *session;
    }
    void SetUp() override { fresh(); }

    // Needs an unlocked session. The body is derived from the title, so a test can later check the
    // content of "bank" as "body of bank" without keeping it.
    ItemHeader addItem(const std::optional<std::string>& vault, const std::string& title)
    {
        ItemMeta m;
        m.kind = "login";
        m.title = title;
        return session->vault(vault)->create(m, "body of " + title, session->now());
    }

    // Outlives session, which is declared after it and so destroyed first.
    TempDir dir;
    std::unique_ptr<Session> session;
};

} // namespace

TEST_F(SessionTest, CreateLockWrongPasswordUnlockAndReopen)
{
    EXPECT_FALSE(session->accountExists());
    EXPECT_FALSE(session->anyVaultExists());
    EXPECT_EQ(session->createAccount(kPassword), "default");
    EXPECT_TRUE(session->isUnlocked());
    const ItemHeader h = addItem(std::nullopt, "bank");

    session->lock();
    EXPECT_FALSE(session->isUnlocked());
    EXPECT_CORE_ERROR(session->vault(std::nullopt), NotUnlocked);
    EXPECT_CORE_ERROR(session->unlock("wrong"), InvalidCredentials);
    // A failed unlock must leave the session locked, not half open.
    EXPECT_FALSE(session->isUnlocked());

    // A new process over the same directory.
    fresh();
    // Whether an account and vaults exist can be asked while locked, before any password is given.
    EXPECT_TRUE(session->accountExists());
    EXPECT_TRUE(session->anyVaultExists());
    EXPECT_FALSE(session->isUnlocked());
    // On unlock an empty password is just a wrong one; createAccount refuses it as InvalidInput
    // instead.
    EXPECT_CORE_ERROR(session->unlock(""), InvalidCredentials);
    session->unlock(kPassword);
    EXPECT_EQ(session->vault(std::nullopt)->get(h.id).content.str(), "body of bank");
}

TEST_F(SessionTest, CreateRefusesASecondAccount)
{
    session->createAccount(kPassword);
    EXPECT_CORE_ERROR(session->createAccount("other password"), AlreadyExists);
    // An account already exists here, yet the error is InvalidInput, so the empty password is
    // reported ahead of the existing account.
    EXPECT_CORE_ERROR(session->createAccount(""), InvalidInput);
}

TEST_F(SessionTest, AnAccountWhoseVaultsAreGoneGetsANewVaultOnlyForItsOwnPassword)
{
    session->createAccount(kPassword);
    // Kept to show later that the account itself was reused and not replaced by a new one.
    const std::optional<std::string> fingerprint = session->fingerprint();
    for (const char* title : {"bank", "mail", "shop"})
        addItem(std::nullopt, title); // the account's count for the vault moves on
    session->lock();
    // Removes the vaults and the registry but leaves account.json, so the account remains with
    // nothing in it.
    std::filesystem::remove_all(dir.path() / "vaults");
    std::filesystem::remove(dir.path() / "registry.json");

    fresh();
    ASSERT_TRUE(session->accountExists());
    ASSERT_FALSE(session->anyVaultExists());
    // The surviving account still decides the password. Accepting another one here would replace
    // the account, so nothing may be created or unlocked.
    EXPECT_CORE_ERROR(session->createAccount("quiet river copper falcon 7"), InvalidCredentials);
    EXPECT_FALSE(session->isUnlocked());
    EXPECT_FALSE(session->anyVaultExists());

    EXPECT_EQ(session->createAccount(kPassword), "default");
    EXPECT_TRUE(session->isUnlocked());
    EXPECT_EQ(session->fingerprint(), fingerprint);
    // The vault has the old id but is a new, empty one; the three items are not expected back.
    EXPECT_TRUE(session->vault(std::nullopt)->listHeaders().empty());
    const ItemHeader h = addItem(std::nullopt, "new bank");
    // Now that a vault exists again, a second creation is refused.
    EXPECT_CORE_ERROR(session->createAccount(kPassword), AlreadyExists);

    // The new vault opens after a restart although its count starts again.
    session->lock();
    fresh();
    session->unlock(kPassword);
    EXPECT_EQ(session->vault(std::nullopt)->get(h.id).content.str(), "body of new bank");
}

TEST_F(SessionTest, UnlockWithoutAccountIsNotFound)
{
    EXPECT_CORE_ERROR(session->unlock(kPassword), NotFound);
}

TEST_F(SessionTest, ActiveVaultCanBeChosenBeforeAnyAccount)
{
    // With no vaults yet, the chosen id is only remembered. createAccount then uses it for the
    // first vault in place of "default".
    session->setActiveVault("v_first");
    EXPECT_EQ(session->currentVaultId(), "v_first");
    // The id becomes a file name, vaults/<id>.db, so one that contains path parts is refused.
    EXPECT_CORE_ERROR(session->setActiveVault("../x"), InvalidInput);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".." / "x.db"));
    EXPECT_EQ(session->createAccount(kPassword), "v_first");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "vaults" / "v_first.db"));
    // Once vaults exist only theirs can be chosen.
    EXPECT_CORE_ERROR(session->setActiveVault("default"), NotFound);
    // The refused choice leaves the active vault as it was.
    EXPECT_EQ(session->currentVaultId(), "v_first");
}

TEST_F(SessionTest, RegistryCreateRenameSwitchDelete)
{
    session->createAccount(kPassword);
    const VaultEntry work = session->createNamedVault("v_work", "  Work  ");
    EXPECT_EQ(work.name, "Work");
    EXPECT_EQ(session->currentVaultId(), "v_work"); // a created vault becomes active
    EXPECT_CORE_ERROR(session->createNamedVault("v_work", "Again"), AlreadyExists);
    // Names are trimmed before the check, so one of blanks only counts as empty.
    EXPECT_CORE_ERROR(session->createNamedVault("v_x", "   "), InvalidInput);
    EXPECT_CORE_ERROR(session->createNamedVault("bad id", "x"), InvalidInput);
    session->renameVault("v_work", "Job");
    auto list = session->listVaults();
    ASSERT_EQ(list.size(), 2u);
    // The list has the first vault before the later one, whichever is active.
    EXPECT_EQ(list[0].id, "default");
    EXPECT_EQ(list[1].name, "Job");
    EXPECT_TRUE(list[1].active);

    EXPECT_CORE_ERROR(session->deleteVault("v_work"), InvalidInput); // active
    // The active vault cannot be deleted, so another has to be made active first.
    session->setActiveVault("default");
    session->deleteVault("v_work");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "vaults" / "v_work.db"));
    EXPECT_CORE_ERROR(session->deleteVault("default"), InvalidInput); // last
    EXPECT_CORE_ERROR(session->deleteVault("v_none"), NotFound);
    // Names are sealed: locked, the list cannot be read.
    session->lock();
    EXPECT_CORE_ERROR(session->listVaults(), NotUnlocked);
}

// Gives item "a" an attachment and an edit before the move, so that there is more than a current
// body to carry over.
TEST_F(SessionTest, MovingItemsKeepsEverything)
{
    session->createAccount(kPassword);
    const ItemHeader a = addItem("default", "a");
    addItem("default", "b");
    session->vault("default")->addAttachment(a.id, "f.txt", "text/plain", "attached", 7);
    // Afterwards the current body is "edited" and history version 1 holds "body of a". Both must
    // arrive in the target vault.
    session->vault("default")->mutate(a.id, 1u, 8, std::string("update"), [](ItemHeader&, SecretBytes& c) {
        c.str() = "edited";
        return true;
    });
    session->createNamedVault("v_two", "Two");

    // The item keeps its id in the new vault, so the same id finds it there and gives NotFound in
    // the old one.
    EXPECT_EQ(session->moveItem(a.id, std::string("default"), "v_two"), a.id);
    auto two = session->vault("v_two");
    EXPECT_EQ(two->get(a.id).content.str(), "edited");
    EXPECT_EQ(two->getHistory(a.id, 1).content.str(), "body of a");
    EXPECT_EQ(two->listAttachments(a.id).size(), 1u);
    EXPECT_CORE_ERROR(session->vault("default")->get(a.id), NotFound);

    EXPECT_EQ(session->vaultItemCount("default"), 1u);
    // Returns the number of items moved: only "b" is left in "default", which makes two in
    // "v_two". Moving a vault into itself is refused.
    EXPECT_EQ(session->moveAllItems("default", "v_two"), 1u);
    EXPECT_EQ(session->vaultItemCount("v_two"), 2u);
    EXPECT_CORE_ERROR(session->moveAllItems("v_two", "v_two"), InvalidInput);
}

// A wrong current password changes nothing and leaves the session unlocked. A successful change
// locks it, so the new password has to be entered before work goes on.
TEST_F(SessionTest, ChangeMasterPasswordLocksAndReplacesThePassword)
{
    session->createAccount(kPassword);
    EXPECT_CORE_ERROR(session->changeMasterPassword("wrong", "new password 1"), InvalidCredentials);
    EXPECT_TRUE(session->isUnlocked());
    session->changeMasterPassword(kPassword, "new password 1");
    EXPECT_FALSE(session->isUnlocked());
    EXPECT_CORE_ERROR(session->unlock(kPassword), InvalidCredentials);
    session->unlock("new password 1");
    EXPECT_TRUE(session->isUnlocked());
}

TEST_F(SessionTest, RecoveryKeyResetsAndANewKeyVoidsTheOld)
{
    session->createAccount(kPassword);
    const std::string first = session->setupRecoveryKey();
    // The letters QZ and five groups of five characters, each after a dash: 2 + 5 * 6 = 32
    // characters.
    EXPECT_THAT(first, ::testing::MatchesRegex("QZ(-[0-9A-Z]{5}){5}"));
    const std::string second = session->setupRecoveryKey();
    EXPECT_NE(first, second);
    session->lock();
    // Making the second key voided the first. A replaced key and a malformed one give the same
    // error.
    EXPECT_CORE_ERROR(session->resetWithRecoveryKey(first, "after reset 123"), InvalidCredentials);
    EXPECT_CORE_ERROR(session->resetWithRecoveryKey("QZ-garbage", "after reset 123"), InvalidCredentials);
    // Typed in lower case without the dashes still works.
    std::string typed;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char c : second)
        if (c != '-')
            typed.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // Works on a locked session and leaves it locked: the reset only sets the new password, and
    // unlock must follow.
    session->resetWithRecoveryKey(typed, "after reset 123");
    EXPECT_FALSE(session->isUnlocked());
    EXPECT_CORE_ERROR(session->unlock(kPassword), InvalidCredentials);
    session->unlock("after reset 123");
    // The recovery key needs the account key to be made.
    session->lock();
    EXPECT_CORE_ERROR(session->setupRecoveryKey(), NotUnlocked);
}

// The vaults directory itself must be gone, not just its files, and the same Session object must
// be able to start again with a new account.
TEST_F(SessionTest, ResetLocalDataLeavesNoAccountAndNoVault)
{
    session->createAccount(kPassword);
    session->createNamedVault("v_two", "Two");
    session->resetLocalData();
    EXPECT_FALSE(session->isUnlocked());
    EXPECT_FALSE(session->accountExists());
    EXPECT_FALSE(session->anyVaultExists());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "vaults"));
    // A new account can be made afterwards.
    session->createAccount("another password");
    EXPECT_TRUE(session->isUnlocked());
}

// The session keeps the registry it read: pointing it at other data or
// removing the data must not leave the old registry in use.
TEST_F(SessionTest, TheRegistryFollowsReconfigureAndReset)
{
    session->createAccount(kPassword);
    session->createNamedVault("v_two", "Two");
    ASSERT_EQ(session->currentVaultId(), "v_two");

    TempDir other;
    session->reconfigure(fastConfig(other.path()));
    // The other directory has no registry, so the active vault falls back to "default". Still
    // seeing "v_two" would mean the old registry was in use.
    EXPECT_EQ(session->currentVaultId(), "default");
    EXPECT_FALSE(session->anyVaultExists());
    EXPECT_EQ(session->createAccount(kPassword), "default");
    EXPECT_EQ(session->listVaults().size(), 1u);

    session->reconfigure(fastConfig(dir.path()));
    // The active vault's id comes back from the first directory before unlock is called; the list
    // of names is read only after it.
    EXPECT_EQ(session->currentVaultId(), "v_two");
    session->unlock(kPassword);
    EXPECT_EQ(session->listVaults().size(), 2u);

    // "v_two" was active until now, so "default" afterwards shows that the registry in memory was
    // dropped along with the data.
    session->resetLocalData();
    EXPECT_EQ(session->currentVaultId(), "default");
    EXPECT_EQ(session->createAccount(kPassword), "default");
    EXPECT_EQ(session->listVaults().size(), 1u);
}

TEST_F(SessionTest, HintAndFingerprint)
{
    EXPECT_FALSE(session->fingerprint().has_value());
    EXPECT_FALSE(session->hint().has_value());
    session->createAccount(kPassword);
    session->setHint(std::string("  the usual  "));
    const auto fp = session->fingerprint();
    ASSERT_TRUE(fp.has_value());
    // Five groups of four hex digits, 24 characters with the dashes.
    EXPECT_THAT(*fp, ::testing::MatchesRegex("[0-9A-F]{4}(-[0-9A-F]{4}){4}"));
    session->changeMasterPassword(kPassword, "other password");
    EXPECT_EQ(session->fingerprint(), fp); // stable across password changes
    // The password change has locked the session: the hint can still be read, but setting it needs
    // an unlock. It was stored trimmed.
    EXPECT_EQ(session->hint(), "the usual");
    EXPECT_CORE_ERROR(session->setHint(std::string("x")), NotUnlocked);
    session->unlock("other password");
    // std::nullopt removes the hint.
    session->setHint(std::nullopt);
    EXPECT_FALSE(session->hint().has_value());
}

TEST_F(SessionTest, AccountKeyUnlocksOnlyWhenItMatches)
{
    session->createAccount(kPassword);
    SecureKey copy;
    // The key is lent to the callback by reference, so a copy for use after lock() has to be
    // cloned inside it.
    session->withAccountKey([&](const SecureKey& k) { copy = k.clone(); });
    session->lock();
    EXPECT_CORE_ERROR(session->unlockWithAccountKey(SecureKey::random()), InvalidCredentials);
    EXPECT_FALSE(session->isUnlocked());
    session->unlockWithAccountKey(copy);
    EXPECT_TRUE(session->isUnlocked());
}

// The same Session sees the overwritten file, so unlock reads the account record anew. Text that
// does not parse is Corrupted; a well-formed record with a format it does not know is
// UnsupportedSchema, so the two can be told apart.
TEST_F(SessionTest, DamagedAccountRecordIsCorrupted)
{
    session->createAccount(kPassword);
    session->lock();
    files::writeFileAtomic(dir.path() / "account.json", "{not json");
    EXPECT_CORE_ERROR(session->unlock(kPassword), Corrupted);
    files::writeFileAtomic(dir.path() / "account.json", R"({"format": 9})");
    EXPECT_CORE_ERROR(session->unlock(kPassword), UnsupportedSchema);
}

TEST_F(SessionTest, GarbageVaultFileFailsUnlockClearly)
{
    session->createAccount(kPassword);
    session->lock();
    // SQLite's side files have to go as well: a write-ahead log left behind could supply pages in
    // place of the overwritten ones.
    for (const char* suffix : {"-wal", "-shm"})
        std::filesystem::remove(dir.path() / "vaults" / (std::string("default.db") + suffix));
    files::writeFileAtomic(dir.path() / "vaults" / "default.db", std::string(4096, 'Z'));
    // The password is right, so the error must name the damaged vault and not the credentials, and
    // the session must stay locked.
    EXPECT_CORE_ERROR(session->unlock(kPassword), Corrupted);
    EXPECT_FALSE(session->isUnlocked());
}

// Vault files of an account that is gone (a reset cut short) belong to no
// one: a new account sets them aside instead of listing them.
TEST_F(SessionTest, ANewAccountSetsAsideVaultFilesLeftWithoutAnAccount)
{
    session->createAccount(kPassword);
    session->createNamedVault("v_old", "Old");
    session->setActiveVault("default");
    session->lock();
    // Only the account record goes; both vault files and the registry stay behind.
    std::filesystem::remove(dir.path() / "account.json");
    fresh();
    EXPECT_FALSE(session->anyVaultExists());
    session->createAccount("a new password");
    const auto vaults = session->listVaults();
    ASSERT_EQ(vaults.size(), 1u);
    // The old file no longer has its place in the vaults directory. The second start below checks
    // that it does not come back into the list.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "vaults" / "v_old.db"));
    session->lock();
    fresh();
    session->unlock("a new password");
    EXPECT_EQ(session->listVaults().size(), 1u);
}
