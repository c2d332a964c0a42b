// The core's machinery: the session, the operation table, the worker pool
// and the post functions the UI instances handed over. It serves whatever
// operations are registered into it; VaultCore (assembly/) registers them all.
#pragma once

#include "bridge_wire/core_abi.h"
#include "vault_core/runtime/core_context.h"
#include "vault_core/runtime/operation_registry.h"
#include "vault_core/runtime/worker_pool.h"
#include "vault_core/session/session.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelmora::core {

struct CoreConfig {
    SessionConfig session;
    unsigned workers = 4;
    // The native host the local socket lets speak for the browser extension;
    // pelmora-cli beside the running executable when unset.
    std::optional<std::filesystem::path> nativeHost;
};

class CoreRuntime : public CoreContext {
public:
    explicit CoreRuntime(CoreConfig config = {});
    ~CoreRuntime() override;
    CoreRuntime(const CoreRuntime&) = delete;
    CoreRuntime& operator=(const CoreRuntime&) = delete;

    // Locks and points the core at another directory and key-derivation
    // setting (tests); waits for running calls first.
    void reconfigure(SessionConfig config);

    Session& session() { return session_; }
    OperationRegistry& registry() { return registry_; }

    // Both UI instances hand over their post function; a reply goes to the
    // first one that accepts the call's port.
    void addPostFunction(PelmoraPostFn post);
    // Takes ownership of the request vector (wiped and freed here) and posts
    // exactly one reply to port, from a worker thread. A lock is counted as
    // it arrives and runs on a lane of its own, ahead of queued work. After
    // shutdown() the vector is wiped and freed and nothing is posted.
    void dispatch(std::int32_t funcId, std::int64_t port, std::uint8_t* ptr, std::int32_t allocatedLen,
                  std::int32_t writtenLen);
    // Runs one call on the caller's thread and returns the framed reply.
    std::string call(std::int32_t funcId, std::string_view request);
    std::string call(std::int32_t funcId, std::string_view request, const CallInfo& info);
    // Blocks until every dispatched call has been answered (tests).
    void drain() { pool_.drain(); }
    // Keeps an object alive as long as the core (operation state).
    void keepAlive(std::shared_ptr<void> object) { keep_.push_back(std::move(object)); }

    // Which vaults the application's item list covers, as its last list
    // request said: all vaults (the default) or the active one.
    void setListScopeAll(bool all) { listScopeAll_ = all; }

    // Lock and reset as the operations run them: the session wipes the keys,
    // then the lock listeners run, also when the rest of the work failed.
    // request: the count Session::requestLock gave when the lock arrived;
    // answered: as Session::lock.
    void lockVault(std::optional<std::uint64_t> request = std::nullopt, const std::function<void()>& answered = {});
    void resetLocalData();

    // Ends the core before the application does: takes no more calls, locks
    // (running passes stop, waits wake), drops queued calls unanswered,
    // waits for the running ones, joins the workers, runs the shutdown
    // listeners and forgets the post functions, so nothing is posted
    // afterwards. Idempotent; the destructor calls it.
    void shutdown();

    // CoreContext.
    bool isUnlocked() override;
    void withAccountKey(const std::function<void(std::span<const std::uint8_t>)>& fn) override;
    void unlockWithAccountKey(std::span<const std::uint8_t> key, std::uint64_t arrivedAtLockEpoch) override;
    std::optional<std::string> accountId() override;
    std::optional<std::string> accountExtension(const std::string& name) override;
    void setAccountExtension(const std::string& name, const std::optional<std::string>& value) override;
    void forEachListedItem(const std::function<void(const wire::ItemDetail&)>& fn) override;
    void forEachListedVerdict(const VerdictFn& fn) override;
    void forEachLiveVerdict(const KeptVerdictFn& kept, const JudgeVerdictFn& judge) override;
    void forEachListedSummary(const std::function<void(const wire::ItemSummary&)>& fn) override;
    void forEachListedSummaryNamed(const std::string& name,
                                   const std::function<void(const wire::ItemSummary&)>& fn) override;
    std::string activeVaultId() override;
    std::filesystem::path dataDirectory() override;
    std::optional<std::filesystem::path> nativeHost() override { return nativeHost_; }
    std::int64_t nowMs() override;
    void onLocked(std::function<void()> fn) override;
    void onShutdown(std::function<void()> fn) override;

private:
    void post(std::int64_t port, std::string& reply);
    void notifyLocked() noexcept;

    Session session_;
    std::optional<std::filesystem::path> nativeHost_;
    std::atomic<bool> listScopeAll_{true};
    std::mutex lockedMutex_;
    std::vector<std::function<void()>> lockedListeners_;
    std::vector<std::function<void()>> shutdownListeners_;
    std::atomic<bool> accepting_{true};
    std::vector<std::shared_ptr<void>> keep_;
    OperationRegistry registry_;
    std::mutex postMutex_;
    std::vector<PelmoraPostFn> posts_;
    WorkerPool pool_;
};

// Request vectors of the bridge: allocated, grown and freed by the core.
std::uint8_t* newByteVector(std::int32_t len);
std::uint8_t* resizeByteVector(std::uint8_t* ptr, std::int32_t oldLen, std::int32_t newLen);
void freeByteVector(std::uint8_t* ptr, std::int32_t len);

} // namespace pelmora::core
