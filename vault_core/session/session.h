// The core's account and vault state: the account record, the registry, the
// account key while unlocked and the open vaults. Thread-safe; the account key
// and every vault key live in guarded memory and are wiped on lock.
#pragma once

#include "vault_core/core_error.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/crypto/leftovers.h"
#include "vault_core/crypto/secret_bytes.h"
#include "vault_core/crypto/secure_key.h"
#include "vault_core/storage/account_store.h"
#include "vault_core/storage/files.h"
#include "vault_core/storage/registry_store.h"
#include "vault_core/storage/vault_db.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelmora::core {

struct SessionConfig {
    // Where the core keeps its files; the default data directory when unset.
    std::optional<std::filesystem::path> dataDir;
    // Fixed key-derivation settings for new and strengthened master wraps
    // (tests, benchmarks); calibrated on this machine when unset.
    std::optional<kdf::Params> kdfParams;
    // The weakest settings a stored account record may claim. Only code sets
    // it (tests that run with cheap settings); nothing read from a file does.
    // Unset: the production floor, or kdfParams where those are weaker.
    std::optional<kdf::Params> kdfFloor;
    // Measures this machine for new and strengthened master wraps when
    // kdfParams is unset; kdf::calibrate when unset (tests stand in for it).
    std::function<kdf::Params()> calibrate;
    // Milliseconds since the epoch; the system clock when unset.
    std::function<std::int64_t()> clock;
};

// The account record's entry holding the biometric wrap of the account key;
// dropped whenever the account key is replaced.
inline constexpr char kBiometricWrapRecord[] = "biometric_wrap";

struct VaultEntry {
    std::string id;
    std::string name;
    std::int64_t createdAt = 0;
    bool active = false;
};

struct VaultFacts {
    std::string id;
    std::optional<std::string> name;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    VaultCounts counts;
};

class Session {
public:
    explicit Session(SessionConfig config = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Locks and starts over with another configuration.
    void reconfigure(SessionConfig config);
    std::filesystem::path dataDir() const;
    std::int64_t now() const;
    // Makes this session the one owner of its data directory (an exclusive
    // lock held until the session ends or is pointed elsewhere). False when
    // another core holds it; every call that reads or writes the directory
    // claims it first and fails with dataDirectoryInUse() then.
    bool claimDataDirectory();
    static CoreError dataDirectoryInUse();

    // Account.
    bool accountExists();
    bool anyVaultExists();
    // False from the moment a lock is requested.
    bool isUnlocked();
    // Creates the account and its first vault (the active id) and leaves it unlocked.
    // An account whose vaults are all gone from this device gets a new vault
    // instead, but only for its own master password (invalidCredentials else).
    std::string createAccount(const std::string& masterPassword);

    // Lock requests are counted when they arrive: an unlock never installs its
    // key after a lock that arrived later than the unlock did (the unlock then
    // fails with notUnlocked), and it waits for a lock that arrived earlier.
    // arrivedAt is lockEpoch() when the unlock arrived; now when absent.
    std::uint64_t lockEpoch() const { return lockRequests_->load(); }
    // Derives only with the stored settings. When those are weaker than this
    // machine deserves, the master wrap is strengthened afterwards on a
    // thread of its own (never while anyone waits for the unlock); a lock or
    // a password change before it ends leaves the record as it was.
    void unlock(const std::string& masterPassword, std::optional<std::uint64_t> arrivedAt = std::nullopt);
    // Waits until a strengthening started by an unlock has ended.
    void awaitStrengthening();
    // The least key-derivation settings an unlock of this account stands
    // for: the stored ones, raised to the fixed settings this session gives
    // every master wrap (an unlock strengthens to those). None without an
    // account.
    std::optional<kdf::Params> unlockKdf();
    // Unlocks with an account key recovered another way (biometric unwrap).
    void unlockWithAccountKey(const SecureKey& accountKey, std::optional<std::uint64_t> arrivedAt = std::nullopt);
    // Counts a lock that will run: from here on unlocks that arrived earlier
    // are refused and running passes over the vaults stop at their next row.
    // Every request must be followed by lock(request).
    std::uint64_t requestLock();
    // Wipes every key first, then closes the vaults and tells the lock
    // observer. Without a request, counts its own. `answered` runs once
    // nothing can be read any more and before what was wiped is given back
    // (Leftovers), which can wait behind other threads' large allocations.
    void lock(std::optional<std::uint64_t> request = std::nullopt, const std::function<void()>& answered = {});
    // Runs after every lock (also the one a master-password change makes),
    // once the keys are wiped, on the locking thread. Set before any call.
    void setLockObserver(std::function<void()> observer) { lockObserver_ = std::move(observer); }
    // Seals an extension record again when the account key is replaced (a
    // master-password change or a recovery-key reset): given the account id,
    // the stored value and both keys, returns the value to store. A resealer
    // that throws leaves its record as it was. Set before any call.
    using ExtensionResealer = std::function<std::string(const std::string& accountId, const std::string& value,
                                                        const SecureKey& oldKey, const SecureKey& newKey)>;
    void setExtensionResealer(const std::string& name, ExtensionResealer fn) { resealers_[name] = std::move(fn); }
    // Seals an extension record again when the master password changes, for
    // a record protected by the password itself rather than the account key:
    // given the stored value and both passwords, returns the value to store.
    // A resealer that throws leaves its record as it was. Set before any call.
    using PasswordResealer =
        std::function<std::string(const std::string& value, const std::string& current, const std::string& next)>;
    void setPasswordResealer(const std::string& name, PasswordResealer fn)
    {
        passwordResealers_[name] = std::move(fn);
    }
    // Both replace the account key: the vault keys are wrapped again under a
    // new one, so an older copy of the account record opens nothing. A change
    // keeps the recovery key working; a reset with it retires it. Both drop
    // the biometric wrap.
    void changeMasterPassword(const std::string& current, const std::string& next);
    // Whether the password opens the account key. Changes nothing: no lock,
    // no unlock, and it answers the same while unlocked. notFound without an
    // account.
    bool verifyMasterPassword(const std::string& masterPassword);
    std::string setupRecoveryKey();
    // A new recovery key that is not yet in effect: the old one keeps
    // working until commitRecoveryKey is given this key, so a kit can be
    // written first. A later prepare or a lock forgets it.
    std::string prepareRecoveryKey();
    // Puts the prepared key in effect, voiding the previous one.
    // invalidInput when it is not the key last prepared; notUnlocked when locked.
    void commitRecoveryKey(const std::string& recoveryKey);
    void resetWithRecoveryKey(const std::string& recoveryKey, const std::string& next);
    std::optional<std::string> hint();
    void setHint(const std::optional<std::string>& hint);
    std::optional<std::string> fingerprint();
    // The account's id (not secret); none without an account.
    std::optional<std::string> accountId();
    void resetLocalData();
    // Runs fn with the account key; notUnlocked when locked.
    void withAccountKey(const std::function<void(const SecureKey&)>& fn);
    // Opaque records other parts of the core keep in the account record.
    std::optional<std::string> extension(const std::string& name);
    void setExtension(const std::string& name, const std::optional<std::string>& value);

    // Registry.
    std::string currentVaultId();
    void setActiveVault(const std::string& id);
    std::vector<VaultEntry> listVaults();
    VaultEntry createNamedVault(const std::string& id, const std::string& name);
    void renameVault(const std::string& id, const std::string& name);
    void deleteVault(const std::string& id);
    std::uint32_t vaultItemCount(const std::string& id);
    VaultFacts activeVaultFacts();

    // Open vaults (unlocked only). No id: the active vault.
    std::shared_ptr<VaultDb> vault(const std::optional<std::string>& id);
    std::vector<std::shared_ptr<VaultDb>> allVaults();
    // Moves one item with its history, conflicts and attachments; returns its id.
    std::string moveItem(const std::string& itemId, const std::optional<std::string>& source,
                         const std::string& target);
    std::uint32_t moveAllItems(const std::string& source, const std::string& target);

    static constexpr std::size_t kMaxVaultName = 200;
    static constexpr std::size_t kMaxHint = 1000;

private:
    std::filesystem::path vaultPath(const std::string& id) const;
    bool tryOwnDirectoryLocked();
    // Throws dataDirectoryInUse() unless this session owns the directory.
    void ownDirectoryLocked();
    AccountStore accountStoreLocked();
    RegistryStore registryStoreLocked();
    AccountRecord requireAccount();
    kdf::Params kdfParams();
    kdf::Params kdfFloor() const;
    // Corrupted, before any derivation, unless within the floor and the ceiling.
    void requireKdfBounds(const kdf::Params& p) const;
    // Every write of the account record: with the vault counters current
    // (sealed under newKey when the account key is being replaced).
    void saveAccountLocked(AccountRecord record, const SecureKey* newKey = nullptr);
    // Re-wraps every vault key, the key check, the vault names, the counters
    // and (when kept) the recovery wrap under newKey, and saves the record
    // with the given master wrap settings. Defined in account_keys.cpp.
    void replaceAccountKeyLocked(AccountRecord record, const SecureKey& oldKey, const SecureKey& newKey,
                                 bool keepRecovery);
    // An unlock whose stored record is of an older format: the master wrap
    // made again under the same settings (best effort, no derivation).
    void refreshMasterWrap(const AccountRecord& account, const SecureKey& masterKey, const SecureKey& accountKey);
    // After an unlock at epoch: strengthens the master wrap on the
    // strengthening thread unless one is still running.
    void startStrengthening(const AccountRecord& account, const std::string& password, double derivedMs,
                            std::uint64_t epoch);
    // The strengthening thread's work; defined in account_keys.cpp.
    void strengthenMasterWrap(const AccountRecord& account, const SecretBytes& password, double derivedMs,
                              std::uint64_t epoch, const std::atomic<bool>& cancelled);
    // Cancels a running strengthening and waits for its thread.
    void stopStrengthening();
    // A vault's generation as opened or written: a lower one than the
    // account recorded is a rolled-back file; a higher one is recorded.
    // Answers whether the record on disk now keeps the vault's generation.
    bool noteGeneration(const std::string& vaultId, std::uint64_t generation, bool opening);
    std::shared_ptr<VaultDb> openVaultLocked(const std::string& id);
    void installKeyLocked(SecureKey accountKey, const AccountRecord& account, std::uint64_t epoch);
    // What a lock closes: the vaults it took from the session and the keys it wiped.
    struct Closing {
        std::vector<std::shared_ptr<VaultDb>> vaults;
        Leftovers wiped;
    };
    void lockLocked(Closing& closing);
    // Wipes the closed vaults' keys, tells the observer, runs `answered`,
    // lets the vaults and what was wiped go and counts the lock done.
    void finishLock(Closing& closing, const std::function<void()>& answered = {}) noexcept;
    // Waits until every lock that arrived before epoch is done; notUnlocked
    // when another one arrived since.
    void awaitEarlierLocks(std::unique_lock<std::mutex>& lock, std::uint64_t epoch);
    std::string sealName(const std::string& vaultId, const std::string& name);
    std::string openName(const std::string& vaultId, const std::string& sealed);
    // The registry as the file holds it now: the copy last read or saved is
    // reused only while the file is unchanged, so a stale copy is never the
    // base of a write.
    const Registry& registryLocked();
    void saveRegistryLocked(Registry reg);
    // With the account key held: names every vault file under vaults/ in the
    // registry (rebuilding a missing or damaged one) and gives every vault
    // file the record a rebuild needs. Defined in session_registry_recovery.cpp.
    void recoverRegistryLocked();
    // With the account key held and no vault left: a new empty vault under
    // the registry's active id, made the only one.
    std::string createVaultForAccountLocked();
    // Ids of the vault files under vaults/.
    std::vector<std::string> vaultFileIdsLocked();

    // The vault counters while unlocked. Vault writes reach them from their
    // own threads, so they have a lock of their own, which is also the lock
    // of every write of the account record (order: session, vault, counters).
    struct Counters {
        std::mutex mutex;
        bool active = false;
        SecureKey key;
        std::string accountId;
        std::map<std::string, std::uint64_t> generations;
        // The vaults whose generations the record on disk keeps.
        std::set<std::string> recorded;
        std::filesystem::path accountPath;
    };
    std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();

    mutable std::mutex mutex_;
    SessionConfig config_;
    std::filesystem::path dataDir_;
    std::optional<kdf::Params> calibrated_;
    // The strengthening thread (guarded by strengthenMutex_, taken before mutex_).
    std::mutex strengthenMutex_;
    std::thread strengthener_;
    std::atomic<bool> strengthening_{false};
    std::atomic<bool> cancelStrengthening_{false};
    SecureKey accountKey_;
    std::string accountId_;
    // The key prepareRecoveryKey made, by its salt and public key (no secret).
    struct PendingRecovery {
        std::string accountId;
        std::string salt;
        std::string publicKey;
    };
    std::optional<PendingRecovery> pendingRecovery_;
    // Lock requests so far; shared with the open vaults, which stop a pass
    // once it moves past unlockedAt_.
    std::shared_ptr<std::atomic<std::uint64_t>> lockRequests_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t locksDone_ = 0;
    std::condition_variable lockDone_;
    std::uint64_t unlockedAt_ = 0;
    std::function<void()> lockObserver_;
    std::map<std::string, ExtensionResealer> resealers_;
    std::map<std::string, PasswordResealer> passwordResealers_;
    std::map<std::string, std::shared_ptr<VaultDb>> open_;
    std::optional<Registry> registry_;
    std::optional<files::FileStamp> registryStamp_;
    files::DirectoryLock directoryLock_;
};

// The recovery key as printed: "QZ-" and five groups of five characters.
std::optional<std::string> normalizeRecoveryKey(const std::string& typed);

} // namespace pelmora::core
