#include "vault_core/sync/sync_engine.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/session/account_keys.h"
#include "vault_core/storage/account_store.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/files.h"
#include "vault_core/sync/lan/lan_client.h"
#include "vault_core/sync/oauth/oauth_flows.h"
#include "vault_core/sync/sync_layout.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>

namespace fs = std::filesystem;

namespace pelmora::core::sync {

struct SyncEngine::KeyBox {
    std::mutex mutex;
    SecureKey vaultKey;
    // Set by a lock: the destination aborts its transfers in flight.
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
    template<class F>
    decltype(auto) with(F&& fn)
    {
        std::lock_guard lock(mutex);
        if (vaultKey.empty())
            throw CoreError::notUnlocked();
        return fn(std::as_const(vaultKey));
    }
    void require() { with([](const SecureKey&) {}); }
    void wipe() noexcept
    {
        std::lock_guard lock(mutex);
        vaultKey.reset();
    }
    void stop() noexcept
    {
        stopped->store(true);
        wipe();
    }
};

namespace {

// 2: entries carry their attachments.
constexpr std::uint8_t kStateFormat = 2;

struct ItemState {
    std::uint32_t localVersion = 0; // the local version the entry stands for (0: none here)
    Entry entry;
    bool operator==(const ItemState&) const = default;
};

struct VaultState {
    std::string destination;
    std::map<std::string, ItemState> items;
    std::string manifestDigest;
    std::string keyringDigest;
    // Own blobs this device's manifest stopped naming (versions it replaced,
    // attachments dropped, items deleted for good): removed once no other
    // device's manifest names them either.
    std::set<std::string> retired;
    // A run began writing blobs and has not finished its clean-up: only a
    // listing tells which own blobs nobody names.
    bool sweepDue = false;
};

std::string digest(std::string_view bytes)
{
    unsigned char out[32];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr,
                       0);
    return files::toHex(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

std::string stateAd(const std::string& vaultId, const std::string& deviceId)
{
    return aead::withNul({"pelmora/sync-state/v1", vaultId, deviceId});
}

std::string encodeState(const VaultState& s)
{
    bin::Writer w;
    w.u8(kStateFormat);
    w.str(s.destination);
    w.str(s.manifestDigest);
    w.str(s.keyringDigest);
    w.u32(static_cast<std::uint32_t>(s.items.size()));
    for (const auto& [id, st] : s.items) {
        w.str(id);
        w.u32(st.localVersion);
        writeEntry(w, st.entry);
    }
    w.boolean(s.sweepDue);
    w.u32(static_cast<std::uint32_t>(s.retired.size()));
    for (const auto& path : s.retired)
        w.str(path);
    return std::move(w.buffer());
}

VaultState decodeState(std::string_view bytes)
{
    bin::Reader r(bytes, "sync state");
    if (r.u8() != kStateFormat)
        throw CoreError::corrupted("sync state has an unknown format");
    VaultState s;
    s.destination = r.str();
    s.manifestDigest = r.str();
    s.keyringDigest = r.str();
    const std::uint32_t n = r.u32();
    for (std::uint32_t i = 0; i < n; ++i) {
        std::string id = r.str();
        ItemState st;
        st.localVersion = r.u32();
        st.entry = readEntry(r);
        s.items.emplace(std::move(id), std::move(st));
    }
    s.sweepDue = r.boolean();
    const std::uint32_t retired = r.u32();
    for (std::uint32_t i = 0; i < retired; ++i)
        s.retired.insert(r.str());
    return s;
}

fs::path stateDir(CoreRuntime& core) { return core.dataDirectory() / "sync"; }
fs::path statePath(CoreRuntime& core, const std::string& vaultId)
{
    return stateDir(core) / (vaultId + ".state");
}

CoreError notConfigured() { return CoreError::invalidInput("sync not configured"); }

// The device part of a revision ("<device>_<random>").
std::string deviceOfRevision(const std::string& rev)
{
    const auto pos = rev.rfind('_');
    return pos == std::string::npos ? rev : rev.substr(0, pos);
}

ItemVersion versionOf(const ItemFull& full, std::uint32_t lv)
{
    ItemVersion v;
    v.meta = full.header.meta;
    v.content = SecretBytes(std::string(full.content.str()));
    v.createdAt = full.header.createdAt;
    v.updatedAt = full.header.updatedAt;
    v.archivedAt = full.header.archivedAt;
    v.deletedAt = full.header.deletedAt;
    v.lv = lv;
    return v;
}

std::uint32_t freeConflictVersion(VaultDb& vault, const std::string& id, std::uint32_t preferred)
{
    const auto taken = vault.listConflicts(id);
    std::uint32_t v = std::max<std::uint32_t>(preferred, 1);
    while (std::find(taken.begin(), taken.end(), v) != taken.end())
        ++v;
    return v;
}

// Only a listed name of exactly the form this device writes is removed:
// "<item>/<revision>.blob" or "<item>/<attachment>/<revision>.blob" under
// the folder, the revision this device's.
bool isOwnBlobPath(const std::string& path, const std::string& prefix, const std::string& own)
{
    if (!path.starts_with(prefix) || !path.ends_with(".blob"))
        return false;
    std::vector<std::string> parts;
    std::string_view rest(path);
    rest.remove_prefix(prefix.size());
    rest.remove_suffix(5);
    for (std::size_t at = 0;;) {
        const std::size_t slash = rest.find('/', at);
        parts.emplace_back(rest.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at));
        if (slash == std::string_view::npos)
            break;
        at = slash + 1;
    }
    const std::size_t wanted = prefix.ends_with("items/") ? 2 : 3;
    if (parts.size() != wanted || !parts.back().starts_with(own))
        return false;
    for (const auto& part : parts)
        if (!files::isValidId(part))
            return false;
    return true;
}

// Removes this device's blobs that no manifest names any more: versions it
// replaced, versions of items deleted for good, and blobs of a push that
// stopped before its manifest. Other devices' blobs are theirs. Returns the
// own blobs only another device's manifest still names.
std::set<std::string> sweepOwnBlobs(Destination& dest, const std::string& place, const std::string& device,
                                    const std::set<std::string>& ownNamed, const std::set<std::string>& elsewhere,
                                    SyncEngine::KeyBox& box)
{
    const std::string own = device + "_";
    std::set<std::string> held;
    for (const char* folder : {"items/", "attachments/"}) {
        const std::string prefix = place + folder;
        for (const ObjectInfo& info : dest.list(prefix)) {
            if (!isOwnBlobPath(info.path, prefix, own) || ownNamed.count(info.path))
                continue;
            if (elsewhere.count(info.path)) {
                held.insert(info.path);
                continue;
            }
            box.require();
            dest.remove(info.path);
        }
    }
    return held;
}

// Every blob an entry names: the version and its attachments' bytes.
void nameBlobs(std::set<std::string>& named, const std::string& place, const std::string& id, const Entry& e)
{
    if (e.gone)
        return;
    named.insert(blobPath(place, id, e.revision));
    for (const auto& [att, rev] : e.attachments)
        named.insert(attachmentPath(place, id, att, rev));
}

// Adds to retired the own blobs the old entry named and its successor does not.
void retireReplaced(std::set<std::string>& retired, const std::string& place, const std::string& own,
                    const std::string& id, const Entry& old, const Entry& next)
{
    if (old.gone)
        return;
    if (old.revision.starts_with(own) && (next.gone || next.revision != old.revision))
        retired.insert(blobPath(place, id, old.revision));
    for (const auto& [att, rev] : old.attachments) {
        if (!rev.starts_with(own))
            continue;
        const auto kept = next.attachments.find(att);
        if (next.gone || kept == next.attachments.end() || kept->second != rev)
            retired.insert(attachmentPath(place, id, att, rev));
    }
}

std::set<std::string> keysOf(const std::map<std::string, std::string>& m)
{
    std::set<std::string> out;
    for (const auto& [k, _] : m)
        out.insert(k);
    return out;
}

enum class Action { none, push, pushGone, adopt, adoptGone, record, conflict };

} // namespace

std::unique_ptr<Destination> openDestination(const Config& c, const std::optional<SecretBytes>& secret)
{
    if (c.provider == "local_folder")
        return makeLocalFolder(c.folder.value_or(""));
    if (c.provider == "webdav") {
        if (!secret)
            throw CoreError::invalidInput("sync_credentials_missing:webdav");
        return makeWebDav(c.webdavUrl.value_or(""), c.webdavUser.value_or(""), SecretBytes(std::string(secret->str())));
    }
    if (c.provider == "s3") {
        if (!secret)
            throw CoreError::invalidInput("sync_credentials_missing:s3");
        return makeS3(c.s3Bucket.value_or(""), c.s3Region.value_or(""), c.s3Endpoint, c.s3AccessKeyId.value_or(""),
                      SecretBytes(std::string(secret->str())));
    }
    if (c.provider == "lan") {
        if (!secret)
            throw CoreError::invalidInput("sync_credentials_missing:lan");
        return lan::makeLanDestination({c.lanHost.value_or(""), c.lanPort.value_or(0), c.lanCertificateId.value_or("")},
                                       SecretBytes(std::string(secret->str())));
    }
    throw CoreError::invalidInput("sync provider " + c.provider + " is not available in this version yet");
}

SyncEngine::SyncEngine(CoreRuntime& core, DestinationFactory factory) : core_(core), factory_(std::move(factory))
{
    // The credentials follow the account key through a password change.
    core_.session().setExtensionResealer(kConfigRecord, resealConfig);
}

SyncEngine::~SyncEngine() = default;

void SyncEngine::wipeKeys() noexcept
{
    std::lock_guard lock(boxesMutex_);
    for (KeyBox* box : boxes_)
        box->stop();
}

std::optional<Config> SyncEngine::loadConfig()
{
    auto text = core_.session().extension(kConfigRecord);
    if (!text)
        return std::nullopt;
    return decodeConfig(*text);
}

std::string SyncEngine::deviceId()
{
    std::lock_guard lock(deviceMutex_);
    if (auto id = core_.session().extension(kDeviceRecord); id && files::isValidId(*id))
        return *id;
    if (!core_.session().accountExists())
        return {};
    std::string id = randomId("d_", 20);
    core_.session().setExtension(kDeviceRecord, id);
    return id;
}

wire::SyncStatusDto SyncEngine::status()
{
    wire::SyncStatusDto s;
    s.deviceId = deviceId();
    const auto c = loadConfig();
    if (!c)
        return s;
    s.enabled = true;
    s.provider = c->provider;
    s.folder = c->folder;
    s.webdavUrl = c->webdavUrl;
    s.webdavUser = c->webdavUser;
    s.conflictPolicy = c->conflictPolicy;
    return s;
}

void SyncEngine::configure(Config config, const std::optional<std::string>& secret)
{
    Session& session = core_.session();
    if (!session.isUnlocked())
        throw CoreError::notUnlocked();
    deviceId();
    if (secret) {
        const std::string account = session.accountId().value_or("");
        session.withAccountKey([&](const SecureKey& key) {
            config.sealedSecret = sealSecret(key, account, config.provider, *secret);
        });
    }
    // The destination must answer before it replaces the earlier one.
    std::optional<SecretBytes> opened;
    if (secret)
        opened = SecretBytes(std::string(*secret));
    std::unique_ptr<Destination> dest = factory_(config, opened);
    dest->probe();
    std::lock_guard run(runMutex_);
    session.setExtension(kConfigRecord, encodeConfig(config));
}

void SyncEngine::disable()
{
    std::lock_guard run(runMutex_);
    core_.session().setExtension(kConfigRecord, std::nullopt);
    std::error_code ec;
    fs::remove_all(stateDir(core_), ec);
}

bool SyncEngine::readByMembers(const Config& c)
{
    // Shared vaults travel through the sync destination unless a sharing
    // location of its own is set.
    const auto text = core_.session().extension(kSharingConfigRecord);
    return !text || destinationIdentity(decodeConfig(*text)) == destinationIdentity(c);
}

std::unique_ptr<Destination> SyncEngine::destinationFor(const Config& c)
{
    std::optional<SecretBytes> secret;
    if (!c.sealedSecret.empty()) {
        const std::string account = core_.session().accountId().value_or("");
        core_.session().withAccountKey(
            [&](const SecureKey& key) { secret = openSecret(key, account, c.provider, c.sealedSecret); });
        if (!secret)
            throw CoreError::invalidInput("sync_credentials_missing:" + c.provider);
    } else if (c.provider == "webdav" || c.provider == "s3" || c.provider == "lan") {
        throw CoreError::invalidInput("sync_credentials_missing:" + c.provider);
    }
    return factory_(c, secret);
}

wire::BootstrapPayloadDto SyncEngine::exportBootstrap()
{
    const auto c = loadConfig();
    if (!c)
        throw notConfigured();
    Session& session = core_.session();
    wire::BootstrapPayloadDto p;
    p.kind = c->provider;
    p.folder = c->folder;
    p.webdavUrl = c->webdavUrl;
    p.webdavUser = c->webdavUser;
    // The credentials go along (the code is shown only after the master
    // password was confirmed): the new device reaches the same storage.
    if ((c->provider == "webdav" || c->provider == "dropbox") && !c->sealedSecret.empty()) {
        const std::string account = session.accountId().value_or("");
        session.withAccountKey([&](const SecureKey& key) {
            auto s = openSecret(key, account, c->provider, c->sealedSecret);
            if (!s)
                return;
            if (c->provider == "webdav") {
                p.webdavPassword = std::string(s->str());
            } else {
                // The access token itself: a sign-in grant is sealed under a
                // key only the process that made it holds.
                std::string text(s->str());
                if (auto token = oauth::decodeToken(text))
                    p.dropboxToken = std::string(token->accessToken.str());
                wipe(text);
            }
        });
    }
    p.vaultId = session.currentVaultId();
    return p;
}

void SyncEngine::bootstrap(Config config, const std::optional<std::string>& secret,
                           const std::string& masterPassword, const std::optional<std::string>& targetVaultId,
                           std::uint64_t arrivedAt)
{
    Session& session = core_.session();
    if (masterPassword.empty())
        throw CoreError::invalidInput("the master password is empty");
    if (targetVaultId && !files::isValidId(*targetVaultId))
        throw CoreError::invalidInput("targetVaultId");
    if (session.accountExists())
        throw CoreError::alreadyExists("an account already exists on this device");
    std::optional<SecretBytes> opened;
    if (secret)
        opened = SecretBytes(std::string(*secret));
    std::unique_ptr<Destination> dest = factory_(config, opened);

    std::vector<std::string> paths;
    for (const auto& info : dest->list(std::string(kRoot) + "/"))
        paths.push_back(info.path);
    // Several accounts may keep their vaults here: which are this person's
    // is known once a keyring opens with the password.
    std::vector<KeyringSpot> spots = keyringsInListing(paths);
    if (spots.empty())
        throw CoreError::notFound("no vault at the sync destination");
    if (targetVaultId) {
        std::erase_if(spots, [&](const KeyringSpot& s) { return s.vaultId != *targetVaultId; });
        if (spots.empty())
            throw CoreError::notFound("that vault is not at the sync destination");
    }
    // The account's own folder first; the earlier layout after it.
    std::stable_partition(spots.begin(), spots.end(), [](const KeyringSpot& s) { return !s.accountNs.empty(); });

    // The keyring of a device whose master password is this one opens the
    // vault; devices that have not taken up a password change yet still
    // carry the previous one. A wrong password opens none.
    std::optional<Keyring> keyring;
    SecureKey accountKey;
    bool anyKeyring = false;
    std::set<std::string> tried;
    for (const KeyringSpot& spot : spots) {
        const auto obj = dest->get(spot.path);
        if (!obj)
            continue;
        anyKeyring = true;
        Keyring k = decodeKeyring(obj->bytes);
        if (k.vaultId != spot.vaultId || !kdf::plausible(k.kdf))
            throw CoreError::corrupted("sync keyring does not belong to this vault");
        if (!spot.accountNs.empty() && spot.accountNs != accountNamespace(k.accountId))
            continue; // another account's folder: not where this account writes
        if (!tried.insert(k.salt + k.masterWrap).second)
            continue; // the same wrap as one that did not open
        // A keyring only opens with the password; its settings were chosen by
        // a device that knew it, and the unlock below checks them again.
        try {
            accountKey = openKeyring(k, masterPassword, k.kdf);
        } catch (const CoreError& e) {
            if (e.kind() == CoreError::Kind::InvalidCredentials)
                continue;
            throw;
        }
        keyring = std::move(k);
        break;
    }
    if (!anyKeyring)
        throw CoreError::notFound("no keyring for that vault at the sync destination");
    if (!keyring)
        throw CoreError::invalidCredentials();
    const std::string ownNs = accountNamespace(keyring->accountId);

    // The account's vaults: those in its folder, and those of the earlier
    // layout whose keyring is this account's.
    std::set<std::string> vaults;
    for (const KeyringSpot& spot : spots) {
        if (spot.accountNs == ownNs) {
            vaults.insert(spot.vaultId);
        } else if (spot.accountNs.empty() && !vaults.count(spot.vaultId)) {
            const auto obj = dest->get(spot.path);
            if (!obj)
                continue;
            try {
                Keyring k = decodeKeyring(obj->bytes);
                if (k.accountId == keyring->accountId && k.vaultId == spot.vaultId) {
                    vaultKeyOf(k, accountKey);
                    vaults.insert(spot.vaultId);
                }
            } catch (const CoreError&) {
                continue; // damaged or not this account's
            }
        }
    }
    if (!targetVaultId && vaults.size() > 1) {
        std::string list;
        for (const auto& id : vaults)
            list += (list.empty() ? "" : ",") + id;
        throw CoreError::invalidInput("MULTIPLE_VAULTS:" + list);
    }
    const std::string vaultId = keyring->vaultId;
    const SecureKey vaultKey = vaultKeyOf(*keyring, accountKey);

    const fs::path dir = session.dataDir();
    const fs::path vaultFile = dir / "vaults" / (vaultId + ".db");
    const fs::path accountFile = dir / "account.json";
    const auto undo = [&] {
        session.lock();
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(fs::path(vaultFile.string() + suffix), ec);
        fs::remove(accountFile, ec);
        fs::remove(dir / "registry.json", ec);
        fs::remove_all(stateDir(core_), ec);
    };
    files::ensurePrivateDirectory(dir);
    files::ensurePrivateDirectory(dir / "vaults");
    if (fs::exists(vaultFile))
        throw CoreError::alreadyExists("a vault with that id already exists on this device");
    try {
        VaultDb::create(vaultFile, vaultId, vaultKey, keyring->wrappedVaultKey, session.now());
        if (secret)
            config.sealedSecret = sealSecret(accountKey, keyring->accountId, config.provider, *secret);
        AccountRecord account;
        account.format = keyring->accountFormat;
        account.accountId = keyring->accountId;
        account.createdAt = session.now();
        account.kdf = keyring->kdf;
        account.salt = keyring->salt;
        account.masterWrap = keyring->masterWrap;
        account.keyCheck = aead::seal(accountKey, account_keys::kKeyCheck, account_keys::checkAd(account.accountId));
        account.extensions[kConfigRecord] = encodeConfig(config);
        account.extensions[kDeviceRecord] = randomId("d_", 20);
        // The account record last: its presence marks a finished set-up.
        AccountStore(accountFile).save(account);
        session.unlock(masterPassword, arrivedAt);
        session.setActiveVault(vaultId);
        run({}, arrivedAt);
    } catch (...) {
        undo();
        throw;
    }
}

wire::SyncLogDto SyncEngine::run(const std::vector<wire::SyncDecision>& decisions, std::uint64_t arrivedAt)
{
    std::map<std::string, std::string> chosen;
    for (const auto& [id, side] : decisions) {
        if (!files::isValidId(id))
            throw CoreError::invalidInput("itemId");
        if (side != "local" && side != "remote")
            throw CoreError::invalidInput("decision");
        chosen[id] = side;
    }
    std::lock_guard run(runMutex_);
    Session& session = core_.session();
    if (!session.isUnlocked() || session.lockEpoch() != arrivedAt)
        throw CoreError::notUnlocked();
    const auto cfg = loadConfig();
    if (!cfg)
        throw notConfigured();
    const std::string device = deviceId();

    wire::SyncLogDto log;
    log.startedAt = core_.nowMs();
    log.noChanges = true;

    KeyBox box;
    {
        std::lock_guard lock(boxesMutex_);
        boxes_.insert(&box);
    }
    struct Unregister {
        SyncEngine& e;
        KeyBox& b;
        ~Unregister()
        {
            b.wipe();
            std::lock_guard lock(e.boxesMutex_);
            e.boxes_.erase(&b);
        }
    } unregister{*this, box};

    std::unique_ptr<Destination> dest = destinationFor(*cfg);
    dest->stopWhen(box.stopped);
    const std::string account = session.accountId().value_or("");
    try {
        for (const auto& vault : session.allVaults()) {
            const std::string wrapped = vault->wrappedKey();
            session.withAccountKey([&](const SecureKey& accountKey) {
                std::lock_guard lock(box.mutex);
                box.vaultKey =
                    aead::unwrapKey(accountKey, wrapped, account_keys::vaultKeyAd(account, vault->vaultId()));
            });
            // A lock that came after this call arrived, before the key was in the box.
            if (session.lockEpoch() != arrivedAt)
                throw CoreError::notUnlocked();
            if (box.vaultKey.empty())
                throw CoreError::corrupted("vault key does not open");
            runVault(*vault, *dest, *cfg, device, chosen, box, log);
            box.wipe();
        }
    } catch (const CoreError& e) {
        // A lock cut a transfer short: the run was cancelled, not failed.
        if (box.stopped->load() && e.kind() != CoreError::Kind::NotUnlocked)
            throw CoreError(CoreError::Kind::NotUnlocked, "sync cancelled: the vault was locked");
        throw;
    }
    log.pendingCount = static_cast<std::uint32_t>(log.pending.size());
    log.finishedAt = core_.nowMs();
    return log;
}

void SyncEngine::runVault(VaultDb& vault, Destination& dest, const Config& cfg, const std::string& device,
                          const std::map<std::string, std::string>& decisions, KeyBox& box, wire::SyncLogDto& log)
{
    Session& session = core_.session();
    const std::string vid = vault.vaultId();
    const std::string destId = destinationIdentity(cfg);
    // This account's folder; versions written before accounts had one are
    // still read from the vault's earlier place (never written there).
    const std::string place = vaultPrefix(accountNamespace(session.accountId().value_or("")), vid);
    const std::string earlierPlace = legacyVaultPrefix(vid);
    const fs::path stPath = statePath(core_, vid);

    // What this device last agreed with the destination on.
    VaultState state;
    std::string loadedState;
    if (auto sealed = files::readFile(stPath)) {
        try {
            const SecretBytes plain =
                box.with([&](const SecureKey& k) { return aead::open(k, *sealed, stateAd(vid, device), "sync state"); });
            loadedState = plain.str();
            state = decodeState(loadedState);
        } catch (const CoreError& e) {
            if (e.kind() == CoreError::Kind::NotUnlocked)
                throw;
            // A damaged state only costs a full comparison.
            state = {};
            loadedState.clear();
            log.messages.push_back("sync state was unreadable and was rebuilt");
        }
        if (state.destination != destId)
            state = {};
    }
    state.destination = destId;

    // The other devices' views: the best entry of each item.
    bool ownManifestListed = false;
    std::map<std::string, Entry> remote;
    std::set<std::string> namedElsewhere; // every blob another device's manifest names
    const auto readManifests = [&](const std::string& folder, bool earlier) {
        box.require();
        for (const ObjectInfo& info : dest.list(manifestPrefix(folder))) {
            const auto other = deviceOfManifest(folder, info.path);
            if (!other)
                continue;
            if (*other == device) {
                ownManifestListed = ownManifestListed || !earlier;
                continue;
            }
            box.require();
            const auto obj = dest.get(info.path);
            if (!obj)
                continue; // removed since the listing
            Manifest m;
            try {
                m = box.with([&](const SecureKey& k) { return openManifest(k, vid, *other, obj->bytes); });
            } catch (const CoreError& e) {
                // The earlier place holds every account's vault of this id
                // side by side: only this vault's manifests open there.
                if (!earlier || e.kind() != CoreError::Kind::Corrupted)
                    throw;
                continue;
            }
            for (const auto& [id, e] : m) {
                nameBlobs(namedElsewhere, place, id, e);
                auto it = remote.find(id);
                if (it == remote.end() || ranksAbove(e, it->second))
                    remote[id] = e;
            }
        }
    };
    readManifests(place, false);
    readManifests(earlierPlace, true);

    // Which own blobs nobody names is on record, unless a run stopped between
    // its first blob and its clean-up or this device lost its record of a
    // destination that holds its manifest: then only a listing tells.
    const bool listingDue = state.sweepDue || (ownManifestListed && state.manifestDigest.empty());

    std::map<std::string, ItemHeader> local;
    for (auto& h : vault.listHeaders())
        local.emplace(h.id, std::move(h));
    // Adding or removing an attachment leaves the item's version as it was:
    // the attachment ids tell.
    const auto localAtts = vault.attachmentIds();
    const std::set<std::string> noAtts;
    const auto attsOf = [&](const std::string& id) -> const std::set<std::string>& {
        const auto it = localAtts.find(id);
        return it == localAtts.end() ? noAtts : it->second;
    };

    std::set<std::string> ids;
    for (const auto& [id, _] : local)
        ids.insert(id);
    for (const auto& [id, _] : state.items)
        ids.insert(id);
    for (const auto& [id, _] : remote)
        ids.insert(id);

    // Plan first, fetch and open every remote version next, apply last: a
    // damaged or foreign blob refuses the run before anything changed.
    std::map<std::string, Action> plan;
    for (const auto& id : ids) {
        const auto lit = local.find(id);
        const auto sit = state.items.find(id);
        const auto rit = remote.find(id);
        const ItemHeader* loc = lit == local.end() ? nullptr : &lit->second;
        const ItemState* st = sit == state.items.end() ? nullptr : &sit->second;
        const Entry* rem = rit == remote.end() ? nullptr : &rit->second;

        const bool localDirty = loc && (!st || st->localVersion != loc->version || st->entry.gone ||
                                        keysOf(st->entry.attachments) != attsOf(id));
        const bool localGone = !loc && st && !st->entry.gone;
        const bool remoteNewer =
            rem && (!st || (rem->revision != st->entry.revision && ranksAbove(*rem, st->entry)));
        Action a = Action::none;
        if (!remoteNewer) {
            if (localDirty)
                a = Action::push;
            else if (localGone)
                a = Action::pushGone;
        } else if (rem->gone) {
            if (localDirty)
                a = Action::push; // an edit outlives a deletion elsewhere
            else if (loc)
                a = Action::adoptGone;
            else
                a = Action::record;
        } else if (localDirty) {
            a = Action::conflict;
        } else {
            a = Action::adopt; // also over a local permanent deletion: the edit wins
        }
        if (a != Action::none)
            plan.emplace(id, a);
    }

    std::map<std::string, ItemVersion> fetched;
    // Attachment bytes this device does not hold yet, by (item, attachment);
    // one it removed since the last run is not fetched again.
    std::map<std::pair<std::string, std::string>, SecretBytes> fetchedAtts;
    for (const auto& [id, a] : plan) {
        if (a != Action::adopt && a != Action::conflict)
            continue;
        const Entry& rem = remote.at(id);
        box.require();
        // A version named by a device of an earlier version may be at the earlier place.
        auto obj = dest.get(blobPath(place, id, rem.revision));
        if (!obj)
            obj = dest.get(blobPath(earlierPlace, id, rem.revision));
        if (!obj)
            throw CoreError::io("sync destination is missing a version of item " + id);
        ItemVersion v = box.with([&](const SecureKey& k) { return openItem(k, vid, id, rem.revision, obj->bytes); });
        const bool here = local.count(id) > 0;
        const auto sit = state.items.find(id);
        for (const AttachmentRef& ref : v.attachments) {
            const std::string& att = ref.info.id;
            if (here && (attsOf(id).count(att) || (sit != state.items.end() && sit->second.entry.attachments.count(att))))
                continue;
            box.require();
            auto bytes = dest.get(attachmentPath(place, id, att, ref.revision));
            if (!bytes)
                bytes = dest.get(attachmentPath(earlierPlace, id, att, ref.revision));
            if (!bytes)
                throw CoreError::io("sync destination is missing an attachment of item " + id);
            fetchedAtts.emplace(std::make_pair(id, att), box.with([&](const SecureKey& k) {
                return openAttachment(k, vid, id, att, ref.revision, bytes->bytes);
            }));
        }
        fetched.emplace(id, std::move(v));
    }
    const auto copyOf = [](const ItemFull& f) {
        ItemFull out;
        out.header = f.header;
        out.content = SecretBytes(std::string(f.content.str()));
        return out;
    };
    const auto takeAttachment = [&](const std::string& id, const AttachmentRef& ref) -> std::optional<AttachmentFull> {
        const auto f = fetchedAtts.find({id, ref.info.id});
        if (f == fetchedAtts.end())
            return std::nullopt;
        AttachmentFull a{ref.info, std::move(f->second)};
        a.info.size = static_cast<std::int64_t>(a.data.size());
        fetchedAtts.erase(f);
        return a;
    };
    // Attachments merge whichever version wins: the other side's additions
    // and removals since the last run are applied here, this side's stay.
    // True when the item now holds exactly the other side's attachments.
    const auto mergeAttachments = [&](const std::string& id, const ItemVersion& theirs, const ItemState* base) {
        std::set<std::string> now = attsOf(id);
        std::set<std::string> theirIds;
        for (const AttachmentRef& ref : theirs.attachments) {
            theirIds.insert(ref.info.id);
            if (auto a = takeAttachment(id, ref)) {
                vault.putAttachment(id, *a);
                now.insert(ref.info.id);
            }
        }
        if (base)
            for (const auto& [att, _] : base->entry.attachments)
                if (!theirIds.count(att) && now.count(att)) {
                    vault.removeAttachment(id, att);
                    now.erase(att);
                }
        return now == theirIds;
    };

    const std::int64_t now = session.now();
    const std::string& policy = cfg.conflictPolicy;

    bool wroteSomething = false;
    const auto writeState = [&](std::string plainState) {
        const std::string sealed =
            box.with([&](const SecureKey& k) { return aead::seal(k, plainState, stateAd(vid, device)); });
        files::ensurePrivateDirectory(stateDir(core_));
        files::writeFileAtomic(stPath, sealed);
        loadedState = std::move(plainState);
        wroteSomething = true;
    };
    const auto saveState = [&] {
        std::string plainState = encodeState(state);
        if (plainState != loadedState)
            writeState(std::move(plainState));
    };
    // A blob is named by nothing until the manifest is: before the first,
    // the state as loaded is saved marked, so that a run stopped before its
    // clean-up is followed by a listing.
    std::string marked;
    if (!state.sweepDue && std::any_of(plan.begin(), plan.end(), [](const auto& p) {
            return p.second == Action::push || p.second == Action::adopt || p.second == Action::conflict;
        })) {
        state.sweepDue = true;
        marked = encodeState(state);
        state.sweepDue = false;
    }
    const auto beforeBlob = [&] {
        if (!marked.empty())
            writeState(std::exchange(marked, {}));
    };
    // Every change of an entry records the own blobs it leaves unnamed.
    const std::string own = device + "_";
    const auto setItem = [&](const std::string& id, ItemState next) {
        const auto it = state.items.find(id);
        if (it == state.items.end()) {
            state.items.emplace(id, std::move(next));
            return;
        }
        retireReplaced(state.retired, place, own, id, it->second.entry, next.entry);
        it->second = std::move(next);
    };

    // The plan was made before the network waits: an item edited or deleted
    // here meanwhile keeps that change and is compared again by the next run.
    // Runs a write made against the version the plan saw; none when the item
    // moved on since.
    const auto unlessChanged = [&](const auto& write) -> std::optional<decltype(write())> {
        try {
            return write();
        } catch (const CoreError& e) {
            if (e.kind() != CoreError::Kind::VersionConflict && e.kind() != CoreError::Kind::NotFound)
                throw;
            return std::nullopt;
        }
    };
    // untouched: nothing in this run changed the item's attachments, so the
    // ids read before the plan tell whether there are any to look up.
    const auto push = [&](const std::string& id, std::uint32_t lv, bool untouched = false) {
        const auto current = unlessChanged([&] { return vault.get(id); });
        if (!current)
            return; // deleted for good since the plan: the next run sends that
        const ItemFull& full = *current;
        ItemVersion v = versionOf(full, lv);
        v.localVersion = full.header.version;
        for (const HistoryInfo& h : vault.listHistory(id))
            v.history.push_back(SavedVersion{h, vault.getHistory(id, h.version)});
        Entry e{newRevision(device), lv, full.header.updatedAt, full.header.deletedAt.has_value(), false};
        const ItemState* st = state.items.count(id) ? &state.items.at(id) : nullptr;
        const Entry* rem = remote.count(id) ? &remote.at(id) : nullptr;
        const auto attachments =
            untouched && attsOf(id).empty() ? std::vector<AttachmentInfo>{} : vault.listAttachments(id);
        for (const AttachmentInfo& a : attachments) {
            // An attachment never changes: bytes already at the destination
            // are named again, not sent again.
            std::string rev;
            if (st && st->entry.attachments.count(a.id))
                rev = st->entry.attachments.at(a.id);
            else if (rem && rem->attachments.count(a.id))
                rev = rem->attachments.at(a.id);
            if (rev.empty()) {
                rev = newRevision(device);
                const SecretBytes data = vault.readAttachment(id, a.id);
                const std::string sealed =
                    box.with([&](const SecureKey& k) { return sealAttachment(k, vid, id, a.id, rev, data.str()); });
                box.require();
                beforeBlob();
                dest.queuePut(attachmentPath(place, id, a.id, rev), sealed);
            }
            e.attachments.emplace(a.id, rev);
            v.attachments.push_back(AttachmentRef{a, rev});
        }
        const std::string sealed =
            box.with([&](const SecureKey& k) { return sealItem(k, vid, id, e.revision, v); });
        box.require();
        beforeBlob();
        dest.queuePut(blobPath(place, id, e.revision), sealed);
        const bool wasTrashed = st && st->entry.trashed && !st->entry.gone;
        if (e.trashed && !wasTrashed)
            ++log.remoteTrashed;
        else
            ++log.uploaded;
        setItem(id, ItemState{full.header.version, e});
    };
    // Items new to this device go in together, in one transaction, after the plan.
    std::vector<ItemBundle> arrivals;
    // Returns whether the item now holds exactly the adopted attachments;
    // none when the item changed here since `expected` (it is left as it is).
    const auto adopt = [&](const std::string& id, const ItemHeader* loc, std::uint32_t expected,
                           const ItemVersion& v, const Entry& rem, const ItemState* base) -> std::optional<bool> {
        std::uint32_t version = 0;
        bool matches = true;
        if (loc) {
            std::optional<ItemHeader> h = unlessChanged([&] {
                return vault.mutate(id, expected, v.updatedAt, std::string("sync"),
                                    [&](ItemHeader& hh, SecretBytes& content) {
                                        hh.meta = v.meta;
                                        hh.archivedAt = v.archivedAt;
                                        hh.deletedAt = v.deletedAt;
                                        content = SecretBytes(std::string(v.content.str()));
                                        return true;
                                    });
            });
            if (!h)
                return std::nullopt;
            version = h->version;
            // The writer's saved versions this device lacks.
            std::vector<std::pair<HistoryInfo, ItemFull>> saved;
            for (const SavedVersion& sv : v.history)
                if (sv.info.version < version)
                    saved.emplace_back(sv.info, copyOf(sv.item));
            if (!saved.empty())
                vault.addHistory(id, saved);
            matches = mergeAttachments(id, v, base);
        } else {
            // Numbered as on the writer, so its saved versions keep theirs.
            version = std::max<std::uint32_t>(v.localVersion, 1);
            ItemBundle b;
            b.item.header.id = id;
            b.item.header.version = version;
            b.item.header.createdAt = v.createdAt;
            b.item.header.updatedAt = v.updatedAt;
            b.item.header.archivedAt = v.archivedAt;
            b.item.header.deletedAt = v.deletedAt;
            b.item.header.meta = v.meta;
            b.item.content = SecretBytes(std::string(v.content.str()));
            for (const SavedVersion& sv : v.history)
                if (sv.info.version < version)
                    b.history.emplace_back(sv.info, copyOf(sv.item));
            for (const AttachmentRef& ref : v.attachments)
                if (auto a = takeAttachment(id, ref))
                    b.attachments.push_back(std::move(*a));
            arrivals.push_back(std::move(b));
        }
        const bool trashMove = loc && v.deletedAt && !loc->deletedAt;
        if (trashMove)
            ++log.localTrashed;
        else
            ++log.downloaded;
        setItem(id, ItemState{version, rem});
        return matches;
    };

    for (const auto& [id, a] : plan) {
        const auto lit = local.find(id);
        const ItemHeader* loc = lit == local.end() ? nullptr : &lit->second;
        const ItemState* st = state.items.count(id) ? &state.items.at(id) : nullptr;
        const Entry* rem = remote.count(id) ? &remote.at(id) : nullptr;
        const std::uint32_t nextLv = std::max(st ? st->entry.lv : 0u, rem ? rem->lv : 0u) + 1;
        switch (a) {
        case Action::none: break;
        case Action::push: push(id, nextLv, true); break;
        case Action::pushGone: {
            setItem(id, ItemState{0, Entry{newRevision(device), nextLv, now, false, true}});
            ++log.remoteTrashed;
            break;
        }
        case Action::adopt: {
            // Attachments added here since the last run go out with the adopted version.
            const auto matches = adopt(id, loc, loc ? loc->version : 0, fetched.at(id), *rem, st);
            if (matches && !*matches)
                push(id, nextLv);
            break;
        }
        case Action::adoptGone: {
            if (!unlessChanged([&] { vault.erase(id, loc->version); return true; }))
                break;
            ++log.localTrashed;
            setItem(id, ItemState{0, *rem});
            break;
        }
        case Action::record: setItem(id, ItemState{0, *rem}); break;
        case Action::conflict: {
            const ItemVersion& theirs = fetched.at(id);
            const auto current = unlessChanged([&] { return vault.get(id); });
            if (!current)
                break;
            const ItemFull& mineFull = *current;
            const ItemVersion mine = versionOf(mineFull, 0);
            if (sameVersion(mine, theirs)) {
                // Both sides made the same change (or a run stopped after
                // applying it), or only attachments changed here.
                const bool matches = mergeAttachments(id, theirs, st);
                setItem(id, ItemState{mineFull.header.version, *rem});
                if (!matches)
                    push(id, nextLv);
                break;
            }
            std::string side;
            if (auto d = decisions.find(id); d != decisions.end()) {
                side = d->second;
            } else if (policy == "ask") {
                log.pending.push_back(wire::PendingConflictDto{id, "", mineFull.header.updatedAt, theirs.updatedAt,
                                                               mineFull.header.version, rem->lv});
                break;
            } else {
                // Last writer wins; the same tie-break on every device.
                const bool localNewer =
                    mineFull.header.updatedAt != theirs.updatedAt ? mineFull.header.updatedAt > theirs.updatedAt
                                                                 : device > deviceOfRevision(rem->revision);
                side = localNewer ? "local" : "remote";
                ++log.autoResolved;
            }
            // The version not chosen stays with the item as a conflict copy.
            if (side == "local") {
                vault.addConflict(id, freeConflictVersion(vault, id, rem->lv), theirs.meta, theirs.content.str(), now);
                mergeAttachments(id, theirs, st);
                push(id, nextLv);
            } else {
                const auto matches = adopt(id, loc, mineFull.header.version, theirs, *rem, st);
                if (!matches)
                    break;
                vault.addConflict(id, freeConflictVersion(vault, id, mineFull.header.version), mineFull.header.meta,
                                  mineFull.content.str(), now);
                if (!*matches)
                    push(id, nextLv);
            }
            break;
        }
        }
    }

    if (!arrivals.empty()) {
        box.require();
        vault.importItems(arrivals, now);
    }

    // The manifest goes last: other devices only see versions whose blobs
    // are already there. Written only when it changed.
    Manifest mine;
    for (const auto& [id, st] : state.items)
        mine.emplace(id, st.entry);
    const std::string plainManifest = encodeManifest(mine);
    const std::string manifestDigest = digest(plainManifest);

    // The keyring: this account's master wrap and the vault key under the account key.
    const auto account = AccountStore(session.dataDir() / "account.json").load();
    if (account) {
        Keyring k;
        k.accountId = account->accountId;
        k.accountFormat = account->format;
        k.kdf = account->kdf;
        k.salt = account->salt;
        k.masterWrap = account->masterWrap;
        k.vaultId = vid;
        k.wrappedVaultKey = vault.wrappedKey();
        const std::string keyringDigest = digest(encodeKeyring(k));
        bool listed = false;
        if (keyringDigest == state.keyringDigest) {
            box.require();
            const std::string path = keyringPath(place, device);
            for (const auto& info : dest.list(place + "keyrings/"))
                listed = listed || info.path == path;
        }
        std::optional<std::string> refused;
        if (!listed && readByMembers(cfg)) {
            // Every member reads this destination: the wrap there must cost
            // a guesser at least what unlocking costs.
            try {
                requireKeyringKdf(k.kdf, session.unlockKdf().value_or(k.kdf));
            } catch (const CoreError& e) {
                refused = e.what();
            }
        }
        if (refused) {
            log.messages.push_back(*refused);
        } else if (!listed) {
            session.withAccountKey([&](const SecureKey& key) { signKeyring(key, k); });
            box.require();
            dest.put(keyringPath(place, device), encodeKeyring(k));
            // The earlier place is readable by every account at the destination.
            dest.remove(keyringPath(earlierPlace, device));
            state.keyringDigest = keyringDigest;
            wroteSomething = true;
        }
    }
    bool wroteManifest = false;
    if (manifestDigest != state.manifestDigest || !ownManifestListed) {
        box.require();
        dest.flush();
        const std::string sealed =
            box.with([&](const SecureKey& k) { return sealManifest(k, vid, device, plainManifest); });
        dest.put(manifestPath(place, device), sealed);
        state.manifestDigest = manifestDigest;
        wroteSomething = true;
        wroteManifest = true;
    }
    // Clean-up comes after the manifest and the state are durable. An own
    // blob another device's manifest still names stays retired until none does.
    std::set<std::string> ownNamed;
    if (listingDue || !state.retired.empty())
        for (const auto& [id, st] : state.items)
            nameBlobs(ownNamed, place, id, st.entry);
    if (listingDue) {
        state.sweepDue = true;
        saveState();
        box.require();
        dest.flush();
        state.retired = sweepOwnBlobs(dest, place, device, ownNamed, namedElsewhere, box);
    } else if (!state.retired.empty()) {
        // What goes is on record before anything goes: a stop in the
        // middle leaves the rest to the next run.
        state.sweepDue = false;
        saveState();
        if (wroteManifest) {
            box.require();
            dest.flush();
        }
        for (auto it = state.retired.begin(); it != state.retired.end();) {
            if (namedElsewhere.count(*it)) {
                ++it;
                continue;
            }
            if (!ownNamed.count(*it)) {
                requireSafePath(*it);
                box.require();
                dest.remove(*it);
            }
            it = state.retired.erase(it);
        }
    }
    state.sweepDue = false;
    saveState();
    const bool changed = log.uploaded || log.downloaded || log.localTrashed || log.remoteTrashed ||
                         log.autoResolved || wroteSomething;
    if (changed || !log.pending.empty())
        log.noChanges = false;
}

} // namespace pelmora::core::sync
