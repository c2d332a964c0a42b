#include "vault_core/crypto/sodium_init.h"

#include <sodium.h>

#include <stdexcept>

namespace pelmora::core {

void ensureSodium()
{
    // sodium_init is itself idempotent and thread-safe.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium failed to initialise");
}

} // namespace pelmora::core
