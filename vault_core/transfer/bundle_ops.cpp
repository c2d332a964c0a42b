/*
 * Binds the wire operations for encrypted backups and share envelopes to the functions that carry
 * them out, each handler passing its decoded arguments and the runtime's one session straight
 * through and leaving all checks to those functions.
 */
#include "vault_core/transfer/transfer_operations.h"

#include "vault_core/ops/wire_glue.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/transfer/bundle_backup.h"
#include "vault_core/transfer/bundle_share.h"

namespace pelmora::core {

namespace ops = wire::ops;

void registerBundleOperations(OperationRegistry& r, CoreRuntime& core)
{
    // The handlers capture the session itself through this reference, not the local name, so they
    // stay valid after this function returns, but only as long as the session lives.
    Session& s = core.session();
    addOperation<ops::ExportEncryptedBundle>(r,
                                             [&s](const std::string& password) { return exportBackup(s, password); });
    // Text is taken by non-const reference so that it can be moved into the restore, not copied;
    // the argument must not be read afterwards.
    addOperation<ops::ImportEncryptedBundle>(
        r, [&s](std::string& text, const std::string& password) { return restoreBackup(s, std::move(text), password); });
    addOperation<ops::ExportEncryptedBundleToFile>(r, [&s](const std::string& path, const std::string& password) {
        return exportBackupToFile(s, path, password);
    });
    addOperation<ops::ImportEncryptedBundleFile>(r, [&s](const std::string& path, const std::string& password) {
        return restoreBackupFromFile(s, path, password);
    });
    addOperation<ops::CreateShareEnvelope>(r, [&s](const std::string& itemId, std::uint64_t lifetimeSeconds) {
        return createShareEnvelope(s, itemId, lifetimeSeconds);
    });
    addOperation<ops::OpenShareEnvelope>(r, [&s](const std::string& envelope, const std::string& shareKey) {
        return openShareEnvelope(s, envelope, shareKey);
    });
    addOperation<ops::ImportShareEnvelopeToVault>(r, [&s](const std::string& envelope, const std::string& shareKey) {
        return importShareEnvelope(s, envelope, shareKey);
    });
}

} // namespace pelmora::core
