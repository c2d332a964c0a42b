#include "vault_core/shared_vault/shared_vaults.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/crypto/sodium_init.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/storage/account_store.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/files.h"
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

constexpr char kSharedRoot[] = "pelmora-shared/";
constexpr std::size_t kMaxName = 200;
// Removing many objects: each removal waits on the folder's journal (or a
// round trip), and removals running side by side share that wait.
constexpr std::size_t kSharedRemovers = 16;
constexpr std::size_t kSharedRemovalsPerWorker = 32;


std::string membersPrefix(const std::string& vaultId) { return kSharedRoot + vaultId + "/members/"; }
std::string membersPath(const std::string& vaultId, std::uint64_t version)
{
    return membersPrefix(vaultId) + std::to_string(version) + ".members";
}
std::string keysPrefix(const std::string& vaultId) { return kSharedRoot + vaultId + "/keys/"; }
std::string keyPath(const std::string& vaultId, std::uint32_t epoch, const std::string& userId)
{
    return keysPrefix(vaultId) + std::to_string(epoch) + "/" + hashHex("pelmora/member-path/v1", userId) + ".key";
}
// A shared vault's folder, items included. Versions before this one kept the
// items in the sync layout ("pelmora-sync/<vault>/items/"): still read and
// replaced, never written there.
std::string vaultFolder(const std::string& vaultId) { return kSharedRoot + vaultId + "/"; }
std::string itemsPrefix(const std::string& vaultId) { return vaultFolder(vaultId) + "items/"; }
std::string earlierItemsPrefix(const std::string& vaultId) { return sync::legacyVaultPrefix(vaultId) + "items/"; }
// Items are bound to the epoch of the key that sealed them as well.
std::string itemBinding(const std::string& vaultId, std::uint32_t epoch)
{
    return vaultId + "." + std::to_string(epoch);
}

template<class T>
std::optional<T> parseNumber(std::string_view text)
{
    T v{};
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

std::string fromHex(std::string_view hex, const char* what)
{
    std::string out(hex.size() / 2, '\0');
    std::size_t len = 0;
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), hex.data(), hex.size(), nullptr, &len,
                       nullptr) != 0)
        throw CoreError::corrupted(std::string(what) + " is damaged");
    out.resize(len);
    return out;
}

std::string pinsAd(const std::string& account) { return aead::withNul({"pelmora/sharing-pins/v1", account}); }
std::string keysAd(const std::string& account) { return aead::withNul({"pelmora/sharing-keys/v1", account}); }
std::string marksAd(const std::string& account) { return aead::withNul({"pelmora/sharing-marks/v1", account}); }

// A change that lost its member-list version to another one is made again on
// the winner's this many times in all.
constexpr int kListAttempts = 3;

// How far this device has seen a vault's member list go.
struct ListMark {
    std::uint64_t version = 0;
    std::string hash;
    std::uint32_t epoch = 0; // the highest key epoch
};
std::string encodeListMark(const ListMark& m)
{
    bin::Writer w;
    w.i64(static_cast<std::int64_t>(m.version));
    w.str(m.hash);
    w.u32(m.epoch);
    return std::move(w.buffer());
}
ListMark decodeListMark(const std::string& bytes)
{
    bin::Reader r(bytes, "shared vault mark");
    ListMark m;
    m.version = static_cast<std::uint64_t>(r.i64());
    m.hash = r.str();
    m.epoch = r.u32();
    return m;
}

// The newest version of an item this device has read or written.
struct ItemMark {
    std::uint32_t lv = 0;
    std::int64_t updatedAt = 0;
    auto operator<=>(const ItemMark&) const = default;
};
std::string itemMarkName(const std::string& vaultId, const std::string& itemId) { return vaultId + "/" + itemId; }
std::string encodeItemMark(const ItemMark& m)
{
    bin::Writer w;
    w.u32(m.lv);
    w.i64(m.updatedAt);
    return std::move(w.buffer());
}
std::optional<ItemMark> itemMarkIn(const std::map<std::string, std::string>& marks, const std::string& vaultId,
                                   const std::string& itemId)
{
    const auto it = marks.find(itemMarkName(vaultId, itemId));
    if (it == marks.end())
        return std::nullopt;
    bin::Reader r(it->second, "shared item mark");
    ItemMark m;
    m.lv = r.u32();
    m.updatedAt = r.i64();
    return m;
}
ItemMark markOf(const sync::ItemVersion& v) { return ItemMark{v.lv, v.updatedAt}; }
// Raises an item's mark to v; whether it moved.
bool raiseItemMark(std::map<std::string, std::string>& marks, const std::string& vaultId, const std::string& itemId,
                   const sync::ItemVersion& v)
{
    const auto was = itemMarkIn(marks, vaultId, itemId);
    if (was && *was >= markOf(v))
        return false;
    marks[itemMarkName(vaultId, itemId)] = encodeItemMark(markOf(v));
    return true;
}
std::string cacheName(const std::string& vaultId, std::uint32_t epoch) { return vaultId + "." + std::to_string(epoch); }

// The vault key of an epoch, sealed to one member's box key.
std::string sealKey(const std::string& vaultId, std::uint32_t epoch, const SecureKey& key, const std::string& boxKey)
{
    bin::Writer w;
    w.str(vaultId);
    w.u32(epoch);
    w.str(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
    SecretBytes plain(std::move(w.buffer()));
    std::string out(plain.size() + crypto_box_SEALBYTES, '\0');
    crypto_box_seal(reinterpret_cast<unsigned char*>(out.data()), u8(plain.str()), plain.size(), u8(boxKey));
    return out;
}

// None unless it opens with this member's keys and names this vault and epoch.
SecureKey openKey(const std::string& vaultId, std::uint32_t epoch, std::string_view sealed,
                  const PublicIdentity& me, const IdentitySecrets& secrets)
{
    if (sealed.size() < crypto_box_SEALBYTES)
        return {};
    SecretBytes plain(std::string(sealed.size() - crypto_box_SEALBYTES, '\0'));
    if (crypto_box_seal_open(reinterpret_cast<unsigned char*>(plain.str().data()), u8(sealed), sealed.size(),
                             u8(me.boxKey), u8(secrets.boxSecret.str())) != 0)
        return {};
    try {
        bin::Reader r(plain.str(), "shared vault key");
        if (r.str() != vaultId || r.u32() != epoch)
            return {};
        SecretBytes key(r.str());
        if (key.size() != SecureKey::kSize)
            return {};
        return SecureKey::fromBytes({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
    } catch (const CoreError&) {
        return {};
    }
}

std::string keyBytes(const SecureKey& k) { return std::string(reinterpret_cast<const char*>(k.data()), k.size()); }

std::string checkRole(const std::string& role)
{
    if (role != "admin" && role != "member")
        throw CoreError::invalidInput("a member's role is \"admin\" or \"member\"");
    return role;
}

wire::MemberInfo memberInfo(const Member& m)
{
    PublicIdentity id{m.userId, m.boxKey, m.signKey, std::nullopt, 0};
    return wire::MemberInfo{m.userId, m.role, keyText(m.boxKey), keyText(m.signKey), fingerprintOf(id), m.addedAt, ""};
}

wire::SharedVaultSummary summaryOf(const MemberList& l, const std::string& role)
{
    return wire::SharedVaultSummary{l.vaultId, l.name, role, l.members.size(), l.version};
}

struct ItemBlob {
    std::string itemId;
    std::string revision;
    std::string path;
};

// The item blobs of a vault (or of one item) by item, from a listing;
// anything else is skipped.
std::map<std::string, std::vector<ItemBlob>> itemBlobs(sync::Destination& dest, const std::string& vaultId,
                                                       const std::string& onlyItem = {})
{
    std::map<std::string, std::vector<ItemBlob>> out;
    for (const std::string& prefix : {itemsPrefix(vaultId), earlierItemsPrefix(vaultId)}) {
        for (const auto& info : dest.list(onlyItem.empty() ? prefix : prefix + onlyItem + "/")) {
            const std::string_view rest = std::string_view(info.path).substr(prefix.size());
            const auto slash = rest.find('/');
            if (slash == std::string_view::npos || !rest.ends_with(".blob"))
                continue;
            std::string item(rest.substr(0, slash));
            std::string rev(rest.substr(slash + 1, rest.size() - slash - 1 - 5));
            if (!files::isValidId(item) || !files::isValidId(rev))
                continue;
            out[item].push_back(ItemBlob{item, rev, info.path});
        }
    }
    return out;
}

// The shared vaults with member lists at a destination.
std::set<std::string> sharedVaultIdsAt(sync::Destination& dest)
{
    std::set<std::string> ids;
    const std::string root = kSharedRoot;
    for (const auto& info : dest.list(root)) {
        const std::string_view rest = std::string_view(info.path).substr(root.size());
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos || rest.substr(slash).rfind("/members/", 0) != 0)
            continue;
        std::string id(rest.substr(0, slash));
        if (files::isValidId(id))
            ids.insert(std::move(id));
    }
    return ids;
}

// A vault key this device kept, if it still matches the list's check.
SecureKey keptKeyFor(const std::map<std::string, std::string>& cache, const std::string& vaultId,
                     std::uint32_t epoch, const std::string& check)
{
    const auto it = cache.find(cacheName(vaultId, epoch));
    if (it == cache.end() || it->second.size() != SecureKey::kSize || check.size() != 32 ||
        sodium_memcmp(keyCheck(vaultId, epoch, it->second).data(), check.data(), check.size()) != 0)
        return {};
    return SecureKey::fromBytes({reinterpret_cast<const std::uint8_t*>(it->second.data()), it->second.size()});
}

struct WrittenItem {
    std::string revision;
    std::string path;
    std::string stored;
};

} // namespace

struct SharedVaults::Context {
    std::string vaultId;
    std::unique_ptr<sync::Destination> dest;
    Chain chain;
    OwnIdentity own;
    IdentitySecrets secrets;
    const Member* me = nullptr;
    std::map<std::uint32_t, SecureKey> keys; // every epoch key this member opens
    // The owner listed under keys this device rotated away from: the
    // rotations that lead from those keys to the current ones.
    std::optional<std::vector<std::string>> ownerRotations;
    std::vector<std::string>* problems = nullptr;

    const MemberList& list() const { return *chain.latest; }

    // Writes v as a new revision of an item, sealed with the key of epoch and
    // signed by this member under list version listVersion.
    WrittenItem write(const std::string& itemId, const sync::ItemVersion& v, std::uint32_t epoch,
                      std::uint64_t listVersion, const std::string& device) const
    {
        WrittenItem out;
        out.revision = sync::newRevision(device);
        SharedBlob blob{epoch, listVersion, own.pub.userId,
                        sync::sealItem(keys.at(epoch), itemBinding(vaultId, epoch), itemId, out.revision, v), {}};
        out.path = sync::blobPath(vaultFolder(vaultId), itemId, out.revision);
        out.stored = writeSharedBlob(vaultId, itemId, out.revision, std::move(blob), secrets);
        dest->put(out.path, out.stored);
        return out;
    }

    // The newest readable version of an item, with the epoch that opened it.
    // Versions the chain refuses are reported and skipped.
    std::optional<std::pair<sync::ItemVersion, std::uint32_t>> newest(const std::vector<ItemBlob>& blobs)
    {
        std::optional<std::pair<sync::ItemVersion, std::uint32_t>> best;
        for (const ItemBlob& b : blobs) {
            const auto obj = dest->get(b.path);
            if (!obj)
                continue;
            const ItemStanding standing = checkItem(chain, vaultId, b.itemId, b.revision, obj->bytes);
            if (standing.problem) {
                if (problems)
                    problems->push_back("item " + b.itemId + " version " + b.revision + " ignored: it " +
                                        *standing.problem);
                continue;
            }
            try {
                const std::uint32_t epoch = standing.blob.epoch;
                const auto k = keys.find(epoch);
                if (k == keys.end())
                    continue;
                sync::ItemVersion v = sync::openItem(k->second, itemBinding(vaultId, epoch), b.itemId, b.revision,
                                                     standing.blob.sealed);
                if (!best || std::tie(v.lv, v.updatedAt) > std::tie(best->first.lv, best->first.updatedAt))
                    best.emplace(std::move(v), epoch);
            } catch (const CoreError&) {
                continue; // foreign or damaged: not this member's to read
            }
        }
        return best;
    }
};

namespace {

// A device record sealed under the account key, sealed again under the new
// one when a master-password change or a recovery reset replaces it.
Session::ExtensionResealer resealUnder(std::string (*ad)(const std::string&), const char* record)
{
    return [ad, record](const std::string& account, const std::string& value, const SecureKey& oldKey,
                        const SecureKey& newKey) {
        const SecretBytes plain = aead::open(oldKey, fromHex(value, record), ad(account), record);
        return files::toHex(aead::seal(newKey, plain.str(), ad(account)));
    };
}

} // namespace

SharedVaults::SharedVaults(CoreRuntime& core, sync::DestinationFactory factory)
    : core_(core), factory_(std::move(factory))
{
    ensureSodium();
    Session& session = core_.session();
    session.setExtensionResealer(kPinsRecord, resealUnder(pinsAd, kPinsRecord));
    session.setExtensionResealer(kKeysRecord, resealUnder(keysAd, kKeysRecord));
    session.setExtensionResealer(kMarksRecord, resealUnder(marksAd, kMarksRecord));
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
        throw CoreError::notFound("sharing is not turned on on this device");
    return std::move(*own);
}

void SharedVaults::saveOwn(const OwnIdentity& own) { core_.session().setExtension(kIdentityRecord, encodeOwn(own)); }

kdf::Params SharedVaults::accountKdf()
{
    const auto account = AccountStore(core_.session().dataDir() / "account.json").load();
    if (!account)
        throw CoreError::notFound("no account on this device");
    return account->kdf;
}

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
        std::string k = r.str();
        out[std::move(k)] = r.str();
    }
    return out;
}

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

std::unique_ptr<sync::Destination> SharedVaults::destination(bool required)
{
    Session& session = core_.session();
    auto text = session.extension(sync::kSharingConfigRecord);
    if (!text)
        text = session.extension(sync::kConfigRecord);
    if (!text) {
        if (required)
            throw CoreError::invalidInput("sync not configured: shared vaults and identities travel through the sync "
                                          "destination");
        return nullptr;
    }
    const sync::Config c = sync::decodeConfig(*text);
    std::optional<SecretBytes> secret;
    if (!c.sealedSecret.empty()) {
        const std::string account = session.accountId().value_or("");
        session.withAccountKey(
            [&](const SecureKey& key) { secret = sync::openSecret(key, account, c.provider, c.sealedSecret); });
        if (!secret)
            throw CoreError::invalidInput("sync_credentials_missing:" + c.provider);
    }
    return factory_(c, secret);
}

void SharedVaults::setLocation(std::optional<sync::Config> config, const std::optional<std::string>& secret)
{
    std::lock_guard lock(mutex_);
    Session& session = core_.session();
    if (!session.isUnlocked())
        throw CoreError::notUnlocked();
    if (!config) {
        session.setExtension(sync::kSharingConfigRecord, std::nullopt);
        return;
    }
    if (secret) {
        const std::string account = session.accountId().value_or("");
        session.withAccountKey([&](const SecureKey& key) {
            config->sealedSecret = sync::sealSecret(key, account, config->provider, *secret);
        });
    }
    std::optional<SecretBytes> opened;
    if (secret)
        opened = SecretBytes(std::string(*secret));
    factory_(*config, opened)->probe();
    session.setExtension(sync::kSharingConfigRecord, sync::encodeConfig(*config));
}

std::string SharedVaults::deviceId()
{
    if (auto id = core_.session().extension(sync::kDeviceRecord); id && files::isValidId(*id))
        return *id;
    return "d_shared";
}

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
        throw CoreError::invalidInput("the master password is empty");
    std::optional<std::string> name = displayName;
    if (name && name->empty())
        name.reset();
    if (name && name->size() > kMaxName)
        throw CoreError::invalidInput("the display name is too long");
    if (auto own = loadOwn()) {
        // One identity per device; only rotating replaces it.
        if (own->pub.userId != userId)
            throw CoreError::alreadyExists("sharing is already turned on for another user id on this device");
        openSecrets(*own, masterPassword);
        return infoOf(own->pub, std::nullopt);
    }
    if (!session.verifyMasterPassword(masterPassword))
        throw CoreError::invalidCredentials();
    const OwnIdentity own = makeIdentity(userId, name, masterPassword, accountKdf(), session.now());
    saveOwn(own);
    return infoOf(own.pub, std::nullopt);
}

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
    saveOwn(next);
    return infoOf(next.pub, std::nullopt);
}

void SharedVaults::learnOwnedKeys(const OwnIdentity& own, const IdentitySecrets& secrets)
{
    auto dest = destination(false);
    if (!dest)
        return;
    const std::string ad = keysAd(core_.session().accountId().value_or(""));
    auto cache = loadSealedMap(kKeysRecord, ad);
    bool learned = false;
    for (const std::string& vaultId : sharedVaultIdsAt(*dest)) {
        const Chain chain = loadChain(*dest, vaultId);
        const Member* owner = chain.latest ? chain.latest->owner() : nullptr;
        if (!owner || owner->userId != own.pub.userId || owner->signKey != own.pub.signKey)
            continue;
        for (const auto& [epoch, check] : chain.latest->keyChecks) {
            const auto obj = dest->get(keyPath(vaultId, epoch, own.pub.userId));
            if (!obj)
                continue;
            SecureKey k = openKey(vaultId, epoch, obj->bytes, own.pub, secrets);
            if (k.empty() || check.size() != 32 ||
                sodium_memcmp(keyCheck(vaultId, epoch, keyBytes(k)).data(), check.data(), check.size()) != 0)
                continue;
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
        throw CoreError::notFound("no identity is published for that user id");
    const PublicIdentity id = openRecord(obj->bytes);
    if (id.userId != userId)
        throw CoreError::corrupted("the published identity belongs to another user id");
    auto pins = loadPins();
    const std::string keys = id.boxKey + id.signKey;
    const auto pin = pins.find(userId);
    if (pin == pins.end()) {
        pins[userId] = keys;
        savePins(pins);
        return infoOf(id, "new");
    }
    return infoOf(id, pin->second == keys ? "pinned" : "changed");
}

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

// --- shared vaults --------------------------------------------------------

Chain SharedVaults::loadChain(sync::Destination& dest, const std::string& vaultId)
{
    std::map<std::uint64_t, std::string> versions;
    const std::string prefix = membersPrefix(vaultId);
    for (const auto& info : dest.list(prefix)) {
        std::string_view name = std::string_view(info.path).substr(prefix.size());
        if (!name.ends_with(".members"))
            continue;
        const auto v = parseNumber<std::uint64_t>(name.substr(0, name.size() - 8));
        if (!v)
            continue;
        if (auto obj = dest.get(info.path))
            versions[*v] = std::move(obj->bytes);
    }
    Chain chain = verifyChain(vaultId, versions);
    problems_[vaultId] = chain.problems;

    // Any member can delete or replace list versions at the destination:
    // what this device has seen there is the floor.
    auto marks = loadMarks();
    std::optional<ListMark> mark;
    if (const auto it = marks.find(vaultId); it != marks.end())
        mark = decodeListMark(it->second);
    if (mark) {
        const std::string seen = std::to_string(mark->version);
        std::optional<std::string> refusal;
        if (!chain.latest || chain.latest->version < mark->version)
            refusal = "the member list at the sync destination ends before version " + seen +
                      ", which this device has seen: versions were removed or damaged there";
        else if (chain.hashes.at(mark->version) != mark->hash)
            refusal = "member list version " + seen +
                      " at the sync destination is not the one this device has seen: it was replaced there";
        else if (chain.latest->keyEpoch < mark->epoch)
            refusal = "the member list at the sync destination goes back to a key older than this device has seen";
        if (refusal) {
            problems_[vaultId].push_back(*refusal);
            throw CoreError::corrupted(*refusal);
        }
    }
    if (chain.latest && (!mark || chain.latest->version > mark->version)) {
        marks[vaultId] = encodeListMark(ListMark{chain.latest->version, chain.latestHash,
                                                 std::max(mark ? mark->epoch : 0, chain.latest->keyEpoch)});
        saveMarks(marks);
    }
    return chain;
}

std::map<std::string, std::string> SharedVaults::loadMarks()
{
    return loadSealedMap(kMarksRecord, marksAd(core_.session().accountId().value_or("")));
}

void SharedVaults::saveMarks(const std::map<std::string, std::string>& marks)
{
    saveSealedMap(kMarksRecord, marksAd(core_.session().accountId().value_or("")), marks);
}

void SharedVaults::keepItemMarks(const std::string& vaultId, const std::map<std::string, std::string>& raised)
{
    // Read again: the list's mark may have moved since raised was read.
    auto marks = loadMarks();
    bool moved = false;
    const std::string prefix = vaultId + "/";
    for (auto it = raised.lower_bound(prefix); it != raised.end() && it->first.starts_with(prefix); ++it) {
        const std::string itemId = it->first.substr(prefix.size());
        const auto mine = itemMarkIn(raised, vaultId, itemId);
        const auto stored = itemMarkIn(marks, vaultId, itemId);
        if (!stored || *stored < *mine) {
            marks[it->first] = it->second;
            moved = true;
        }
    }
    if (moved)
        saveMarks(marks);
}

CoreError SharedVaults::lostRace(sync::Destination& dest, const std::string& vaultId, std::uint64_t version)
{
    const Chain now = loadChain(dest, vaultId);
    if (!now.latest || now.latest->version < version) {
        // Taken by a record that does not check out: nobody's change can
        // follow it, and writing over it could destroy a valid one.
        std::string what = "member list version " + std::to_string(version) +
                           " at the sync destination is damaged or forged: the members cannot change until it "
                           "is removed there";
        problems_[vaultId].push_back(what);
        return CoreError(CoreError::Kind::SyncConflict, std::move(what));
    }
    return CoreError(CoreError::Kind::SyncConflict,
                     "another change to this shared vault's members landed first; try again");
}

SharedVaults::Caller SharedVaults::checkCaller(const std::string& ownUserId, const std::string* memberUserId)
{
    if (!core_.session().isUnlocked())
        throw CoreError::notUnlocked();
    Caller out;
    out.userId = checkUserId(ownUserId);
    if (memberUserId)
        out.memberId = checkUserId(*memberUserId);
    out.own = requireOwn();
    if (out.own.pub.userId != out.userId)
        throw CoreError::invalidInput("that user id is not this device's sharing identity");
    return out;
}

SharedVaults::Context SharedVaults::open(const std::string& vaultId, const std::string& masterPassword, bool former)
{
    return open(vaultId, masterPassword, requireOwn(), former);
}

SharedVaults::Context SharedVaults::open(const std::string& vaultId, const std::string& masterPassword,
                                         OwnIdentity own, bool former)
{
    if (!files::isValidId(vaultId))
        throw CoreError::invalidInput("invalid shared vault id");
    Context c;
    c.vaultId = vaultId;
    c.own = std::move(own);
    c.secrets = openSecrets(c.own, masterPassword);
    c.dest = destination(true);
    c.chain = loadChain(*c.dest, vaultId);
    c.problems = &problems_[vaultId];
    const std::string ad = keysAd(core_.session().accountId().value_or(""));
    auto cache = loadSealedMap(kKeysRecord, ad);
    if (c.chain.latest)
        c.me = c.chain.latest->find(c.own.pub.userId);
    if (c.me && (c.me->boxKey != c.own.pub.boxKey || c.me->signKey != c.own.pub.signKey)) {
        // The owner carries on through the rotations this device signed;
        // anyone else is listed under an identity this device no longer holds.
        if (c.me->role == "owner")
            c.ownerRotations = rotationsSince(c.own, c.me->boxKey, c.me->signKey);
        if (!c.ownerRotations)
            c.me = nullptr;
    }
    if (!c.me) {
        if (!former)
            throw CoreError::notFound(c.chain.latest ? "you are not a member of that shared vault"
                                                     : "no such shared vault at the sync destination");
        // What this device opened while it was a member.
        const std::string prefix = vaultId + ".";
        for (const auto& [name, bytes] : cache) {
            const auto epoch = name.starts_with(prefix) ? parseNumber<std::uint32_t>(name.substr(prefix.size()))
                                                        : std::nullopt;
            if (epoch && bytes.size() == SecureKey::kSize)
                c.keys.emplace(*epoch, SecureKey::fromBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                             bytes.size()}));
        }
        for (auto& [name, bytes] : cache)
            wipe(bytes);
        return c;
    }
    bool learned = false;
    for (const auto& [epoch, check] : c.chain.latest->keyChecks) {
        SecureKey k;
        if (const auto obj = c.dest->get(keyPath(vaultId, epoch, c.own.pub.userId))) {
            k = openKey(vaultId, epoch, obj->bytes, c.own.pub, c.secrets);
            if (!k.empty() && (check.size() != 32 || sodium_memcmp(keyCheck(vaultId, epoch, keyBytes(k)).data(),
                                                                   check.data(), check.size()) != 0))
                k = {};
            if (k.empty() && !c.ownerRotations)
                c.problems->push_back("the key of epoch " + std::to_string(epoch) +
                                      " sealed to you does not match the member list: ignored");
        }
        if (k.empty() && c.ownerRotations)
            k = keptKeyFor(cache, vaultId, epoch, check); // still sealed to the keys rotated away from
        if (k.empty())
            continue;
        std::string& cached = cache[cacheName(vaultId, epoch)];
        if (cached != keyBytes(k)) {
            cached = keyBytes(k);
            learned = true;
        }
        c.keys.emplace(epoch, std::move(k));
    }
    if (learned)
        saveSealedMap(kKeysRecord, ad, cache);
    for (auto& [name, bytes] : cache)
        wipe(bytes);
    return c;
}

MemberList SharedVaults::nextList(const Context& c) const
{
    MemberList next = c.list();
    next.ownerRotations.clear();
    next.keptItems.clear();
    if (c.ownerRotations) {
        for (Member& m : next.members)
            if (m.role == "owner") {
                m.boxKey = c.own.pub.boxKey;
                m.signKey = c.own.pub.signKey;
            }
        next.ownerRotations = *c.ownerRotations;
    }
    return next;
}

void SharedVaults::adoptRotation(Context& c, const std::string& vaultId, const std::string& masterPassword)
{
    if (!c.ownerRotations)
        return;
    const std::uint64_t version = c.list().version + 1;
    if (!writeList(c, nextList(c)))
        throw lostRace(*c.dest, vaultId, version);
    OwnIdentity own = c.own;
    c = open(vaultId, masterPassword, std::move(own), false);
}

bool SharedVaults::writeList(Context& c, MemberList next, const std::set<std::string>& unkept)
{
    const Chain& chain = c.chain;
    next.version = chain.latest ? chain.latest->version + 1 : 1;
    next.previousHash = chain.latest ? chain.latestHash : std::string();
    next.signer = c.own.pub.userId;
    next.writtenAt = core_.session().now();
    next.keptItems.clear();
    const bool closing = chain.latest && closesWrites(*chain.latest, next);
    std::set<std::string> seen = unkept;
    if (closing) {
        // What is valid now stays valid; whatever is written later under what
        // this version closes is refused.
        for (const auto& [itemId, blobs] : itemBlobs(*c.dest, next.vaultId))
            for (const ItemBlob& b : blobs) {
                if (!seen.insert(b.path).second)
                    continue;
                const auto obj = c.dest->get(b.path);
                if (obj && checkItem(chain, next.vaultId, itemId, b.revision, obj->bytes).open)
                    next.keptItems.insert(itemHash(next.vaultId, itemId, b.revision, obj->bytes));
            }
    }
    if (c.ownerRotations) {
        // The keys sealed to the owner follow the owner's new box key.
        for (const auto& [epoch, key] : c.keys)
            if (next.keyChecks.count(epoch))
                c.dest->put(keyPath(next.vaultId, epoch, c.own.pub.userId),
                            sealKey(next.vaultId, epoch, key, c.own.pub.boxKey));
    }
    // Everything the list names is durable before the list itself.
    c.dest->flush();
    // Only one change can make each version: an admin racing this one either
    // finds it there and starts again from it, or this one does.
    const std::string record = signList(next, c.secrets);
    if (!c.dest->create(membersPath(next.vaultId, next.version), record))
        return false;
    // Read back: the destination's copy says whose version it is.
    Chain now = loadChain(*c.dest, next.vaultId);
    if (const auto h = now.hashes.find(next.version); h == now.hashes.end() || h->second != recordHash(record))
        return false;
    if (closing)
        keepRacingWrites(c, seen, std::move(now));
    return true;
}

// A member who wrote after this device read the items, and checked the list
// before the closing version landed, took its write as accepted and may have
// dropped the item's earlier versions; the closing version refuses that
// write. Every such write is still there now (a writer checking later sees
// the new list and takes its write back), so it is written again under the
// new list, and the refused copy goes.
void SharedVaults::keepRacingWrites(Context& c, const std::set<std::string>& seen, Chain now)
{
    Chain before = std::move(c.chain);
    c.chain = std::move(now);
    c.me = c.chain.latest ? c.chain.latest->find(c.own.pub.userId) : nullptr;
    if (!c.me || c.me->signKey != c.own.pub.signKey || !c.keys.count(c.list().keyEpoch))
        return; // someone else's change landed meanwhile: theirs to keep
    std::vector<std::string>* problems = std::exchange(c.problems, nullptr);
    const std::string device = deviceId();
    std::vector<std::string> refused;
    for (const auto& [itemId, blobs] : itemBlobs(*c.dest, c.vaultId)) {
        std::optional<sync::ItemVersion> racing;
        for (const ItemBlob& b : blobs) {
            if (seen.count(b.path))
                continue;
            const auto obj = c.dest->get(b.path);
            if (!obj || !checkItem(c.chain, c.vaultId, itemId, b.revision, obj->bytes).problem)
                continue;
            const ItemStanding was = checkItem(before, c.vaultId, itemId, b.revision, obj->bytes);
            const auto key = c.keys.find(was.blob.epoch);
            if (was.problem || key == c.keys.end())
                continue; // never valid: left for readers to report
            try {
                sync::ItemVersion v = sync::openItem(key->second, itemBinding(c.vaultId, was.blob.epoch), itemId,
                                                     b.revision, was.blob.sealed);
                if (!racing || std::tie(v.lv, v.updatedAt) > std::tie(racing->lv, racing->updatedAt))
                    racing = std::move(v);
                refused.push_back(b.path);
            } catch (const CoreError&) {
                continue;
            }
        }
        if (!racing)
            continue;
        const auto current = c.newest(blobs);
        if (!current || std::tie(racing->lv, racing->updatedAt) >
                            std::tie(current->first.lv, current->first.updatedAt))
            c.write(itemId, *racing, c.list().keyEpoch, c.list().version, device);
    }
    c.problems = problems;
    if (refused.empty())
        return;
    c.dest->flush();
    for (const auto& path : refused)
        c.dest->remove(path);
}

wire::SharedVaultSummary SharedVaults::createSharedVault(const std::string& ownUserId,
                                                         const std::string& masterPassword, const std::string& name)
{
    std::lock_guard lock(mutex_);
    Caller caller = checkCaller(ownUserId);
    if (name.empty() || name.size() > kMaxName)
        throw CoreError::invalidInput("the shared vault's name is empty or too long");
    Context c;
    c.secrets = openSecrets(caller.own, masterPassword);
    c.own = std::move(caller.own);
    c.dest = destination(true);

    MemberList l;
    l.vaultId = randomId("sv_", 20);
    l.name = name;
    l.keyEpoch = 1;
    const SecureKey key = SecureKey::random();
    l.keyChecks[1] = keyCheck(l.vaultId, 1, keyBytes(key));
    l.members.push_back(Member{caller.userId, "owner", c.own.pub.boxKey, c.own.pub.signKey, core_.session().now()});
    c.dest->put(keyPath(l.vaultId, 1, caller.userId), sealKey(l.vaultId, 1, key, c.own.pub.boxKey));
    if (!writeList(c, l))
        throw lostRace(*c.dest, l.vaultId, 1);
    l.version = 1;
    return summaryOf(l, "owner");
}

std::vector<wire::SharedVaultSummary> SharedVaults::listMySharedVaults()
{
    std::lock_guard lock(mutex_);
    if (!core_.session().isUnlocked())
        throw CoreError::notUnlocked();
    std::vector<wire::SharedVaultSummary> out;
    const auto own = loadOwn();
    if (!own)
        return out;
    auto dest = destination(false);
    if (!dest)
        return out;
    for (const auto& id : sharedVaultIdsAt(*dest)) {
        Chain chain;
        try {
            chain = loadChain(*dest, id);
        } catch (const CoreError& e) {
            if (e.kind() != CoreError::Kind::Corrupted)
                throw;
            continue; // refused, and named in its problems
        }
        if (!chain.latest)
            continue;
        if (const Member* m = chain.latest->find(own->pub.userId))
            out.push_back(summaryOf(*chain.latest, m->role));
    }
    return out;
}

std::vector<wire::MemberInfo> SharedVaults::listSharedMembers(const std::string& vaultId)
{
    std::lock_guard lock(mutex_);
    if (!core_.session().isUnlocked())
        throw CoreError::notUnlocked();
    if (!files::isValidId(vaultId))
        throw CoreError::invalidInput("invalid shared vault id");
    std::vector<wire::MemberInfo> out;
    auto dest = destination(false);
    if (!dest)
        return out;
    const Chain chain = loadChain(*dest, vaultId);
    if (chain.latest)
        for (const Member& m : chain.latest->members)
            out.push_back(memberInfo(m));
    return out;
}

wire::MemberInfo SharedVaults::addSharedMember(const std::string& ownUserId, const std::string& masterPassword,
                                               const std::string& vaultId, const std::string& memberUserId,
                                               const std::string& identityKey1, const std::string& identityKey2,
                                               const std::string& role, bool fingerprintVerified)
{
    std::lock_guard lock(mutex_);
    Caller caller = checkCaller(ownUserId, &memberUserId);
    checkRole(role);
    if (!fingerprintVerified)
        throw CoreError::invalidInput("the member's fingerprint must be verified first");
    const auto boxKey = keyFromText(identityKey1, kBoxKeySize);
    const auto signKey = keyFromText(identityKey2, kSignKeySize);
    if (!boxKey || !signKey)
        throw CoreError::invalidInput("the member's identity keys are malformed");
    const std::string& memberId = caller.memberId;
    for (int attempt = 1;; ++attempt) {
        Context c = open(vaultId, masterPassword, caller.own, false);
        if (!canManage(c.me->role))
            throw CoreError::invalidInput("only the owner or an admin can add members");
        MemberList next = nextList(c);
        Member m{memberId, role, *boxKey, *signKey, core_.session().now()};
        auto existing = std::find_if(next.members.begin(), next.members.end(),
                                     [&](const Member& x) { return x.userId == memberId; });
        if (existing != next.members.end()) {
            if (existing->role == "owner")
                throw CoreError::invalidInput("the owner's membership cannot be changed");
            *existing = m; // added again, e.g. with a rotated identity
        } else {
            next.members.push_back(m);
        }
        // Every key this adder holds, so the new member reads what is there.
        for (const auto& [epoch, key] : c.keys)
            c.dest->put(keyPath(vaultId, epoch, memberId), sealKey(vaultId, epoch, key, *boxKey));
        const std::uint64_t version = c.list().version + 1;
        if (writeList(c, std::move(next)))
            return memberInfo(m);
        // Another change took this version: the keys just sealed go unless
        // the winner names the member, and the addition starts again from it.
        CoreError lost = lostRace(*c.dest, vaultId, version);
        const Chain now = loadChain(*c.dest, vaultId);
        if (!now.latest || !now.latest->find(memberId)) {
            std::set<std::string> sealed;
            for (const auto& [epoch, key] : c.keys)
                sealed.insert(keyPath(vaultId, epoch, memberId));
            removeAll(c, sealed);
        }
        if (attempt == kListAttempts || !now.latest || now.latest->version < version)
            throw lost;
    }
}

void SharedVaults::removeSharedMember(const std::string& ownUserId, const std::string& masterPassword,
                                      const std::string& vaultId, const std::string& memberUserId, bool hard)
{
    std::lock_guard lock(mutex_);
    Caller caller = checkCaller(ownUserId, &memberUserId);
    Context c = open(vaultId, masterPassword, std::move(caller.own), false);
    if (!canManage(c.me->role))
        throw CoreError::invalidInput("only the owner or an admin can remove members");
    const std::string& memberId = caller.memberId;
    const MemberList& current = c.list();
    const Member* target = current.find(memberId);
    if (!target)
        throw CoreError::notFound("that user is not a member of this shared vault");
    if (target->role == "owner")
        throw CoreError::invalidInput("the owner cannot be removed");
    if (c.keys.empty() || !c.keys.count(current.keyEpoch))
        throw CoreError::corrupted("your copy of this shared vault's key does not open");

    MemberList next = nextList(c);
    std::erase_if(next.members, [&](const Member& m) { return m.userId == memberId; });
    // Above every epoch named, and every one with keys at the destination:
    // a change that never published its list may have left some.
    std::uint32_t highest = current.keyChecks.rbegin()->first;
    const auto keyFiles = c.dest->list(keysPrefix(vaultId));
    for (const auto& info : keyFiles) {
        const std::string_view rest = std::string_view(info.path).substr(keysPrefix(vaultId).size());
        if (const auto e = parseNumber<std::uint32_t>(rest.substr(0, rest.find('/'))))
            highest = std::max(highest, *e);
    }
    if (highest == std::numeric_limits<std::uint32_t>::max())
        throw CoreError::corrupted("this shared vault has run out of key epochs");
    const std::uint32_t epoch = highest + 1;
    const SecureKey& key = c.keys.insert_or_assign(epoch, SecureKey::random()).first->second;
    if (hard)
        next.keyChecks.clear();
    next.keyChecks[epoch] = keyCheck(vaultId, epoch, keyBytes(key));
    next.keyEpoch = epoch;
    // The removed member gets nothing sealed to the new key. Each is created
    // only where none is: a change racing this one to the same epoch stops it
    // before either overwrites the other's key.
    std::set<std::string> created;
    for (const Member& m : next.members) {
        const std::string path = keyPath(vaultId, epoch, m.userId);
        if (!c.dest->create(path, sealKey(vaultId, epoch, key, m.boxKey))) {
            removeAll(c, created);
            throw CoreError(CoreError::Kind::SyncConflict,
                            "another change to this shared vault's members is under way; try again");
        }
        created.insert(path);
    }

    std::set<std::string> stale, written;
    const std::uint64_t version = current.version + 1;
    auto marks = loadMarks();
    bool marked = false;
    if (hard) {
        // Every item again under the new key, as new revisions written under
        // the coming list version; the old ones go once that list is in place.
        const std::string device = deviceId();
        for (const auto& [itemId, blobs] : itemBlobs(*c.dest, vaultId)) {
            auto best = c.newest(blobs);
            if (!best)
                continue; // not this admin's to read: left as it is, never dropped
            for (const ItemBlob& b : blobs)
                stale.insert(b.path);
            // Above any newer version that was hidden from this read.
            const auto mark = itemMarkIn(marks, vaultId, itemId);
            best->first.lv = std::max(best->first.lv, mark ? mark->lv : 0) + 1;
            written.insert(c.write(itemId, best->first, epoch, version, device).path);
            marked |= raiseItemMark(marks, vaultId, itemId, best->first);
        }
        for (const auto& info : keyFiles)
            if (!info.path.starts_with(keysPrefix(vaultId) + std::to_string(epoch) + "/"))
                stale.insert(info.path);
    }
    // Neither what goes nor what was just written under the new list needs keeping.
    std::set<std::string> unkept = stale;
    unkept.insert(written.begin(), written.end());
    if (!writeList(c, std::move(next), unkept)) {
        // Nothing the winning version names was written here: this change's
        // key and items go, and what it meant to remove stays.
        CoreError lost = lostRace(*c.dest, vaultId, version);
        created.insert(written.begin(), written.end());
        removeAll(c, created);
        throw lost;
    }
    if (marked)
        keepItemMarks(vaultId, marks);
    removeAll(c, stale);
}

void SharedVaults::removeAll(Context& c, const std::set<std::string>& paths)
{
    const std::vector<std::string> todo(paths.begin(), paths.end());
    const std::size_t workers = std::min(kSharedRemovers, todo.size() / kSharedRemovalsPerWorker + 1);
    // One destination each: a destination is used by one thread at a time.
    std::vector<std::unique_ptr<sync::Destination>> more;
    for (std::size_t i = 1; i < workers; ++i)
        more.push_back(destination(true));
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto work = [&](sync::Destination& dest) {
        for (std::size_t i = next++; i < todo.size() && !failed; i = next++) {
            try {
                dest.remove(todo[i]);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failed.exchange(true))
                    failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    for (auto& dest : more)
        threads.emplace_back(work, std::ref(*dest));
    work(*c.dest);
    for (auto& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

// --- items ----------------------------------------------------------------

void SharedVaults::putItem(const std::string& masterPassword, const std::string& vaultId, const std::string& itemId,
                           const std::string& title, const std::string& content)
{
    std::lock_guard lock(mutex_);
    Session& session = core_.session();
    if (!session.isUnlocked())
        throw CoreError::notUnlocked();
    if (!files::isValidId(itemId))
        throw CoreError::invalidInput("invalid item id");
    Context c = open(vaultId, masterPassword);
    adoptRotation(c, vaultId, masterPassword); // items are signed with the keys the list names
    const std::uint32_t epoch = c.list().keyEpoch;
    if (!c.keys.count(epoch))
        throw CoreError::corrupted("your copy of this shared vault's key does not open");
    const auto blobs = itemBlobs(*c.dest, vaultId, itemId);
    std::vector<ItemBlob> earlier;
    if (auto it = blobs.find(itemId); it != blobs.end())
        earlier = it->second;
    const auto previous = c.newest(earlier);
    auto marks = loadMarks();
    const auto mark = itemMarkIn(marks, vaultId, itemId);
    if (mark && (!previous || markOf(previous->first) < *mark))
        c.problems->push_back("item " + itemId + ": the newest version this device read is gone from the sync "
                              "destination; this write goes above it");

    sync::ItemVersion v;
    v.meta.kind = "login";
    v.meta.title = title;
    v.content = SecretBytes(std::string(content));
    v.updatedAt = session.now();
    v.createdAt = previous ? previous->first.createdAt : v.updatedAt;
    // Above the newest this device has seen, even one hidden from this read:
    // an older version restored at the destination cannot win over it.
    v.lv = std::max(previous ? previous->first.lv : 0, mark ? mark->lv : 0) + 1;
    const WrittenItem written = c.write(itemId, v, epoch, c.list().version, deviceId());
    c.dest->flush();
    // An admin's closing member list may have landed since the list was read;
    // it refuses this version. Removing the earlier ones then would leave the
    // item with nothing readable: take this one back instead and let the
    // writer try again under the new list. A list landing after this check
    // finds this version there and writes it again under itself.
    if (checkItem(loadChain(*c.dest, vaultId), vaultId, itemId, written.revision, written.stored).problem) {
        c.dest->remove(written.path);
        throw CoreError(CoreError::Kind::SyncConflict,
                        "the shared vault's member list changed during the write; try again");
    }
    if (raiseItemMark(marks, vaultId, itemId, v))
        keepItemMarks(vaultId, marks);
    for (const ItemBlob& b : earlier)
        c.dest->remove(b.path);
}

SharedRead SharedVaults::readItems(const std::string& masterPassword, const std::string& vaultId)
{
    std::lock_guard lock(mutex_);
    if (!core_.session().isUnlocked())
        throw CoreError::notUnlocked();
    Context c = open(vaultId, masterPassword, true);
    SharedRead out;
    auto marks = loadMarks();
    bool marked = false;
    const auto blobsByItem = itemBlobs(*c.dest, vaultId);
    for (const auto& [itemId, blobs] : blobsByItem) {
        auto best = c.newest(blobs);
        if (!best) {
            ++out.unreadable;
            continue;
        }
        // Any member can delete a version and put back an older copy.
        if (const auto mark = itemMarkIn(marks, vaultId, itemId); mark && markOf(best->first) < *mark) {
            out.rolledBack.push_back(itemId);
            c.problems->push_back("item " + itemId + ": the newest version this device read is gone from the "
                                  "sync destination; an older one is shown");
        }
        marked |= raiseItemMark(marks, vaultId, itemId, best->first);
        out.items[itemId] = SharedItem{best->first.meta.title, best->first.content.str(), best->second};
    }
    // Items this device read that have no version left: removed there, which
    // no member does by editing, so reported rather than taken as deleted.
    const std::string prefix = vaultId + "/";
    for (auto it = marks.lower_bound(prefix); it != marks.end() && it->first.starts_with(prefix); ++it) {
        const std::string itemId = it->first.substr(prefix.size());
        if (blobsByItem.count(itemId))
            continue;
        out.missing.push_back(itemId);
        c.problems->push_back("item " + itemId + " is missing at the sync destination, though this device read "
                              "it before");
    }
    if (marked)
        keepItemMarks(vaultId, marks);
    return out;
}

std::vector<std::string> SharedVaults::problems(const std::string& vaultId)
{
    std::lock_guard lock(mutex_);
    const auto it = problems_.find(vaultId);
    return it == problems_.end() ? std::vector<std::string>{} : it->second;
}

} // namespace pelmora::core::shared
