#include "vault_core/sync/sync_engine.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/session/account_keys.h"
#include "vault_core/storage/account_store.h"
#include "vault_core/storage/files.h"
#include "vault_core/sync/lan/lan_client.h"
#include "vault_core/sync/oauth/oauth_flows.h"
#include "vault_core/sync/sync_key_box.h"
#include "vault_core/sync/sync_layout.h"
#include "vault_core/sync/sync_state.h"
#include "vault_core/sync/vault_sync_run.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>

namespace fs = std::filesystem;

namespace pelmora::core::sync {

namespace {

CoreError notConfigured() { return CoreError::invalidInput<R::syncNotConfigured>(); }

} // namespace

std::unique_ptr<Destination> openDestination(const Config& c, const std::optional<SecretBytes>& secret)
{
    if (c.provider == "local_folder")
        return makeLocalFolder(c.folder.value_or(""));
    if (c.provider == "webdav") {
        if (!secret)
            throw CoreError::invalidInput<R::syncCredentialsMissingWebdav>();
        return makeWebDav(c.webdavUrl.value_or(""), c.webdavUser.value_or(""), SecretBytes(std::string(secret->str())));
    }
    if (c.provider == "s3") {
        if (!secret)
            throw CoreError::invalidInput<R::syncCredentialsMissingS3>();
        return makeS3(c.s3Bucket.value_or(""), c.s3Region.value_or(""), c.s3Endpoint, c.s3AccessKeyId.value_or(""),
                      SecretBytes(std::string(secret->str())));
    }
    if (c.provider == "lan") {
        if (!secret)
            throw CoreError::invalidInput<R::syncCredentialsMissingLan>();
        return lan::makeLanDestination({c.lanHost.value_or(""), c.lanPort.value_or(0), c.lanCertificateId.value_or("")},
                                       SecretBytes(std::string(secret->str())));
    }
    throw CoreError::invalidInput<R::providerNotInVersion>(c.provider);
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
            throw CoreError::invalidInput<R::syncCredentialsMissing>(c.provider);
    } else if (c.provider == "webdav" || c.provider == "s3" || c.provider == "lan") {
        throw CoreError::invalidInput<R::syncCredentialsMissing>(c.provider);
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
        throw CoreError::invalidInput<R::masterPasswordEmpty>();
    if (targetVaultId && !files::isValidId(*targetVaultId))
        throw CoreError::invalidInput<R::settingTargetVaultId>();
    if (session.accountExists())
        throw CoreError::alreadyExists<R::accountAlreadyExistsDevice>();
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
        throw CoreError::notFound<R::noVaultAtDestination>();
    if (targetVaultId) {
        std::erase_if(spots, [&](const KeyringSpot& s) { return s.vaultId != *targetVaultId; });
        if (spots.empty())
            throw CoreError::notFound<R::vaultNotAtDestination>();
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
            throw CoreError::corrupted<R::syncKeyringForAnotherVault>();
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
        throw CoreError::notFound<R::noKeyringAtDestination>();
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
        throw CoreError::invalidInput<R::multipleVaults>(list);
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
        throw CoreError::alreadyExists<R::vaultIdExistsOnDevice>();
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
            throw CoreError::invalidInput<R::settingItemId>();
        if (side != "local" && side != "remote")
            throw CoreError::invalidInput<R::settingDecision>();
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
                throw CoreError::corrupted<R::vaultKeyDoesNotOpen>();
            runVault(*vault, *dest, *cfg, device, chosen, box, log);
            box.wipe();
        }
    } catch (const CoreError& e) {
        // A lock cut a transfer short: the run was cancelled, not failed.
        if (box.stopped->load() && e.kind() != CoreError::Kind::NotUnlocked)
            throw CoreError(CoreError::Kind::NotUnlocked, wire::reason<R::syncCancelledByLock>());
        throw;
    }
    log.pendingCount = static_cast<std::uint32_t>(log.pending.size());
    log.finishedAt = core_.nowMs();
    return log;
}
void SyncEngine::runVault(VaultDb& vault, Destination& dest, const Config& cfg, const std::string& device,
                          const std::map<std::string, std::string>& decisions, KeyBox& box, wire::SyncLogDto& log)
{
    VaultSyncRun(core_, vault, dest, cfg, device, decisions, box, log, [this, &cfg] { return readByMembers(cfg); }).run();
}

} // namespace pelmora::core::sync
