// The vault key of a run in progress, behind a lock: a lock of the session
// wipes it at once and the run's next step stops with notUnlocked.
#pragma once

#include "vault_core/core_error.h"
#include "vault_core/crypto/secure_key.h"
#include "vault_core/sync/sync_engine.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace pelmora::core::sync {

struct SyncEngine::KeyBox {
    std::mutex mutex;
    SecureKey vaultKey;
    // Set by a lock: the destination aborts its transfers in flight.
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
    template<class F>
    decltype(auto) with(F&& fn)
    {
        std::lock_guard lock(mutex);
        if (vaultKey.empty())
            throw CoreError::notUnlocked();
        return fn(std::as_const(vaultKey));
    }
    void require() { with([](const SecureKey&) {}); }
    void wipe() noexcept
    {
        std::lock_guard lock(mutex);
        vaultKey.reset();
    }
    void stop() noexcept
    {
        stopped->store(true);
        wipe();
    }
};

} // namespace pelmora::core::sync
