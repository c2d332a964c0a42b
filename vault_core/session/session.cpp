/*
 * Holds one account's decrypted key for as long as the session is unlocked and hands out open
 * vault databases under it, with the account record, registry and vault files in one data
 * directory behind it. Unlocking derives a master key, unwraps the account key with it and
 * installs that key; opening a vault then unwraps the vault's own key with the account key.
 * Methods ending in Locked expect mutex_ to be held already, and it is not recursive. Locking has
 * two halves: a request count that rises without the mutex, and the clean-up, which is counted
 * once finished. An unlock carries the request count it started from and gives way when a newer
 * request has come in.
 */
#include "vault_core/session/session.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/crypto/sodium_init.h"
#include "vault_core/session/account_keys.h"
#include "vault_core/storage/files.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <chrono>

namespace pelmora::core {

namespace fs = std::filesystem;

namespace {

using aead::withNul;
using namespace account_keys;

// Strips ASCII whitespace from both ends with a fixed set of characters, so the locale has no say.
// A string of nothing but spaces ends with b equal to e and gives an empty result. Other Unicode
// spaces stay.
std::string trim(const std::string& s)
{
    const auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && isSpace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

void requireId(const std::string& id, const char* what)
{
    if (!files::isValidId(id))
        throw CoreError::invalidInput<R::invalidKindId>(what);
}

// The name as stored: trimmed, neither empty nor too long.
std::string checkedVaultName(const std::string& name)
{
    std::string trimmed = trim(name);
    if (trimmed.empty())
        throw CoreError::invalidInput<R::vaultNameEmpty>();
    // The limit is in bytes and applies after trimming, so a name with accented or non-Latin
    // letters in UTF-8 reaches it with fewer visible characters.
    if (trimmed.size() > Session::kMaxVaultName)
        throw CoreError::invalidInput<R::vaultNameTooLong>();
    return trimmed;
}

} // namespace

// Turns what a person typed into the canonical 25 characters, or nothing when it cannot be a
// recovery key. Separators go first, then case, then the optional prefix, then look-alike letters;
// the length tests depend on the separators being gone.
std::optional<std::string> normalizeRecoveryKey(const std::string& typed)
{
    std::string s;
    for (const char c : typed) {
        if (c == '-' || c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        s.push_back(u);
    }
    // The prefix is removed only at a length of 27. Q and Z are both in the alphabet, so a bare
    // 25-character key that happens to begin with QZ must keep them.
    if (s.size() == kRecoveryChars + 2 && s.compare(0, 2, "QZ") == 0)
        s.erase(0, 2);
    if (s.size() != kRecoveryChars)
        return std::nullopt;
    for (char& c : s) {
        if (c == 'O')
            c = '0';
        else if (c == 'I' || c == 'L')
            c = '1';
        // strchr also matches the terminating zero of the alphabet, so a zero byte in the input
        // would pass without the second test.
        if (!std::strchr(kRecoveryAlphabet, c) || c == '\0')
            return std::nullopt;
    }
    return s;
}

Session::Session(SessionConfig config) { reconfigure(std::move(config)); }

Session::~Session()
{
    stopStrengthening();
    // Declared before the guard, so it is destroyed after the mutex is released: what lockLocked
    // moved into it is let go outside the lock.
    Closing closing;
    std::lock_guard lock(mutex_);
    lockLocked(closing);
}

// Moves the session to another configuration by locking it fully first. Everything tied to the old
// directory is dropped: the calibration, the cached registry and the directory lock. The new
// directory is claimed later, at first use or through claimDataDirectory.
void Session::reconfigure(SessionConfig config)
{
    // Counts as a lock request, and finishLock below counts it as done. The two must stay paired,
    // or a later unlock would wait in awaitEarlierLocks for a lock that never finishes.
    requestLock();
    stopStrengthening();
    Closing closing;
    {
        std::lock_guard lock(mutex_);
        lockLocked(closing);
        config_ = std::move(config);
        dataDir_ = config_.dataDir ? *config_.dataDir : files::defaultDataDirectory();
        calibrated_.reset();
        registry_.reset();
        registryStamp_.reset();
        directoryLock_.release();
    }
    finishLock(closing);
}

fs::path Session::dataDir() const
{
    std::lock_guard lock(mutex_);
    return dataDir_;
}

// Milliseconds since the Unix epoch, from the configured clock when there is one. Takes no mutex,
// so it can be called while mutex_ is held.
std::int64_t Session::now() const
{
    if (config_.clock)
        return config_.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

fs::path Session::vaultPath(const std::string& id) const
{
    requireId(id, "vault"); // before any path is built
    return dataDir_ / "vaults" / (id + ".db");
}

CoreError Session::dataDirectoryInUse()
{
    return CoreError::io<R::alreadyRunning>();
}

bool Session::claimDataDirectory()
{
    std::lock_guard lock(mutex_);
    return tryOwnDirectoryLocked();
}

// Claims the data directory on first use and keeps it until reconfigure. False means the lock
// could not be taken; ownDirectoryLocked turns that into an error, and the two store accessors go
// through it before touching their files.
bool Session::tryOwnDirectoryLocked()
{
    if (directoryLock_.held())
        return true;
    auto taken = files::DirectoryLock::tryAcquire(dataDir_);
    if (!taken)
        return false;
    directoryLock_ = std::move(*taken);
    // Whatever was read before the directory was ours is read again.
    registry_.reset();
    registryStamp_.reset();
    return true;
}

void Session::ownDirectoryLocked()
{
    if (!tryOwnDirectoryLocked())
        throw dataDirectoryInUse();
}

AccountStore Session::accountStoreLocked()
{
    ownDirectoryLocked();
    return AccountStore(dataDir_ / "account.json");
}

RegistryStore Session::registryStoreLocked()
{
    ownDirectoryLocked();
    return RegistryStore(dataDir_ / "registry.json");
}

// Returns the cached registry, reloading it when the file's stamp has changed. The reference
// points into the cache, so a later reload or save invalidates it; callers that modify the
// registry take a copy and pass it to saveRegistryLocked.
const Registry& Session::registryLocked()
{
    const RegistryStore store = registryStoreLocked();
    // Taken before the load: if the file changes in between, the remembered stamp is the older one
    // and the next call reads again.
    const auto stamp = files::stampOf(dataDir_ / "registry.json");
    if (!registry_ || stamp != registryStamp_) {
        // Emptied before loading, so a load that throws leaves no outdated registry behind and the
        // next call tries again.
        registry_.reset();
        Registry fresh = store.load();
        registry_ = std::move(fresh);
        registryStamp_ = stamp;
    }
    return *registry_;
}

void Session::saveRegistryLocked(Registry reg)
{
    // The file is written before the cache is replaced. When the write throws, the cache still
    // holds the registry as it was before the change.
    registryStoreLocked().save(reg);
    registry_ = std::move(reg);
    registryStamp_ = files::stampOf(dataDir_ / "registry.json");
}

// Settings for a new account: fixed ones from the configuration, else a calibration that runs once
// and is kept until reconfigure.
kdf::Params Session::kdfParams()
{
    if (config_.kdfParams)
        return *config_.kdfParams;
    if (!calibrated_)
        calibrated_ = config_.calibrate ? config_.calibrate() : kdf::calibrate();
    return *calibrated_;
}

// The weakest settings an account record may ask for. An explicit floor wins; otherwise configured
// settings below the production floor lower it, each limit on its own, because accounts created
// with them would be refused at their next unlock.
kdf::Params Session::kdfFloor() const
{
    if (config_.kdfFloor)
        return *config_.kdfFloor;
    if (config_.kdfParams)
        return {std::min(kdf::kProductionFloor.opsLimit, config_.kdfParams->opsLimit),
                std::min(kdf::kProductionFloor.memLimit, config_.kdfParams->memLimit)};
    return kdf::kProductionFloor;
}

// With fixed settings configured, the result is the stronger of those and the record's; otherwise
// it is the record's own. Nothing when there is no account. Calibration is not started from here.
std::optional<kdf::Params> Session::unlockKdf()
{
    std::lock_guard lock(mutex_);
    auto account = accountStoreLocked().load();
    if (!account)
        return std::nullopt;
    return config_.kdfParams ? kdf::stronger(account->kdf, *config_.kdfParams) : account->kdf;
}

void Session::requireKdfBounds(const kdf::Params& p) const
{
    // A forged record could make every wrong password fail at once, or ask
    // for gigabytes per attempt: refused before deriving anything.
    if (!kdf::withinBounds(p, kdfFloor()))
        throw CoreError::corrupted<R::accountKdfOutOfBounds>();
}

AccountRecord Session::requireAccount()
{
    auto account = accountStoreLocked().load();
    if (!account)
        throw CoreError::notFound<R::noAccountHere>();
    return std::move(*account);
}

bool Session::accountExists()
{
    std::lock_guard lock(mutex_);
    return accountStoreLocked().exists();
}

bool Session::anyVaultExists()
{
    std::lock_guard lock(mutex_);
    // A registry left behind by an interrupted account creation does not count.
    if (!accountStoreLocked().exists())
        return false;
    try {
        if (!registryLocked().vaults.empty())
            return true;
    } catch (const CoreError& e) {
        // A corrupted registry gives no answer, so the vault files decide below. Other failures,
        // such as an unreadable disk or a directory in use, are passed on instead of being taken
        // for "no vaults".
        if (e.kind() != CoreError::Kind::Corrupted)
            throw;
    }
    // A lost or damaged registry is rebuilt from the vault files on unlock.
    return !vaultFileIdsLocked().empty();
}

// Compares the request count as well as the key: once a lock has been requested the answer is
// false, even while the key is still waiting to be moved out.
bool Session::isUnlocked()
{
    std::lock_guard lock(mutex_);
    return !accountKey_.empty() && lockRequests_->load() == unlockedAt_;
}

// Takes the keys and open vaults out of the session and collects them in closing, without waiting
// for any vault. Wiping the vault keys can block, so lock and reconfigure leave that to
// finishLock, after the mutex is released. Calling it on a locked session does no harm: there is
// little left to move.
void Session::lockLocked(Closing& closing)
{
    closing.wiped.keep(std::move(accountKey_)); // first: nothing can open a vault from here on
    accountId_.clear();
    pendingRecovery_.reset();
    {
        // The counters have their own mutex, taken here while mutex_ is held. Code that needs both
        // has to take them in this order, or two threads could deadlock.
        std::lock_guard counters(counters_->mutex);
        counters_->active = false;
        closing.wiped.keep(std::move(counters_->key));
        counters_->generations.clear();
        counters_->recorded.clear();
    }
    for (auto& [id, v] : open_)
        closing.vaults.push_back(v);
    open_.clear();
}

// Needs no mutex, so a lock takes effect at once even while another thread holds the session:
// openVaultLocked refuses from the moment the count moves. Returns the new count, which the caller
// can hand to lock().
std::uint64_t Session::requestLock() { return lockRequests_->fetch_add(1) + 1; }

// With a request number the count was already raised by requestLock and must not rise again;
// without one it is raised here. One request therefore matches one finished lock, which
// awaitEarlierLocks relies on.
void Session::lock(std::optional<std::uint64_t> request, const std::function<void()>& answered)
{
    if (!request)
        requestLock();
    Closing closing;
    {
        std::lock_guard lock(mutex_);
        lockLocked(closing);
    }
    finishLock(closing, answered);
}

// The slow half of a lock, called without mutex_, which it takes itself at the end. The observer
// and the answer come after the vault keys are wiped, and an exception from either is logged and
// dropped so that the rest of the lock still completes.
void Session::finishLock(Closing& closing, const std::function<void()>& answered) noexcept
{
    // Waits for a pass still running on a vault (it stops at its next row),
    // then wipes its key.
    for (auto& v : closing.vaults)
        v->wipeKey(closing.wiped);
    if (lockObserver_) {
        try {
            lockObserver_();
        } catch (...) {
            std::fprintf(stderr, "[Pelmora] core: the lock observer failed\n");
        }
    }
    if (answered) {
        try {
            answered();
        } catch (...) {
            std::fprintf(stderr, "[Pelmora] core: the lock could not be answered\n");
        }
    }
    // Closing a vault gives back its pages too.
    closing.vaults.clear();
    closing.wiped.release();
    {
        // Counted last, when keys and vaults are gone. An unlock waiting in awaitEarlierLocks
        // cannot install a new key before this point.
        std::lock_guard lock(mutex_);
        ++locksDone_;
    }
    lockDone_.notify_all();
}

// Holds an unlock back until the locks requested before it have finished. With epoch 3 and two
// locks done it waits for the third; if a fourth request arrives meanwhile, the count no longer
// equals 3 and the unlock fails. The wait releases the mutex, so session state read earlier may
// have changed.
void Session::awaitEarlierLocks(std::unique_lock<std::mutex>& lock, std::uint64_t epoch)
{
    lockDone_.wait(lock, [&] { return lockRequests_->load() != epoch || locksDone_ >= epoch; });
    if (lockRequests_->load() != epoch)
        throw CoreError::notUnlocked();
}

// Makes the key the session's own: drops the previous state, loads the vault counters, then
// recovers the registry. If a step before the counter binding throws, the session is locked again,
// so a failed unlock leaves no key in place.
void Session::installKeyLocked(SecureKey accountKey, const AccountRecord& account, std::uint64_t epoch)
{
    Closing closing;
    lockLocked(closing);
    for (auto& v : closing.vaults)
        v->wipeKey(closing.wiped);
    accountKey_ = std::move(accountKey);
    accountId_ = account.accountId;
    // Must be set before the registry is recovered, because openVaultLocked compares it with the
    // request count and would refuse the vaults.
    unlockedAt_ = epoch;
    try {
        {
            // Checked before the counters are opened: an empty blob opens as an empty map, so
            // dropped counters would otherwise look like an account that has none yet.
            requireCounters(accountKey_, account);
            auto generations = openCounters(accountKey_, account.accountId, account.vaultCounters);
            // This guard ends with the block. openVaultLocked takes the same mutex, so holding it
            // while the registry is recovered would deadlock.
            std::lock_guard counters(counters_->mutex);
            counters_->recorded.clear();
            for (const auto& [vault, generation] : generations)
                counters_->recorded.insert(vault);
            counters_->generations = std::move(generations);
            counters_->key = accountKey_.clone();
            counters_->accountId = account.accountId;
            counters_->accountPath = dataDir_ / "account.json";
            counters_->active = true;
        }
        // Completes or rebuilds the registry and opens the vaults; a damaged
        // active vault fails the unlock.
        recoverRegistryLocked();
        // A record of an older build keeps a key check that says nothing of
        // the counters, which could then be dropped unnoticed: it takes the
        // binding at this unlock, not at its next write (unless opening a
        // vault wrote it already).
        try {
            if (openKeyCheck(accountKey_, account) == KeyCheck::plain) {
                // Read again because opening a vault may have saved a newer record; writing back
                // the copy passed in would undo that. A failure here is only logged, and the next
                // unlock tries again.
                AccountRecord current = requireAccount();
                if (openKeyCheck(accountKey_, current) == KeyCheck::plain)
                    saveAccountLocked(std::move(current));
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[Pelmora] core: cannot bind the account record's counters: %s\n", e.what());
        }
    } catch (...) {
        lockLocked(closing);
        throw;
    }
}

// Creates the account and its first vault and leaves the session unlocked. An existing account
// that has lost its vaults keeps its identity and gets a new vault instead. Returns the vault's
// id.
std::string Session::createAccount(const std::string& masterPassword)
{
    if (masterPassword.empty())
        throw CoreError::invalidInput<R::masterPasswordEmpty>();
    kdf::Params params;
    fs::path dir;
    bool accountWithoutVault = false;
    {
        std::lock_guard lock(mutex_);
        if (accountStoreLocked().exists())
            accountWithoutVault = true;
        params = kdfParams();
        dir = dataDir_;
    }
    // Runs with the mutex released, since anyVaultExists and unlock each take it themselves.
    if (accountWithoutVault) {
        if (anyVaultExists())
            throw CoreError::alreadyExists<R::accountAlreadyExistsDevice>();
        // The account stays the one its Emergency Kit names: its own password
        // opens it (or the call fails here), then a new vault goes under it.
        unlock(masterPassword);
        std::lock_guard lock(mutex_);
        return createVaultForAccountLocked();
    }
    const std::string salt = kdf::randomSalt();
    // Key derivation is slow on purpose and runs without the mutex. The directory may have been
    // switched or an account created meanwhile, so both are tested again below before anything is
    // written.
    SecureKey masterKey = kdf::derive(masterPassword, salt, params);

    std::lock_guard lock(mutex_);
    if (dataDir_ != dir || accountStoreLocked().exists())
        throw CoreError::alreadyExists<R::accountAlreadyExistsDevice>();
    files::ensurePrivateDirectory(dataDir_);
    files::ensurePrivateDirectory(dataDir_ / "vaults");

    AccountRecord account;
    {
        std::string raw(16, '\0');
        randombytes_buf(raw.data(), raw.size());
        account.accountId = files::toHex(raw);
    }
    account.createdAt = now();
    account.kdf = params;
    account.salt = salt;
    SecureKey accountKey = SecureKey::random();
    // masterAd reads the id and the derivation settings from the record, so these must be filled
    // in first; changing them afterwards would leave a wrap that no longer opens.
    account.masterWrap = aead::wrapKey(masterKey, accountKey, masterAd(account));
    account.keyCheck = aead::seal(accountKey, kKeyCheck, checkAd(account.accountId));

    // Without an account record nothing in the registry or the vaults can be
    // read: whatever an interrupted creation or reset left is set aside, not
    // reused, and not taken into the new registry.
    std::string vaultId = "default";
    try {
        // Keeps the active id already chosen in the registry, which setActiveVault can store
        // before there is an account. A corrupted registry falls back to "default".
        vaultId = registryLocked().active;
    } catch (const CoreError& e) {
        if (e.kind() != CoreError::Kind::Corrupted)
            throw;
    }
    const fs::path path = vaultPath(vaultId);
    std::error_code ec;
    std::vector<std::string> leftovers = vaultFileIdsLocked();
    leftovers.push_back(vaultId); // also a journal left without its database
    for (const std::string& leftover : leftovers) {
        // The database and its two SQLite side files are moved together: a journal left beside a
        // new database of the same name could be applied to it. With a clock of 1000,
        // "default.db-wal" becomes "default.db-wal.orphan-1000".
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::path p = vaultPath(leftover);
            p += suffix;
            if (fs::exists(p, ec)) {
                fs::path aside = p;
                aside += ".orphan-" + std::to_string(now());
                fs::rename(p, aside, ec);
            }
        }
    }
    SecureKey vaultKey = SecureKey::random();
    VaultDb::create(path, vaultId, vaultKey,
                    aead::wrapKey(accountKey, vaultKey, vaultKeyAd(account.accountId, vaultId)), account.createdAt);
    Registry reg;
    reg.active = vaultId;
    reg.vaults.push_back({vaultId, account.createdAt, {}});
    saveRegistryLocked(std::move(reg));
    // The account record is written last: its presence marks a finished creation.
    saveAccountLocked(account);

    installKeyLocked(std::move(accountKey), account, lockRequests_->load());
    return vaultId;
}

// Puts a fresh vault under the unlocked account after its vault files were lost. It refuses when a
// vault file is still there, and replaces the registry by one with this single entry.
std::string Session::createVaultForAccountLocked()
{
    if (accountKey_.empty())
        throw CoreError::notUnlocked(); // a lock came in between
    if (!vaultFileIdsLocked().empty())
        throw CoreError::alreadyExists<R::vaultExistsOnDevice>();
    Registry reg;
    try {
        reg = registryLocked();
    } catch (const CoreError& e) {
        if (e.kind() != CoreError::Kind::Corrupted)
            throw;
    }
    std::string id = reg.active;
    try {
        // The id comes from a file and is about to become part of a path; one that is not valid is
        // replaced by "default".
        requireId(id, "vault");
    } catch (const CoreError&) {
        id = "default";
    }
    // Journals the lost vault left behind are not taken into the new one.
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path p = vaultPath(id);
        p += suffix;
        if (fs::exists(p, ec)) {
            fs::path aside = p;
            aside += ".orphan-" + std::to_string(now());
            fs::rename(p, aside, ec);
        }
    }
    files::ensurePrivateDirectory(dataDir_ / "vaults");
    const std::int64_t created = now();
    SecureKey vaultKey = SecureKey::random();
    VaultDb::create(vaultPath(id), id, vaultKey, aead::wrapKey(accountKey_, vaultKey, vaultKeyAd(accountId_, id)),
                    created);
    {
        // A vault made anew under an id used before starts its count again.
        std::lock_guard counters(counters_->mutex);
        counters_->generations.erase(id);
        counters_->recorded.erase(id);
    }
    Registry fresh;
    fresh.active = id;
    fresh.vaults.push_back({id, created, {}});
    saveRegistryLocked(std::move(fresh));
    return id;
}

// Copies the record under the mutex, derives and unwraps without it, then takes it again to
// install the key. A wrong password shows as a wrap that does not open and gives
// invalidCredentials.
void Session::unlock(const std::string& masterPassword, std::optional<std::uint64_t> arrivedAt)
{
    // The lock count this unlock belongs to. A caller that queues unlocks passes the count at
    // arrival: with 4 passed and a lock since then making it 5, the unlock is refused before any
    // derivation.
    const std::uint64_t epoch = arrivedAt.value_or(lockEpoch());
    AccountRecord account;
    {
        std::lock_guard lock(mutex_);
        if (lockRequests_->load() != epoch)
            throw CoreError::notUnlocked(); // a later lock came first: nothing to derive
        account = requireAccount();
        requireKdfBounds(account.kdf);
    }
    const auto started = std::chrono::steady_clock::now();
    SecureKey masterKey = kdf::derive(masterPassword, account.salt, account.kdf);
    const double derivedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    SecureKey accountKey = aead::unwrapKey(masterKey, account.masterWrap, masterAd(account));
    if (accountKey.empty())
        throw CoreError::invalidCredentials();
    refreshMasterWrap(account, masterKey, accountKey);
    // No longer needed, so it is gone before the wait for earlier locks.
    masterKey.reset();
    {
        std::unique_lock lock(mutex_);
        awaitEarlierLocks(lock, epoch);
        installKeyLocked(std::move(accountKey), account, epoch);
    }
    startStrengthening(account, masterPassword, derivedMs, epoch);
}

// Unlocks with the account key itself, without a password or derivation. The key check decides
// whether the key belongs to the record. The caller keeps its key; the session takes a clone.
void Session::unlockWithAccountKey(const SecureKey& key, std::optional<std::uint64_t> arrivedAt)
{
    const std::uint64_t epoch = arrivedAt.value_or(lockEpoch());
    std::unique_lock lock(mutex_);
    const AccountRecord account = requireAccount();
    try {
        if (openKeyCheck(key, account) == KeyCheck::wrongKey)
            throw CoreError::invalidCredentials();
    } catch (const CoreError& e) {
        // A check reported as corrupted cannot vouch for the key either, so the caller gets the
        // same answer as for a wrong key.
        if (e.kind() == CoreError::Kind::Corrupted)
            throw CoreError::invalidCredentials();
        throw;
    }
    awaitEarlierLocks(lock, epoch);
    installKeyLocked(key.clone(), account, epoch);
}

// Tests the password against the stored wrap without touching the session: it installs no key and
// works whether locked or unlocked. It costs a full derivation.
bool Session::verifyMasterPassword(const std::string& masterPassword)
{
    AccountRecord account;
    {
        std::lock_guard lock(mutex_);
        account = requireAccount();
        requireKdfBounds(account.kdf);
    }
    // Both keys live in guarded memory and are wiped when they go.
    const SecureKey masterKey = kdf::derive(masterPassword, account.salt, account.kdf);
    const SecureKey accountKey = aead::unwrapKey(masterKey, account.masterWrap, masterAd(account));
    return !accountKey.empty();
}

std::optional<std::string> Session::hint()
{
    std::lock_guard lock(mutex_);
    auto account = accountStoreLocked().load();
    if (!account)
        return std::nullopt;
    return account->hint;
}

void Session::setHint(const std::optional<std::string>& hint)
{
    std::lock_guard lock(mutex_);
    if (accountKey_.empty())
        throw CoreError::notUnlocked();
    AccountRecord account = requireAccount();
    // An absent hint and one of only whitespace both remove the stored hint. The length limit is
    // in bytes, after trimming.
    std::optional<std::string> value;
    if (hint) {
        std::string t = trim(*hint);
        if (t.size() > kMaxHint)
            throw CoreError::invalidInput<R::passwordHintTooLong>();
        if (!t.empty())
            value = std::move(t);
    }
    account.hint = value;
    saveAccountLocked(std::move(account));
}

std::optional<std::string> Session::accountId()
{
    std::lock_guard lock(mutex_);
    auto account = accountStoreLocked().load();
    if (!account)
        return std::nullopt;
    return account->accountId;
}

// A short form of the account id for people to compare. The 10-byte hash gives 20 hex digits,
// upper-cased and cut into five groups of four, like 0A1B-2C3D-4E5F-6071-8293. It needs an account
// but no unlock.
std::optional<std::string> Session::fingerprint()
{
    std::lock_guard lock(mutex_);
    auto account = accountStoreLocked().load();
    if (!account)
        return std::nullopt;
    ensureSodium();
    unsigned char digest[10];
    const std::string msg = "pelmora/fingerprint/v1" + account->accountId;
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), nullptr,
                       0);
    std::string hex = files::toHex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
    std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return c >= 'a' && c <= 'f' ? c - 32 : c; });
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        if (!out.empty())
            out.push_back('-');
        out += hex.substr(i, 4);
    }
    return out;
}

// Deletes the account and its vaults from this device. A vaults directory that cannot be removed
// is reported; failures on icons and staged backups are ignored.
void Session::resetLocalData()
{
    // Called before the guard, as lock() takes the mutex itself. It also closes the session's open
    // vaults before their files are deleted.
    lock();
    std::lock_guard guard(mutex_);
    // The account record goes first: without it nothing left can be opened.
    accountStoreLocked().remove();
    registry_.reset();
    registryStoreLocked().remove();
    std::error_code ec;
    fs::remove_all(dataDir_ / "vaults", ec);
    if (ec)
        throw CoreError::io<R::vaultsNotRemovable>(ec.message());
    // Site icons say which sites the vault held; a leftover is not worth failing the reset for.
    fs::remove_all(dataDir_ / "favicons", ec);
    // So do backups staged here: one the app kept when it quit with the save
    // dialog open, one an export killed while writing left unfinished.
    for (fs::directory_iterator it(dataDir_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code one;
        if (files::isBackupFileName(it->path().filename().string()) && !it->is_directory(one))
            fs::remove(it->path(), one);
    }
}

// The callback runs with mutex_ held, so it must not call session methods that take the mutex, or
// it deadlocks. The reference is to the session's own key; a callback that needs it longer has to
// make a clone.
void Session::withAccountKey(const std::function<void(const SecureKey&)>& fn)
{
    std::lock_guard lock(mutex_);
    if (accountKey_.empty())
        throw CoreError::notUnlocked();
    fn(accountKey_);
}

std::optional<std::string> Session::extension(const std::string& name)
{
    std::lock_guard lock(mutex_);
    auto account = accountStoreLocked().load();
    if (!account)
        return std::nullopt;
    auto it = account->extensions.find(name);
    if (it == account->extensions.end())
        return std::nullopt;
    return it->second;
}

// Stores or, without a value, removes a named entry in the account record. It needs an account but
// not an unlocked session.
void Session::setExtension(const std::string& name, const std::optional<std::string>& value)
{
    std::lock_guard lock(mutex_);
    AccountRecord account = requireAccount();
    if (value)
        account.extensions[name] = *value;
    else
        account.extensions.erase(name);
    saveAccountLocked(std::move(account));
}

// The name is bound to the account and the vault id, so a sealed name copied to another vault's
// entry does not open there.
std::string Session::sealName(const std::string& vaultId, const std::string& name)
{
    return aead::seal(accountKey_, name, vaultNameAd(accountId_, vaultId));
}

std::string Session::openName(const std::string& vaultId, const std::string& sealed)
{
    // A vault created without a name has no sealed one. That reads as an empty name, not as
    // damage.
    if (sealed.empty())
        return {};
    return aead::open(accountKey_, sealed, vaultNameAd(accountId_, vaultId), "vault name").str();
}

std::string Session::currentVaultId()
{
    std::lock_guard lock(mutex_);
    return registryLocked().active;
}

// Also works before an account exists, when it merely records which id the first vault will get.
// With an account, the id must be in the registry unless that lists no vaults.
void Session::setActiveVault(const std::string& id)
{
    requireId(id, "vault");
    std::lock_guard lock(mutex_);
    Registry reg = registryLocked();
    const bool hasAccount = accountStoreLocked().exists();
    if (hasAccount && !reg.vaults.empty() && !reg.find(id))
        throw CoreError::notFound<R::vaultMissing>(id);
    // The file must exist too: the loaded registry can already carry this id with nothing on disk,
    // and the choice would then not be stored.
    if (reg.active == id && fs::exists(dataDir_ / "registry.json"))
        return;
    if (!hasAccount)
        reg.vaults.clear(); // nothing there can be opened; the id names the vault to create
    reg.active = id;
    files::ensurePrivateDirectory(dataDir_);
    saveRegistryLocked(std::move(reg));
}

std::vector<VaultEntry> Session::listVaults()
{
    std::lock_guard lock(mutex_);
    if (accountKey_.empty())
        throw CoreError::notUnlocked();
    const Registry& reg = registryLocked();
    std::vector<VaultEntry> out;
    for (const auto& v : reg.vaults) {
        std::string name;
        try {
            name = openName(v.id, v.sealedName);
        } catch (const CoreError& e) {
            // Listed all the same: opening the vault reports what is wrong with it.
            if (e.kind() != CoreError::Kind::Corrupted)
                throw;
        }
        out.push_back({v.id, std::move(name), v.createdAt, v.id == reg.active});
    }
    return out;
}

// Creates the vault file first and registers it after, so a failed creation leaves the registry as
// it was. The sealed name goes into both, which lets a rebuilt registry recover it.
VaultEntry Session::createNamedVault(const std::string& id, const std::string& name)
{
    requireId(id, "vault");
    const std::string trimmed = checkedVaultName(name);
    std::lock_guard lock(mutex_);
    if (accountKey_.empty())
        throw CoreError::notUnlocked();
    Registry reg = registryLocked();
    if (reg.find(id))
        throw CoreError::alreadyExists<R::vaultExists>(id);
    const std::int64_t created = now();
    SecureKey vaultKey = SecureKey::random();
    const std::string sealed = sealName(id, trimmed);
    VaultDb::create(vaultPath(id), id, vaultKey, aead::wrapKey(accountKey_, vaultKey, vaultKeyAd(accountId_, id)),
                    created, sealed);
    {
        // A vault made anew under an id used before starts its count again.
        std::lock_guard counters(counters_->mutex);
        counters_->generations.erase(id);
        counters_->recorded.erase(id);
    }
    reg.vaults.push_back({id, created, sealed});
    // The new vault becomes the active one, as the application stores it so.
    reg.active = id;
    saveRegistryLocked(std::move(reg));
    return {id, trimmed, created, true};
}

void Session::renameVault(const std::string& id, const std::string& name)
{
    requireId(id, "vault");
    const std::string trimmed = checkedVaultName(name);
    std::lock_guard lock(mutex_);
    if (accountKey_.empty())
        throw CoreError::notUnlocked();
    // A copy, so e stays valid while openVaultLocked consults the cached registry, and a failure
    // before the save changes nothing there.
    Registry reg = registryLocked();
    RegistryEntry* e = reg.find(id);
    if (!e)
        throw CoreError::notFound<R::vaultMissing>(id);
    e->sealedName = sealName(id, trimmed);
    // The vault's own copy first: a rebuilt registry takes the name from there.
    openVaultLocked(id)->setRegistryName(e->sealedName);
    saveRegistryLocked(std::move(reg));
}

// Removes a vault from the registry, then from memory, then from disk. The active vault and the
// last one are refused: with two vaults and the first active, just the second can go.
void Session::deleteVault(const std::string& id)
{
    requireId(id, "vault");
    std::shared_ptr<VaultDb> closing;
    fs::path path;
    {
        std::lock_guard lock(mutex_);
        if (accountKey_.empty())
            throw CoreError::notUnlocked();
        Registry reg = registryLocked();
        if (!reg.find(id))
            throw CoreError::notFound<R::vaultMissing>(id);
        if (reg.vaults.size() < 2)
            throw CoreError::invalidInput<R::lastVaultUndeletable>();
        if (reg.active == id)
            throw CoreError::invalidInput<R::activeVaultUndeletable>();
        std::erase_if(reg.vaults, [&](const RegistryEntry& e) { return e.id == id; });
        saveRegistryLocked(std::move(reg));
        if (auto it = open_.find(id); it != open_.end()) {
            closing = it->second;
            open_.erase(it);
        }
        path = vaultPath(id);
    }
    if (closing) {
        // Done outside the mutex, since wiping waits for a pass still running on the vault. The
        // session's reference is dropped before the files are removed.
        closing->wipeKey();
        closing.reset();
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::path p = path;
        p += suffix;
        files::removeIfExists(p);
    }
}

std::uint32_t Session::vaultItemCount(const std::string& id)
{
    return vault(id)->itemCount();
}

// Finds and opens the vault under the mutex, then reads its dates and counts without it. The
// shared pointer keeps the database object alive even if a lock comes in between. An empty name
// leaves facts.name unset.
VaultFacts Session::activeVaultFacts()
{
    std::shared_ptr<VaultDb> v;
    VaultFacts facts;
    {
        std::lock_guard lock(mutex_);
        if (accountKey_.empty())
            throw CoreError::notUnlocked();
        const Registry& reg = registryLocked();
        const RegistryEntry* e = reg.find(reg.active);
        if (!e)
            throw CoreError::notFound<R::noVaultHere>();
        v = openVaultLocked(e->id);
        facts.id = e->id;
        std::string name = openName(e->id, e->sealedName);
        if (!name.empty())
            facts.name = std::move(name);
    }
    facts.createdAt = v->createdAt();
    facts.updatedAt = v->updatedAt();
    facts.counts = v->counts();
    return facts;
}

// Returns the vault already open under this id, or opens it: unwrap its key, check integrity,
// compare its generation with the account's counters, install the commit hook. It enters open_ at
// the very end, so a vault that fails a step is not handed out by a later call.
std::shared_ptr<VaultDb> Session::openVaultLocked(const std::string& id)
{
    if (accountKey_.empty() || lockRequests_->load() != unlockedAt_)
        throw CoreError::notUnlocked();
    if (auto it = open_.find(id); it != open_.end())
        return it->second;
    if (!registryLocked().find(id))
        throw CoreError::notFound<R::vaultMissing>(id);
    const fs::path path = vaultPath(id);
    std::error_code ec;
    if (!fs::exists(path, ec))
        throw CoreError::corrupted<R::vaultFileMissing>(id);
    auto db = std::make_shared<VaultDb>(path, id);
    SecureKey key = aead::unwrapKey(accountKey_, db->wrappedKey(), vaultKeyAd(accountId_, id));
    if (key.empty()) {
        // A change of the account key that stopped after the account record
        // was written: the vault's next wrap is the one that opens.
        if (auto next = db->nextWrappedKey()) {
            // The next wrap is promoted only after it has opened with the current account key;
            // otherwise the file keeps both wraps as they were.
            key = aead::unwrapKey(accountKey_, *next, vaultKeyAd(accountId_, id));
            if (!key.empty())
                db->promoteNextWrappedKey();
        }
    }
    if (key.empty())
        throw CoreError::corrupted<R::vaultKeyNotForAccount>(id);
    // The vault shares the request counter and knows the value it was opened under, so it can tell
    // by itself that a lock has been requested.
    db->bindLockEpoch(lockRequests_, unlockedAt_);
    db->setKey(std::move(key));
    const std::uint64_t generation = db->checkIntegrity();
    // A vault file that says the account keeps its generation, opened with a
    // record that keeps none for it: the record's counters were dropped.
    if (db->countedByAccount()) {
        // The guard ends with this block, before noteGeneration is called.
        std::lock_guard counters(counters_->mutex);
        if (!counters_->recorded.count(id))
            throw CoreError::corrupted<R::vaultVersionsMissing>();
    }
    if (noteGeneration(id, generation, true))
        db->markCountedByAccount();
    // Reports each commit's generation to the account's counters. The hook captures this as a
    // plain pointer, so the session must outlive commits made through the vault.
    db->setCommitHook([this](const std::string& vaultId, std::uint64_t generation) {
        noteGeneration(vaultId, generation, false);
    });
    open_[id] = db;
    return db;
}

// Without an id this gives the active vault, or the first in the registry when the active id is
// not listed: active "b" with vaults "a" and "c" gives "a".
std::shared_ptr<VaultDb> Session::vault(const std::optional<std::string>& id)
{
    if (id)
        requireId(*id, "vault");
    std::lock_guard lock(mutex_);
    if (accountKey_.empty())
        throw CoreError::notUnlocked();
    if (id)
        return openVaultLocked(*id);
    const Registry& reg = registryLocked();
    if (reg.vaults.empty())
        throw CoreError::notFound<R::noVaultHere>();
    return openVaultLocked(reg.find(reg.active) ? reg.active : reg.vaults.front().id);
}

// Opens the vaults one after another in registry order. One that cannot be opened makes the whole
// call fail instead of being left out.
std::vector<std::shared_ptr<VaultDb>> Session::allVaults()
{
    std::lock_guard lock(mutex_);
    if (accountKey_.empty())
        throw CoreError::notUnlocked();
    const Registry& reg = registryLocked();
    std::vector<std::shared_ptr<VaultDb>> out;
    for (const auto& e : reg.vaults)
        out.push_back(openVaultLocked(e.id));
    return out;
}

std::string Session::moveItem(const std::string& itemId, const std::optional<std::string>& source,
                              const std::string& target)
{
    auto from = vault(source);
    auto to = vault(target);
    // Comparing pointers is enough, because open_ holds one object per id. Going on would import
    // the item into its own vault and then erase it.
    if (from == to)
        return itemId;
    ItemBundle bundle = from->exportItem(itemId);
    // Copy first, then erase: an interruption leaves two copies, never none.
    to->importItem(bundle);
    from->erase(itemId);
    return itemId;
}

// Moves item by item, copying before erasing, with no transaction across the two vaults. If the
// third of five items fails to import, two are in the target and three remain in the source, and a
// repeated call goes on with those. Returns how many were moved.
std::uint32_t Session::moveAllItems(const std::string& source, const std::string& target)
{
    auto from = vault(source);
    auto to = vault(target);
    if (from == to)
        throw CoreError::invalidInput<R::sameSourceAndTarget>();
    std::uint32_t moved = 0;
    for (const auto& id : from->itemIds()) {
        ItemBundle bundle = from->exportItem(id);
        to->importItem(bundle);
        from->erase(id);
        ++moved;
    }
    return moved;
}

} // namespace pelmora::core
