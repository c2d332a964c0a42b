// Built only while vault_core_tools serves no operations of its own.
#include "runtime/tool_operations.h"

namespace pelmora::core::tools {

void registerToolOperations(OperationRegistry&, CoreContext&) {}

} // namespace pelmora::core::tools
