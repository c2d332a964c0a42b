// The account key's life: the master wrap made again with stronger settings,
// the recovery key, and replacing the account key when the master password
// changes or is reset; and the vault counters kept in the account record.
#include "vault_core/session/account_keys.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/crypto/sodium_init.h"
#include "vault_core/session/session.h"
#include "vault_core/storage/bin.h"

#include <sodium.h>

#include <cstdio>
#include <memory>

namespace pelmora::core {

namespace fs = std::filesystem;
using namespace account_keys;

namespace account_keys {

// Seals a fixed text under the account key. Which associated data it is sealed with records
// whether the account keeps vault counters, so that claim cannot be altered without the key.
std::string sealKeyCheck(const SecureKey& accountKey, const std::string& accountId, bool keepsCounters)
{
    return aead::seal(accountKey, kKeyCheck, keepsCounters ? countedCheckAd(accountId) : checkAd(accountId));
}

// Tries both kinds of associated data, the one with counters first; whichever opens to the fixed
// text tells the kind. A wrong key fails both with Corrupted and yields wrongKey, while errors of
// another kind go on to the caller.
KeyCheck openKeyCheck(const SecureKey& key, const AccountRecord& account)
{
    for (const auto& [ad, kind] : {std::pair{countedCheckAd(account.accountId), KeyCheck::keepsCounters},
                                   std::pair{checkAd(account.accountId), KeyCheck::plain}}) {
        try {
            if (aead::open(key, account.keyCheck, ad, "key check").str() == kKeyCheck)
                return kind;
        } catch (const CoreError& e) {
            if (e.kind() != CoreError::Kind::Corrupted)
                throw;
        }
    }
    return KeyCheck::wrongKey;
}

// Refuses a record whose key check says counters are kept but whose counters are gone. A plain
// check is accepted without them, which lets accounts that never stored counters through.
void requireCounters(const SecureKey& accountKey, const AccountRecord& account)
{
    switch (openKeyCheck(accountKey, account)) {
    case KeyCheck::wrongKey:
        throw CoreError::corrupted<R::accountKeyCheckDamaged>();
    case KeyCheck::keepsCounters:
        if (account.vaultCounters.empty())
            throw CoreError::corrupted<R::vaultVersionsMissing>();
        break;
    case KeyCheck::plain:
        break;
    }
}

// Writes the number of vaults, then each vault id with its generation. An empty map still seals a
// count of zero, so the result differs from the empty string that openCounters takes as nothing
// stored.
std::string sealCounters(const SecureKey& accountKey, const std::string& accountId,
                         const std::map<std::string, std::uint64_t>& counters)
{
    bin::Writer w;
    w.u32(static_cast<std::uint32_t>(counters.size()));
    for (const auto& [vault, generation] : counters) {
        w.str(vault);
        w.i64(static_cast<std::int64_t>(generation));
    }
    return aead::seal(accountKey, w.buffer(), countersAd(accountId));
}

std::map<std::string, std::uint64_t> openCounters(const SecureKey& accountKey, const std::string& accountId,
                                                  const std::string& sealed)
{
    std::map<std::string, std::uint64_t> out;
    // Not an error here: whether the counters may be missing is decided by requireCounters from
    // the key check.
    if (sealed.empty())
        return out;
    SecretBytes plain = aead::open(accountKey, sealed, countersAd(accountId), "the account's record of its vaults");
    bin::Reader r(plain.str(), "the account's record of its vaults");
    const std::uint32_t n = r.u32();
    for (std::uint32_t i = 0; i < n; ++i) {
        std::string vault = r.str();
        // Undoes the cast in sealCounters, so a generation beyond the signed range comes back
        // unchanged.
        out[std::move(vault)] = static_cast<std::uint64_t>(r.i64());
    }
    return out;
}

} // namespace account_keys

namespace {



// Format 1: a symmetric key hashed from the recovery key.
SecureKey recoveryKekV1(const std::string& normalized, const std::string& salt)
{
    ensureSodium();
    SecureKey kek = SecureKey::allocate();
    const std::string msg = "pelmora/recovery/v1" + salt;
    // The recovery key is the hash's key, and the label with the salt is its message. The
    // differing v1 and v2 labels keep the two formats from deriving the same bytes from one
    // recovery key and salt.
    crypto_generichash(kek.data(), SecureKey::kSize, u8(msg), msg.size(), u8(normalized), normalized.size());
    return kek;
}

// Format 2: a key pair derived from the recovery key; the secret half lives
// only while the recovery key is being used.
struct RecoveryPair {
    std::string publicKey;
    SecureKey secretKey;
};

// Deterministic: the same recovery key and salt give the same pair again. That is how
// openWithRecoveryKey and commitRecoveryKey recognise a recovery key, by comparing public halves
// without having stored the key.
RecoveryPair recoveryPair(const std::string& normalized, const std::string& salt)
{
    // The seed and the secret half live in SecureKey buffers, and libsodium reads and writes its
    // own fixed sizes; a mismatch would run past them.
    static_assert(crypto_box_SEEDBYTES == SecureKey::kSize && crypto_box_SECRETKEYBYTES == SecureKey::kSize);
    ensureSodium();
    SecureKey seed = SecureKey::allocate();
    const std::string msg = "pelmora/recovery/v2" + salt;
    crypto_generichash(seed.data(), SecureKey::kSize, u8(msg), msg.size(), u8(normalized), normalized.size());
    RecoveryPair pair;
    pair.publicKey.assign(crypto_box_PUBLICKEYBYTES, '\0');
    pair.secretKey = SecureKey::allocate();
    crypto_box_seed_keypair(reinterpret_cast<unsigned char*>(pair.publicKey.data()), pair.secretKey.data(),
                            seed.data());
    return pair;
}

// Needs the public half alone, so the account key can be sealed again while the recovery key is
// not at hand. The result is 48 bytes of overhead plus the 32-byte key, 80 in all.
std::string sealToRecovery(const SecureKey& accountKey, const std::string& publicKey)
{
    std::string out(crypto_box_SEALBYTES + SecureKey::kSize, '\0');
    crypto_box_seal(reinterpret_cast<unsigned char*>(out.data()), accountKey.data(), SecureKey::kSize, u8(publicKey));
    return out;
}

// The account key the recovery key opens; empty when it does not.
SecureKey openWithRecoveryKey(const AccountRecord& account, const std::string& normalized)
{
    // The caller has made sure that a recovery wrap exists; resetWithRecoveryKey checks it first.
    const RecoveryWrap& w = *account.recovery;
    if (w.version == 1)
        return aead::unwrapKey(recoveryKekV1(normalized, w.salt), w.wrappedKey, recoveryAd(account.accountId));
    const RecoveryPair pair = recoveryPair(normalized, w.salt);
    // A different public half means a different recovery key. The exact length matters as well:
    // opening writes the input's length less the overhead into a buffer of kSize bytes.
    if (pair.publicKey != w.publicKey || w.wrappedKey.size() != crypto_box_SEALBYTES + SecureKey::kSize)
        return {};
    SecureKey key = SecureKey::allocate();
    if (crypto_box_seal_open(key.data(), u8(w.wrappedKey), w.wrappedKey.size(), u8(pair.publicKey),
                             pair.secretKey.data())
        != 0)
        return {};
    return key;
}

// True when key is this account's key.
bool checksOut(const AccountRecord& account, const SecureKey& key)
{
    return openKeyCheck(key, account) != KeyCheck::wrongKey;
}

} // namespace

// Called with mutex_ held; counters_->mutex is taken inside it, and that order must stay. While
// counters are active for this account, the record's own counters are replaced by the ones in
// memory, so a caller's older copy cannot bring back lower generations. A newKey is passed when
// the account key itself changes, and the counters are sealed under it from then on.
void Session::saveAccountLocked(AccountRecord record, const SecureKey* newKey)
{
    const AccountStore store = accountStoreLocked();
    std::lock_guard lock(counters_->mutex);
    if (counters_->active && record.accountId == counters_->accountId) {
        if (newKey)
            counters_->key = newKey->clone();
        record.vaultCounters = sealCounters(counters_->key, counters_->accountId, counters_->generations);
        // A plain check is upgraded when counters are first stored. From then on requireCounters
        // notices if they disappear from the record.
        if (openKeyCheck(counters_->key, record) != KeyCheck::keepsCounters)
            record.keyCheck = sealKeyCheck(counters_->key, counters_->accountId, true);
        store.save(record);
        // Marked after the save returned, so a save that throws does not leave a vault counted as
        // recorded.
        for (const auto& [vault, generation] : counters_->generations)
            counters_->recorded.insert(vault);
        return;
    }
    store.save(record);
}

// Compares a vault's generation with the highest one known and returns whether the account record
// on disk has a counter for the vault. With 7 known, opening at 5 throws; 5 without opening, or 7,
// changes nothing; 8 becomes the new mark and is saved at once.
bool Session::noteGeneration(const std::string& vaultId, std::uint64_t generation, bool opening)
{
    std::lock_guard lock(counters_->mutex);
    if (!counters_->active)
        return false;
    const auto it = counters_->generations.find(vaultId);
    if (it != counters_->generations.end() && generation <= it->second) {
        if (generation < it->second && opening)
            throw CoreError::corrupted<R::vaultRolledBack>(vaultId);
        return counters_->recorded.count(vaultId) > 0;
    }
    // Memory is updated before the disk, so if the save below fails, the next successful one
    // writes this value too, since the whole map is sealed each time.
    counters_->generations[vaultId] = generation;
    // After a write that already happened: a record that cannot be written
    // only leaves the counter behind, which never refuses a good file.
    try {
        // The record is read again under the mutex that saveAccountLocked also saves under, so
        // this save cannot put an older record over one written there.
        const AccountStore store(counters_->accountPath);
        auto record = store.load();
        if (!record || record->accountId != counters_->accountId)
            return false;
        record->vaultCounters = sealCounters(counters_->key, counters_->accountId, counters_->generations);
        if (openKeyCheck(counters_->key, *record) != KeyCheck::keepsCounters)
            record->keyCheck = sealKeyCheck(counters_->key, counters_->accountId, true);
        store.save(*record);
        for (const auto& [vault, kept] : counters_->generations)
            counters_->recorded.insert(vault);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[Pelmora] core: cannot record the generation of vault %s: %s\n", vaultId.c_str(),
                     e.what());
    }
    // After a failed save this can still be true: an earlier save recorded the vault, with a lower
    // generation than the one in memory.
    return counters_->recorded.count(vaultId) > 0;
}

// Wraps the same account key again under the same master key to bring an older record to the
// current format. Salt and derivation settings stay, so no new derivation is needed and the
// password still applies.
void Session::refreshMasterWrap(const AccountRecord& account, const SecureKey& masterKey,
                                const SecureKey& accountKey)
{
    if (account.format >= AccountRecord::kFormat)
        return;
    try {
        std::lock_guard lock(mutex_);
        AccountRecord latest = requireAccount();
        if (latest.accountId != account.accountId || latest.masterWrap != account.masterWrap)
            return; // changed meanwhile
        latest.format = AccountRecord::kFormat;
        // The associated data must come from the record as it will be stored, because a later
        // unlock computes it from the stored record. The format is therefore set first.
        latest.masterWrap = aead::wrapKey(masterKey, accountKey, masterAd(latest));
        saveAccountLocked(std::move(latest));
    } catch (const CoreError& e) {
        // The unlock itself stands; the next one tries again.
        std::fprintf(stderr, "[Pelmora] core: the master password's wrap could not be renewed: %s\n", e.what());
    }
}

// Moves the slow work of measuring and deriving to a thread of its own, so the unlock does not
// wait for it. derivedMs is how long the unlock's derivation took, and epoch the count of lock
// requests it belongs to.
void Session::startStrengthening(const AccountRecord& account, const std::string& password, double derivedMs,
                                 std::uint64_t epoch)
{
    {
        std::lock_guard lock(mutex_);
        // Decided here when that is cheap, so most unlocks start no thread.
        std::optional<kdf::Params> known = config_.kdfParams ? config_.kdfParams : calibrated_;
        // Half the target time is enough. With a target of 1000 ms, a derivation of 500 ms or more
        // would stop here. Settings fixed in the configuration skip this test.
        if (!config_.kdfParams && derivedMs >= kdf::kTargetMs / 2.0)
            return; // slow enough already: nothing to measure
        // When combining the two gives back the account's settings, there is nothing to gain. With
        // no settings known yet, the thread is started to measure them.
        if (known && kdf::stronger(account.kdf, *known) == account.kdf)
            return;
    }
    // mutex_ was released by the block above. The join below must not happen under it, because the
    // worker takes mutex_ itself.
    std::lock_guard guard(strengthenMutex_);
    if (strengthening_)
        return; // one at a time; a later unlock tries again
    // A thread that has ended stays joinable, and assigning over a joinable std::thread terminates
    // the program.
    if (strengthener_.joinable())
        strengthener_.join(); // ended already
    // stopStrengthening leaves this flag set, which would make the new run give up at its first
    // check.
    cancelStrengthening_ = false;
    strengthening_ = true;
    // The thread owns copies of the record and password, since the caller's references may be gone
    // before it ends. It also uses this session, which must outlive it. Exceptions are caught
    // inside because one leaving a thread terminates the program.
    strengthener_ = std::thread([this, account, secret = SecretBytes(password), derivedMs, epoch] {
        try {
            strengthenMasterWrap(account, secret, derivedMs, epoch, cancelStrengthening_);
        } catch (const std::exception& e) {
            // The unlock stands with the settings it had; the next one tries again.
            std::fprintf(stderr, "[Pelmora] core: the master password's wrap could not be strengthened: %s\n",
                         e.what());
        }
        strengthening_ = false;
    });
}

// Picks the target settings, derives a new master key and stores the wrap. Measuring and deriving
// run without mutex_, so the session stays usable, and everything they relied on is checked again
// before the record is written.
void Session::strengthenMasterWrap(const AccountRecord& account, const SecretBytes& password, double derivedMs,
                                   std::uint64_t epoch, const std::atomic<bool>& cancelled)
{
    std::optional<kdf::Params> target;
    std::function<kdf::Params()> measureHook;
    {
        std::lock_guard lock(mutex_);
        if (config_.kdfParams)
            target = config_.kdfParams;
        else if (derivedMs >= kdf::kTargetMs / 2.0)
            return;
        else if (calibrated_)
            target = calibrated_;
        else
            measureHook = config_.calibrate;
    }
    if (!target) {
        const kdf::Params measured =
            measureHook ? measureHook() : kdf::calibrate(kdf::kTargetMs, [&cancelled] { return cancelled.load(); });
        if (cancelled)
            return; // a measurement cut short is not kept
        std::lock_guard lock(mutex_);
        // Settings stored by now are kept over the new measurement, so later unlocks compare
        // against one value.
        if (!calibrated_)
            calibrated_ = measured;
        target = calibrated_;
    }
    const kdf::Params wanted = kdf::stronger(account.kdf, *target);
    if (wanted == account.kdf || cancelled)
        return;
    std::string salt = kdf::randomSalt();
    const SecureKey stronger = kdf::derive(password.str(), salt, wanted);

    std::lock_guard lock(mutex_);
    // Only for the unlock that asked, and only over the wrap it opened: a
    // lock since, or a new password, leaves the record alone.
    if (cancelled || lockRequests_->load() != epoch || accountKey_.empty() || accountId_ != account.accountId)
        return;
    // Salt and settings identify the wrap this derivation started from. A password change in the
    // meantime writes a fresh salt, and storing this wrap would bring the former password back.
    AccountRecord latest = requireAccount();
    if (latest.accountId != account.accountId || latest.salt != account.salt || latest.kdf != account.kdf)
        return;
    // The account key itself does not change, so vault keys, names and the recovery wrap need no
    // resealing.
    latest.format = AccountRecord::kFormat;
    latest.kdf = wanted;
    latest.salt = std::move(salt);
    latest.masterWrap = aead::wrapKey(stronger, accountKey_, masterAd(latest));
    saveAccountLocked(std::move(latest));
}

// Cancels and waits. strengthenMutex_ is held through the join, so no new run starts in between.
// Must not be called with mutex_ held: the worker may be waiting for it, and neither would go on.
void Session::stopStrengthening()
{
    std::lock_guard guard(strengthenMutex_);
    cancelStrengthening_ = true;
    if (strengthener_.joinable())
        strengthener_.join();
}

// Lets a running job finish instead of cancelling it; the same rule about mutex_ applies.
void Session::awaitStrengthening()
{
    std::lock_guard guard(strengthenMutex_);
    if (strengthener_.joinable())
        strengthener_.join();
}

// Moves what is sealed under oldKey over to newKey. The caller holds mutex_ and passes a record
// whose master wrap already holds newKey. Vault keys, names, counters and the recovery wrap are
// prepared in memory first, so a failure there leaves the files as they were; the writes come at
// the end.
void Session::replaceAccountKeyLocked(AccountRecord record, const SecureKey& oldKey, const SecureKey& newKey,
                                      bool keepRecovery)
{
    const std::string account = record.accountId;
    // Every vault key is unwrapped first: a vault that does not open stops
    // the change before anything is written.
    struct Rewrap {
        std::unique_ptr<VaultDb> db;
        std::string wrapped;
    };
    std::vector<Rewrap> vaults;
    for (const std::string& id : vaultFileIdsLocked()) {
        auto db = std::make_unique<VaultDb>(vaultPath(id), id);
        // The waiting next wrap is tried as well, because an earlier change may have stopped after
        // saving its record. After a change from key A to B stopped there, the vault's current
        // wrap still opens with A, and only the next one opens with B, which is now oldKey.
        SecureKey vaultKey = aead::unwrapKey(oldKey, db->wrappedKey(), vaultKeyAd(account, id));
        if (vaultKey.empty())
            if (auto next = db->nextWrappedKey())
                vaultKey = aead::unwrapKey(oldKey, *next, vaultKeyAd(account, id));
        if (vaultKey.empty())
            throw CoreError::corrupted<R::vaultKeyNotForAccount>(id);
        vaults.push_back({std::move(db), aead::wrapKey(newKey, vaultKey, vaultKeyAd(account, id))});
    }
    Registry reg = registryLocked();
    for (RegistryEntry& e : reg.vaults) {
        if (e.sealedName.empty())
            continue;
        try {
            SecretBytes name = aead::open(oldKey, e.sealedName, vaultNameAd(account, e.id), "vault name");
            e.sealedName = aead::seal(newKey, name.str(), vaultNameAd(account, e.id));
        } catch (const CoreError&) {
            e.sealedName.clear(); // unreadable already
        }
    }
    {
        // Active counters are left to saveAccountLocked, which seals them from memory under
        // newKey. Only counters that exist just in the record are opened and sealed again here.
        std::lock_guard lock(counters_->mutex);
        if (!counters_->active && !record.vaultCounters.empty())
            record.vaultCounters =
                sealCounters(newKey, account, openCounters(oldKey, account, record.vaultCounters));
    }
    // Made after the counters are settled, so the check claims them exactly when the record holds
    // some.
    record.keyCheck = sealKeyCheck(newKey, account, !record.vaultCounters.empty());
    // Sealing needs just the public half, so with version 2 the printed recovery key stays valid
    // across a password change. A reset passes keepRecovery as false and ends with no recovery
    // wrap.
    if (record.recovery && keepRecovery && record.recovery->version == 2) {
        RecoveryWrap& w = *record.recovery;
        // The public key is the one this account made: sealing the new key
        // to a key put in by someone else would hand it over.
        if (aead::open(oldKey, w.publicKeyMac, recoveryPublicKeyAd(account), "the recovery key record").str()
            != w.publicKey)
            throw CoreError::corrupted<R::recoveryKeyRecordDamaged>();
        w.wrappedKey = sealToRecovery(newKey, w.publicKey);
        w.publicKeyMac = aead::seal(newKey, w.publicKey, recoveryPublicKeyAd(account));
    } else {
        // A format-1 recovery wrap cannot follow without the recovery key itself.
        record.recovery.reset();
    }
    record.extensions.erase(kBiometricWrapRecord);
    // Each resealer owns the extension record of its name. One that throws leaves the old value in
    // place, since the assignment does not happen.
    for (const auto& [name, reseal] : resealers_) {
        auto it = record.extensions.find(name);
        if (it == record.extensions.end())
            continue;
        try {
            it->second = reseal(account, it->second, oldKey, newKey);
        } catch (const std::exception& e) {
            // Unreadable before the change too; the key change goes on.
            std::fprintf(stderr, "[Pelmora] core: the %s record was not sealed again: %s\n", name.c_str(), e.what());
        }
    }

    // The next wraps, then the record, then the next wraps made current: a
    // stop anywhere leaves every vault opening with the record on disk.
    for (auto& v : vaults)
        v.db->setNextWrappedKey(v.wrapped);
    // This save is the switch: before it, the old record goes with the vaults' current wraps;
    // after it, the new record goes with their next wraps.
    saveAccountLocked(std::move(record), &newKey);
    for (auto& v : vaults) {
        // The new password already applies, so a failure here is logged and the other vaults
        // continue; throwing would report a change that did happen as failed.
        try {
            v.db->promoteNextWrappedKey();
            if (const RegistryEntry* e = reg.find(v.db->vaultId()))
                v.db->setRegistryName(e->sealedName);
        } catch (const CoreError& e) {
            std::fprintf(stderr, "[Pelmora] core: vault %s keeps its next key for its next opening: %s\n",
                         v.db->vaultId().c_str(), e.what());
        }
    }
    // Moved from last, because the loop above still looks up the resealed names in it.
    saveRegistryLocked(std::move(reg));
}

// Derives the keys without mutex_, then takes it again and goes on only if the record still has
// the wrap that was opened. Success leaves a new account key and a locked session.
void Session::changeMasterPassword(const std::string& current, const std::string& next)
{
    if (next.empty())
        throw CoreError::invalidInput<R::newMasterPasswordEmpty>();
    AccountRecord account;
    kdf::Params params;
    {
        std::lock_guard lock(mutex_);
        account = requireAccount();
        requireKdfBounds(account.kdf);
        // Keeps the account's settings where they are stronger than the session's, so a password
        // change does not weaken the wrap.
        params = kdf::stronger(kdfParams(), account.kdf);
    }
    SecureKey currentKey = kdf::derive(current, account.salt, account.kdf);
    // Opening the wrap is the password test; a wrong password shows as an empty key.
    SecureKey accountKey = aead::unwrapKey(currentKey, account.masterWrap, masterAd(account));
    if (accountKey.empty())
        throw CoreError::invalidCredentials();
    const std::string salt = kdf::randomSalt();
    SecureKey nextKey = kdf::derive(next, salt, params);
    // A fresh key instead of the old one wrapped anew, so a copy of the old key does not open the
    // new wraps.
    const SecureKey newAccountKey = SecureKey::random();
    // Records sealed under the password itself follow it; sealed outside the
    // lock, since each derives its own key.
    std::map<std::string, std::string> resealed;
    for (const auto& [name, reseal] : passwordResealers_) {
        const auto it = account.extensions.find(name);
        if (it == account.extensions.end())
            continue;
        try {
            resealed[name] = reseal(it->second, current, next);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[Pelmora] core: the %s record was not sealed again: %s\n", name.c_str(), e.what());
        }
    }

    Closing closing;
    {
        std::lock_guard lock(mutex_);
        AccountRecord latest = requireAccount();
        if (latest.accountId != account.accountId || latest.masterWrap != account.masterWrap)
            throw CoreError::invalidCredentials(); // changed meanwhile; the current password no longer applies
        for (auto& [name, value] : resealed) {
            const auto was = account.extensions.find(name);
            const auto now = latest.extensions.find(name);
            // A record changed since the snapshot keeps its newer value, because the resealed one
            // was made from older contents. The name is certain to be in the snapshot, where the
            // loop above found it.
            if (now != latest.extensions.end() && now->second == was->second)
                now->second = std::move(value);
        }
        latest.format = AccountRecord::kFormat;
        latest.kdf = params;
        latest.salt = salt;
        latest.masterWrap = aead::wrapKey(nextKey, newAccountKey, masterAd(latest));
        replaceAccountKeyLocked(std::move(latest), accountKey, newAccountKey, true);
        // The application shows the unlock screen next: the core locks with
        // it, as any other lock does.
        requestLock();
        lockLocked(closing);
    }
    // Runs after the block so that mutex_ is free by then.
    finishLock(closing);
}

namespace {

// Draws each character evenly from 32, which is 5 bits apiece: ten characters would give 50 bits.
// The alphabet must hold at least 32 characters.
std::string newRecoveryChars()
{
    ensureSodium();
    std::string normalized;
    for (std::size_t i = 0; i < kRecoveryChars; ++i)
        normalized.push_back(kRecoveryAlphabet[randombytes_uniform(32)]);
    return normalized;
}

// Puts a dash before every group of five, so ABCDEFGHIJ would print as QZ-ABCDE-FGHIJ.
std::string printedRecoveryKey(const std::string& normalized)
{
    std::string printed = "QZ";
    for (std::size_t i = 0; i < kRecoveryChars; i += 5)
        printed += "-" + normalized.substr(i, 5);
    return printed;
}

// The public key is also sealed under the account key, which lets replaceAccountKeyLocked verify
// that it belongs to this account before sealing a new key to it.
RecoveryWrap recoveryWrap(const SecureKey& accountKey, const std::string& accountId, const std::string& salt,
                          const std::string& publicKey)
{
    RecoveryWrap w;
    w.version = 2;
    w.salt = salt;
    w.publicKey = publicKey;
    w.wrappedKey = sealToRecovery(accountKey, publicKey);
    w.publicKeyMac = aead::seal(accountKey, publicKey, recoveryPublicKeyAd(accountId));
    return w;
}

} // namespace

// Puts a new recovery key in force in one step. The returned text is the one chance to see it: the
// record holds the salt, the public half and the wrap, from which the key cannot be printed again.
std::string Session::setupRecoveryKey()
{
    std::lock_guard lock(mutex_);
    if (accountKey_.empty())
        throw CoreError::notUnlocked();
    AccountRecord account = requireAccount();
    std::string normalized = newRecoveryChars();
    const std::string salt = kdf::randomSalt();
    const RecoveryPair pair = recoveryPair(normalized, salt);
    // Replacing the wrap voids the previous key at once.
    account.recovery = recoveryWrap(accountKey_, account.accountId, salt, pair.publicKey);
    saveAccountLocked(std::move(account));
    // A key prepared earlier is dropped, so a later commit cannot replace the one just set.
    pendingRecovery_.reset();
    std::string printed = printedRecoveryKey(normalized);
    wipe(normalized);
    return printed;
}

// First half of the two-step way: nothing is saved, so the recovery key in force stays valid until
// commitRecoveryKey succeeds. Calling it again replaces the key that was waiting.
std::string Session::prepareRecoveryKey()
{
    std::lock_guard lock(mutex_);
    if (accountKey_.empty())
        throw CoreError::notUnlocked();
    const AccountRecord account = requireAccount();
    std::string normalized = newRecoveryChars();
    PendingRecovery pending{account.accountId, kdf::randomSalt(), {}};
    pending.publicKey = recoveryPair(normalized, pending.salt).publicKey;
    pendingRecovery_ = std::move(pending);
    std::string printed = printedRecoveryKey(normalized);
    wipe(normalized);
    return printed;
}

// Second half: the key typed back must derive the public half that was prepared. A mismatch leaves
// the prepared key waiting, so the user can try again.
void Session::commitRecoveryKey(const std::string& recoveryKey)
{
    std::lock_guard lock(mutex_);
    if (accountKey_.empty())
        throw CoreError::notUnlocked();
    AccountRecord account = requireAccount();
    if (!pendingRecovery_ || pendingRecovery_->accountId != account.accountId)
        throw CoreError::invalidInput<R::noRecoveryKeyWaiting>();
    auto normalized = normalizeRecoveryKey(recoveryKey);
    const bool matches = normalized && recoveryPair(*normalized, pendingRecovery_->salt).publicKey == pendingRecovery_->publicKey;
    // Wiped before the mismatch is reported, so the throw does not skip it.
    if (normalized)
        wipe(*normalized);
    if (!matches)
        throw CoreError::invalidInput<R::notTheRecoveryKeyPrepared>();
    account.recovery = recoveryWrap(accountKey_, account.accountId, pendingRecovery_->salt, pendingRecovery_->publicKey);
    saveAccountLocked(std::move(account));
    // Cleared after the save, so a failed save can be repeated with the same key.
    pendingRecovery_.reset();
}

// Needs no unlocked session: the recovery key yields the old account key, which is then replaced
// along with the password. A missing wrap, a malformed key and a wrong key give the same error.
void Session::resetWithRecoveryKey(const std::string& recoveryKey, const std::string& next)
{
    if (next.empty())
        throw CoreError::invalidInput<R::newMasterPasswordEmpty>();
    AccountRecord account;
    kdf::Params params;
    {
        std::lock_guard lock(mutex_);
        account = requireAccount();
        params = kdfParams();
    }
    if (!account.recovery)
        throw CoreError::invalidCredentials();
    auto normalized = normalizeRecoveryKey(recoveryKey);
    if (!normalized)
        throw CoreError::invalidCredentials();
    SecureKey accountKey = openWithRecoveryKey(account, *normalized);
    wipe(*normalized);
    // A sealed box does not tell who made it, so the key that came out must also open the
    // account's key check.
    if (accountKey.empty() || !checksOut(account, accountKey))
        throw CoreError::invalidCredentials();
    const std::string salt = kdf::randomSalt();
    SecureKey nextKey = kdf::derive(next, salt, params);
    const SecureKey newAccountKey = SecureKey::random();

    Closing closing;
    {
        std::lock_guard lock(mutex_);
        AccountRecord latest = requireAccount();
        // Each sealing gives different bytes, so an equal wrap means neither the recovery key nor
        // the account key was replaced during the derivation.
        if (latest.accountId != account.accountId || !latest.recovery
            || latest.recovery->wrappedKey != account.recovery->wrappedKey)
            throw CoreError::invalidCredentials();
        latest.format = AccountRecord::kFormat;
        latest.kdf = params;
        latest.salt = salt;
        latest.masterWrap = aead::wrapKey(nextKey, newAccountKey, masterAd(latest));
        // The recovery key used here is retired with the old account key.
        replaceAccountKeyLocked(std::move(latest), accountKey, newAccountKey, false);
        // Whatever was open was opened with the old key.
        requestLock();
        lockLocked(closing);
    }
    finishLock(closing);
}

} // namespace pelmora::core
