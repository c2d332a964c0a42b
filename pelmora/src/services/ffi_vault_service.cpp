/*
 * Keeps the app's list of vault items in step with the core behind the bridge, showing edits at
 * once and sending them to the core in the background. Edits to an existing item wait in a queue
 * for that item, and a finished write, whether it worked or failed, starts a reload that replaces
 * the local guess. A shown load starts a derived pass, which reads items in full and keeps just
 * the facts that the weak, reused, two-factor and expiry checks need. Counters shared by these
 * coroutines tell a late reply whether it still counts: a lock raises generation_, while loads and
 * passes are numbered by their start. Code that resumes after an await checks the lifetime handle
 * before it touches members.
 */
#include "pelmora/services/ffi_vault_service.h"

#include "pelmora/services/bridge_text.h"
#include "pelmora/services/ffi_vault_mapping.h"
#include "app_core/services/run_detached.h"
#include "platform/log/error_text.h"

#include "pelmora/bridge_generated/api/vault.h"
#include "bridge_wire/wipe.h"

#include <functional>

namespace pelmora {

namespace api = pelmora::bridge;
using namespace pelmora::vault_mapping;
using bridgetext::utf8;

namespace {

// 30 * 24 * 60 * 60 * 1000 = 2,592,000,000 is above the signed 32-bit limit of 2,147,483,647, so
// this and the sums compared with it need 64 bits.
constexpr qint64 kExpiringWindowMs = 2'592'000'000;  // 30 days

// Clamps instead of casting straight away, because a cast would wrap: -1 becomes 0 here rather
// than 4294967295, and 4294967296 becomes 4294967295 rather than 0.
std::uint32_t wireVersion(qint64 version)
{
    return std::uint32_t(std::clamp<qint64>(version, 0, std::numeric_limits<std::uint32_t>::max()));
}

// An exception_ptr can't be inspected directly, so the error is rethrown and sorted by the catch
// clauses. The pointer must not be null: rethrowing a null one is undefined.
bool isNotUnlocked(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const wire::FfiError& e) {
        return e.kind() == wire::FfiError::Kind::notUnlocked;
    } catch (...) {
        return false;
    }
}

// Separates errors reported by the core from other exceptions, which load() passes on instead of
// handling.
bool isFfiError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const wire::FfiError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Runs its action when it goes out of scope, also when a coroutine frame
// holding it is destroyed.
struct Done {
    std::function<void()> action;
    // Runs during unwinding too, and destructors are noexcept by default, so an action that throws
    // would end the program. A copy of this struct would run the action a second time.
    ~Done() { action(); }
};

// One full item read through `read`; a core error is logged and answers none.
QCoro::Task<std::optional<VaultItem>> readItem(QCoro::Task<wire::ItemDetail> read, log::Logger logger,
                                               QString failure)
{
    // Errors other than FfiError pass through to the awaiting caller.
    try {
        wire::ItemDetail detail = co_await std::move(read);
        VaultItem item = detailToItem(detail);
        // The item has its own copy of the data by now, so the wire buffers with the secret fields
        // can be cleared.
        wire::wipe(detail);
        co_return item;
    } catch (const wire::FfiError& e) {
        logger(failure + QString::fromStdString(e.toString()));
    }
    co_return std::nullopt;
}

} // namespace

FfiVaultService::FfiVaultService(rx::Ref& ref, bridge::ZavixBridge& bridge, Callback onMutated,
                                 Callback onNotUnlocked, log::Logger logger)
    : VaultService(ref),
      bridge_(bridge),
      onMutated_(std::move(onMutated)),
      onNotUnlocked_(std::move(onNotUnlocked)),
      log_(std::move(logger))
{
    // The first load starts with construction, so the list stays empty until its reply is in.
    startLoad();
}

FfiVaultService::~FfiVaultService() = default;

// ---- Bookkeeping

void FfiVaultService::detach(QCoro::Task<> task, QString what)
{
    runDetached(std::move(task), log_, what);
}

// Takes back one busy() call, so the two must pair up one to one. An extra call would wake waiters
// early, a missing one would leave whenIdle() hanging.
void FfiVaultService::done()
{
    if (--inFlight_ > 0)
        return;
    // The waiters are moved out first, because completing one may resume code that calls
    // whenIdle() again and pushes onto idleWaiters_ during the loop.
    auto waiters = std::move(idleWaiters_);
    idleWaiters_.clear();
    for (auto& waiter : waiters)
        waiter.complete();
}

// Resumes when the count reaches zero. It doesn't look at the count again afterwards, so work
// begun by a waiter woken earlier may already be running.
QCoro::Task<> FfiVaultService::whenIdle()
{
    if (inFlight_ == 0)
        co_return;
    // The stored copy and the awaited one stand for the same completion: done() completes the copy
    // in the list, which resumes this coroutine.
    async::Completer<void> waiter;
    idleWaiters_.push_back(waiter);
    co_await waiter;
}

// Answers true just for a "not unlocked" error, after dropping the cached data and telling the
// owner. Callers use the answer to decide whether the error still needs a log line or a notice.
bool FfiVaultService::noteError(const std::exception_ptr& error)
{
    if (!isNotUnlocked(error))
        return false;
    // Cleared before the callback runs, so whatever the callback looks at is already empty.
    clearOnLock();
    if (onNotUnlocked_)
        onNotUnlocked_();
    return true;
}

// None can mean that the id isn't cached or that the cached item names no vault; callers pass both
// on to the core alike.
std::optional<QString> FfiVaultService::vaultOf(const QString& id) const
{
    const std::optional<VaultItem> item = get(id);
    return item ? item->vaultId() : std::nullopt;
}

// ---- Loading

void FfiVaultService::startLoad()
{
    detach(load(), QStringLiteral("FfiVaultService load failed: "));
}

QCoro::Task<> FfiVaultService::refresh()
{
    co_await load();
}

QCoro::Task<> FfiVaultService::setListScope(bool all)
{
    // Set before load(), which reads the scope when it picks its bridge call.
    setListScopeAll(all);
    co_await load();
}

// Raising generation_ makes loads, derived passes and detail reads begun before the lock drop
// their replies, which would otherwise put data back after it. Raising derivedGeneration_ makes
// the reuse memo stale.
void FfiVaultService::clearOnLock()
{
    derived_.clear();
    ++derivedGeneration_;
    ++generation_;
    versionMoves_.clear();
    movesValidUntilLoad_.clear();
    publish({});
    // A notice names an item: it does not outlive the lock either.
    try {
        // A failure here is just logged, so that noteError() still gets to its onNotUnlocked_
        // callback.
        if (ref().container().read(vaultMutationFailureProvider))
            ref().container().set(vaultMutationFailureProvider, std::optional<VaultMutationFailure>());
    } catch (const std::exception& e) {
        log_(QStringLiteral("vault mutation notice not cleared: ") + QString::fromUtf8(e.what()));
    }
}

// Loads may overlap, so the order of starting decides, not the order of replies. If loads 4 and 5
// are running and 5 answers first, loadApplied_ becomes 5 and the reply to 4 is dropped because 4
// < 5.
QCoro::Task<> FfiVaultService::load()
{
    const auto alive = lifetime();
    const quint64 sequence = ++loadsStarted_;
    const quint64 generation = generation_;
    busy();
    // Covers every way out of the coroutine, including a rethrow or a destroyed frame. The check
    // is needed because the frame can outlive the service, whose counter is then gone.
    const Done doneGuard{[this, alive] {
        if (!alive.expired())
            done();
    }};

    std::vector<wire::ItemSummary> rows;
    std::exception_ptr failure;
    try {
        auto task = listScopeAll() ? api::listItemsAll(bridge_) : api::listItems(bridge_);
        rows = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come before any member is read, generation_ included, since the service may have been
    // destroyed during the await.
    if (alive.expired())
        co_return;
    if (failure) {
        if (generation != generation_)
            co_return;  // asked before a lock: nothing to tell
        // Not a core error, so it goes to whoever awaits this load, or to the detached runner's
        // log.
        if (!isFfiError(failure))
            std::rethrow_exception(failure);
        // A lock is an expected state and is handled by noteError(), so just the other core errors
        // are logged.
        if (!noteError(failure))
            log_(QStringLiteral("FfiVaultService load failed: ") + log::errorText(failure));
        co_return;
    }
    // A reply from before a lock, or older than a load already shown, is dropped.
    if (generation != generation_ || sequence < loadApplied_)
        co_return;

    const VaultItemList previous = items();
    QHash<QString, qsizetype> previousIndex;
    std::vector<VaultItem> next;
    next.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        VaultItem item = summaryToItem(rows[i]);
        // Keep the search text of unchanged items, so a reload does not make
        // the next search pay for every item again.
        if (qsizetype(i) < previous.size() && previous[qsizetype(i)].id() == item.id()) {
            item.adoptSearchTexts(previous[qsizetype(i)]);
        } else {
            // Built at the first row that isn't at its old position, and once per load at most. A
            // reload in unchanged order never pays for the hash.
            if (previousIndex.isEmpty() && !previous.isEmpty()) {
                previousIndex.reserve(previous.size());
                // Walks backwards so that the first of several rows with one id wins, as insert()
                // overwrites: for ids a, b, a the entry for a is 2 at first and ends as 0.
                for (qsizetype k = previous.size() - 1; k >= 0; --k)
                    previousIndex.insert(previous[k].id(), k);
            }
            const auto found = previousIndex.constFind(item.id());
            if (found != previousIndex.cend())
                item.adoptSearchTexts(previous[*found]);
        }
        next.push_back(std::move(item));
    }
    loadApplied_ = sequence;
    // Drops version moves that the new list has made needless. If an item's queue ran dry when
    // load 7 was the latest started, load 6 keeps its moves, since its rows may be older than the
    // write, and load 7 removes them. An item with a queue keeps them, as its waiting writes may
    // still refer to old versions.
    for (auto it = movesValidUntilLoad_.begin(); it != movesValidUntilLoad_.end();) {
        if (it.value() <= sequence && !queues_.contains(it.key())) {
            versionMoves_.remove(it.key());
            it = movesValidUntilLoad_.erase(it);
        } else {
            ++it;
        }
    }
    // Published before the pass starts, because derivedPass() takes its work from items(). The
    // pass calls busy() before this load's guard calls done(), so whenIdle() waits for both.
    publish(std::move(next));
    startDerivedPass();
}

void FfiVaultService::startDerivedPass()
{
    detach(derivedPass(), QStringLiteral("FfiVaultService derived pass failed: "));
}

// Builds a fresh map beside the old one and swaps it in at the end, so the checks go on answering
// from the previous results while items are read one after another.
QCoro::Task<> FfiVaultService::derivedPass()
{
    const auto alive = lifetime();
    const quint64 pass = ++passesStarted_;
    const quint64 generation = generation_;
    busy();
    const Done doneGuard{[this, alive] {
        if (!alive.expired())
            done();
    }};

    // A copy of the list, because a publish during one of the awaits below may replace items().
    const VaultItemList list = items();
    QHash<QString, ItemDerived> next;
    next.reserve(list.size());
    for (const VaultItem& item : list) {
        // Trashed items get no entry, which makes the derived checks answer false for them.
        if (item.isTrashed())
            continue;
        // An item at the version it was last read at has nothing new to tell.
        if (const auto kept = derived_.constFind(item.id());
            kept != derived_.cend() && kept->version == item.version()) {
            next.insert(item.id(), *kept);
            continue;
        }
        std::optional<wire::ItemDetail> detail;
        try {
            auto task = api::getItem(bridge_, item.id().toStdString(), utf8(item.vaultId()));
            detail = co_await std::move(task);
        } catch (const wire::FfiError&) {
            // That item counts in no check; the pass goes on.
        }
        // Superseded by a newer pass, or the vault locked meanwhile.
        if (alive.expired() || generation != generation_ || pass != passesStarted_)
            co_return;
        // Just the derived facts are kept; the full detail is cleared once they are taken.
        if (detail) {
            next.insert(item.id(), deriveFromDetail(*detail));
            wire::wipe(*detail);
        }
    }
    // The map and its generation change before the publish, so watchers woken by it see the new
    // facts and find the reuse memo out of date.
    derived_ = std::move(next);
    ++derivedGeneration_;
    // A new list object, so every watcher recomputes its counts.
    publish(std::vector<VaultItem>(items().begin(), items().end()));
}

// Answers none for a core error as well as for a reply overtaken by a lock; other exceptions reach
// the caller.
QCoro::Task<std::optional<VaultItem>> FfiVaultService::fetchDetail(QString id)
{
    const auto alive = lifetime();
    const quint64 generation = generation_;
    std::exception_ptr failure;
    try {
        auto task = api::getItem(bridge_, id.toStdString(), utf8(vaultOf(id)));
        wire::ItemDetail detail = co_await std::move(task);
        if (alive.expired() || generation != generation_)
            co_return std::nullopt;  // nothing read before a lock is handed out after it
        VaultItem item = detailToItem(detail);
        wire::wipe(detail);
        co_return item;
    } catch (const wire::FfiError&) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return std::nullopt;
    if (!noteError(failure))
        log_(QStringLiteral("FfiVaultService fetchDetail failed: ") + log::errorText(failure));
    co_return std::nullopt;
}

// ---- Derived predicates

const ItemDerived* FfiVaultService::derivedOf(const VaultItem& item) const
{
    // Null means that nothing is known: the item is trashed, couldn't be read, or no pass has
    // finished yet. The pointer leads into derived_, so it must not be held across an await or a
    // change to the map.
    const auto it = derived_.constFind(item.id());
    return it == derived_.cend() ? nullptr : &*it;
}

// Counts the hashes first, then collects the ids whose hash occurs more than once: with a and b
// sharing one hash and c having another, the result is {a, b}. The set is kept until
// derivedGeneration_ changes, so asking for item after item doesn't recount.
const QSet<QString>& FfiVaultService::reusedHashIds() const
{
    if (reuseMemoGeneration_ == qint64(derivedGeneration_))
        return reusedHashIds_;
    QHash<QString, int> counts;
    for (auto it = derived_.cbegin(); it != derived_.cend(); ++it) {
        // Items without a password have an empty hash and would otherwise all count as reusing one
        // another.
        if (!it->passwordHash.isEmpty())
            counts[it->passwordHash] += 1;
    }
    QSet<QString> ids;
    for (auto it = derived_.cbegin(); it != derived_.cend(); ++it) {
        if (!it->passwordHash.isEmpty() && counts.value(it->passwordHash) > 1)
            ids.insert(it.key());
    }
    reusedHashIds_ = std::move(ids);
    reuseMemoGeneration_ = qint64(derivedGeneration_);
    return reusedHashIds_;
}

bool FfiVaultService::isWeak(const VaultItem& item) const
{
    if (!inScope(item))
        return false;
    const ItemDerived* d = derivedOf(item);
    // Lengths 1 to 11 are weak and 12 is not. Length 0 means there is no password to judge.
    return d && d->passwordLength >= 1 && d->passwordLength <= 11;
}

bool FfiVaultService::isReused(const VaultItem& item) const
{
    // The scope test applies to the item asked about, not to its partners: a password shared with
    // an item out of scope still counts as reused.
    return inScope(item) && reusedHashIds().contains(item.id());
}

bool FfiVaultService::hasNoTwoFactor(const VaultItem& item) const
{
    if (!inScope(item) || !item.twoFactorAvailable()
        || (item.kind() != ItemKind::login && item.kind() != ItemKind::emailAccount))
        return false;
    const ItemDerived* d = derivedOf(item);
    // An item not read yet isn't reported, since a missing entry says nothing about its TOTP.
    return d && !d->hasTotp;
}

bool FfiVaultService::isExpiring(const VaultItem& item) const
{
    if (!inScope(item))
        return false;
    const ItemDerived* d = derivedOf(item);
    // Items already past their date count too, as the difference is then negative. Ten days ahead
    // gives 864,000,000 ms and matches; 31 days gives 2,678,400,000 ms and doesn't.
    return d && d->expiresAtMs && *d->expiresAtMs - nowMs() <= kExpiringWindowMs;
}

// ---- Writes

void FfiVaultService::writeSucceeded()
{
    std::exception_ptr failure;
    // The write itself has gone through, so an exception from the callback must not stop the
    // reload below.
    try {
        if (onMutated_)
            onMutated_();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        noteError(failure);
        log_(QStringLiteral("vault mutation failed: ") + log::errorText(failure));
    }
    startLoad();
}

void FfiVaultService::writeFailed(const QString& operation, const QString& itemId, const QString& title,
                                  std::exception_ptr error)
{
    // Checked first, because a lock clears the cache and decides whether a notice may be shown at
    // all.
    const bool locked = noteError(error);
    log_(QStringLiteral("vault mutation failed: ") + log::errorText(error));
    if (locked) {
        // The app is locking: the change went with the cache, and no toast
        // should name an item on the unlock screen.
        startLoad();
        return;
    }
    VaultMutationFailure failure;
    // Grows with each notice, so two failures with the same text still differ.
    failure.sequence = ++failureSequence_;
    failure.operation = operation;
    failure.itemId = itemId;
    failure.itemTitle = title;
    failure.errorText = log::errorText(error);
    failure.error = error;
    try {
        ref().container().set(vaultMutationFailureProvider, std::optional<VaultMutationFailure>(std::move(failure)));
    } catch (const std::exception& e) {
        log_(QStringLiteral("vault mutation failure not shown: ") + QString::fromUtf8(e.what()));
    }
    // The local list still shows the change that failed; the reload brings back what the core
    // holds.
    startLoad();
}

// Finds the version the core now has for an item the user saw at an older one, by following the
// recorded moves. Say an update of version 3 showed 4 locally and the core answered 7: the moves
// are 3 to 7 and 4 to 7, so a later edit made on 4 is sent with 7.
qint64 FfiVaultService::expectedVersion(const QString& itemId, qint64 seen) const
{
    const auto moves = versionMoves_.constFind(itemId);
    if (moves == versionMoves_.cend())
        return seen;
    qint64 version = seen;
    for (int hops = 0; hops < 64; ++hops) {  // versions only grow; the bound is a guard
        const auto next = moves->constFind(version);
        // A move onto itself ends the walk. It arises when the optimistic version was right, such
        // as 4 shown and 4 answered.
        if (next == moves->cend() || *next == version)
            break;
        version = *next;
    }
    return version;
}

void FfiVaultService::recordVersionMove(const QString& itemId, qint64 from, qint64 to)
{
    versionMoves_[itemId].insert(from, to);
}

// Writes to one item run strictly in order, so each can build on the version the one before
// produced; writes to different items may overlap. The busy() here is matched by a done() in
// runQueue().
void FfiVaultService::enqueueWrite(WriteRequest request)
{
    const QString id = request.itemId;
    ItemQueue& queue = queues_[id];
    queue.pending.push_back(std::move(request));
    busy();
    if (!queue.running) {
        // Set before the runner starts, because a QCoro task runs at once up to its first
        // suspension. The queue reference must not be used after that, as the runner may erase the
        // entry.
        queue.running = true;
        detach(runQueue(id), QStringLiteral("vault mutation failed: "));
    }
}

QCoro::Task<> FfiVaultService::runQueue(QString itemId)
{
    const auto alive = lifetime();
    for (;;) {
        // Looked up again on each round: other items may have been added to queues_ during the
        // await, which can invalidate a QHash iterator.
        auto it = queues_.find(itemId);
        if (it == queues_.end())
            co_return;
        if (it->pending.empty()) {
            // Erasing the entry also removes its running flag, so the next enqueueWrite() starts a
            // new runner.
            queues_.erase(it);
            // The moves stay until a load that started after this write ends.
            movesValidUntilLoad_[itemId] = loadsStarted_;
            co_return;
        }
        WriteRequest request = std::move(it->pending.front());
        it->pending.pop_front();
        co_await runWrite(std::move(request));
        if (alive.expired())
            co_return;
        // The finished write has already begun its reload, which made its own busy() call, so the
        // count doesn't touch zero between the two.
        done();
    }
}

QCoro::Task<> FfiVaultService::runWrite(WriteRequest r)
{
    const auto alive = lifetime();
    const std::string id = r.itemId.toStdString();
    const wire::OptString vault = utf8(r.vaultId);
    // Worked out when the write's turn comes, not when it was queued, so that moves recorded by
    // earlier writes in the queue are included.
    const qint64 expected = expectedVersion(r.itemId, r.seenVersion);
    std::exception_ptr failure;
    try {
        std::optional<wire::ItemSummary> reply;
        const std::uint32_t version = wireVersion(expected);
        // The bridge calls come in two kinds: those that take a version and answer with the new
        // summary, and those that do neither. One of the two tasks is filled by the switch and
        // awaited below it.
        std::optional<QCoro::Task<wire::ItemSummary>> versioned;
        std::optional<QCoro::Task<void>> plain;
        switch (r.op) {
        case WriteOp::update:
            // Needs r.input to be set, which update() does; the other operations leave it empty.
            versioned.emplace(api::updateItem(bridge_, id, version, std::move(*r.input), vault));
            break;
        case WriteOp::trash:
            plain.emplace(api::deleteItem(bridge_, id, vault));
            break;
        case WriteOp::restore:
            plain.emplace(api::restoreItem(bridge_, id, vault));
            break;
        case WriteOp::erase:
            plain.emplace(api::permanentlyDeleteItem(bridge_, id, vault));
            break;
        case WriteOp::favorite:
            versioned.emplace(api::setFavorite(bridge_, id, r.flag, version, vault));
            break;
        case WriteOp::archive:
            versioned.emplace(api::setArchived(bridge_, id, r.flag, version, vault));
            break;
        case WriteOp::ignore:
            versioned.emplace(api::setWatchtowerIgnored(bridge_, id, r.flag, version, vault));
            break;
        case WriteOp::tags: {
            std::vector<std::string> tags;
            for (const QString& tag : r.tags)
                tags.push_back(tag.toStdString());
            versioned.emplace(api::setTags(bridge_, id, std::move(tags), version, vault));
            break;
        }
        }
        if (versioned)
            reply = co_await std::move(*versioned);
        else
            co_await std::move(*plain);
        if (alive.expired())
            co_return;
        // Each version a later edit may have been based on is mapped to the new one: the version
        // sent, the one the user saw, and the one shown optimistically. Trash, restore and erase
        // have no reply and record nothing.
        if (reply) {
            recordVersionMove(r.itemId, expected, reply->version);
            if (r.seenVersion != expected)
                recordVersionMove(r.itemId, r.seenVersion, reply->version);
            if (r.optimisticVersion)
                recordVersionMove(r.itemId, *r.optimisticVersion, reply->version);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Done before the lifetime check, so the input is cleared after a failure and when the service
    // is gone too.
    if (r.input)
        wire::wipe(*r.input);
    if (alive.expired())
        co_return;
    if (failure)
        writeFailed(r.operation, r.itemId, r.itemTitle, failure);
    else
        writeSucceeded();
}

// Runs outside the item queues, because the core hasn't given the item an id yet. The provisional
// id serves just to name the item in a failure notice.
QCoro::Task<> FfiVaultService::runCreate(wire::ItemInput input, std::optional<QString> vaultId,
                                         QString provisionalId, QString title)
{
    const auto alive = lifetime();
    std::exception_ptr failure;
    try {
        auto task = api::createItem(bridge_, input, utf8(vaultId));
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    wire::wipe(input);
    if (alive.expired())
        co_return;
    if (failure)
        writeFailed(QStringLiteral("create"), provisionalId, title, failure);
    else
        writeSucceeded();
    // Matches the busy() in create(). It comes after the reload has started, so whenIdle() also
    // waits for the list with the core's own row.
    done();
}

VaultItem FfiVaultService::create(VaultItem item)
{
    // Has to stay first: if it throws, no local row has been added and no write is under way.
    wire::ItemInput input = itemToInput(item);  // refuses what the core could not store
    VaultService::create(item);
    busy();
    detach(runCreate(std::move(input), item.vaultId(), item.id(), item.title()),
           QStringLiteral("vault mutation failed: "));
    return item;
}

VaultItem FfiVaultService::update(VaultItem item)
{
    wire::ItemInput input = itemToInput(item);
    const auto cached = get(item.id());
    // A full item carries no vault: the cached row knows where it lives.
    VaultItemFields f = item.copyWith({.updatedAt = now(), .version = item.version() + 1}).fields();
    if (cached)
        f.vaultId = cached->vaultId();
    const VaultItem local(std::move(f));
    std::vector<VaultItem> next(items().begin(), items().end());
    // An id missing from the list changes nothing here, yet the write is still sent.
    for (VaultItem& it : next) {
        if (it.id() == item.id())
            it = local;
    }
    publish(std::move(next));
    enqueueWrite({.op = WriteOp::update,
                  .operation = QStringLiteral("update"),
                  .itemId = item.id(),
                  .itemTitle = item.title(),
                  .vaultId = cached ? cached->vaultId() : std::nullopt,
                  .seenVersion = item.version(),
                  .optimisticVersion = local.version(),
                  .input = std::move(input)});
    return local;
}

// Without a cached item the request carries just the id, with no vault or title and the default
// seen version.
FfiVaultService::WriteRequest FfiVaultService::writeOf(WriteOp op, QString operation, const QString& id,
                                                       const std::optional<VaultItem>& seen)
{
    WriteRequest request{.op = op, .operation = std::move(operation), .itemId = id};
    if (seen) {
        request.itemTitle = seen->title();
        request.vaultId = seen->vaultId();
        request.seenVersion = seen->version();
    }
    return request;
}

void FfiVaultService::deleteItem(const QString& id)
{
    // Read before the local change, so that the request carries the title, vault and version from
    // before it. Unlike the toggles below, an id that isn't cached is still sent to the core.
    const auto before = get(id);
    VaultService::deleteItem(id);
    enqueueWrite(writeOf(WriteOp::trash, QStringLiteral("delete"), id, before));
}

void FfiVaultService::restore(const QString& id)
{
    const auto before = get(id);
    VaultService::restore(id);
    enqueueWrite(writeOf(WriteOp::restore, QStringLiteral("restore"), id, before));
}

void FfiVaultService::permanentlyDelete(const QString& id)
{
    // Taken while the row is still there: after the local removal its vault could no longer be
    // looked up.
    const auto before = get(id);
    VaultService::permanentlyDelete(id);
    enqueueWrite(writeOf(WriteOp::erase, QStringLiteral("permanentlyDelete"), id, before));
}

void FfiVaultService::toggleFavorite(const QString& id)
{
    const auto cached = get(id);
    if (!cached)
        return;
    // The request holds the wanted state, not an order to flip. Two quick toggles thus queue true
    // and then false, and the last one decides even if the first fails.
    const bool favorite = !cached->favorite();
    replaceEach(id, [&](const VaultItem& it) { return it.copyWith({.favorite = favorite}); });
    WriteRequest request = writeOf(WriteOp::favorite, QStringLiteral("toggleFavorite"), id, cached);
    request.flag = favorite;
    enqueueWrite(std::move(request));
}

void FfiVaultService::setArchived(const QString& id, bool archived)
{
    const auto cached = get(id);
    if (!cached)
        return;
    // Un-archiving changes nothing locally: the reload brings the item back.
    if (archived)
        VaultService::setArchived(id, true);
    // Built from the row read before the local change and queued in both directions, so
    // un-archiving reaches the core even though the list doesn't show it yet.
    WriteRequest request = writeOf(WriteOp::archive, QStringLiteral("setArchived"), id, cached);
    request.flag = archived;
    enqueueWrite(std::move(request));
}

void FfiVaultService::setWatchtowerIgnored(const QString& id, bool ignored)
{
    const auto cached = get(id);
    if (!cached)
        return;
    VaultService::setWatchtowerIgnored(id, ignored);
    WriteRequest request = writeOf(WriteOp::ignore, QStringLiteral("setWatchtowerIgnored"), id, cached);
    request.flag = ignored;
    enqueueWrite(std::move(request));
}

void FfiVaultService::addTag(const QString& id, const QString& tag)
{
    const auto cached = get(id);
    if (!cached)
        return;
    // No result means that there is nothing to add, so neither the list nor the core is touched.
    const std::optional<VaultItem> tagged = withTagAdded(*cached, tag);
    if (!tagged)
        return;
    VaultService::addTag(id, tag);
    WriteRequest request = writeOf(WriteOp::tags, QStringLiteral("addTag"), id, cached);
    // The core gets the complete tag list rather than the one new tag, taken from the row as it
    // was before the local change.
    request.tags = tagged->tags();
    enqueueWrite(std::move(request));
}

void FfiVaultService::removeTag(const QString& id, const QString& tag)
{
    const auto cached = get(id);
    if (!cached)
        return;
    VaultService::removeTag(id, tag);
    WriteRequest request = writeOf(WriteOp::tags, QStringLiteral("removeTag"), id, cached);
    // Again the whole remaining list, worked out from the row read before the local removal.
    request.tags = withTagRemoved(*cached, tag).tags();
    enqueueWrite(std::move(request));
}

// Goes past the write queue and sends no version, since it isn't an edit to the item. It isn't
// counted as busy either, so whenIdle() doesn't wait for it.
QCoro::Task<> FfiVaultService::recordUse(QString id)
{
    const auto cached = get(id);
    if (!cached)
        co_return;
    auto local = VaultService::recordUse(id);
    co_await std::move(local);
    const auto alive = lifetime();
    std::exception_ptr failure;
    try {
        auto task = api::recordItemUse(bridge_, id.toStdString(), utf8(cached->vaultId()));
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    // No log, no reload: the local time stays until the next load.
    if (failure && !alive.expired())
        noteError(failure);
}

// ---- Forwards

QCoro::Task<> FfiVaultService::moveItem(QString itemId, QString targetVaultId)
{
    // Unlike the queued edits, a move shows nothing in advance: the list changes with the reload
    // after success, and a core error is thrown on to the caller.
    const auto alive = lifetime();
    std::exception_ptr failure;
    try {
        auto task = api::moveItem(bridge_, itemId.toStdString(), utf8(vaultOf(itemId)),
                                  targetVaultId.toStdString());
        co_await std::move(task);
    } catch (const wire::FfiError&) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    if (failure) {
        // Noted before the rethrow, so a lock clears the cache whatever the caller does with the
        // exception.
        noteError(failure);
        std::rethrow_exception(failure);
    }
    co_await load();
}

// An empty set can mean a blank query, no match or a core error. The search covers the same scope
// as the list, so its ids fit the rows on show.
QCoro::Task<QSet<QString>> FfiVaultService::searchDeepIds(QString query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        co_return QSet<QString>{};
    const auto alive = lifetime();
    std::exception_ptr failure;
    try {
        auto task = listScopeAll() ? api::searchItemsDeepAll(bridge_, trimmed.toStdString())
                                   : api::searchItemsDeep(bridge_, trimmed.toStdString());
        const std::vector<wire::ItemSummary> rows = co_await std::move(task);
        QSet<QString> ids;
        for (const auto& row : rows)
            ids.insert(QString::fromStdString(row.id));
        co_return ids;
    } catch (const wire::FfiError&) {
        failure = std::current_exception();
    }
    if (!alive.expired())
        noteError(failure);
    co_return QSet<QString>{};
}

QCoro::Task<std::vector<ItemHistoryEntry>> FfiVaultService::listHistory(QString id)
{
    // A core error is logged and answered with an empty list, so the caller can't tell it from an
    // item without history.
    try {
        auto task = api::listItemHistory(bridge_, id.toStdString(), utf8(vaultOf(id)));
        const auto entries = co_await std::move(task);
        std::vector<ItemHistoryEntry> out;
        out.reserve(entries.size());
        for (const auto& e : entries)
            out.push_back({QString::fromStdString(e.auxText), qint64(e.version), utc(e.savedAt)});
        co_return out;
    } catch (const wire::FfiError& e) {
        log_(QStringLiteral("FfiVaultService listHistory failed: ") + QString::fromStdString(e.toString()));
    }
    co_return std::vector<ItemHistoryEntry>{};
}

QCoro::Task<std::optional<VaultItem>> FfiVaultService::getHistoryDetail(QString id, qint64 version)
{
    // Not a coroutine itself: it starts the bridge call and hands the task to readItem(), along
    // with a copy of the logger.
    return readItem(api::getItemHistory(bridge_, id.toStdString(), wireVersion(version), utf8(vaultOf(id))), log_,
                    QStringLiteral("FfiVaultService getHistoryDetail failed: "));
}

QCoro::Task<VaultItem> FfiVaultService::restoreVersion(QString id, qint64 version)
{
    return reverted(api::restoreItemVersion(bridge_, id.toStdString(), wireVersion(version), utf8(vaultOf(id))), id);
}

// Shared end of restoreVersion() and adoptConflict(). Errors from the revert go to the caller, and
// the list is then left as it was.
QCoro::Task<VaultItem> FfiVaultService::reverted(QCoro::Task<wire::ItemSummary> revert, QString id)
{
    const wire::ItemSummary reply = co_await std::move(revert);
    // Awaited before the lookup, which would otherwise return the row from before the revert.
    co_await load();
    if (auto item = get(id))
        co_return *item;
    // The list may lack the id, for instance when the load met a lock and cleared it; the core's
    // reply then stands in.
    co_return summaryToItem(reply);
}

QCoro::Task<std::vector<qint64>> FfiVaultService::listConflicts(QString id)
{
    // As with the history, a core error is logged and looks like an item without conflicts.
    try {
        auto task = api::listItemConflicts(bridge_, id.toStdString(), utf8(vaultOf(id)));
        const auto versions = co_await std::move(task);
        co_return std::vector<qint64>(versions.begin(), versions.end());
    } catch (const wire::FfiError& e) {
        log_(QStringLiteral("FfiVaultService listConflicts failed: ") + QString::fromStdString(e.toString()));
    }
    co_return std::vector<qint64>{};
}

QCoro::Task<std::optional<VaultItem>> FfiVaultService::getConflictDetail(QString id, qint64 version)
{
    return readItem(api::getItemConflict(bridge_, id.toStdString(), wireVersion(version), utf8(vaultOf(id))), log_,
                    QStringLiteral("FfiVaultService getConflictDetail failed: "));
}

QCoro::Task<VaultItem> FfiVaultService::adoptConflict(QString id, qint64 version)
{
    return reverted(api::adoptItemConflict(bridge_, id.toStdString(), wireVersion(version), utf8(vaultOf(id))), id);
}

QCoro::Task<> FfiVaultService::discardConflict(QString id, qint64 version)
{
    // Awaited without a catch, so errors reach the caller. No reload follows, and the list stays
    // as it is.
    auto task = api::discardItemConflict(bridge_, id.toStdString(), wireVersion(version), utf8(vaultOf(id)));
    co_await std::move(task);
}

QCoro::Task<AttachmentMeta> FfiVaultService::addAttachment(QString itemId, QByteArray bytes, QString fileName,
                                                           QString mimeType)
{
    // Checked before the bytes are copied for the bridge. A file of exactly the limit passes. As
    // this is a coroutine, the exception shows up when the caller awaits the task.
    if (bytes.size() > kMaxAttachmentBytes)
        throw std::invalid_argument("attachments are limited to 50 MiB");
    wire::Bytes content(bytes.begin(), bytes.end());
    auto task = api::addAttachment(bridge_, itemId.toStdString(), fileName.toStdString(), mimeType.toStdString(),
                                   std::move(content), utf8(vaultOf(itemId)));
    const wire::AttachmentDto reply = co_await std::move(task);
    // Awaited before the answer, so the reload has ended by the time the caller gets the new
    // attachment's data.
    co_await load();
    co_return AttachmentMeta{QString::fromStdString(reply.id), QString::fromStdString(reply.fileName),
                             QString::fromStdString(reply.mimeType), reply.size};
}

QCoro::Task<QByteArray> FfiVaultService::readAttachment(QString itemId, QString attachmentId)
{
    auto task = api::readAttachment(bridge_, itemId.toStdString(), attachmentId.toStdString(),
                                    utf8(vaultOf(itemId)));
    wire::Bytes content = co_await std::move(task);
    QByteArray out(reinterpret_cast<const char*>(content.data()), qsizetype(content.size()));
    // Clears the wire buffer once its bytes are copied; the returned array belongs to the caller
    // and isn't cleared here.
    wire::wipe(content);
    co_return out;
}

QCoro::Task<> FfiVaultService::removeAttachment(QString itemId, QString attachmentId)
{
    auto task = api::removeAttachment(bridge_, itemId.toStdString(), attachmentId.toStdString(),
                                      utf8(vaultOf(itemId)));
    co_await std::move(task);
    co_await load();
}

QCoro::Task<int> FfiVaultService::importEncryptedBundle(QString bundleText, QString password)
{
    auto task = api::importEncryptedBundle(bridge_, bundleText.toStdString(), password.toStdString());
    const std::uint32_t restored = co_await std::move(task);
    // Restored items aren't added locally, so the reload is what brings them into the list.
    co_await load();
    co_return int(restored);
}

QCoro::Task<QString> FfiVaultService::exportEncryptedBundle(QString password)
{
    // Reads from the core without changing the vault, so no reload is needed; errors go to the
    // caller.
    auto task = api::exportEncryptedBundle(bridge_, password.toStdString());
    std::string text = co_await std::move(task);
    co_return QString::fromStdString(text);
}

} // namespace pelmora
