#include "vault_core/transfer/transfer_operations.h"

namespace pelmora::core {

// Until this group is built, the core's stand-ins answer its operations.
void registerKdbxImport(OperationRegistry&, CoreRuntime&) {}

} // namespace pelmora::core
