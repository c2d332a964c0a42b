#include "vault_core/crypto/random_id.h"

#include "vault_core/crypto/sodium_init.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace pelmora::core {

std::string randomId(std::string_view prefix, int chars)
{
    ensureSodium();
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    constexpr unsigned kLetters = sizeof alphabet - 1;
    // Each byte's low bits pick a letter: 256 is a multiple of the alphabet's
    // size, so every letter is equally likely without rejecting any byte.
    static_assert(256 % kLetters == 0);
    std::string out(prefix);
    out.reserve(prefix.size() + std::size_t(std::max(chars, 0)));
    // One call to the random source per id, not one per letter: each is a
    // system call.
    std::array<unsigned char, 64> bytes;
    for (int done = 0; done < chars;) {
        const int n = std::min<int>(chars - done, int(bytes.size()));
        randombytes_buf(bytes.data(), std::size_t(n));
        for (int i = 0; i < n; ++i)
            out.push_back(alphabet[bytes[std::size_t(i)] % kLetters]);
        done += n;
    }
    return out;
}

} // namespace pelmora::core
