/*
 * Turns a password and salt into a key with Argon2id, and picks the cost parameters for the
 * machine at hand. derive() refuses parameters outside fixed bounds, so calibrate() keeps its
 * result under the same ceiling and measures by running derive() itself.
 */
#include "vault_core/crypto/kdf.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/sodium_init.h"

#include <sodium.h>

#include <ctime>
#include <algorithm>
#include <cmath>

namespace pelmora::core::kdf {

bool plausible(const Params& p)
{
    return withinBounds(p, {crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN});
}

// Both limits are checked separately and the bounds are inclusive.
bool withinBounds(const Params& p, const Params& floor)
{
    return p.opsLimit >= floor.opsLimit && p.opsLimit <= kCeiling.opsLimit && p.memLimit >= floor.memLimit
        && p.memLimit <= kCeiling.memLimit;
}

// Takes the larger of each field, so the result may equal neither input: 3 passes with 64 MiB and
// 2 with 256 MiB give 3 with 256 MiB.
Params stronger(const Params& a, const Params& b)
{
    return {std::max(a.opsLimit, b.opsLimit), std::max(a.memLimit, b.memLimit)};
}

SecureKey derive(std::string_view password, std::string_view salt, const Params& params)
{
    ensureSodium();
    // Checked before the costly hash, so stored values out of range cannot demand huge memory or
    // time.
    if (salt.size() != crypto_pwhash_argon2id_SALTBYTES || !plausible(params))
        throw CoreError::corrupted<R::accountKdfDamaged>();
    SecureKey key = SecureKey::allocate();
    if (crypto_pwhash(key.data(), SecureKey::kSize, password.data(), password.size(),
                      reinterpret_cast<const unsigned char*>(salt.data()), params.opsLimit,
                      static_cast<std::size_t>(params.memLimit), crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw CoreError::internal<R::kdfOutOfMemory>();
    return key;
}

namespace {

// CPU time of this thread only, so waiting while other work runs does not count as hashing cost.
double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

} // namespace

Params calibrate(int targetMs, const std::function<bool()>& cancelled)
{
    const std::string salt(kSaltSize, '\x5a');
    const auto measure = [&](const Params& p) {
        const double started = threadCpuMs();
        derive("calibration", salt, p);
        return threadCpuMs() - started;
    };
    // An empty function means no cancelling. It is asked only between runs, so a derivation under
    // way finishes first.
    const auto stop = [&] { return cancelled && cancelled(); };
    // Spend spare time on memory first (up to 1 GiB), measuring each step,
    // then on passes.
    Params p = kCreationFloor;
    if (stop())
        return p;
    measure(p); // the first run pays for faulting the memory in
    if (stop())
        return p;
    double ms = measure(p);
    // Doubling memory should about double the time, so it is tried only if that fits. With a
    // target of 1000 ms, 300 leads to a try at about 600, and 600 ends the loop.
    while (ms * 2 <= targetMs && p.memLimit < kCeiling.memLimit && !stop()) {
        Params bigger = p;
        bigger.memLimit *= 2;
        const double next = measure(bigger);
        if (next > targetMs * 1.2)
            break;
        p = bigger;
        ms = next;
    }
    // Scales the passes to fill the time left: 3 passes at 600 ms for a target of 1000 become
    // floor(3 * 1000 / 600) = 5. The ms > 0 test avoids dividing by zero.
    if (ms > 0 && ms < targetMs * 0.9)
        p.opsLimit = std::max<std::uint64_t>(p.opsLimit,
                                             static_cast<std::uint64_t>(std::floor(p.opsLimit * targetMs / ms)));
    p.opsLimit = std::min(p.opsLimit, kCeiling.opsLimit);
    return p;
}

std::string randomSalt()
{
    ensureSodium();
    std::string salt(kSaltSize, '\0');
    randombytes_buf(salt.data(), salt.size());
    return salt;
}

} // namespace pelmora::core::kdf
