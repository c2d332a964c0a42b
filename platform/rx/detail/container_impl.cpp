/*
 * Keeps a graph of lazily built elements up to date: reads pull values forward, and changes push
 * marks downstream. A change goes through commit and changed, which mark dependents, queue the
 * observed ones in toStabilize_ and record a notification for listeners. When the outermost Batch
 * ends, flush drains both queues, recomputing elements before it calls listeners. Work meant for a
 * later turn is posted to the scheduler with a weak pointer, so it does nothing once the container
 * is gone. An auto-dispose element that nothing observes is freed by such a posted check, and
 * disposeAll tears down the rest.
 */
#include "platform/rx/detail/container_impl.h"

#include "platform/rx/container.h"
#include "platform/rx/ref.h"

#include "platform/clock/scheduler.h"
#include "platform/log/error_text.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace pelmora::rx::detail {

// Defers the flush of queued work until the outermost operation is done, so
// listeners never run in the middle of a build.
class ContainerImpl::Batch {
public:
    explicit Batch(ContainerImpl& c) : c_(c) { ++c_.batchDepth_; }
    ~Batch()
    {
        // With two nested batches the depth goes 2, 1, 0 and only the last step flushes. This also
        // runs during unwinding, which is why flush is noexcept.
        if (--c_.batchDepth_ == 0)
            c_.flush();
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

private:
    ContainerImpl& c_;
};

// Overrides with an argument apply to one family member and go into a list; those without go into
// a map keyed by target. When two match the same thing, the later one wins in both cases.
ContainerImpl::ContainerImpl(Container& owner, platform::Scheduler& scheduler, std::vector<Override> overrides)
    : owner_(&owner), scheduler_(&scheduler)
{
    for (Override& o : overrides) {
        if (!o.target || !o.recipe)
            throw std::invalid_argument("an override needs a provider and a builder");
        if (o.arg) {
            memberOverrides_.push_back(std::move(o));
        } else {
            // Copied out so that the key does not depend on the object being moved from in the
            // same call.
            const ProviderBase* target = o.target;
            overrides_.insert_or_assign(target, std::move(o));
        }
    }
}

// Runs no onDispose callbacks by itself; disposeAll does that.
ContainerImpl::~ContainerImpl() = default;

// ---- elements --------------------------------------------------------------

ElementBase& ContainerImpl::adopt(const ProviderBase& declaration, std::unique_ptr<ElementBase> element)
{
    ElementBase& e = *element;
    e.container_ = this;
    e.declaration_ = &declaration;
    e.autoDispose_ = declaration.isAutoDispose();
    // The declaration must not have an element yet: emplace keeps an existing entry and would not
    // store this one.
    elements_.emplace(&declaration, std::move(element));
    return e;
}

void ContainerImpl::adoptMember(ElementBase& e, const ProviderBase& family, FamilyStoreBase& store,
                                std::unique_ptr<MemberKeyBase> key)
{
    e.container_ = this;
    e.declaration_ = &family;
    // A set family_ is what later tells dispose and disposeAll to take the element from its store
    // rather than from elements_.
    e.family_ = &store;
    e.memberKey_ = std::move(key);
    e.autoDispose_ = family.isAutoDispose();
}

void ContainerImpl::checkCanCreate() const
{
    if (disposing_)
        throw ProviderDisposedError("the container is being destroyed");
}

// The maps of overrides are filled only in the constructor, so a returned pointer stays valid as
// long as the container.
const Override* ContainerImpl::overrideFor(const ProviderBase* declaration) const
{
    auto it = overrides_.find(declaration);
    return it == overrides_.end() ? nullptr : &it->second;
}

const Override* ContainerImpl::memberOverrideFor(const ProviderBase* family, const void* arg) const
{
    // Searched from the back so that the last matching override wins, as insert_or_assign does for
    // whole providers.
    for (auto it = memberOverrides_.rbegin(); it != memberOverrides_.rend(); ++it) {
        if (it->target == family && it->sameArg(it->arg.get(), arg))
            return &*it;
    }
    return nullptr;
}

// ---- reading and the graph -------------------------------------------------

void ContainerImpl::refresh(ElementBase& e)
{
    // Must come before the Clean test: rebuild sets Clean before it runs the builder, so an
    // element in the middle of its build would otherwise pass as finished.
    if (e.building_)
        throwCycle(e);
    if (e.freshness_ == Freshness::Clean)
        return;
    // A value that is already Clean can still be read during teardown; only a new build is
    // refused.
    if (disposing_)
        throw ProviderDisposedError("the container is being destroyed");
    // Notifications caused by the rebuilds wait until ensureFresh has finished with its stack.
    Batch batch(*this);
    ensureFresh(&e);
}

// Brings an element up to date, rebuilding it only when something it depends
// on really changed. Iterative, so long chains do not exhaust the stack.
bool ContainerImpl::ensureFresh(ElementBase* root, bool stabilising)
{
    // Builders call back into this method through refresh, and all the nested calls share
    // freshStack_. Each one works only above its own base, and Unwind cuts the stack back to it
    // even when a cycle error is thrown.
    const std::size_t base = freshStack_.size();
    struct Unwind {
        std::vector<Frame>& stack;
        std::size_t base;
        ~Unwind() { stack.resize(base); }
    } unwind{freshStack_, base};

    freshStack_.push_back({root, 0});
    while (freshStack_.size() > base) {
        Frame& top = freshStack_.back();
        ElementBase* e = top.element;
        switch (e->freshness_) {
        case Freshness::Clean:
            freshStack_.pop_back();
            break;
        case Freshness::Unbuilt:
        case Freshness::Dirty:
            // A builder refreshes what it watches, so a held element upstream
            // would be rebuilt by it: the whole root waits.
            if (stabilising && heldUpstream(e))
                return false;
            // Popped before the rebuild because the builder may push frames and reallocate the
            // stack, which would leave top dangling.
            freshStack_.pop_back();
            rebuild(e);
            break;
        case Freshness::Check:
            // Say C depends on B and B on A. Setting A makes B Dirty and C Check. The walk from C
            // pushes B and rebuilds it. If B's value is the same, C is still Check, runs out of
            // dependencies and becomes Clean without a build. If it differs, commit marks C Dirty
            // and the next pass rebuilds C.
            if (top.next < e->dependencies_.size()) {
                ElementBase* d = e->dependencies_[top.next++];
                if (d->building_)
                    throwCycle(*d);
                if (d->freshness_ != Freshness::Clean)
                    freshStack_.push_back({d, 0});
            } else {
                // Nothing upstream changed after all.
                e->freshness_ = Freshness::Clean;
                freshStack_.pop_back();
            }
            break;
        }
    }
    return true;
}

// Whether e, or something not yet fresh that it depends on, is held for a
// later turn or is a notifier in the middle of its setState.
bool ContainerImpl::heldUpstream(ElementBase* e)
{
    const std::size_t base = markStack_.size();
    struct Unwind {
        std::vector<ElementBase*>& stack;
        std::size_t base;
        ~Unwind() { stack.resize(base); }
    } unwind{markStack_, base};
    const std::uint64_t visit = ++visitSeq_; // each element once, however many paths lead to it
    e->visited_ = visit;
    markStack_.push_back(e);
    while (markStack_.size() > base) {
        ElementBase* x = markStack_.back();
        markStack_.pop_back();
        // An element invalidated in turn 4 is held until 5. The posted flush raises turn_ to 5
        // before it starts, so the test 5 > 5 fails and the element may be rebuilt.
        if (x->heldUntilTurn_ > turn_ || x->publishing_ > 0)
            return true;
        for (ElementBase* d : x->dependencies_) {
            // A Clean dependency would not be rebuilt by the builder, so nothing behind it matters
            // here.
            if (d->freshness_ != Freshness::Clean && d->visited_ != visit) {
                d->visited_ = visit;
                markStack_.push_back(d);
            }
        }
    }
    return false;
}

// Ends the previous build, runs the builder with a fresh Ref and stores the outcome. An exception
// from the builder is kept in error_ and does not leave this method; read and watch rethrow it to
// whoever asks for the value.
void ContainerImpl::rebuild(ElementBase* e)
{
    const bool first = e->freshness_ == Freshness::Unbuilt;
    // Set before endBuild so that an onDispose callback which reads this element gets a cycle
    // error, and one which invalidates it is deferred to the end of this method.
    e->building_ = true;
    buildStack_.push_back(e);
    if (!first)
        endBuild(e);
    auto ref = std::make_shared<Ref>(RefKey{}, *this, *e);
    e->ref_ = ref;
    // Set before building: a mark made while it builds must survive.
    e->freshness_ = Freshness::Clean;
    // A read may rebuild a held element early; the hold has then served its purpose.
    e->heldUntilTurn_ = 0;

    std::shared_ptr<const void> next;
    std::exception_ptr error;
    try {
        next = e->build(ref);
    } catch (...) {
        error = std::current_exception();
    }
    buildStack_.pop_back();
    e->building_ = false;

    if (first) {
        // Numbered on completion, so dependencies come first: if A's builder watches B, B gets 1
        // and A gets 2. disposeAll relies on this order. Nothing is marked or notified here,
        // because watch and addListener both refresh an element before they attach to it.
        e->createdSeq_ = ++createdSeq_;
        e->value_ = std::move(next);
        e->error_ = error;
    } else if (error) {
        // After a failed build there is no previous value to hand to listeners, so they get null.
        std::shared_ptr<const void> previous = e->error_ ? nullptr : std::move(e->value_);
        e->value_.reset();
        e->error_ = error;
        // A failure is not compared with an earlier one: each failed rebuild counts as a change.
        changed(e, std::move(previous));
    } else {
        commit(e, std::move(next), e->alwaysNotifyOnRebuild());
    }
    e->afterBuild();
    // An invalidate made during the build was only noted. It takes effect now that building_ is
    // false; the value just built stands until the next rebuild.
    if (std::exchange(e->invalidatePending_, false))
        invalidate(*e);
    // An element built for a single read has no observer, so this is where its disposal gets
    // started.
    maybeScheduleDispose(e);
}

// The end of one build: its onDispose callbacks (newest first), its listens,
// its Ref and its dependencies.
void ContainerImpl::endBuild(ElementBase* e)
{
    // Moved out first, so a callback that registers another one cannot disturb the loop below.
    std::vector<std::function<void()>> callbacks = std::move(e->onDispose_);
    e->onDispose_.clear();
    for (auto it = callbacks.rbegin(); it != callbacks.rend(); ++it) {
        // One failing callback is reported and the others still run.
        try {
            (*it)();
        } catch (...) {
            report(QStringLiteral("an onDispose callback of ") + e->describe() + QStringLiteral(" failed"),
                   std::current_exception());
        }
    }
    std::vector<ElementBase::OwnedListen> listens = std::move(e->ownedListens_);
    e->ownedListens_.clear();
    // Each owned listen counts as a live listener on its target, so the target cannot have been
    // disposed of before this point.
    for (const auto& l : listens)
        removeListener(*l.target, l.node);
    if (e->ref_) {
        // Code from the ended build may still share this Ref, so it is detached and not merely
        // dropped.
        e->ref_->detach();
        e->ref_.reset();
    }
    e->buildEnded();
    for (ElementBase* d : e->dependencies_) {
        auto& ds = d->dependents_;
        // The search always finds e: watch adds the two directions of an edge together and only
        // once per pair.
        ds.erase(std::find(ds.begin(), ds.end(), e));
        // This only posts a check. If the new build watches d again before the check runs, d is
        // kept along with its value.
        maybeScheduleDispose(d);
    }
    e->dependencies_.clear();
}

void ContainerImpl::commit(ElementBase* e, std::shared_ptr<const void> next, bool force)
{
    // Equal values stop the change here, so nothing downstream is rebuilt. Going from an error to
    // a value, or having a null on either side, counts as a change.
    if (!force && !e->error_ && e->value_ && next && e->sameValue(e->value_.get(), next.get()))
        return;
    std::shared_ptr<const void> previous = e->error_ ? nullptr : std::move(e->value_);
    e->value_ = std::move(next);
    e->error_ = nullptr;
    changed(e, std::move(previous));
}

void ContainerImpl::changed(ElementBase* e, std::shared_ptr<const void> previous)
{
    markDependents(e);
    // Both values are captured at the time of the change, so listeners see each step even if the
    // element changes again before the flush. The serial lets fire skip listeners that were added
    // later.
    if (e->liveListeners_ > 0)
        notifications_.push_back({e, std::move(previous), e->value_, e->error_, ++serial_});
}

void ContainerImpl::markDependents(ElementBase* e)
{
    // Index loop: marking never changes the dependents lists.
    for (std::size_t i = 0; i < e->dependents_.size(); ++i)
        markDirty(e->dependents_[i]);
}

// Dirty: rebuild before the next read. Everything downstream may have changed (Check).
void ContainerImpl::markDirty(ElementBase* x)
{
    if (x->freshness_ == Freshness::Unbuilt || x->freshness_ == Freshness::Dirty)
        return;
    // An element in Check has already passed the mark on; it only needs the stronger state for
    // itself.
    const bool wasClean = x->freshness_ == Freshness::Clean;
    x->freshness_ = Freshness::Dirty;
    enqueueIfObserved(x);
    if (!wasClean)
        return; // downstream was marked when x left Clean
    const std::size_t base = markStack_.size();
    markStack_.insert(markStack_.end(), x->dependents_.begin(), x->dependents_.end());
    while (markStack_.size() > base) {
        ElementBase* y = markStack_.back();
        markStack_.pop_back();
        // Stops at elements already marked. If B and C both feed D, D is pushed twice but its
        // downstream is walked once.
        if (y->freshness_ != Freshness::Clean)
            continue;
        y->freshness_ = Freshness::Check;
        enqueueIfObserved(y);
        markStack_.insert(markStack_.end(), y->dependents_.begin(), y->dependents_.end());
    }
}

void ContainerImpl::enqueueIfObserved(ElementBase* e)
{
    // Being watched by another element is not enough to be queued: the observed element further
    // down pulls this one in through ensureFresh. queued_ keeps an element from being queued
    // twice.
    if (!e->queued_ && (e->liveListeners_ > 0 || e->keepAlive_ > 0)) {
        e->queued_ = true;
        toStabilize_.push_back(e);
    }
}

void ContainerImpl::watch(ElementBase& dependent, ElementBase& dependency)
{
    // During a build, a loop runs into an element whose building_ is set, either here or inside
    // refresh, so the path search below is needed only outside a build.
    if (&dependent == &dependency || dependency.building_)
        throwCycle(dependency);
    if (!dependent.building_) {
        // A watch after the build (a coroutine after co_await, a notifier's
        // method) must not close a loop either.
        std::vector<ElementBase*> path;
        // If A wants to watch B and B already depends on A, the path is B, A and the message reads
        // "A -> B -> A".
        if (findPath(&dependency, &dependent, path)) {
            QStringList names{dependent.describe()};
            for (ElementBase* p : path)
                names << p->describe();
            throw ProviderCycleError(
                (QStringLiteral("dependency cycle: ") + names.join(QStringLiteral(" -> "))).toStdString());
        }
    }
    // Refreshed before the edge is added: otherwise a change found here would mark the dependent
    // Dirty and cause a needless second build.
    refresh(dependency);
    auto& deps = dependent.dependencies_;
    if (std::find(deps.begin(), deps.end(), &dependency) == deps.end()) {
        deps.push_back(&dependency);
        dependency.dependents_.push_back(&dependent);
    }
    // Thrown only after the edge exists, so a dependent that fails because of this error is
    // rebuilt once the dependency recovers.
    if (dependency.error_)
        std::rethrow_exception(dependency.error_);
}

// Depth-first search along dependencies. On success path holds the route from start to goal; on
// failure it is left as it was. It ends because watch keeps the graph free of loops.
bool ContainerImpl::findPath(ElementBase* from, const ElementBase* to, std::vector<ElementBase*>& path) const
{
    path.push_back(from);
    if (from == to)
        return true;
    for (ElementBase* d : from->dependencies_) {
        if (findPath(d, to, path))
            return true;
    }
    path.pop_back();
    return false;
}

void ContainerImpl::throwCycle(const ElementBase& e) const
{
    QStringList names;
    // With A, B and C building and B read again, this gives "B -> C -> B". An element being
    // disposed of has building_ set but is not on the stack, so it is named twice.
    auto it = std::find(buildStack_.begin(), buildStack_.end(), &e);
    if (it == buildStack_.end()) {
        names << e.describe();
    } else {
        for (; it != buildStack_.end(); ++it)
            names << (*it)->describe();
    }
    names << e.describe();
    throw ProviderCycleError(
        (QStringLiteral("dependency cycle: ") + names.join(QStringLiteral(" -> "))).toStdString());
}

void ContainerImpl::invalidate(ElementBase& e)
{
    // An unbuilt element has nothing to throw away; its first read builds it anyway.
    if (disposing_ || e.freshness_ == Freshness::Unbuilt)
        return;
    if (e.building_) {
        e.invalidatePending_ = true;
        return;
    }
    e.invalidated();
    const std::size_t queued = toStabilize_.size();
    markDirty(&e);
    // Observed providers rebuild in a later turn, never inside the operation
    // or the flush that invalidated them: a notifier invalidated by a listener
    // of its own setState must outlive that call. A read still rebuilds at once.
    e.heldUntilTurn_ = turn_ + 1;
    // True if this element or something downstream of it was queued. With no observer in reach
    // nothing is posted, and the next read does the rebuild. A flush that meets the element
    // earlier finds it held and moves it to nextTurn_.
    if (toStabilize_.size() > queued || e.queued_)
        postFlush();
}

void ContainerImpl::invalidateFamily(const ProviderBase* family)
{
    auto it = families_.find(family);
    if (it == families_.end())
        return;
    // Only members that exist now are affected. They are gathered first, so the store is not being
    // walked while invalidate runs.
    std::vector<ElementBase*> members;
    it->second->collect(members);
    for (ElementBase* e : members)
        invalidate(*e);
}

void ContainerImpl::checkNotBuilding() const
{
    // Also non-empty while rebuild runs the onDispose callbacks of the previous build. The
    // innermost builder is the one named.
    if (!buildStack_.empty()) {
        throw std::logic_error(("providers cannot be changed while " + buildStack_.back()->describe() +
                                QStringLiteral(" is building"))
                                   .toStdString());
    }
}

void ContainerImpl::setValue(ElementBase& e, std::shared_ptr<const void> value, bool force, bool silent)
{
    // A silent change marks no dependents and calls no listeners: what was computed from the old
    // value stays until something else marks it.
    if (silent) {
        e.value_ = std::move(value);
        e.error_ = nullptr;
        return;
    }
    // Unless a batch or flush is already under way, observers are recomputed and listeners called
    // before this returns.
    Batch batch(*this);
    commit(&e, std::move(value), force);
}

void ContainerImpl::publishNotifier(ElementBase& e, std::shared_ptr<const void> state, bool silent)
{
    // Tested before checkNotBuilding so that a notifier publishing during its own build is ignored
    // instead of throwing.
    if (disposing_ || e.building_)
        return; // a notifier being replaced or torn down tells no one
    checkNotBuilding();
    // While it publishes, the notifier is not rebuilt (and so destroyed) by
    // the flush its own setState runs.
    struct Publishing {
        // A count rather than a flag, since a listener may publish on the same notifier again.
        // heldUpstream sees it above zero and puts the rebuild off to a later turn.
        ElementBase& e;
        explicit Publishing(ElementBase& element) : e(element) { ++e.publishing_; }
        ~Publishing() { --e.publishing_; }
    } publishing(e);
    // Forced, so listeners are told even when the new state equals the old one.
    setValue(e, std::move(state), true, silent);
}

void ContainerImpl::publishFuture(ElementBase& e, std::shared_ptr<const void> value)
{
    if (disposing_)
        return;
    Batch batch(*this);
    // Not forced: a result equal to the current value is dropped without telling anyone.
    commit(&e, std::move(value), false);
}

void ContainerImpl::releaseKeepAlive(ElementBase& e, int count)
{
    // Never falls below zero: releasing 3 from a count of 2 leaves 0.
    e.keepAlive_ = std::max(0, e.keepAlive_ - count);
    maybeScheduleDispose(&e);
}

void ContainerImpl::addOnDispose(ElementBase& e, std::function<void()> callback)
{
    e.onDispose_.push_back(std::move(callback));
}

// ---- flushing and listeners ------------------------------------------------

void ContainerImpl::postFlush()
{
    // At most one flush is posted at a time; later requests share it.
    if (flushPosted_)
        return;
    flushPosted_ = true;
    scheduler_->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            // Cleared before the flush so that elements put off during it can post the next turn.
            self->flushPosted_ = false;
            // Raised before the flush, which is what releases elements held for this turn.
            ++self->turn_;
            // Elements put off earlier go behind those queued since; with none queued, a swap
            // avoids the copy.
            if (self->toStabilize_.empty())
                std::swap(self->toStabilize_, self->nextTurn_);
            else
                self->toStabilize_.insert(self->toStabilize_.end(), self->nextTurn_.begin(), self->nextTurn_.end());
            self->nextTurn_.clear();
            self->flush();
        }
    });
}

void ContainerImpl::flush() noexcept
{
    // A nested call can leave at once: the running loop reads the queue sizes afresh on each pass
    // and picks up whatever was added.
    if (flushing_ || disposing_)
        return;
    flushing_ = true;
    // Keeps batches opened by builders and listeners from reaching zero and calling flush again.
    ++batchDepth_;
    for (;;) {
        // Recomputing comes before each single notification. If a listener sets a value, the
        // elements depending on it are settled before the next listener call. Positions are
        // indices because both queues may grow meanwhile.
        if (stabilizeHead_ < toStabilize_.size()) {
            ElementBase* e = toStabilize_[stabilizeHead_++];
            // Cleared before the work so that a change made during it can queue the element again.
            e->queued_ = false;
            if (e->liveListeners_ == 0 && e->keepAlive_ == 0)
                continue; // no longer observed: rebuilt when next read
            try {
                if (!ensureFresh(e, true)) {
                    // Stays set while the element waits in nextTurn_, which prevents a second
                    // entry and makes disposeCheck keep the element alive.
                    e->queued_ = true;
                    nextTurn_.push_back(e);
                    postFlush();
                }
            } catch (...) {
                report(e->describe() + QStringLiteral(" could not be recomputed"), std::current_exception());
            }
            continue;
        }
        if (notifyHead_ < notifications_.size()) {
            // Moved out because listeners may add notifications and reallocate the vector.
            const Notification n = std::move(notifications_[notifyHead_++]);
            fire(n);
            continue;
        }
        break;
    }
    toStabilize_.clear();
    stabilizeHead_ = 0;
    notifications_.clear();
    notifyHead_ = 0;
    --batchDepth_;
    flushing_ = false;
}

void ContainerImpl::fire(const Notification& n)
{
    ElementBase* e = n.element;
    // While this is above zero, removed listeners are only marked inactive, so indices and nodes
    // stay valid even if a callback removes itself.
    ++e->firing_;
    bool reported = false;
    // Listeners added while firing are past `count` and wait for the next change.
    const std::size_t count = e->listeners_.size();
    for (std::size_t i = 0; i < count; ++i) {
        ListenerNode* node = e->listeners_[i].get();
        // A listener added when serial_ was 5 has since 5: a pending change 5 is skipped, as it
        // was already part of the value at that time, and change 6 is delivered.
        if (!node->active || node->since >= n.serial)
            continue;
        try {
            if (!n.error) {
                node->onChange(n.previous.get(), n.next.get());
            } else if (node->onError) {
                node->onError(n.error);
            } else if (!reported) {
                // Without any handler the error is reported once per change, not once per
                // listener.
                reported = true;
                report(e->describe() + QStringLiteral(" failed"), n.error);
            }
        } catch (...) {
            report(QStringLiteral("a listener of ") + e->describe() + QStringLiteral(" failed"),
                   std::current_exception());
        }
    }
    // When firings nest, only the outermost one may erase nodes.
    if (--e->firing_ == 0 && e->deadListeners_ > 0)
        compactListeners(e);
}

void ContainerImpl::compactListeners(ElementBase* e)
{
    std::erase_if(e->listeners_, [](const std::unique_ptr<ListenerNode>& n) { return !n->active; });
    e->deadListeners_ = 0;
}

ListenerNode* ContainerImpl::addListener(ElementBase& e, ChangeFn onChange, ErrorFn onError, bool fireImmediately)
{
    // Brings the value up to date before serial_ is read, so changes made by this refresh are not
    // delivered to the new listener.
    refresh(e);
    auto node = std::make_unique<ListenerNode>();
    node->onChange = std::move(onChange);
    node->onError = std::move(onError);
    node->since = serial_;
    ListenerNode* raw = node.get();
    e.listeners_.push_back(std::move(node));
    ++e.liveListeners_;
    // Called directly and not through the queue, so it runs even inside a batch. The previous
    // value is null, and an exception is reported while the listener stays registered.
    if (fireImmediately) {
        ++e.firing_;
        try {
            if (!e.error_)
                raw->onChange(nullptr, e.value_.get());
            else if (raw->onError)
                raw->onError(e.error_);
            else
                report(e.describe() + QStringLiteral(" failed"), e.error_);
        } catch (...) {
            report(QStringLiteral("a listener of ") + e.describe() + QStringLiteral(" failed"),
                   std::current_exception());
        }
        if (--e.firing_ == 0 && e.deadListeners_ > 0)
            compactListeners(&e);
    }
    return raw;
}

Subscription ContainerImpl::subscribe(ElementBase& e, ChangeFn onChange, ErrorFn onError, bool fireImmediately)
{
    ListenerNode* node = addListener(e, std::move(onChange), std::move(onError), fireImmediately);
    return Subscription(weak_from_this(), &e, node);
}

// Ties a listener to the owner's current build: endBuild removes it. It adds no dependency, so a
// change of target does not rebuild owner. With no error handler, failures of target are reported.
void ContainerImpl::listenFrom(ElementBase& owner, ElementBase& target, ChangeFn onChange, bool fireImmediately)
{
    ListenerNode* node = addListener(target, std::move(onChange), {}, fireImmediately);
    owner.ownedListens_.push_back({&target, node});
}

void ContainerImpl::removeListener(ElementBase& e, ListenerNode* node)
{
    // While the container is torn down the nodes may already be gone.
    if (disposing_ || !node->active)
        return;
    // Takes effect at once: a firing in progress skips the node, although its memory may be freed
    // later.
    node->active = false;
    --e.liveListeners_;
    ++e.deadListeners_;
    if (e.firing_ == 0)
        compactListeners(&e);
    maybeScheduleDispose(&e);
}

void ContainerImpl::report(const QString& what, const std::exception_ptr& error) const
{
    // flush is noexcept and reports from its handlers, so an exception escaping here would end the
    // program.
    try {
        const QString text = error ? what + QStringLiteral(": ") + log::errorText(error) : what;
        if (errorSink_)
            errorSink_(text);
        else
            qWarning().noquote() << "[rx]" << text;
    } catch (...) {
        // Reporting must never be the thing that fails.
    }
}

// ---- lifetime --------------------------------------------------------------

bool ContainerImpl::observed(const ElementBase& e)
{
    // Wider than the test in enqueueIfObserved: being watched by another element is enough to stay
    // alive, though not to be queued.
    return e.liveListeners_ > 0 || !e.dependents_.empty() || e.keepAlive_ > 0;
}

void ContainerImpl::maybeScheduleDispose(ElementBase* e)
{
    // Waiting for a posted check lets an element lose its last observer and gain a new one without
    // being rebuilt. disposePending_ limits this to one check at a time.
    if (!e->autoDispose_ || e->disposePending_ || disposing_ || observed(*e))
        return;
    e->disposePending_ = true;
    scheduler_->post([weak = weak_from_this(), e] {
        if (auto self = weak.lock())
            self->disposeCheck(e);
    });
}

void ContainerImpl::disposeCheck(ElementBase* e)
{
    // Only this posted check disposes an element, and there is at most one per element.
    e->disposePending_ = false;
    if (disposing_ || observed(*e))
        return; // watched again in the same turn: kept
    // A queued element is still to be stabilised (or skipped) by a flush that
    // holds its pointer: it is freed in a later turn, never under that flush.
    if (batchDepth_ > 0 || flushing_ || e->building_ || e->queued_) {
        maybeScheduleDispose(e);
        return;
    }
    dispose(e);
}

void ContainerImpl::dispose(ElementBase* e)
{
    // Declared outside the batch block, so the element outlives the flush that may run when the
    // block ends.
    std::unique_ptr<ElementBase> owned;
    if (e->family_) {
        owned = e->family_->take(*e); // frees the key
    } else {
        auto it = elements_.find(e->declaration_);
        owned = std::move(it->second);
        elements_.erase(it);
    }
    {
        Batch batch(*this);
        // Reading it from its own onDispose is a cycle, not a rebuild.
        e->building_ = true;
        endBuild(e);
        e->building_ = false;
        e->disposed();
    }
}

void ContainerImpl::disposeAll()
{
    if (disposing_)
        return;
    // Set first: from here on refresh builds nothing, flush and invalidate return at once, and no
    // further disposals are scheduled.
    disposing_ = true;
    std::vector<ElementBase*> all;
    all.reserve(elements_.size());
    for (const auto& [declaration, e] : elements_)
        all.push_back(e.get());
    for (const auto& [family, store] : families_)
        store->collect(all);
    // Newest first: what depends on something is finished after it, so it goes first.
    std::stable_sort(all.begin(), all.end(),
                     [](const ElementBase* a, const ElementBase* b) { return a->createdSeq_ > b->createdSeq_; });
    // Callbacks, disposed() and freeing are three separate passes, so all elements still exist
    // while any callback runs. Unlike endBuild, this leaves edges and listeners alone, since both
    // ends are about to go.
    for (ElementBase* e : all) {
        std::vector<std::function<void()>> callbacks = std::move(e->onDispose_);
        e->onDispose_.clear();
        for (auto it = callbacks.rbegin(); it != callbacks.rend(); ++it) {
            try {
                (*it)();
            } catch (...) {
                report(QStringLiteral("an onDispose callback of ") + e->describe() + QStringLiteral(" failed"),
                       std::current_exception());
            }
        }
        e->ownedListens_.clear();
        if (e->ref_) {
            e->ref_->detach();
            e->ref_.reset();
        }
        e->buildEnded();
    }
    for (ElementBase* e : all)
        e->disposed();
    for (ElementBase* e : all) {
        if (e->family_) {
            e->family_->take(*e).reset();
        } else if (auto it = elements_.find(e->declaration_); it != elements_.end()) {
            // Only the slot is emptied, which keeps the newest-first order of destruction; the map
            // itself is cleared afterwards.
            it->second.reset();
        }
    }
    elements_.clear();
    families_.clear();
}

// ---- helpers used by headers -----------------------------------------------

void publishNotifierState(ElementBase* element, std::shared_ptr<const void> state, bool silent)
{
    // A null element makes this a no-op.
    if (element)
        element->container()->publishNotifier(*element, std::move(state), silent);
}

void publishFutureValue(ElementBase& element, std::shared_ptr<const void> value)
{
    element.container()->publishFuture(element, std::move(value));
}

void releaseKeepAlive(ElementBase& element, int count)
{
    element.container()->releaseKeepAlive(element, count);
}

ElementBase::~ElementBase() = default;

QString ElementBase::describe() const
{
    // declaration_ is set by adopt or adoptMember; before that the general word is used.
    QString text = declaration_ ? declaration_->debugName() : QStringLiteral("provider");
    // Arguments may be secret (a family keyed by a password), so they are never named.
    if (memberKey_)
        text += QStringLiteral("(…)");
    return text;
}

} // namespace pelmora::rx::detail
