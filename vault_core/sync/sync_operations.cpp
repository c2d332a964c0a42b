/*
 * Wires the sync operations to one SyncEngine and one OauthFlows, both made here and handed to the
 * core, while the handlers hold plain pointers to them. The configure handlers turn their
 * arguments into a sync::Config and pass it to the engine with the secret kept apart from it. The
 * bootstrap handler does the same for the provider it is given, then adds the vault password. Bad
 * arguments throw before the engine is called. Locking cancels pending sign-ins and wipes the
 * engine's keys.
 */
#include "vault_core/sync/sync_operations.h"

#include "vault_core/ops/wire_glue.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/sync/http.h"
#include "vault_core/sync/oauth/cloud_operations.h"
#include "vault_core/sync/oauth/cloud_drives.h"
#include "vault_core/sync/oauth/oauth_flows.h"
#include "vault_core/sync/lan/lan_client.h"
#include "vault_core/sync/lan/lan_operations.h"
#include "vault_core/sync/sync_engine.h"

#include "bridge_wire/operations.h"

#include <memory>

namespace pelmora::core {

namespace {

using wire::OptString;
namespace ops = wire::ops;

// Only emptiness is tested, so a single space passes. Optional arguments come in through
// value_or(""), which makes an absent value fail just like an empty one, with the reason
// settingReason gives for the field.
std::string requireText(const std::string& value, const char* field)
{
    if (value.empty())
        throw CoreError::invalidInput(sync::settingReason(field));
    return value;
}

} // namespace

void registerSyncOperations(OperationRegistry& r, CoreRuntime& core)
{
    // Holds the core by reference, and copies of it go into the flows, the destination opener and
    // the bootstrap handler, so the core has to outlive them all.
    const auto clock = [&core] { return core.nowMs(); };
    auto flows = std::make_shared<sync::oauth::OauthFlows>(sync::oauth::settingsFromEnvironment, clock);
    // The shared pointer is local to this function while the callbacks below keep plain pointers,
    // so without this the flows would be gone when a handler runs.
    core.keepAlive(flows);
    sync::oauth::OauthFlows* f = flows.get();
    // A pending sign-in does not outlive the session that started it.
    core.onLocked([f] { f->cancelAll(); });
    core.onShutdown([f] { f->cancelAll(); });

    // The opener is openDestination wrapped by withCloudDrives, so the engine has one way to open
    // whatever provider a Config names.
    auto engine =
        std::make_shared<sync::SyncEngine>(core, sync::oauth::withCloudDrives(sync::openDestination, clock));
    core.keepAlive(engine);
    sync::SyncEngine* e = engine.get();
    core.onLocked([e] { e->wipeKeys(); });
    sync::oauth::registerCloudOperations(r, *e, *f);

    addOperation<ops::GetSyncStatus>(r, [e](wire::Reserved) { return e->status(); });
    // No decisions are passed, so a conflict falls to the configured policy; under "ask" it stays
    // pending until a run with decisions names a side.
    addCallOperation<ops::SyncNow>(r, [e](const CallInfo& call, wire::Reserved) { return e->run({}, call.lockEpoch); });
    addCallOperation<ops::SyncNowWithDecisions>(
        r, [e](const CallInfo& call, wire::Reserved, const wire::SyncDecisions& decisions) {
            return e->run(decisions, call.lockEpoch);
        });
    addOperation<ops::DisableSync>(r, [e](wire::Reserved) { e->disable(); });
    addOperation<ops::ExportBootstrapPayload>(r, [e](wire::Reserved) { return e->exportBootstrap(); });

    addOperation<ops::ConfigureLocalSync>(
        r, [e](const std::string& folder, const OptString& policy, wire::Reserved) {
            sync::Config c;
            c.provider = "local_folder";
            c.folder = requireText(folder, "folder");
            c.conflictPolicy = sync::checkPolicy(policy);
            // A folder needs no credential, hence no secret.
            e->configure(std::move(c), std::nullopt);
        });
    addOperation<ops::ConfigureWebdavSync>(r, [e](const std::string& url, const std::string& user,
                                                  const OptString& password, const OptString& policy, wire::Reserved) {
        sync::Config c;
        c.provider = "webdav";
        c.webdavUrl = sync::checkServerUrl(requireText(url, "url"), "url");
        c.webdavUser = requireText(user, "user");
        c.conflictPolicy = sync::checkPolicy(policy);
        // An absent password is passed on as absent and raises no error here, unlike the S3 secret
        // below.
        e->configure(std::move(c), password);
    });
    addOperation<ops::ConfigureS3>(r, [e](const std::string& bucket, const std::string& region,
                                          const std::string& keyId, const std::string& secret,
                                          const OptString& endpoint, const OptString& policy, wire::Reserved) {
        sync::Config c;
        c.provider = "s3";
        c.s3Bucket = requireText(bucket, "bucket");
        c.s3Region = requireText(region, "region");
        c.s3AccessKeyId = requireText(keyId, "accessKeyId");
        // Called only for its throw: the secret is no part of the Config and goes to configure on
        // its own.
        requireText(secret, "secretAccessKey");
        // An absent and an empty endpoint mean the same: s3Endpoint keeps its default.
        if (endpoint && !endpoint->empty())
            c.s3Endpoint = sync::s3Endpoint(endpoint, region);
        c.conflictPolicy = sync::checkPolicy(policy);
        e->configure(std::move(c), secret);
    });
    addOperation<ops::TestWebdavConnection>(
        r, [](const std::string& url, const std::string& user, const std::string& password) {
            // Probes with a client built from the arguments alone; the engine and its
            // configuration are not touched.
            sync::makeWebDav(requireText(url, "url"), requireText(user, "user"), SecretBytes(std::string(password)))
                ->probe();
        });
    addCallOperation<ops::BootstrapVaultFromSync>(
        r, [e, f, clock](const CallInfo& call, const std::string& provider, const OptString& folder, const OptString& url,
               const OptString& user, const OptString& lanHost, const wire::OptU16& lanPort,
               const OptString& lanCertId, const OptString& lanCode,
               const wire::SyncSecrets& secrets, const std::string& password, wire::Reserved,
               const OptString& target) {
            sync::Config c;
            c.provider = provider;
            // Stays unset for local_folder, and for webdav when no password was sent.
            std::optional<std::string> secret;
            if (provider == "local_folder") {
                c.folder = requireText(folder.value_or(""), "folder");
            } else if (provider == "webdav") {
                c.webdavUrl = sync::checkServerUrl(requireText(url.value_or(""), "url"), "url");
                c.webdavUser = requireText(user.value_or(""), "user");
                secret = secrets.webdavPassword;
            } else if (provider == "dropbox") {
                if (folder) {
                    // When dropboxFolder reduces the given name to nothing, the folder keeps its
                    // default, as if none had been named.
                    if (std::string root = sync::oauth::dropboxFolder(*folder); !root.empty())
                        c.folder = root;
                }
                // The secret must be settled before attachDriveAccount, which reads it to complete
                // the Config.
                secret = sync::oauth::tokenSecret(*f, provider, secrets.dropboxToken.value_or(""));
                sync::oauth::attachDriveAccount(c, *secret, clock);
            } else if (provider == "onedrive") {
                // The drive's own app folder: nothing else to name.
                secret = sync::oauth::tokenSecret(*f, provider, secrets.dropboxToken.value_or(""));
                // The OneDrive token arrives in the same dropboxToken field as Dropbox's.
                sync::oauth::attachDriveAccount(c, *secret, clock);
            } else if (provider == "s3") {
                // A set-up code carries a bucket as a WebDAV server is carried:
                // the bucket as the folder, its endpoint and region as the
                // address, the key id as the user, the secret as the password.
                c.s3Bucket = requireText(folder.value_or(""), "bucket");
                // One text holds both region and endpoint, so an empty url is reported as a
                // missing region.
                sync::S3Location at = sync::parseS3Location(requireText(url.value_or(""), "region"));
                c.s3Region = std::move(at.region);
                c.s3Endpoint = std::move(at.endpoint);
                c.s3AccessKeyId = requireText(user.value_or(""), "accessKeyId");
                secret = requireText(secrets.webdavPassword.value_or(""), "secretAccessKey");
            } else if (provider == "lan") {
                // The normalised id serves both the pairing and the stored Config, so the two
                // cannot differ in spelling.
                const std::string id = sync::lan::normalCertificateId(lanCertId.value_or(""));
                // A missing host or port becomes "" or 0 and is left to checkEndpoint, which
                // therefore runs before pairing.
                const sync::lan::Endpoint endpoint{lanHost.value_or(""), lanPort.value_or(0), id};
                sync::lan::checkEndpoint(endpoint);
                c.lanHost = endpoint.host;
                c.lanPort = endpoint.port;
                c.lanCertificateId = id;
                // The code is used only to pair; the token that comes back is what bootstrap
                // receives as the secret. A failed pairing throws before bootstrap starts.
                const SecretBytes token = sync::lan::pair(endpoint, requireText(lanCode.value_or(""), "pairingCode"));
                secret = token.str();
            } else if (provider == "icloud") {
                throw CoreError::invalidInput<R::notAvailableOnPlatform>();
            } else {
                throw CoreError::invalidInput<R::providerNotInVersion>(provider);
            }
            const std::size_t skipped = e->bootstrap(std::move(c), secret, password, target, call.lockEpoch);
            // The skipped count travels as decimal text: 3 becomes "3".
            return wire::BootstrapResult{std::to_string(skipped), ""};
        });
    // LAN operations share this engine instead of making their own.
    registerLanOperations(r, core, *e);
    addOperation<ops::ConfigureIcloudSync>(r, [](const std::string&, const OptString&, wire::Reserved) {
        throw CoreError::invalidInput<R::notAvailableOnPlatform>();
    });
}

} // namespace pelmora::core
