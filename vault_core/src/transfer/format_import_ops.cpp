#include "vault_core/transfer/transfer_operations.h"

namespace pelmora::core {

// Until this group is built, the core's stand-ins answer its operations.
void registerFormatImports(OperationRegistry&, CoreRuntime&) {}

} // namespace pelmora::core
