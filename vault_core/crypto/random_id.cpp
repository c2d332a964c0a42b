#include "vault_core/crypto/random_id.h"

#include "vault_core/crypto/sodium_init.h"

#include <sodium.h>

namespace pelmora::core {

std::string randomId(std::string_view prefix, int chars)
{
    ensureSodium();
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::string out(prefix);
    for (int i = 0; i < chars; ++i)
        out.push_back(alphabet[randombytes_uniform(32)]);
    return out;
}

} // namespace pelmora::core
