#include "vault_core/crypto/sodium_init.h"

#include "vault_core/core_error.h"

#include <sodium.h>

#include <stdexcept>

namespace pelmora::core {

void ensureSodium()
{
    // sodium_init is itself idempotent and thread-safe.
    if (sodium_init() < 0)
        throw CoreError::internal<R::sodiumUnavailable>();
}

} // namespace pelmora::core
