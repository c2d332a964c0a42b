// The import, export and share-envelope operations. Each group registers
// itself over the stand-ins the core starts with.
#pragma once

namespace pelmora::core {

class CoreRuntime;
class OperationRegistry;

void registerTransferOperations(OperationRegistry& registry, CoreRuntime& core);

// The groups, one file each.
void registerFormatImports(OperationRegistry& registry, CoreRuntime& core); // CSV, JSON and archive formats
void registerKdbxImport(OperationRegistry& registry, CoreRuntime& core);    // KeePass databases
void registerBundleOperations(OperationRegistry& registry, CoreRuntime& core); // backup and share envelopes

} // namespace pelmora::core
