/*
 * Keeps a device's side of vault sharing: its own identity, the keys pinned for other people,
 * cached vault keys and the choice of where shared data lives. Public calls take mutex_, check
 * that the session is unlocked, then load a record from the session's extensions, change it and
 * store it whole. The private helpers don't lock: mutex_ isn't recursive, so they rely on the
 * caller holding it. Remote work goes through destination(), which picks the configuration, and
 * openConfigured(), which unseals the credentials and attaches the current stop flag. stopMutex_
 * guards that flag alone, so transfers can be stopped while another call holds mutex_.
 */
#include "vault_core/shared_vault/shared_vaults.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/crypto/sodium_init.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/shared_vault/shared_vault_store.h"
#include "vault_core/storage/account_store.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/files.h"
#include "vault_core/sync/sync_engine.h"
#include "vault_core/sync/sync_config.h"
#include "vault_core/sync/sync_layout.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <functional>
#include <limits>
#include <set>
#include <thread>

namespace pelmora::core::shared {

namespace {

// A device record sealed under the account key, sealed again under the new
// one when a master-password change or a recovery reset replaces it.
Session::ExtensionResealer resealUnder(std::string (*ad)(const std::string&), const char* record)
{
    return [ad, record](const std::string& account, const std::string& value, const SecureKey& oldKey,
                        const SecureKey& newKey) {
        // The associated data is the same on both sides, computed from the account id, so
        // loadSealedMap opens the resealed record exactly as it did the old one. Only the key
        // changes.
        const SecretBytes plain = aead::open(oldKey, fromHex(value, record), ad(account), record);
        return files::toHex(aead::seal(newKey, plain.str(), ad(account)));
    };
}

} // namespace

// Registers how each record survives a change of the key or password it is sealed under. The
// callbacks capture only function pointers and record names, never this object, so they don't
// depend on its lifetime.
SharedVaults::SharedVaults(CoreRuntime& core, sync::DestinationFactory factory)
    : core_(core), factory_(std::move(factory))
{
    ensureSodium();
    Session& session = core_.session();
    // Each record must be paired with the function that its loads and saves take their associated
    // data from, as pinsAd is in loadPins and savePins. A mismatch here would leave the record
    // unopenable after a password change.
    session.setExtensionResealer(kPinsRecord, resealUnder(pinsAd, kPinsRecord));
    session.setExtensionResealer(kKeysRecord, resealUnder(keysAd, kKeysRecord));
    session.setExtensionResealer(kMarksRecord, resealUnder(marksAd, kMarksRecord));
    session.setExtensionResealer(kListsRecord, resealUnder(listsAd, kListsRecord));
    session.setExtensionResealer(sync::kSharingConfigRecord, sync::resealConfig);
    // The identity's secrets are sealed under the master password itself.
    session.setPasswordResealer(kIdentityRecord, [](const std::string& value, const std::string& current,
                                                    const std::string& next) {
        return encodeOwn(resealIdentity(decodeOwn(value), current, next));
    });
}

// --- device state ---------------------------------------------------------

std::optional<OwnIdentity> SharedVaults::loadOwn()
{
    const auto text = core_.session().extension(kIdentityRecord);
    if (!text)
        return std::nullopt;
    return decodeOwn(*text);
}

OwnIdentity SharedVaults::requireOwn()
{
    auto own = loadOwn();
    if (!own)
        throw CoreError::notFound<R::sharingNotTurnedOn>();
    return std::move(*own);
}

void SharedVaults::saveOwn(const OwnIdentity& own) { core_.session().setExtension(kIdentityRecord, encodeOwn(own)); }

// The account's own derivation parameters, read from disk at each call, so that a new or rotated
// identity is sealed at the same cost as the account.
kdf::Params SharedVaults::accountKdf()
{
    const auto account = AccountStore(core_.session().dataDir() / "account.json").load();
    if (!account)
        throw CoreError::notFound<R::noAccountOnDevice>();
    return account->kdf;
}

// A record that was never written reads as an empty map, so first use needs no set-up. The values
// come back as ordinary strings: a caller that loads key material wipes them itself, as
// learnOwnedKeys does.
std::map<std::string, std::string> SharedVaults::loadSealedMap(const char* record, const std::string& ad)
{
    std::map<std::string, std::string> out;
    const auto text = core_.session().extension(record);
    if (!text)
        return out;
    SecretBytes plain;
    core_.session().withAccountKey(
        [&](const SecureKey& key) { plain = aead::open(key, fromHex(*text, record), ad, record); });
    bin::Reader r(plain.str(), record);
    const std::uint32_t n = r.u32();
    for (std::uint32_t i = 0; i < n; ++i) {
        // The name is read in a statement of its own because it comes first in the record. Written
        // as out[r.str()] = r.str(), C++17 would evaluate the right side first and swap names with
        // values.
        std::string k = r.str();
        out[std::move(k)] = r.str();
    }
    return out;
}

// Replaces the whole record, so callers load, change and save under one hold of mutex_, or an
// update in between would be lost. The layout is a count, then name and value in turn: two entries
// give 2, name, value, name, value.
void SharedVaults::saveSealedMap(const char* record, const std::string& ad,
                                 const std::map<std::string, std::string>& map)
{
    bin::Writer w;
    w.u32(static_cast<std::uint32_t>(map.size()));
    for (const auto& [k, v] : map) {
        w.str(k);
        w.str(v);
    }
    std::string sealed;
    core_.session().withAccountKey([&](const SecureKey& key) { sealed = aead::seal(key, w.buffer(), ad); });
    // The buffer still holds the plain map, vault keys included when the record is kKeysRecord.
    wipe(w.buffer());
    core_.session().setExtension(record, files::toHex(sealed));
}

std::map<std::string, std::string> SharedVaults::loadPins()
{
    return loadSealedMap(kPinsRecord, pinsAd(core_.session().accountId().value_or("")));
}

void SharedVaults::savePins(const std::map<std::string, std::string>& pins)
{
    saveSealedMap(kPinsRecord, pinsAd(core_.session().accountId().value_or("")), pins);
}

// The sharing location wins over the account's sync configuration, and record follows the choice
// so that openConfigured knows which of the two it is working for. With neither set, required
// decides between an error and null.
std::unique_ptr<sync::Destination> SharedVaults::destination(bool required)
{
    Session& session = core_.session();
    auto text = session.extension(sync::kSharingConfigRecord);
    const char* record = sync::kSharingConfigRecord;
    if (!text) {
        text = session.extension(sync::kConfigRecord);
        record = sync::kConfigRecord;
    }
    if (!text) {
        if (required)
            throw CoreError::invalidInput<R::sharingNeedsSync>();
        return nullptr;
    }
    destinationKey_ = *text;
    return openConfigured(*text, record);
}

// Leaves destinationKey_ alone, since that describes the destination used for sharing.
std::unique_ptr<sync::Destination> SharedVaults::accountDestination()
{
    const auto text = core_.session().extension(sync::kConfigRecord);
    return text ? openConfigured(*text, sync::kConfigRecord) : nullptr;
}

std::unique_ptr<sync::Destination> SharedVaults::openConfigured(const std::string& text, const char* record)
{
    Session& session = core_.session();
    const sync::Config c = sync::decodeConfig(text);
    std::optional<SecretBytes> secret;
    // A configuration without a sealed secret is passed on with none. One whose secret doesn't
    // open is refused here, before the factory is called.
    if (!c.sealedSecret.empty()) {
        const std::string account = session.accountId().value_or("");
        session.withAccountKey(
            [&](const SecureKey& key) { secret = sync::openSecret(key, account, c.provider, c.sealedSecret); });
        if (!secret)
            throw CoreError::invalidInput<R::syncCredentialsMissing>(c.provider);
    }
    auto dest = sync::keepingRenewals(factory_(c, secret), core_, record, c.sealedSecret);
    std::shared_ptr<std::atomic<bool>> stop;
    {
        std::lock_guard lock(stopMutex_);
        // The destination gets its own reference to the flag current at this moment. stopTransfers
        // later swaps stop_ for another flag, and this reference keeps the old one alive and still
        // tied to the transfers it governs.
        stop = stop_;
    }
    dest->stopWhen(std::move(stop));
    return dest;
}

// Takes stopMutex_ rather than mutex_, which the call being stopped may hold until it ends. A
// destination opened earlier holds flag A, which turns true here; one opened afterwards gets the
// fresh flag B, still false. Resetting A instead could let a running transfer miss the stop.
void SharedVaults::stopTransfers() noexcept
{
    std::lock_guard lock(stopMutex_);
    stop_->store(true);
    stop_ = std::make_shared<std::atomic<bool>>(false);
}

void SharedVaults::setLocation(std::optional<sync::Config> config, const std::optional<std::string>& secret)
{
    std::lock_guard lock(mutex_);
    Session& session = core_.session();
    if (!session.isUnlocked())
        throw CoreError::notUnlocked();
    if (!config) {
        // With this record gone, destination() falls back to the sync configuration.
        session.setExtension(sync::kSharingConfigRecord, std::nullopt);
        return;
    }
    if (secret) {
        const std::string account = session.accountId().value_or("");
        session.withAccountKey([&](const SecureKey& key) {
            // Sealed with the account id and provider that openConfigured passes when it opens the
            // secret again.
            config->sealedSecret = sync::sealSecret(key, account, config->provider, *secret);
        });
    }
    std::optional<SecretBytes> opened;
    if (secret)
        opened = SecretBytes(std::string(*secret));
    // The probe uses the plain secret and runs before anything is stored, so if it throws, the
    // previous location stays in force.
    factory_(*config, opened)->probe();
    session.setExtension(sync::kSharingConfigRecord, sync::encodeConfig(*config));
}

// Without a valid sync device id the result is a fixed name, so it may be the same on several
// devices and can't be relied on to tell them apart.
std::string SharedVaults::deviceId()
{
    if (auto id = core_.session().extension(sync::kDeviceRecord); id && files::isValidId(*id))
        return *id;
    return "d_shared";
}

// pinStatus is none for this device's own identity. fetchRemoteIdentity passes "new", "pinned" or
// "changed".
wire::IdentityInfo SharedVaults::infoOf(const PublicIdentity& id, std::optional<std::string> pinStatus) const
{
    return wire::IdentityInfo{id.userId,       keyText(id.boxKey),   keyText(id.signKey), fingerprintOf(id),
                              id.displayName, std::nullopt,         std::move(pinStatus)};
}

// --- identities -----------------------------------------------------------

wire::IdentityInfo SharedVaults::enableSharing(const std::string& ownUserId, const std::string& masterPassword,
                                               const std::optional<std::string>& displayName)
{
    std::lock_guard lock(mutex_);
    Session& session = core_.session();
    if (!session.isUnlocked())
        throw CoreError::notUnlocked();
    const std::string userId = checkUserId(ownUserId);
    if (masterPassword.empty())
        throw CoreError::invalidInput<R::masterPasswordEmpty>();
    std::optional<std::string> name = displayName;
    if (name && name->empty())
        name.reset();
    // The limit counts bytes, not characters: 200 pass, 201 are refused. An empty name has already
    // become none.
    if (name && name->size() > kMaxName)
        throw CoreError::invalidInput<R::displayNameTooLong>();
    // Calling this again for the same user returns the existing identity, and a different display
    // name given then is not applied.
    if (auto own = loadOwn()) {
        // One identity per device; only rotating replaces it.
        if (own->pub.userId != userId)
            throw CoreError::alreadyExists<R::sharingOnForAnotherUser>();
        // The opened secrets are discarded; the call is made so that a wrong password fails here
        // too, as it does for a new identity.
        openSecrets(*own, masterPassword);
        return infoOf(own->pub, std::nullopt);
    }
    // The identity is sealed under this password and later resealed from the account's current
    // one, so a mistyped password must not get as far as makeIdentity.
    if (!session.verifyMasterPassword(masterPassword))
        throw CoreError::invalidCredentials();
    const OwnIdentity own = makeIdentity(userId, name, masterPassword, accountKdf(), session.now());
    saveOwn(own);
    return infoOf(own.pub, std::nullopt);
}

// Enabling and rotating only change the record on this device. Others can fetch the resulting keys
// only after this call, so it is needed again after each rotation.
void SharedVaults::publishSelfIdentity(const std::string& masterPassword)
{
    std::lock_guard lock(mutex_);
    if (!core_.session().isUnlocked())
        throw CoreError::notUnlocked();
    const OwnIdentity own = requireOwn();
    const IdentitySecrets secrets = openSecrets(own, masterPassword);
    auto dest = destination(true);
    dest->put(identityPath(own.pub.userId), signedRecord(own.pub, secrets));
    dest->flush();
}

wire::IdentityInfo SharedVaults::rotateSelfIdentity(const std::string& masterPassword)
{
    std::lock_guard lock(mutex_);
    Session& session = core_.session();
    if (!session.isUnlocked())
        throw CoreError::notUnlocked();
    const OwnIdentity old = requireOwn();
    // Only the holder of the password replaces it.
    const IdentitySecrets oldSecrets = openSecrets(old, masterPassword);
    // The vaults this identity owns keep their owner: their keys are kept
    // before the old pair goes, and the rotation signed by the old key lets
    // the members accept the new one.
    learnOwnedKeys(old, oldSecrets);
    // The old secrets are dropped with the record: nothing can sign or open
    // with the old pair on this device again.
    const OwnIdentity next = rotateIdentity(old, oldSecrets, masterPassword, accountKdf(), session.now());
    // Saved last: if keeping the vault keys or making the new pair throws, the old identity is
    // still in place and the rotation can be tried again.
    saveOwn(next);
    return infoOf(next.pub, std::nullopt);
}

void SharedVaults::learnOwnedKeys(const OwnIdentity& own, const IdentitySecrets& secrets)
{
    // Having no destination is no error here, so an identity can be rotated before sync is set up.
    auto dest = destination(false);
    if (!dest)
        return;
    const std::string ad = keysAd(core_.session().accountId().value_or(""));
    auto cache = loadSealedMap(kKeysRecord, ad);
    bool learned = false;
    for (const std::string& vaultId : sharedVaultIdsAt(*dest)) {
        const Chain chain = loadChain(*dest, vaultId);
        const Member* owner = chain.latest ? chain.latest->owner() : nullptr;
        // The signing key must match as well as the user id. A list naming this user under other
        // keys is not one these secrets belong to.
        if (!owner || owner->userId != own.pub.userId || owner->signKey != own.pub.signKey)
            continue;
        // Goes through every epoch the latest list has a check for, not just the current one,
        // since older items may still be sealed under earlier keys.
        for (const auto& [epoch, check] : chain.latest->keyChecks) {
            const auto obj = dest->get(keyPath(vaultId, epoch, own.pub.userId));
            if (!obj)
                continue;
            SecureKey k = openKey(vaultId, epoch, obj->bytes, own.pub, secrets);
            // A key is kept only if it matches the check in the member list. The length is tested
            // first because sodium_memcmp reads check.size() bytes from both buffers.
            if (k.empty() || check.size() != 32 ||
                sodium_memcmp(keyCheck(vaultId, epoch, keyBytes(k)).data(), check.data(), check.size()) != 0)
                continue;
            // Named by vault and epoch, so keys of epochs 1 and 2 of one vault sit side by side.
            cache[cacheName(vaultId, epoch)] = keyBytes(k);
            learned = true;
        }
    }
    if (learned)
        saveSealedMap(kKeysRecord, ad, cache);
    for (auto& [name, bytes] : cache)
        wipe(bytes);
}

wire::IdentityInfo SharedVaults::fetchRemoteIdentity(const std::string& typedUserId)
{
    std::lock_guard lock(mutex_);
    if (!core_.session().isUnlocked())
        throw CoreError::notUnlocked();
    const std::string userId = checkUserId(typedUserId);
    auto dest = destination(true);
    const auto obj = dest->get(identityPath(userId));
    if (!obj)
        throw CoreError::notFound<R::noIdentityPublished>();
    const PublicIdentity id = openRecord(obj->bytes);
    // A record can be validly signed and still belong to someone else, for instance when it was
    // copied to this user's path, so the id inside must match the one asked for.
    if (id.userId != userId)
        throw CoreError::corrupted<R::publishedIdentityForeign>();
    auto pins = loadPins();
    // Both public keys are pinned as one string, so a change in either one counts as a change.
    const std::string keys = id.boxKey + id.signKey;
    const auto pin = pins.find(userId);
    if (pin == pins.end()) {
        pins[userId] = keys;
        savePins(pins);
        return infoOf(id, "new");
    }
    // A mismatch is reported but the pin is left as it was. A first fetch gives "new", the next
    // "pinned"; once other keys are published, every fetch gives "changed" until clearIdentityPin
    // is called, after which the next gives "new".
    return infoOf(id, pin->second == keys ? "pinned" : "changed");
}

// Forgets the pinned keys without fetching new ones: the next fetchRemoteIdentity pins whatever
// keys it finds then. Without a pin, nothing is written.
void SharedVaults::clearIdentityPin(const std::string& typedUserId)
{
    std::lock_guard lock(mutex_);
    if (!core_.session().isUnlocked())
        throw CoreError::notUnlocked();
    const std::string userId = checkUserId(typedUserId);
    auto pins = loadPins();
    if (pins.erase(userId))
        savePins(pins);
}

} // namespace pelmora::core::shared
