#include "vault_core/core_error.h"
#include "vault_core/ops/wire_glue.h"
#include "vault_core/runtime/core_runtime.h"
#include "vault_core/transfer/kdbx_reader.h"
#include "vault_core/transfer/transfer_operations.h"

namespace pelmora::core {

namespace {

std::string_view view(const wire::Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

ImportBatch readKdbx(const wire::Bytes& database, const std::string& password, const wire::OptBytes& keyFile)
{
    kdbx::Credentials given{password, std::nullopt};
    if (keyFile)
        given.keyFile = view(*keyFile);
    if (!password.empty())
        return kdbx::readDatabase(view(database), given);
    // The page always sends a password, so an empty one may also mean none:
    // a database keyed by its key file alone, or one written without any
    // key. What was given first, then without the password.
    try {
        return kdbx::readDatabase(view(database), given);
    } catch (const CoreError& e) {
        if (e.kind() != CoreError::Kind::InvalidCredentials)
            throw;
    }
    return kdbx::readDatabase(view(database), {std::nullopt, given.keyFile});
}

} // namespace

void registerKdbxImport(OperationRegistry& registry, CoreRuntime& core)
{
    addOperation<wire::ops::ImportKdbxDatabase>(
        registry, [&core](const wire::Bytes& database, const std::string& password, const wire::OptBytes& keyFile) {
            // Parsed before the vault is touched: a slow key derivation holds no lock.
            core.session().vault(std::nullopt)->requireOpen();
            ImportBatch batch = readKdbx(database, password, keyFile);
            auto vault = core.session().vault(std::nullopt);
            return commitImport(*vault, std::move(batch), core.session().now(), core.contentJudge());
        });
}

} // namespace pelmora::core
