// Runs one sync of a data directory and exits; the crash test kills it with
// SIGKILL in the middle of its push. Arguments: data directory, master password.
#include "vault_core/assembly/vault_core.h"
#include "vault_core/tests/core_call.h"
#include "vault_core/tests/fast_config.h"

#include "bridge_wire/operations.h"

#include <cstdio>

using namespace pelmora;
using namespace pelmora::core;

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    VaultCore core(CoreConfig{testing::fastConfig(argv[1]), 2});
    testing::callCore<wire::ops::Unlock>(core, std::string(argv[2]), wire::Reserved{});
    const auto log = testing::callCore<wire::ops::SyncNow>(core, wire::Reserved{});
    std::printf("uploaded %u\n", log.uploaded);
    return 0;
}
