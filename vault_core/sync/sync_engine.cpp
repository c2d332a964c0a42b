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

// Forwards every call; on its end, keeps a renewed secret.
class RenewalKeeper final : public Destination {
public:
    RenewalKeeper(std::unique_ptr<Destination> inner, CoreRuntime& core, std::string record, std::string sealed)
        : inner_(std::move(inner)), core_(core), record_(std::move(record)), sealed_(std::move(sealed))
    {
    }
    ~RenewalKeeper() override
    {
        try {
            keep();
        } catch (...) {
            // Locked meanwhile: the renewal is made again next time.
        }
    }
    std::vector<ObjectInfo> list(const std::string& prefix) override { return inner_->list(prefix); }
    std::optional<Object> get(const std::string& path) override { return inner_->get(path); }
    std::string put(const std::string& path, std::string_view bytes) override { return inner_->put(path, bytes); }
    void queuePut(const std::string& path, std::string_view bytes) override { inner_->queuePut(path, bytes); }
    std::optional<std::string> create(const std::string& path, std::string_view bytes) override
    {
        return inner_->create(path, bytes);
    }
    void remove(const std::string& path) override { inner_->remove(path); }
    void stopWhen(std::shared_ptr<const std::atomic<bool>> stop) override { inner_->stopWhen(std::move(stop)); }
    void probe() override { inner_->probe(); }
    void flush() override { inner_->flush(); }
    std::optional<SecretBytes> renewedSecret() const override { return inner_->renewedSecret(); }

private:
    void keep()
    {
        const std::optional<SecretBytes> renewed = inner_->renewedSecret();
        if (!renewed)
            return;
        Session& session = core_.session();
        const auto text = session.extension(record_);
        if (!text)
            return;
        Config c = decodeConfig(*text);
        // Configured anew meanwhile: those credentials stand.
        if (c.sealedSecret != sealed_)
            return;
        const std::string account = session.accountId().value_or("");
        session.withAccountKey([&](const SecureKey& key) {
            c.sealedSecret = sealSecret(key, account, c.provider, std::string(renewed->str()));
        });
        session.setExtension(record_, encodeConfig(c));
    }

    std::unique_ptr<Destination> inner_;
    CoreRuntime& core_;
    std::string record_;
    std::string sealed_;
};

} // namespace

std::unique_ptr<Destination> keepingRenewals(std::unique_ptr<Destination> dest, CoreRuntime& core, std::string record,
                                             std::string sealed)
{
    return std::make_unique<RenewalKeeper>(std::move(dest), core, std::move(record), std::move(sealed));
}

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
    if (c->provider == "s3") {
        // A bucket travels as a WebDAV server does: the bucket as the
        // folder, its endpoint and region as the address, the key id as the
        // user, the secret as the password.
        p.folder = c->s3Bucket;
        p.webdavUrl = s3Location(c->s3Endpoint, c->s3Region.value_or(""));
        p.webdavUser = c->s3AccessKeyId;
    }
    // The credentials go along (the code is shown only after the master
    // password was confirmed): the new device reaches the same storage.
    const bool drive = c->provider == "dropbox" || c->provider == "onedrive";
    bool lapsed = false;
    if ((c->provider == "webdav" || c->provider == "s3" || drive) && !c->sealedSecret.empty()) {
        const std::string account = session.accountId().value_or("");
        session.withAccountKey([&](const SecureKey& key) {
            auto s = openSecret(key, account, c->provider, c->sealedSecret);
            if (!s)
                return;
            if (!drive) {
                p.webdavPassword = std::string(s->str());
            } else {
                // The token itself (a sign-in grant is sealed under a key only
                // the process that made it holds) with its refresh token and
                // expiry, so the new device renews it as this one does. One
                // that lapsed and cannot be renewed would not connect.
                std::string text(s->str());
                std::optional<oauth::Token> token = oauth::decodeToken(text);
                wipe(text);
                if (!token)
                    return;
                if (token->expiresAt != 0 && token->expiresAt <= core_.nowMs()) {
                    if (token->refreshToken.empty())
                        throw CoreError::invalidInput<R::syncCredentialsMissing>(c->provider);
                    lapsed = true;
                    return;
                }
                p.dropboxToken = oauth::encodeToken(*token);
            }
        });
    }
    // A lapsed access token is never handed on: the drive renews it first,
    // and this device keeps the renewal as a run would.
    if (lapsed) {
        std::unique_ptr<Destination> dest = keepingRenewals(destinationFor(*c), core_, kConfigRecord, c->sealedSecret);
        dest->probe();
        const std::optional<SecretBytes> renewed = dest->renewedSecret();
        if (!renewed)
            throw CoreError::invalidInput<R::syncCredentialsMissing>(c->provider);
        p.dropboxToken = std::string(renewed->str());
    }
    p.vaultId = session.currentVaultId();
    return p;
}

std::size_t SyncEngine::bootstrap(Config config, const std::optional<std::string>& secret,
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
    // A drive's sign-in renewed while listing: the old grant may be spent.
    std::optional<std::string> kept = secret;
    if (auto renewed = dest->renewedSecret())
        kept = std::string(renewed->str());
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
    // Keyrings that do not decode or name another vault than their place:
    // junk, or another account's; they cost only themselves. Every one is
    // read, so the count does not hang on the order the folders list in.
    std::size_t unreadable = 0;
    std::optional<CoreError> altered;
    std::set<std::string> tried, readable;
    for (const KeyringSpot& spot : spots) {
        const auto obj = dest->get(spot.path);
        if (!obj)
            continue;
        Keyring k;
        try {
            k = decodeKeyring(obj->bytes);
        } catch (const CoreError& e) {
            if (e.kind() != CoreError::Kind::Corrupted)
                throw;
            ++unreadable;
            continue;
        }
        if (k.vaultId != spot.vaultId || !kdf::plausible(k.kdf) || !kdf::withinBounds(k.kdf, k.kdf) ||
            k.salt.size() != kdf::kSaltSize) {
            ++unreadable;
            continue;
        }
        anyKeyring = true;
        readable.insert(spot.path);
        if (keyring)
            continue; // one opened: the rest are only counted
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
            if (e.kind() != CoreError::Kind::Corrupted)
                throw;
            // The password opened it and its seal did not hold: altered.
            ++unreadable;
            altered = e;
            continue;
        }
        keyring = std::move(k);
    }
    if (!anyKeyring && unreadable > 0)
        throw CoreError::corrupted<R::noKeyringReadable>(std::to_string(unreadable));
    if (!anyKeyring)
        throw CoreError::notFound<R::noKeyringAtDestination>();
    if (!keyring && altered)
        throw *altered;
    if (!keyring)
        throw CoreError::invalidCredentials();
    const std::string ownNs = accountNamespace(keyring->accountId);

    // The account's vaults: those in its folder, and those of the earlier
    // layout whose keyring is this account's.
    std::set<std::string> vaults;
    for (const KeyringSpot& spot : spots) {
        if (!readable.count(spot.path))
            continue; // a folder holding only junk is no vault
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
        if (auto renewed = dest->renewedSecret())
            kept = std::string(renewed->str());
        if (kept)
            config.sealedSecret = sealSecret(accountKey, keyring->accountId, config.provider, *kept);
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
    return unreadable;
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

    std::unique_ptr<Destination> dest = keepingRenewals(destinationFor(*cfg), core_, kConfigRecord, cfg->sealedSecret);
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
