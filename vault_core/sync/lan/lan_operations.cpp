/*
 * Registers the LAN operations, tying the serving ones to a single LanSource and the configuring
 * one to the sync engine. The source is stopped on lock and on shutdown as well as on request.
 * Configuring runs from local checks through pairing to storing the settings with the token.
 */
#include "vault_core/sync/lan/lan_operations.h"

#include "vault_core/ops/wire_glue.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/sync/lan/lan_client.h"
#include "vault_core/sync/lan/lan_source.h"
#include "vault_core/sync/sync_engine.h"

#include "bridge_wire/operations.h"

#include <memory>

namespace pelmora::core {

namespace ops = wire::ops;

void registerLanOperations(OperationRegistry& r, CoreRuntime& core, sync::SyncEngine& engine)
{
    auto source = std::make_shared<sync::lan::LanSource>(core);
    // The callbacks below hold only a raw pointer, so the runtime must own the source for as long
    // as they can run.
    core.keepAlive(source);
    sync::lan::LanSource* s = source.get();
    // Serving needs the keys: the source ends with them.
    core.onLocked([s] { s->stop(); });
    core.onShutdown([s] { s->stop(); });

    addOperation<ops::StartLanSyncServer>(r, [s](const std::string& folder, wire::Reserved) { return s->start(folder); });
    addOperation<ops::StopLanSyncServer>(r, [s] { s->stop(); });
    addOperation<ops::LanSyncServerStatus>(r, [s] { return s->status(); });
    addOperation<ops::CloseLanPairing>(r, [s] { s->closePairing(); });

    sync::SyncEngine* e = &engine;
    // The handler keeps a pointer to the engine and a reference to the core, so both must outlive
    // the registered operation.
    addOperation<ops::ConfigureLanSync>(r, [e, &core](const std::string& host, std::uint16_t port,
                                                      const std::string& certificateId, const std::string& code,
                                                      const wire::OptString& policy, wire::Reserved) {
        sync::Config c;
        c.provider = "lan";
        c.lanHost = host;
        c.lanPort = port;
        // Normalised once, so the stored settings and the endpoint used for pairing hold the same
        // spelling.
        const std::string id = sync::lan::normalCertificateId(certificateId);
        c.lanCertificateId = id;
        c.conflictPolicy = sync::checkPolicy(policy);
        const sync::lan::Endpoint endpoint{host, port, id};
        // Host, port, id and code are checked before pairing, so a typing error costs neither a
        // connection nor the code.
        sync::lan::checkEndpoint(endpoint);
        if (code.empty())
            throw CoreError::invalidInput<R::settingPairingCode>();
        // A pairing code is spent on the source: only try it while the token can be kept.
        if (!core.session().isUnlocked())
            throw CoreError::notUnlocked();
        const SecretBytes token = sync::lan::pair(endpoint, code);
        // Reached only when pairing gave a token; a refused code throws earlier and leaves the
        // engine's configuration as it was.
        e->configure(std::move(c), token.str());
    });
}

} // namespace pelmora::core
