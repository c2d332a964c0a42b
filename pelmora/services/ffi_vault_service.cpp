/*
 * Shows the vault's items from a local store and keeps that store in step with the core behind the
 * bridge. Loads fill the store through the list loader; each applied list is followed by a
 * question for damaged items and a pass for the derived data behind the health predicates. Edits
 * are queued, shown in the store at once, and followed by a reload whether they succeed or fail.
 * busy() and done() count this work so that whenIdle() can wait for it. Code that touches the
 * service after a suspension checks its lifetime() token first, because the service may have ended
 * meanwhile. A not-unlocked error goes through noteError(), which empties the cache and tells the
 * app.
 */
#include "pelmora/services/ffi_vault_service.h"

#include "app_core/services/common/core_failure.h"
#include "app_core/services/common/run_detached.h"
#include "pelmora/services/bridge_text.h"
#include "pelmora/services/ffi_vault_mapping.h"

#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/zavix_bridge.h"
#include "bridge_wire/wipe.h"
#include "platform/async/failure_of.h"
#include "platform/log/error_text.h"
#include "platform/clock/scheduler.h"

#include <QFile>
#include <QCoreApplication>

#include <algorithm>
#include <limits>
#include <memory>

namespace pelmora {

namespace api = pelmora::bridge;
using namespace pelmora::vault_mapping;
using bridgetext::utf8;

namespace {

// 30 * 86,400,000 ms. The value is past the signed 32-bit range, so the constant and the
// arithmetic around it must stay 64-bit.
constexpr qint64 kExpiringWindowMs = 2'592'000'000;  // 30 days

// Clamps instead of casting: -1 becomes 0 and anything above 4,294,967,295 becomes that maximum,
// where a plain cast would wrap to an unrelated version.
std::uint32_t wireVersion(qint64 version)
{
    return std::uint32_t(std::clamp<qint64>(version, 0, std::numeric_limits<std::uint32_t>::max()));
}

// An exception_ptr can only be examined by throwing it again, so this and the two helpers below
// rethrow and catch locally. The pointer must not be null: rethrowing a null one is undefined.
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

// The item is not there (gone since it was listed): a miss the caller
// expects and answers, no failure.
bool isNotFound(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const wire::FfiError& e) {
        return e.kind() == wire::FfiError::Kind::notFound;
    } catch (...) {
        return false;
    }
}

// Separates the core's own answers from other failures: load() handles the first kind itself and
// passes the second on to whoever runs it.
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
    explicit Done(std::function<void()> a) : action(std::move(a)) {}
    // A copy would run the action a second time and take one busy() count too many off.
    Done(const Done&) = delete;
    Done& operator=(const Done&) = delete;
    // Destructors are noexcept by default, so an action that throws would terminate the program.
    ~Done() { action(); }
    std::function<void()> action;
};

// Overwrites a full read's secrets when it goes out of scope, however the
// reader leaves.
struct WipeOnExit {
    // Only a reference: the detail must be declared before its guard, so that it is destroyed
    // after the guard has wiped it.
    wire::ItemDetail& detail;
    ~WipeOnExit() { wire::wipe(detail); }
};

// One full item read through `read`; a core error is logged and answers none.
QCoro::Task<std::optional<VaultItem>> readItem(QCoro::Task<wire::ItemDetail> read, log::Logger logger,
                                               QString failure)
{
    try {
        // The guard is set up after the read succeeds and before the mapping, so the wire copy is
        // wiped even if detailToItem() throws. The item is complete by the time the wipe runs.
        wire::ItemDetail detail = co_await std::move(read);
        const WipeOnExit wiped{detail};
        VaultItem item = detailToItem(detail);
        co_return item;
    } catch (const wire::FfiError& e) {
        // Works on the copied logger and text alone, so it can still run when the service that
        // asked is gone. Errors other than FfiError pass through to the caller.
        logger(failure + QString::fromStdString(e.toString()));
    }
    co_return std::nullopt;
}

// Write calls as the queue sends them: the version the core returned, if any.
QCoro::Task<std::optional<qint64>> versionOf(QCoro::Task<wire::ItemSummary> call)
{
    const wire::ItemSummary reply = co_await std::move(call);
    co_return std::optional<qint64>(reply.version);
}

// For calls that reply with nothing: the queue gets its common result type, with no version in it.
QCoro::Task<std::optional<qint64>> noVersion(QCoro::Task<void> call)
{
    co_await std::move(call);
    co_return std::nullopt;
}

// Drops the summary of a call whose version the queue should not take over, as for create.
QCoro::Task<std::optional<qint64>> noVersion(QCoro::Task<wire::ItemSummary> call)
{
    co_await std::move(call);
    co_return std::nullopt;
}

} // namespace

// Wires the parts together: a list published by the store becomes this service's state, the queue
// reports each ended write to writeEnded() and reads the loader's started mark, and the derived
// data gets its own health call. The lambdas hold this, so these parts must not outlive the
// service.
FfiVaultService::FfiVaultService(rx::Ref& ref, bridge::ZavixBridge& bridge, Callback onMutated,
                                 Callback onNotUnlocked, log::Logger logger)
    : VaultService(ref),
      bridge_(bridge),
      onMutated_(std::move(onMutated)),
      onNotUnlocked_(std::move(onNotUnlocked)),
      log_(std::move(logger)),
      store_([this](const VaultItemList& list) { setState(list); }),
      loader_(VaultListLoader::fromBridge(bridge), nullptr, VaultListLoader::firstRowsFromBridge(bridge),
              VaultListLoader::titleFirstRowsFromBridge(bridge)),
      writes_([this](const Write& write, std::exception_ptr failure) { writeEnded(write, std::move(failure)); },
              [this] { return loader_.started(); }),
      derived_([&bridge] { return bridge.callForReply<wire::ops::ListItemHealth>({}); })
{
    // Comes last, when the members exist: load() begins running at once, before its first
    // suspension, and uses the store, the loader and the derived data.
    startLoad();
}

FfiVaultService::~FfiVaultService()
{
    // Nothing is in flight for a service that is gone. Its waiters resume on
    // a later turn, so that no one's code runs inside this destructor.
    const std::vector<async::Completer<void>> waiters = std::move(idleWaiters_);
    if (waiters.empty())
        return;
    // Captures the completers by value, since the queued call runs when the members are already
    // gone.
    auto completeAll = [waiters] {
        for (const auto& waiter : waiters)
            waiter.complete();
    };
    // Without an application object there is no event loop to post to, so the waiters are
    // completed here; otherwise they would wait for good.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, completeAll, Qt::QueuedConnection);
    else
        completeAll();
}

// ---- Bookkeeping

qint64 FfiVaultService::nowMs() const
{
    return ref().scheduler().nowMs();
}

// Runs a task nobody awaits; an exception that leaves it is logged with `what` in front.
void FfiVaultService::detach(QCoro::Task<> task, QString what)
{
    runDetached(std::move(task), log_, what);
}

// Takes one busy() count back; each busy() needs exactly one done(). With a load and its health
// read-ahead running the count is 2: the first done() leaves 1 and returns, the second reaches 0
// and wakes the waiters. The list is moved to a local first, so a waiter that calls whenIdle()
// again joins a fresh list, not the one being walked.
void FfiVaultService::done()
{
    if (--inFlight_ > 0)
        return;
    // Last: a waiter resumes at once and may end the service.
    const std::vector<async::Completer<void>> waiters = std::move(idleWaiters_);
    idleWaiters_.clear();
    for (const auto& waiter : waiters)
        waiter.complete();
}

// Returns at once when nothing is counted. Otherwise it waits on a completer whose copy sits in
// idleWaiters_, and touches no member after resuming, so it can finish after the service has
// ended.
QCoro::Task<> FfiVaultService::whenIdle()
{
    if (inFlight_ == 0)
        co_return;
    async::Completer<void> waiter;
    idleWaiters_.push_back(waiter);
    co_await waiter;
}

// True means the error was the not-unlocked one and has been dealt with, so callers skip their own
// log or notice. Emptying the list can end this service: after a true result, a caller must check
// its lifetime token before it uses a member.
bool FfiVaultService::noteError(const std::exception_ptr& error)
{
    if (!isNotUnlocked(error))
        return false;
    // The app locks even if emptying the list ended this service.
    const Callback onNotUnlocked = onNotUnlocked_;
    clearOnLock();
    if (onNotUnlocked)
        onNotUnlocked();
    return true;
}

// None for an id that is not in the cache as well as for a row without a vault id, so callers
// can't tell the two apart.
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

// Core errors are handled inside load(); the caller of refresh() sees only the other exceptions.
QCoro::Task<> FfiVaultService::refresh()
{
    QCoro::Task<> loading = load();
    co_await std::move(loading);
}

QCoro::Task<> FfiVaultService::refreshShowingFirstRows()
{
    // Busy from here: whenIdle() waits for the whole list asked after them.
    std::optional<Done> firstRowsBusy;
    // Only for a first showing. Once a whole list has been applied, or rows are already on screen,
    // the early rows would add nothing and the call goes straight to load().
    if (!loaded_ && items().isEmpty()) {
        // Answered before the whole list is asked: the core reads the whole
        // list holding the vault, and the first rows would wait behind it.
        const auto alive = lifetime();
        busy();
        firstRowsBusy.emplace([this, alive] {
            if (!alive.expired())
                done();
        });
        // Remembered before the wait, because clearOnLock() advances the generation: a different
        // number afterwards means the vault was locked in between.
        const quint64 generation = loader_.generation();
        const log::Logger logger = log_;
        // A failure is caught and logged rather than thrown, so that the whole list is still asked
        // below.
        const std::exception_ptr failure = co_await async::failureOf([this] { return showFirstRows(); });
        if (failure)
            logger(QStringLiteral("FfiVaultService first rows failed: ") + log::errorText(failure));
        // Locked meanwhile: the next unlock asks again.
        if (alive.expired() || generation != loader_.generation())
            co_return;
    }
    QCoro::Task<> loading = load();  // busy before its first suspension
    // Released only after load() has counted itself: the count goes 1, 2, 1. The other way round
    // it would touch 0 and wake whenIdle() before the whole list had come.
    firstRowsBusy.reset();
    co_await std::move(loading);
}

// Asks for the newest rows and the first rows by title side by side, and shows each set as it
// arrives.
QCoro::Task<> FfiVaultService::showFirstRows()
{
    const auto alive = lifetime();
    // Both asked before either answers; each adds its rows to what shows.
    QCoro::Task<std::optional<std::vector<VaultItem>>> newest = loader_.loadFirstRows(listScopeAll_);
    QCoro::Task<> titled = showTitleFirstRows();
    std::optional<std::vector<VaultItem>> rows = co_await std::move(newest);
    // Not loaded: the whole list is still to come, and it replaces these.
    if (!alive.expired() && rows && !loaded_)
        addFirstRows(std::move(*rows), timeLead_);
    // Awaited even if the service is gone or the list has loaded, so that a failure of the title
    // rows reaches the caller's log.
    co_await std::move(titled);
}

QCoro::Task<> FfiVaultService::showTitleFirstRows()
{
    const auto alive = lifetime();
    QCoro::Task<std::optional<std::vector<VaultItem>>> loading = loader_.loadTitleFirstRows(listScopeAll_);
    std::optional<std::vector<VaultItem>> rows = co_await std::move(loading);
    // The same rule as for the newest rows: once the whole list is in, a late partial answer must
    // not be merged into it.
    if (alive.expired() || !rows || loaded_)
        co_return;
    addFirstRows(std::move(*rows), titleLead_);
}

// Merges early rows into what is shown. A row already held stays as it is and is not added twice,
// but its id still enters `lead`, because it leads in this order too. With A and B shown by time,
// title rows B and C give the list A, B, C and the title lead B, C.
void FfiVaultService::addFirstRows(std::vector<VaultItem> rows, QSet<QString>& lead)
{
    std::vector<VaultItem> items;
    QSet<QString> held;
    for (const VaultItem& item : store_.items()) {
        held.insert(item.id());
        items.push_back(item);
    }
    for (VaultItem& item : rows) {
        lead.insert(item.id());
        if (!held.contains(item.id()))
            items.push_back(std::move(item));
    }
    // The orders are worked out before the next line moves the items away.
    auto orders = std::make_shared<const ListOrders>(listOrdersOf(items));
    store_.publish(std::move(items), std::move(orders));
}

// Hands the first rows by title to the core for the next first showing. load() sets remembered_
// before it starts this, so a later list with equal first rows is not sent again; a failure takes
// that mark back.
QCoro::Task<> FfiVaultService::rememberFirstRows(VaultListLoader::TitleFirstRows rows)
{
    const auto alive = lifetime();
    const quint64 generation = loader_.generation();
    const bool all = listScopeAll_;
    std::exception_ptr failure;
    try {
        QCoro::Task<> keeping =
            api::rememberFirstRows(bridge_, all, std::move(rows.digest), std::move(rows.vaultIds), std::move(rows.itemIds));
        co_await std::move(keeping);
    } catch (...) {
        failure = std::current_exception();
    }
    // Not kept (locked meanwhile, for one): the next whole list tries again.
    if (failure && !alive.expired() && generation == loader_.generation())
        remembered_.reset();
}

// Tells whether a row belongs to the early rows of the given order. Any order but title goes by
// the time lead. It is false once a load has ended, in a list or in an error, since the whole list
// then stands on its own.
bool FfiVaultService::leadsBeforeLoad(VaultListOrder order, const QString& id) const
{
    if (loaded_)
        return false;
    return order == VaultListOrder::title ? titleLead_.contains(id) : timeLead_.contains(id);
}

QCoro::Task<> FfiVaultService::setListScope(bool all)
{
    listScopeAll_ = all;
    // Also a switch of the active vault: the list of the scope or vault left
    // must not show after this one, whichever reply comes first.
    QCoro::Task<> loading = load(true);
    co_await std::move(loading);
}

// Empties what the service knows of the unlocked vault. The members are reset before the empty
// list is published, because a listener may end the service during publish(); what is needed
// afterwards, the logger and the container, is taken into locals first.
void FfiVaultService::clearOnLock()
{
    timeLead_.clear();
    titleLead_.clear();
    derived_.clear();
    forgetHealthReport();
    store_.forgetPwnedFlags();
    // Makes answers still under way stale: fetchDetail() and loadDamaged() compare the generation
    // after their wait and drop what was read before the lock.
    loader_.advanceGeneration();
    writes_.forgetVersions();
    loaded_ = false;
    // With no scope set, the next load asks its health data after the list instead of beside it.
    shownScopeAll_.reset();
    damaged_.clear();
    const log::Logger logger = log_;
    rx::Container* container = nullptr;
    try {
        container = &ref().container();
    } catch (const std::exception& e) {
        logger(QStringLiteral("vault mutation notice not cleared: ") + QString::fromUtf8(e.what()));
    }
    store_.publish({});
    // The service may be gone now; the container outlives it. A notice names
    // an item: it does not outlive the lock either.
    if (!container)
        return;
    try {
        if (container->read(vaultMutationFailureProvider))
            container->set(vaultMutationFailureProvider, std::optional<VaultMutationFailure>());
    } catch (const std::exception& e) {
        logger(QStringLiteral("vault mutation notice not cleared: ") + QString::fromUtf8(e.what()));
    }
}

// Asks for the whole list, applies it and starts the work that follows from it. `replacing` is for
// a change of scope or vault, where an answer for the list left behind must not win. An outcome
// holds an error, a list, or neither when the load was dropped.
QCoro::Task<> FfiVaultService::load(bool replacing)
{
    const auto alive = lifetime();
    // Counted before the first suspension, so whenIdle() called right after load() already waits
    // for it. The guard gives the count back on every way out, also by exception.
    busy();
    const Done doneGuard{[this, alive] {
        if (!alive.expired())
            done();
    }};
    const bool all = listScopeAll_;
    // The health data asked beside the list when the core already answers it
    // for this list's scope; else after the list, which sets that scope.
    std::shared_ptr<VaultDerivedData::ReadAhead> ahead;
    // shownScopeAll_ is empty until a list has been applied and again after a lock, and an empty
    // optional equals neither true nor false. So the first load skips the read-ahead, while a
    // later refresh of the same scope takes it.
    if (!replacing && shownScopeAll_ == all) {
        // Part of the load until it ends, also when no pass takes it (a lock
        // or a newer load ended this one first): nothing is left running
        // behind whenIdle().
        busy();
        // The read-ahead has its own count, given back by this callback when it ends, separately
        // from the load's guard.
        ahead = derived_.readAhead([this, alive] {
            if (!alive.expired())
                done();
        });
    }
    QCoro::Task<VaultListLoader::Outcome> loading =
        replacing ? loader_.loadReplacing(all, items()) : loader_.load(all, items());
    VaultListLoader::Outcome outcome = co_await std::move(loading);
    if (alive.expired())
        co_return;
    if (outcome.error) {
        // Not an answer of the core, so it isn't handled here: it goes to the awaiting caller, or
        // to the log when the load was detached.
        if (!isFfiError(outcome.error))
            std::rethrow_exception(outcome.error);
        // Copied because noteError() may end the service, and log_ with it.
        const log::Logger logger = log_;
        if (noteError(outcome.error))
            co_return;
        logger(QStringLiteral("FfiVaultService load failed: ") + log::errorText(outcome.error));
        // Only a first load changes state on an error. After an earlier success the old list
        // simply stays on screen.
        if (!loaded_) {
            // The answer came, if as an error: the list stops waiting for it.
            loaded_ = true;
            store_.republish();
        }
        co_return;
    }
    if (!outcome.list)
        co_return;  // dropped
    writes_.loadApplied(loader_.applied());
    // This state is set before publish(), so that listeners who ask during it already get the
    // answers for the whole list and no longer the early leads.
    loaded_ = true;
    shownScopeAll_ = all;
    timeLead_.clear();
    titleLead_.clear();
    // Taken out before publish(), since the outcome's list is handed over in pieces.
    std::optional<VaultListLoader::TitleFirstRows> titleFirst = std::move(outcome.list->titleFirstRows);
    // A large list's records are freed on the freeing thread by the list itself.
    store_.publish(std::move(outcome.list->items), std::move(outcome.list->orders));
    if (alive.expired())
        co_return;
    // Sent to the core only when the rows differ from those last handed over, so repeated reloads
    // of an unchanged list cost no extra call.
    if (titleFirst && titleFirst != remembered_) {
        remembered_ = titleFirst;
        detach(rememberFirstRows(std::move(*titleFirst)), QStringLiteral("FfiVaultService first rows not kept: "));
    }
    // Asked beside the load, not within it: a vault switch or a change of
    // scope waits for its list, never for this second question.
    detach(loadDamaged(listScopeAll_, loader_.generation()), QStringLiteral("FfiVaultService damaged items failed: "));
    startDerivedPass(std::move(ahead));
}

// Reads the list of damaged items for one scope. The generation comes from the load that asked, so
// an answer that arrives after a lock is dropped.
QCoro::Task<> FfiVaultService::loadDamaged(bool all, quint64 generation)
{
    const auto alive = lifetime();
    // Part of the load: whenIdle() waits for it too.
    busy();
    const Done doneGuard{[this, alive] {
        if (!alive.expired())
            done();
    }};
    const log::Logger logger = log_;
    std::vector<wire::DamagedItemDto> rows;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::vector<wire::DamagedItemDto>> call = api::listDamagedItems(bridge_, all);
        rows = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired() || generation != loader_.generation())
        co_return;
    if (failure) {
        // The list itself is shown; only the damaged items stay as they were.
        if (isFfiError(failure) && noteError(failure))
            co_return;
        logger(QStringLiteral("FfiVaultService damaged items not read: ") + log::errorText(failure));
        co_return;
    }
    std::vector<DamagedVaultItem> next;
    next.reserve(rows.size());
    for (const auto& r : rows)
        next.push_back({QString::fromStdString(r.itemId), QString::fromStdString(r.vaultId),
                        QString::fromStdString(r.reason)});
    // An equal list is not published again, which spares the watchers a needless update after
    // every load.
    if (next == damaged_)
        co_return;
    damaged_ = std::move(next);
    // The damaged items live outside the store, so the list is published again to make watchers
    // look at them.
    store_.republish();
}

// Deletes directly, not through the write queue, so that the caller hears of a failure. A
// not-unlocked error ends quietly, because the app is told through noteError(). The vault comes
// from the damaged record itself, not from a cached row.
QCoro::Task<> FfiVaultService::purgeDamagedItem(DamagedVaultItem item)
{
    const auto alive = lifetime();
    std::exception_ptr failure;
    try {
        QCoro::Task<void> call =
            api::permanentlyDeleteItem(bridge_, item.id.toStdString(), std::optional(item.vaultId.toStdString()));
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    if (failure) {
        if (!noteError(failure))
            std::rethrow_exception(failure);
        co_return;
    }
    QCoro::Task<> loading = load();
    co_await std::move(loading);
}

void FfiVaultService::startDerivedPass(std::shared_ptr<VaultDerivedData::ReadAhead> ahead)
{
    detach(derivedPass(std::move(ahead)), QStringLiteral("FfiVaultService derived pass failed: "));
}

// Computes the derived data for the items shown now. A pass that did not complete publishes
// nothing; the predicates read derived_ at the time they are asked.
QCoro::Task<> FfiVaultService::derivedPass(std::shared_ptr<VaultDerivedData::ReadAhead> ahead)
{
    const auto alive = lifetime();
    busy();
    const Done doneGuard{[this, alive] {
        if (!alive.expired())
            done();
    }};
    QCoro::Task<bool> pass = derived_.run(items(), std::move(ahead));
    const bool completed = co_await std::move(pass);
    if (alive.expired() || !completed)
        co_return;
    // A new list object, so every watcher recomputes its counts.
    store_.republish();
}

// Reads one item in full. None stands for a miss, a lock during the read or a core error; only
// errors other than a miss or a lock are logged.
QCoro::Task<std::optional<VaultItem>> FfiVaultService::fetchDetail(QString id)
{
    const auto alive = lifetime();
    const quint64 generation = loader_.generation();
    const log::Logger logger = log_;
    std::exception_ptr failure;
    try {
        // The vault is looked up before the wait, while the row is still known.
        auto task = api::getItem(bridge_, id.toStdString(), utf8(vaultOf(id)));
        wire::ItemDetail detail = co_await std::move(task);
        const WipeOnExit wiped{detail};
        if (alive.expired() || generation != loader_.generation())
            co_return std::nullopt;  // nothing read before a lock is handed out after it
        VaultItem item = detailToItem(detail);
        // The detail carries no breach mark, 2FA availability or vault: the
        // cached row knows them, so the detail view and the actions menu see
        // the same alerts as the list, and a move or duplicate the item's own
        // vault rather than the current one.
        if (const std::optional<VaultItem> row = get(id)) {
            // The row is looked up again after the read, so its marks are those of the list shown
            // now. If it has gone meanwhile, the item is handed out without a vault id.
            VaultItemFields f = item.fields();
            f.flags = row->flags();
            f.twoFactorAvailable = row->twoFactorAvailable();
            f.vaultId = row->vaultId();
            item = VaultItem(std::move(f));
        }
        co_return item;
    } catch (const wire::FfiError&) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return std::nullopt;
    // The order matters: noteError() runs first and may end the service; after it only locals are
    // used.
    if (!noteError(failure) && !isNotFound(failure))
        logger(QStringLiteral("FfiVaultService fetchDetail failed: ") + log::errorText(failure));
    co_return std::nullopt;
}

// ---- Derived predicates
//
// Once a password-health report has come, the health predicates answer from
// it, so the sidebar, the list's filters and the report's screens count the
// same items; until then from the derived data.

bool FfiVaultService::isWeak(const VaultItem& item) const
{
    // A report's finding comes first and is final, also when it says no; the derived data is asked
    // only when there is none.
    if (const std::optional<bool> reported = reportedFinding(item, WatchtowerFindingKind::weakPassword))
        return *reported;
    if (!VaultItemStore::inScope(item))
        return false;
    const ItemDerived* d = derived_.of(item.id());
    // Length 0 means no password and is not weak; 1 to 11 characters are, 12 are not. An item
    // without derived data yet counts as not weak.
    return d && d->passwordLength >= 1 && d->passwordLength <= 11;
}

bool FfiVaultService::isReused(const VaultItem& item) const
{
    if (const std::optional<bool> reported = reportedFinding(item, WatchtowerFindingKind::reusedPassword))
        return *reported;
    return VaultItemStore::inScope(item) && derived_.reusedIds().contains(item.id());
}

// Without a report, this needs an item in scope, of kind login or email account, with two-factor
// available and derived data that shows no one-time code. While the derived data is missing the
// answer is no, so no alert shows before the facts are in.
bool FfiVaultService::hasNoTwoFactor(const VaultItem& item) const
{
    if (const std::optional<bool> reported = reportedFinding(item, WatchtowerFindingKind::missingTotp))
        return *reported;
    if (!VaultItemStore::inScope(item) || !item.twoFactorAvailable()
        || (item.kind() != ItemKind::login && item.kind() != ItemKind::emailAccount))
        return false;
    const ItemDerived* d = derived_.of(item.id());
    return d && !d->hasTotp;
}

// Unlike the health predicates, this asks neither the report nor the scope, so an item outside the
// scope can still show its mark.
bool FfiVaultService::hasOneTimeCode(const VaultItem& item) const
{
    // List rows carry no secret: the mark comes from the item read in full.
    if (VaultService::hasOneTimeCode(item))
        return true;
    const ItemDerived* d = derived_.of(item.id());
    return d && d->hasTotp;
}

bool FfiVaultService::isExpiring(const VaultItem& item) const
{
    if (const std::optional<bool> reported = reportedFinding(item, WatchtowerFindingKind::expiringSoon))
        return *reported;
    if (!VaultItemStore::inScope(item))
        return false;
    const ItemDerived* d = derived_.of(item.id());
    // The difference is signed, so an item already past its date counts too. 29 days ahead is
    // 2,505,600,000 ms and within the window; 31 days is 2,678,400,000 ms and not. No date means
    // not expiring.
    return d && d->expiresAtMs && *d->expiresAtMs - nowMs() <= kExpiringWindowMs;
}

// ---- Writes

void FfiVaultService::enqueueItemWrite(Write write, const std::function<void()>& showLocally)
{
    // Queueing may end this service (whoever hears of the busy state may);
    // the cache shows the change only while it still stands.
    const auto alive = lifetime();
    // Given back by writeEnded() when the queue reports this write, so whenIdle() covers queued
    // writes as well as running ones.
    busy();
    writes_.enqueue(std::move(write));
    // Runs within this call and is not stored, which is why callers may capture their locals by
    // reference.
    if (!alive.expired() && showLocally)
        showLocally();
}

// Called by the queue when a write is over; a null failure means success. Standard exceptions are
// logged here, so they do not run into the queue.
void FfiVaultService::writeEnded(const Write& write, std::exception_ptr failure)
{
    const auto alive = lifetime();
    const log::Logger logger = log_;
    try {
        if (failure)
            writeFailed(write, failure);
        else
            writeSucceeded();
    } catch (const std::exception& e) {
        logger(QStringLiteral("vault mutation failed: ") + QString::fromUtf8(e.what()));
    }
    // Comes after the branches above, which start the reload: its count is added before this
    // write's is taken off, so whenIdle() does not wake between a write and its reload.
    if (!alive.expired())
        done();
}

// The write is already stored at this point. An exception from the callback is therefore only
// noted and logged, and the reload still follows.
void FfiVaultService::writeSucceeded()
{
    const auto alive = lifetime();
    const log::Logger logger = log_;
    std::exception_ptr failure;
    try {
        // The callback may end the service, hence the copied logger and the lifetime checks after
        // it.
        if (onMutated_)
            onMutated_();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !alive.expired()) {
        noteError(failure);
        logger(QStringLiteral("vault mutation failed: ") + log::errorText(failure));
    }
    if (!alive.expired())
        startLoad();
}

// The reload is what takes the optimistic change back: the store is not rolled back by hand but
// replaced with what the core holds.
void FfiVaultService::writeFailed(const Write& write, std::exception_ptr error)
{
    const auto alive = lifetime();
    const QString text = log::errorText(error);
    log_(QStringLiteral("vault mutation failed: ") + text);
    if (noteError(error)) {
        // The app is locking: the change went with the cache, and no toast
        // should name an item on the unlock screen.
        if (!alive.expired())
            startLoad();
        return;
    }
    const log::Logger logger = log_;
    rx::Container* container = &ref().container();
    // A notice equal in sequence to the one shown would not be news: a
    // rebuilt service counts on from there.
    const std::optional<VaultMutationFailure>& shown = container->read(vaultMutationFailureProvider);
    // The sequence already shown is handed over as the floor, 0 when no notice is up. After a
    // rebuild with notice 4 on screen, the new queue counts on from 4 instead of starting over.
    VaultMutationFailure notice = writes_.failureNotice(write, text, error, shown ? shown->sequence : 0);
    // The reload starts before the notice is shown: whoever is told of the
    // notice may end the service.
    startLoad();
    try {
        container->set(vaultMutationFailureProvider, std::optional<VaultMutationFailure>(std::move(notice)));
    } catch (const std::exception& e) {
        logger(QStringLiteral("vault mutation failure not shown: ") + QString::fromUtf8(e.what()));
    }
}

// Fills the common part of a write from the row seen before the change. Without a row the title
// and the seen version keep their defaults, and the write still names the item by its id.
FfiVaultService::Write FfiVaultService::writeOf(VaultWriteOperation operation, const QString& id,
                                                const std::optional<VaultItem>& seen)
{
    Write write{.operation = operation, .itemId = id};
    if (seen) {
        write.itemTitle = seen->title();
        write.seenVersion = seen->version();
    }
    return write;
}

VaultItem FfiVaultService::create(VaultItem item)
{
    // Refuses, before any change, what the core could not store.
    auto input = std::make_shared<wire::ItemInput>(itemToInput(item));
    // No seen version is set, because nothing in the core precedes a new item.
    Write write{.operation = VaultWriteOperation::create, .itemId = item.id(), .itemTitle = item.title()};
    // The core names the new item: its version belongs to no id the app knows yet.
    write.send = [bridge = &bridge_, input, vault = utf8(item.vaultId())](qint64) {
        return noVersion(api::createItem(*bridge, *input, vault));
    };
    // send and wipe share one input through the shared_ptr, so the wipe overwrites the very object
    // the call was built from, not a copy.
    write.wipe = [input] { wire::wipe(*input); };
    enqueueItemWrite(std::move(write), [&] { store_.append(item); });
    // The returned item still has the id it came with; the reload after the write brings in the
    // core's row.
    return item;
}

// Shows the edit with a guessed next version and lets the core confirm it. An item at version 7 is
// queued as seen 7 and optimistic 8, and the local row shows 8 until the reload. An item the core
// can't store throws before anything is queued or shown.
VaultItem FfiVaultService::update(VaultItem item)
{
    auto input = std::make_shared<wire::ItemInput>(itemToInput(item));
    const auto cached = get(item.id());
    // A full item carries no vault: the cached row knows where it lives.
    VaultItemFields f = item.copyWith({.updatedAt = QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC),
                                       .version = item.version() + 1})
                            .fields();
    const std::optional<QString> vault = cached ? cached->vaultId() : std::nullopt;
    if (cached)
        f.vaultId = vault;
    const VaultItem local(std::move(f));

    Write write{.operation = VaultWriteOperation::update,
                .itemId = item.id(),
                .itemTitle = item.title(),
                .seenVersion = item.version(),
                .optimisticVersion = local.version()};
    // The expected version is passed in by the queue at sending time and not captured here, so
    // edits queued one after another can each build on the version the one before it returned.
    write.send = [bridge = &bridge_, input, id = item.id().toStdString(), vault = utf8(vault)](qint64 expected) {
        return versionOf(api::updateItem(*bridge, id, wireVersion(expected), *input, vault));
    };
    write.wipe = [input] { wire::wipe(*input); };
    enqueueItemWrite(std::move(write),
                     [&] { store_.replaceEach(item.id(), [&local](const VaultItem&) { return local; }); });
    return local;
}

namespace {

// The arguments every write call names: the item and its vault.
struct Target {
    // Copied by value into the send closures, which thus need no pointer to the service. The
    // bridge itself is only pointed at and must live until the queued call has been sent.
    api::ZavixBridge* bridge;
    std::string id;
    wire::OptString vault;
};

} // namespace

// An id that is not cached is still sent, without a title or a vault. No expected version goes
// along, so the delete does not depend on which version was seen.
void FfiVaultService::deleteItem(const QString& id)
{
    const auto before = get(id);
    Write write = writeOf(VaultWriteOperation::deleteItem, id, before);
    write.send = [t = Target{&bridge_, id.toStdString(), utf8(vaultOf(id))}](qint64) {
        return noVersion(api::deleteItem(*t.bridge, t.id, t.vault));
    };
    enqueueItemWrite(std::move(write),
                     [&] { store_.markTrashed(id, QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC)); });
}

void FfiVaultService::restore(const QString& id)
{
    const auto before = get(id);
    Write write = writeOf(VaultWriteOperation::restore, id, before);
    write.send = [t = Target{&bridge_, id.toStdString(), utf8(vaultOf(id))}](qint64) {
        return noVersion(api::restoreItem(*t.bridge, t.id, t.vault));
    };
    enqueueItemWrite(std::move(write), [&] { store_.markRestored(id); });
}

void FfiVaultService::permanentlyDelete(const QString& id)
{
    const auto before = get(id);
    Write write = writeOf(VaultWriteOperation::permanentlyDelete, id, before);
    // The vault is looked up here, before the row is removed locally; at sending time it could no
    // longer be found.
    write.send = [t = Target{&bridge_, id.toStdString(), utf8(vaultOf(id))}](qint64) {
        return noVersion(api::permanentlyDeleteItem(*t.bridge, t.id, t.vault));
    };
    enqueueItemWrite(std::move(write), [&] { store_.removeEach(id); });
}

void FfiVaultService::toggleFavorite(const QString& id)
{
    const auto cached = get(id);
    if (!cached)
        return;
    // The new value is settled now and sent as such, not as a toggle. Two quick calls on an
    // unmarked item send true and then false, because the first has already changed the cached
    // row.
    const bool favorite = !cached->favorite();
    Write write = writeOf(VaultWriteOperation::toggleFavorite, id, cached);
    write.send = [t = Target{&bridge_, id.toStdString(), utf8(cached->vaultId())}, favorite](qint64 expected) {
        return versionOf(api::setFavorite(*t.bridge, t.id, favorite, wireVersion(expected), t.vault));
    };
    enqueueItemWrite(std::move(write), [&] { store_.setFavorite(id, favorite); });
}

void FfiVaultService::setArchived(const QString& id, bool archived)
{
    const auto cached = get(id);
    // An uncached id is ignored: its version and vault would be unknown. The same holds for the
    // other writes that start from the cached row.
    if (!cached)
        return;
    Write write = writeOf(VaultWriteOperation::setArchived, id, cached);
    write.send = [t = Target{&bridge_, id.toStdString(), utf8(cached->vaultId())}, archived](qint64 expected) {
        return versionOf(api::setArchived(*t.bridge, t.id, archived, wireVersion(expected), t.vault));
    };
    // Un-archiving changes nothing locally: the reload brings the item back.
    enqueueItemWrite(std::move(write), [&] {
        if (archived)
            store_.setArchived(id, true, QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC));
    });
}

void FfiVaultService::setWatchtowerIgnored(const QString& id, bool ignored)
{
    const auto cached = get(id);
    if (!cached)
        return;
    Write write = writeOf(VaultWriteOperation::setWatchtowerIgnored, id, cached);
    write.send = [t = Target{&bridge_, id.toStdString(), utf8(cached->vaultId())}, ignored](qint64 expected) {
        return versionOf(api::setWatchtowerIgnored(*t.bridge, t.id, ignored, wireVersion(expected), t.vault));
    };
    enqueueItemWrite(std::move(write), [&] { store_.setWatchtowerIgnored(id, ignored); });
}

namespace {

// Keeps the order of the tags and converts each to UTF-8, which is what toStdString() produces.
std::vector<std::string> wireTags(const QStringList& tags)
{
    std::vector<std::string> out;
    out.reserve(size_t(tags.size()));
    for (const QString& tag : tags)
        out.push_back(tag.toStdString());
    return out;
}

} // namespace

void FfiVaultService::addTag(const QString& id, const QString& tag)
{
    const auto cached = get(id);
    if (!cached)
        return;
    // None means the item would not change, so nothing is queued. Otherwise the call carries the
    // whole resulting list and not just the new tag: a and b plus c sends a, b, c.
    const std::optional<VaultItem> tagged = VaultItemStore::withTagAdded(*cached, tag);
    if (!tagged)
        return;
    Write write = writeOf(VaultWriteOperation::addTag, id, cached);
    write.send = [t = Target{&bridge_, id.toStdString(), utf8(cached->vaultId())},
                  tags = wireTags(tagged->tags())](qint64 expected) {
        return versionOf(api::setTags(*t.bridge, t.id, tags, wireVersion(expected), t.vault));
    };
    enqueueItemWrite(std::move(write), [&] { store_.addTag(id, tag); });
}

void FfiVaultService::removeTag(const QString& id, const QString& tag)
{
    const auto cached = get(id);
    if (!cached)
        return;
    Write write = writeOf(VaultWriteOperation::removeTag, id, cached);
    // The remaining tags are computed now from the cached row and sent whole, as in addTag().
    write.send = [t = Target{&bridge_, id.toStdString(), utf8(cached->vaultId())},
                  tags = wireTags(VaultItemStore::withTagRemoved(*cached, tag).tags())](qint64 expected) {
        return versionOf(api::setTags(*t.bridge, t.id, tags, wireVersion(expected), t.vault));
    };
    enqueueItemWrite(std::move(write), [&] { store_.removeTag(id, tag); });
}

// Goes past the write queue and is not counted as busy, so whenIdle() does not wait for it. An
// uncached id is ignored.
QCoro::Task<> FfiVaultService::recordUse(QString id)
{
    const auto cached = get(id);
    if (!cached)
        co_return;
    const auto alive = lifetime();
    // Asked before the store changes, because bridge_ is a member and a listener of the store may
    // end the service.
    QCoro::Task<void> call = api::recordItemUse(bridge_, id.toStdString(), utf8(cached->vaultId()));
    store_.markUsed(id, QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC));
    const std::exception_ptr failure = co_await async::failureOf(std::move(call));
    // No log, no reload: the local time stays until the next load.
    if (failure && !alive.expired())
        noteError(failure);
}

// ---- Forwards

QCoro::Task<> FfiVaultService::moveItem(QString itemId, QString targetVaultId)
{
    const auto alive = lifetime();
    std::exception_ptr failure;
    try {
        auto task =
            api::moveItem(bridge_, itemId.toStdString(), utf8(vaultOf(itemId)), targetVaultId.toStdString());
        co_await std::move(task);
    } catch (const wire::FfiError&) {
        failure = std::current_exception();
    }
    if (alive.expired()) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    if (failure) {
        noteError(failure);
        std::rethrow_exception(failure);
    }
    QCoro::Task<> loading = load();
    co_await std::move(loading);
}

// Answers with ids only, for the caller to match against the list. A blank query gives an empty
// set without asking the core, and so does a core error; the current scope picks between all
// vaults and the active one.
QCoro::Task<QSet<QString>> FfiVaultService::searchDeepIds(QString query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        co_return QSet<QString>{};
    const auto alive = lifetime();
    std::exception_ptr failure;
    try {
        auto task =
            listScopeAll_ ? api::searchItemsDeepAll(bridge_, trimmed.toStdString())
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
    // Copied first: the catch below may run after the service is gone.
    const log::Logger logger = log_;
    try {
        auto task =
            api::listItemHistory(bridge_, id.toStdString(), utf8(vaultOf(id)));
        const auto entries = co_await std::move(task);
        std::vector<ItemHistoryEntry> out;
        out.reserve(entries.size());
        for (const auto& e : entries)
            out.push_back({QString::fromStdString(e.auxText), qint64(e.version), utc(e.savedAt)});
        co_return out;
    } catch (const wire::FfiError& e) {
        logger(QStringLiteral("FfiVaultService listHistory failed: ") + QString::fromStdString(e.toString()));
    }
    co_return std::vector<ItemHistoryEntry>{};
}

// A plain function, not a coroutine: the vault, the bridge and the logger are read at once, while
// the service exists, and the task returned needs none of its members.
QCoro::Task<std::optional<VaultItem>> FfiVaultService::getHistoryDetail(QString id, qint64 version)
{
    return readItem(api::getItemHistory(bridge_, id.toStdString(), wireVersion(version), utf8(vaultOf(id))), log_,
                    QStringLiteral("FfiVaultService getHistoryDetail failed: "));
}

QCoro::Task<VaultItem> FfiVaultService::restoreVersion(QString id, qint64 version)
{
    return reverted(api::restoreItemVersion(bridge_, id.toStdString(), wireVersion(version), utf8(vaultOf(id))), id);
}

// Shared end of restoreVersion() and adoptConflict(). After the core's reply the list is reloaded
// and the cached row returned; if the service ends or the row is not in the list, the reply itself
// is mapped instead. An error of the revert goes to the caller.
QCoro::Task<VaultItem> FfiVaultService::reverted(QCoro::Task<wire::ItemSummary> revert, QString id)
{
    const auto alive = lifetime();
    const wire::ItemSummary reply = co_await std::move(revert);
    if (alive.expired())
        co_return summaryToItem(reply);
    QCoro::Task<> loading = load();
    co_await std::move(loading);
    if (alive.expired())
        co_return summaryToItem(reply);
    if (auto item = get(id))
        co_return *item;
    co_return summaryToItem(reply);
}

QCoro::Task<std::vector<qint64>> FfiVaultService::listConflicts(QString id)
{
    const log::Logger logger = log_;
    try {
        auto task =
            api::listItemConflicts(bridge_, id.toStdString(), utf8(vaultOf(id)));
        const auto versions = co_await std::move(task);
        // The range constructor widens the wire's version numbers to qint64.
        co_return std::vector<qint64>(versions.begin(), versions.end());
    } catch (const wire::FfiError& e) {
        logger(QStringLiteral("FfiVaultService listConflicts failed: ") + QString::fromStdString(e.toString()));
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

// Failures go to the caller unchanged, and the shown list is not reloaded.
QCoro::Task<> FfiVaultService::discardConflict(QString id, qint64 version)
{
    auto task =
        api::discardItemConflict(bridge_, id.toStdString(), wireVersion(version), utf8(vaultOf(id)));
    co_await std::move(task);
}

QCoro::Task<AttachmentMeta> FfiVaultService::addAttachment(QString itemId, QByteArray bytes, QString fileName,
                                                           QString mimeType)
{
    // Checked before the bytes are copied or sent. A file of exactly the limit passes; one byte
    // more is refused.
    if (bytes.size() > kMaxAttachmentBytes)
        throw CoreFailureError(CoreErrorKind::invalidInput, wire::reason<wire::R::attachmentTooLarge>().text());
    const auto alive = lifetime();
    wire::Bytes content(bytes.begin(), bytes.end());
    auto task = api::addAttachment(
        bridge_, itemId.toStdString(), fileName.toStdString(), mimeType.toStdString(), std::move(content),
        utf8(vaultOf(itemId)));
    const wire::AttachmentDto reply = co_await std::move(task);
    // The reload refreshes the list for the new attachment. The result comes from the core's
    // reply, so the caller gets it even when the service has ended meanwhile.
    if (!alive.expired()) {
        QCoro::Task<> loading = load();
        co_await std::move(loading);
    }
    co_return AttachmentMeta{QString::fromStdString(reply.id), QString::fromStdString(reply.fileName),
                             QString::fromStdString(reply.mimeType), reply.size};
}

QCoro::Task<QByteArray> FfiVaultService::readAttachment(QString itemId, QString attachmentId)
{
    auto task =
        api::readAttachment(bridge_, itemId.toStdString(), attachmentId.toStdString(), utf8(vaultOf(itemId)));
    wire::Bytes content = co_await std::move(task);
    // This constructor makes a deep copy, which the next line relies on: an array that only
    // pointed at the content would read wiped memory.
    QByteArray out(reinterpret_cast<const char*>(content.data()), qsizetype(content.size()));
    wire::wipe(content);
    co_return out;
}

QCoro::Task<> FfiVaultService::removeAttachment(QString itemId, QString attachmentId)
{
    const auto alive = lifetime();
    auto task =
        api::removeAttachment(bridge_, itemId.toStdString(), attachmentId.toStdString(), utf8(vaultOf(itemId)));
    co_await std::move(task);
    if (alive.expired())
        co_return;
    QCoro::Task<> loading = load();
    co_await std::move(loading);
}

QCoro::Task<int> FfiVaultService::importEncryptedBundle(QByteArray bundleText, QString password)
{
    const auto alive = lifetime();
    std::string text(bundleText.constData(), std::size_t(bundleText.size()));
    // Lets go of this frame's hold on the bundle before the wait, so the text isn't kept twice
    // here. A caller that shares the array still has its own.
    bundleText = QByteArray();
    auto task = api::importEncryptedBundle(bridge_, std::move(text), password.toStdString());
    const std::uint32_t restored = co_await std::move(task);
    // The import has happened either way; the reload only matters to a service that is still there
    // to show it.
    if (!alive.expired()) {
        QCoro::Task<> loading = load();
        co_await std::move(loading);
    }
    co_return int(restored);
}

QCoro::Task<QByteArray> FfiVaultService::exportEncryptedBundle(QString password)
{
    auto task = api::exportEncryptedBundle(bridge_, password.toStdString());
    std::string text = co_await std::move(task);
    QByteArray bytes(text.data(), qsizetype(text.size()));
    // Swapping with an empty string gives up the buffer, where clear() may keep its capacity. A
    // large bundle is thus not held twice.
    std::string().swap(text);
    co_return bytes;
}

QCoro::Task<int> FfiVaultService::importEncryptedBundleFile(QString path, QString password)
{
    const auto alive = lifetime();
    // encodeName() turns the path into the byte form the platform uses for file names. Only the
    // path crosses the bridge, not the bundle's text.
    auto task = api::importEncryptedBundleFile(bridge_, QFile::encodeName(path).toStdString(), password.toStdString());
    const std::uint32_t restored = co_await std::move(task);
    if (!alive.expired()) {
        QCoro::Task<> loading = load();
        co_await std::move(loading);
    }
    co_return int(restored);
}

QCoro::Task<int> FfiVaultService::exportEncryptedBundleToFile(QString password, QString path)
{
    const auto alive = lifetime();
    auto task = api::exportEncryptedBundleToFile(bridge_, QFile::encodeName(path).toStdString(), password.toStdString());
    // Counts the items left out, not those written, so 0 means a complete export. With 0 there is
    // no reload; with 3 the list is loaded again, and that load asks for the damaged items.
    const std::uint32_t leftOut = co_await std::move(task);
    // The core noted what it could not read: the damaged items show it.
    if (leftOut > 0 && !alive.expired()) {
        QCoro::Task<> loading = load();
        co_await std::move(loading);
    }
    co_return int(leftOut);
}

} // namespace pelmora
