// What a lock has wiped but not yet given back to the system.
#pragma once

#include "vault_core/crypto/secure_key.h"

#include <memory>
#include <vector>

namespace pelmora::core {

// Giving memory back (a key's guarded pages, a large block) is a memory-map
// system call, and those wait while another thread maps or unmaps a large
// region, as every key derivation does: under four derivations a lock spent
// up to a second unmapping one key. So a lock wipes in place, answers, and
// only then lets what it wiped go.
class Leftovers {
public:
    Leftovers() = default;
    ~Leftovers() { release(); }
    Leftovers(const Leftovers&) = delete;
    Leftovers& operator=(const Leftovers&) = delete;

    // Zeroed now; the pages go with release(), or now when they cannot be kept.
    void keep(SecureKey&& key) noexcept
    {
        SecureKey held = std::move(key);
        held.wipe();
        try {
            keys_.push_back(std::move(held));
        } catch (...) {
        }
    }
    // Something the caller has wiped already; freed with release(), or now
    // when it cannot be kept.
    template<class T>
    void keep(std::unique_ptr<T> wiped) noexcept
    {
        try {
            objects_.push_back(std::shared_ptr<void>(std::move(wiped)));
        } catch (...) {
        }
    }
    void release() noexcept
    {
        keys_.clear();
        objects_.clear();
    }

private:
    std::vector<SecureKey> keys_;
    std::vector<std::shared_ptr<void>> objects_;
};

} // namespace pelmora::core
