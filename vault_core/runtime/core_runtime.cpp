/*
 * Turns raw request vectors into framed replies and gives the core's other parts their way into
 * the session and its vaults. dispatch() adopts a vector, notes the lock epoch and queues the
 * work; a worker runs the handler through call(), and post() offers the reply to the post
 * functions in turn. A lock request skips that queue. The context methods forward to the session
 * or walk the vaults in the list scope, while the CoreContext defaults build the narrower walks on
 * forEachListedItem(). Listeners and post functions are taken out under a mutex but called without
 * it.
 */
#include "vault_core/runtime/core_runtime.h"

#include "vault_core/core_error.h"
#include "vault_core/ops/item_mapping.h"
#include "vault_core/ops/item_text.h"

#include "bridge_wire/wipe.h"
#include "vault_core/runtime/reply_frame.h"

#include "bridge_wire/operations.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace pelmora::core {

// Members are built in declaration order, not in the order written here: pool_ is declared last,
// so the rest exists before its workers do and outlives them on destruction.
CoreRuntime::CoreRuntime(CoreConfig config)
    : session_(std::move(config.session)), nativeHost_(std::move(config.nativeHost)), pool_(config.workers)
{
    // Every path that locks (lock, master-password change, reset, another
    // directory) tells the listeners the same way.
    session_.setLockObserver([this] { notifyLocked(); });
}

// Runs in the destructor body, while the members that listeners and running calls may use still
// exist.
CoreRuntime::~CoreRuntime() { shutdown(); }

void CoreRuntime::shutdown()
{
    // The exchange lets one caller through; a second one returns at once, even while the first is
    // still joining workers.
    if (!accepting_.exchange(false))
        return;
    // First the lock: running passes stop at their next row and waits for a
    // tab wake, so the join below is short.
    session_.lock();
    pool_.shutdown();
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(lockedMutex_);
        // Swapped out so the listeners run without the mutex: one that registers another listener
        // would otherwise deadlock on it. A shutdown listener registered from here on is stored
        // but not run.
        listeners.swap(shutdownListeners_);
    }
    for (const auto& listener : listeners) {
        // Caught one by one, so a failing listener does not keep the later ones from running and
        // nothing escapes into the destructor.
        try {
            listener();
        } catch (...) {
            std::fprintf(stderr, "[Pelmora] core: a shutdown listener failed\n");
        }
    }
    // Last, because calls that were still running during the join needed these functions for their
    // replies.
    std::lock_guard lock(postMutex_);
    posts_.clear();
}

void CoreRuntime::reconfigure(SessionConfig config)
{
    // Calls already dispatched finish against the old directory before the session moves to the
    // new one.
    pool_.drain();
    // A scope narrowed by an earlier list request belonged to the former directory, so it goes
    // back to the default.
    listScopeAll_ = true;
    session_.reconfigure(std::move(config));
}

void CoreRuntime::lockVault(std::optional<std::uint64_t> request, const std::function<void()>& answered)
{
    // The listeners are not called here: the session reaches notifyLocked() through the observer
    // set in the constructor, and a call here would run them twice.
    session_.lock(request, answered);
}

void CoreRuntime::resetLocalData() { session_.resetLocalData(); }

void CoreRuntime::onShutdown(std::function<void()> fn)
{
    // lockedMutex_ guards both listener lists, this one and the lock listeners.
    std::lock_guard lock(lockedMutex_);
    shutdownListeners_.push_back(std::move(fn));
}

void CoreRuntime::onLocked(std::function<void()> fn)
{
    std::lock_guard lock(lockedMutex_);
    lockedListeners_.push_back(std::move(fn));
}

void CoreRuntime::notifyLocked() noexcept
{
    std::vector<std::function<void()>> listeners;
    try {
        std::lock_guard lock(lockedMutex_);
        // Copied, not swapped as in shutdown(): these listeners stay registered for the next lock.
        // One added while the copy runs is first called at the lock after this.
        listeners = lockedListeners_;
    } catch (...) {
        std::fprintf(stderr, "[Pelmora] core: lock listeners could not run\n");
        // Copying may run out of memory; this function is noexcept, so the failure ends here and
        // the lock itself goes on.
        return;
    }
    for (const auto& listener : listeners) {
        try {
            listener();
        } catch (...) {
            std::fprintf(stderr, "[Pelmora] core: a lock listener failed\n");
        }
    }
}

void CoreRuntime::addPostFunction(PelmoraPostFn post)
{
    if (!post)
        return;
    std::lock_guard lock(postMutex_);
    // The same function handed over twice is kept once, so a port it refused is not offered to it
    // again: A, B, A leaves A, B in that order, which is the order post() tries them in.
    for (const auto p : posts_)
        if (p == post)
            return;
    posts_.push_back(post);
}

void CoreRuntime::post(std::int64_t port, std::string& reply)
{
    std::vector<PelmoraPostFn> posts;
    {
        std::lock_guard lock(postMutex_);
        // The copy lets the post functions run without the mutex, so a slow one does not hold up
        // addPostFunction() or other replies.
        posts = posts_;
    }
    // Points into reply's own buffer, so reply must stay untouched until the loop below is done.
    // It is wiped afterwards, which is why the caller passes it by reference and must not use it
    // again.
    const PelmoraMessage message{reinterpret_cast<const std::uint8_t*>(reply.data()),
                                 static_cast<std::uint32_t>(reply.size())};
    bool delivered = false;
    for (const auto p : posts) {
        if (p(port, &message)) {
            delivered = true;
            break;
        }
    }
    if (!delivered)
        std::fprintf(stderr, "[Pelmora] core: a reply found no receiver\n");
    // Replies carry secrets: the post function copied them.
    wipe(reply);
}

std::string CoreRuntime::call(std::int32_t funcId, std::string_view request)
{
    // The epoch is taken at this moment, so a lock counted earlier does not turn the call away.
    return call(funcId, request, CallInfo{session_.lockEpoch()});
}

std::string CoreRuntime::call(std::int32_t funcId, std::string_view request, const CallInfo& info)
{
    // Failures of the handler come back as frames, not exceptions. Framing inside a catch block
    // can itself throw, for instance when memory is short; dispatch() catches that.
    const auto entry = registry_.find(funcId);
    if (!entry)
        return framePanic("unknown function id " + std::to_string(funcId));
    try {
        // request may point into a vector that the release hook in info frees, so a handler must
        // have decoded or copied its arguments before it calls the hook.
        return frameSuccess(entry->handler(request, info));
    } catch (const CoreError& e) {
        // An operation with an error decoder gets the error in typed form; for the others it
        // becomes a panic text that starts with the operation's name.
        if (entry->hasErrorDecoder)
            return frameError(e);
        // The handlers below go from narrow to broad: bad_alloc is itself a std::exception and
        // would lose its own error if the general case came first.
        return framePanic(entry->name + " failed: " + e.what());
    } catch (const std::bad_alloc&) {
        if (entry->hasErrorDecoder)
            return frameError(CoreError::internal<R::outOfMemory>());
        return framePanic(entry->name + " failed: out of memory");
    } catch (const std::exception& e) {
        if (entry->hasErrorDecoder)
            return frameError(CoreError::unexpected(e.what()));
        return framePanic(entry->name + " failed: " + e.what());
    } catch (...) {
        if (entry->hasErrorDecoder)
            return frameError(CoreError::internal<R::unexpectedFailure>());
        return framePanic(entry->name + " failed");
    }
}

namespace {

// A request vector the dispatcher adopted.
class RequestVector {
public:
    // A null pointer or a negative length becomes a written length of 0, so view() does not span
    // memory that is not there.
    RequestVector(std::uint8_t* ptr, std::int32_t allocated, std::int32_t written)
        : ptr_(ptr), allocated_(allocated), written_(ptr && written > 0 ? written : 0)
    {
    }
    ~RequestVector() { release(); }
    // A copy would free the same memory twice; the queued task and its release hook share one
    // object through a shared_ptr instead.
    RequestVector(const RequestVector&) = delete;
    RequestVector& operator=(const RequestVector&) = delete;

    std::string_view view() const
    {
        return {reinterpret_cast<const char*>(ptr_), static_cast<std::size_t>(written_)};
    }
    // Wiped (it may hold a master password) and freed; empty from then on.
    void release()
    {
        // Wipes the allocated length, not just the written part. The exchanges leave null and 0
        // behind, so a second release, or the destructor after one, does nothing.
        freeByteVector(std::exchange(ptr_, nullptr), std::exchange(allocated_, 0));
        written_ = 0;
    }

private:
    std::uint8_t* ptr_;
    std::int32_t allocated_;
    std::int32_t written_;
};

} // namespace

void CoreRuntime::dispatch(std::int32_t funcId, std::int64_t port, std::uint8_t* ptr, std::int32_t allocatedLen,
                           std::int32_t writtenLen)
{
    // The vector is the core's now: read where it lies (it may be a backup's
    // whole text), wiped and freed as soon as the arguments are decoded.
    const bool malformed = writtenLen < 0 || writtenLen > allocatedLen;
    // With 16 bytes allocated and 20 said to be written, the vector is viewed as 0 bytes but still
    // wiped over its 16 and freed; the caller gets a panic reply from the worker.
    auto request = std::make_shared<RequestVector>(ptr, allocatedLen, malformed ? 0 : writtenLen);
    if (malformed)
        request->release();
    if (!accepting_.load()) {
        std::fprintf(stderr, "[Pelmora] core: a call after shutdown was dropped\n");
        return;
    }
    // Comes before any use of the malformed flag: a lock takes no arguments, so it is carried out
    // even when the vector's lengths make no sense.
    if (funcId == wire::ops::LockVault::id) {
        // Counted now, so unlocks and passes already under way give way to
        // it; run on the lane of its own, never behind queued work.
        const std::uint64_t lockRequest = session_.requestLock();
        // Port and count are captured by value because the lambda outlives this call when it is
        // queued.
        auto lock = [this, port, lockRequest] {
            // Answered as soon as nothing can be read, before the memory it
            // wiped is given back.
            bool answered = false;
            const auto answer = [&] {
                answered = true;
                std::string reply = frameSuccess({});
                post(port, reply);
            };
            lockVault(lockRequest, answer);
            // If the lock returned without calling answer, the reply goes out here; the flag keeps
            // the port from getting two.
            if (!answered)
                answer();
        };
        bool queued = false;
        try {
            // Not moved into the pool, since the fallback below may need the same lambda. An
            // exception leaves queued false and so leads to that fallback, on the caller's thread.
            queued = pool_.postUrgent(lock);
        } catch (...) {
        }
        if (!queued)
            lock(); // a counted lock always runs
        return;
    }
    // Read on arrival, not when a worker starts: a lock that comes in while this call waits in the
    // queue then counts as later than it, and an unlock among the waiting calls is refused.
    const std::uint64_t epoch = session_.lockEpoch();
    bool queued = false;
    try {
        queued = pool_.post([this, funcId, port, request, malformed, epoch] {
            std::string reply;
            try {
                const CallInfo call{epoch, [request] { request->release(); }};
                reply = malformed ? framePanic("request vector lengths are inconsistent")
                                  : this->call(funcId, request->view(), call);
                // Covers handlers that did not use the hook, and wipes the request before the
                // reply goes out. If framing threw, the last owner's destructor does it instead.
                request->release();
            } catch (...) {
                reply = framePanic("reply could not be framed");
            }
            post(port, reply);
        });
    } catch (...) {
        // The task never reached the queue, so the reply that the port waits for is posted from
        // the caller's thread.
        std::string reply = framePanic("the core could not queue the call");
        post(port, reply);
        return;
    }
    // The pool refused the task although accepting_ was still true above: shutdown began in
    // between, and no reply is posted.
    if (!queued)
        std::fprintf(stderr, "[Pelmora] core: a call after shutdown was dropped\n");
}

bool CoreRuntime::isUnlocked() { return session_.isUnlocked(); }

void CoreRuntime::withAccountKey(const std::function<void(std::span<const std::uint8_t>)>& fn)
{
    // fn sees a view of the session's own key, not a copy, so the span is valid only while fn
    // runs.
    session_.withAccountKey([&](const SecureKey& k) { fn(k.bytes()); });
}

void CoreRuntime::unlockWithAccountKey(std::span<const std::uint8_t> key, std::uint64_t arrivedAtLockEpoch)
{
    // A key of the wrong length is answered like a wrong key, before the session sees it.
    if (key.size() != SecureKey::kSize)
        throw CoreError::invalidCredentials();
    session_.unlockWithAccountKey(SecureKey::fromBytes(key), arrivedAtLockEpoch);
}

std::optional<std::string> CoreRuntime::accountId() { return session_.accountId(); }

std::optional<std::string> CoreRuntime::accountExtension(const std::string& name)
{
    return session_.extension(name);
}

void CoreRuntime::setAccountExtension(const std::string& name, const std::optional<std::string>& value)
{
    session_.setExtension(name, value);
}

std::string CoreRuntime::activeVaultId() { return session_.vault(std::nullopt)->vaultId(); }

std::filesystem::path CoreRuntime::dataDirectory() { return session_.dataDir(); }

std::int64_t CoreRuntime::nowMs() { return session_.now(); }

std::uint8_t* newByteVector(std::int32_t len)
{
    // A length of 0 or less still gets one byte, so a null result means that memory ran out and
    // not that the vector is empty.
    const std::size_t n = len > 0 ? static_cast<std::size_t>(len) : 1;
    auto* p = static_cast<std::uint8_t*>(std::calloc(n, 1));
    return p;
}

std::uint8_t* resizeByteVector(std::uint8_t* ptr, std::int32_t oldLen, std::int32_t newLen)
{
    // Not realloc: the old bytes may hold a password and must be wiped.
    std::uint8_t* fresh = newByteVector(newLen);
    // On failure the old vector is neither wiped nor freed and still belongs to the caller.
    if (!fresh)
        return nullptr;
    if (ptr) {
        // Growing 8 to 16 copies 8 bytes and leaves the rest zero; shrinking 16 to 8 copies 8 and
        // wipes the 16 old ones. oldLen must therefore be the allocated length, not the written
        // one.
        const std::int32_t keep = oldLen < newLen ? oldLen : newLen;
        if (keep > 0)
            std::memcpy(fresh, ptr, static_cast<std::size_t>(keep));
        freeByteVector(ptr, oldLen);
    }
    return fresh;
}

void freeByteVector(std::uint8_t* ptr, std::int32_t len)
{
    if (!ptr)
        return;
    // sodium_memzero because a plain memset just before free may be optimised away. Bytes beyond
    // len are not wiped, so len must be the full allocation.
    if (len > 0)
        sodium_memzero(ptr, static_cast<std::size_t>(len));
    std::free(ptr);
}

void CoreRuntime::forEachListedItem(const std::function<void(const wire::ItemDetail&)>& fn)
{
    // The scope is read once, so a list request that changes it during the pass takes effect from
    // the next pass on. vault(std::nullopt) is the active vault.
    const auto vaults = listScopeAll_ ? session_.allVaults() : std::vector{session_.vault(std::nullopt)};
    for (const auto& v : vaults)
        v->forEachItemInSlices([&](ItemFull& f) {
            struct Wiped {
                wire::ItemDetail d;
                // A destructor does the wiping so that the plaintext also goes when fn throws; fn
                // must copy whatever it wants to keep.
                ~Wiped() { wire::wipe(d); }
            } item{toDetail(f.header, decodeContent(f.content.str(), f.header.id), {}, v->vaultId())};
            fn(item.d);
        });
}

void CoreRuntime::forEachListedVerdict(const VerdictFn& fn)
{
    const auto vaults = listScopeAll_ ? session_.allVaults() : std::vector{session_.vault(std::nullopt)};
    for (const auto& v : vaults) {
        v->forEachItemVerdict(
            [&](const ItemHeader& h, const std::optional<SecretBytes>& kept, VaultDb::ContentOnDemand& content) {
                std::optional<wire::ItemDetail> opened;
                struct Wiped {
                    std::optional<wire::ItemDetail>& d;
                    // Declared after opened and so destroyed before it: the wipe still finds the
                    // decrypted item in place.
                    ~Wiped()
                    {
                        if (d)
                            wire::wipe(*d);
                    }
                } wiped{opened};
                const auto detail = [&]() -> const wire::ItemDetail& {
                    // The first call decrypts, later ones return the same object. If fn never
                    // asks, the content is not opened; the reference ends with this row.
                    if (!opened)
                        opened = toDetail(h, decodeContent(content.get().str(), h.id), {}, v->vaultId());
                    return *opened;
                };
                return fn(toSummary(h, v->vaultId()), kept, detail);
            });
        // A lock ends the walk early, so the check after each vault keeps a shortened pass from
        // looking like a complete one.
        v->requireOpen();
    }
}

void CoreRuntime::forEachLiveVerdict(const KeptVerdictFn& kept, const JudgeVerdictFn& judge)
{
    const auto vaults = listScopeAll_ ? session_.allVaults() : std::vector{session_.vault(std::nullopt)};
    for (const auto& v : vaults) {
        const std::string& vaultId = v->vaultId();
        v->forEachLiveVerdict(
            [&](const std::string& id, std::uint32_t version, const SecretBytes& verdict) {
                // Answering true leaves the item unread; otherwise it comes to the second callback
                // decrypted.
                return kept(id, vaultId, version, verdict);
            },
            [&](ItemFull& f) {
                struct Wiped {
                    wire::ItemDetail d;
                    ~Wiped() { wire::wipe(d); }
                } item{toDetail(f.header, decodeContent(f.content.str(), f.header.id), {}, vaultId)};
                return judge(item.d);
            });
        v->requireOpen();
    }
}

// Without kept verdicts: every item is read.
void CoreContext::forEachListedVerdict(const VerdictFn& fn)
{
    // The verdict fn answers is dropped, as this default has nowhere to keep it; the next pass
    // asks for it again.
    forEachListedItem([&](const wire::ItemDetail& d) { fn(d.summary, std::nullopt, [&]() -> const wire::ItemDetail& { return d; }); });
}

void CoreContext::forEachLiveVerdict(const KeptVerdictFn& kept, const JudgeVerdictFn& judge)
{
    forEachListedVerdict([&](const wire::ItemSummary& summary, const std::optional<SecretBytes>& verdict,
                             const std::function<const wire::ItemDetail&()>& detail) -> std::optional<SecretBytes> {
        // Tested before detail() is called, so items in the trash are not opened for the judge.
        if (summary.deletedAt)
            return std::nullopt;
        // A missing verdict and one that kept() turns down both fall through to the judge. A
        // summary without a vault id is passed on with an empty one.
        if (verdict && kept(summary.id, summary.vaultId.value_or(std::string()), summary.version, *verdict))
            return std::nullopt;
        return judge(detail());
    });
}

void CoreContext::forEachListedSummary(const std::function<void(const wire::ItemSummary&)>& fn)
{
    // This default goes through whole items and passes on a part of each; CoreRuntime overrides it
    // with a walk over the headers.
    forEachListedItem([&](const wire::ItemDetail& d) { fn(d.summary); });
}

void CoreContext::forEachListedSummaryNamed(const std::string& name,
                                            const std::function<void(const wire::ItemSummary&)>& fn)
{
    // Folded once for the whole pass. "Mail" finds the titles "mail" and "MAIL", but an id has to
    // match in its exact case.
    const std::string wanted = foldAsciiCase(name);
    forEachListedSummary([&](const wire::ItemSummary& s) {
        if (s.id == name || foldAsciiCase(s.title) == wanted)
            fn(s);
    });
}

void CoreRuntime::forEachListedSummaryNamed(const std::string& name,
                                            const std::function<void(const wire::ItemSummary&)>& fn)
{
    const auto vaults = listScopeAll_ ? session_.allVaults() : std::vector{session_.vault(std::nullopt)};
    for (const auto& v : vaults) {
        // The name goes to the vault as given; the vault's matching has to pick the same items as
        // the default above, or callers would see different results.
        v->forEachHeaderNamed(name, [&](ItemHeader& h) { fn(toSummary(h, v->vaultId())); });
        v->requireOpen();
    }
}

void CoreRuntime::forEachListedSummary(const std::function<void(const wire::ItemSummary&)>& fn)
{
    const auto vaults = listScopeAll_ ? session_.allVaults() : std::vector{session_.vault(std::nullopt)};
    for (const auto& v : vaults) {
        v->forEachHeader([&](ItemHeader& h) { fn(toSummary(h, v->vaultId())); });
        v->requireOpen();
    }
}

} // namespace pelmora::core
