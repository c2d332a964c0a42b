/*
 * Keeps a screen's subscriptions in step with what its rebuild callback reads. A change or failure
 * of a watched element posts one call to the container's scheduler, and that call runs the
 * callback while new watches and listens collect in the next* lists. When it returns, those lists
 * replace the current ones and what is left over is closed. The change callbacks and the posted
 * call hold alive_ weakly, so they do nothing once the scope is destroyed.
 */
#include "platform/rx/watch_scope.h"

#include "platform/rx/container.h"
#include "platform/rx/detail/container_impl.h"

#include "platform/clock/scheduler.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace pelmora::rx {

WatchScope::WatchScope(Container& container, std::function<void()> rebuild)
    : container_(container.impl_), rebuild_(std::move(rebuild))
{
}

WatchScope::~WatchScope()
{
    dispose();
}

detail::ContainerImpl& WatchScope::impl() const
{
    if (disposed_)
        throw std::logic_error("this watch scope was disposed");
    auto c = container_.lock();
    if (!c)
        throw ProviderDisposedError("the container of this watch scope is gone");
    return *c; // owned by the Container, which outlives this call
}

void WatchScope::track(detail::ContainerImpl& impl, detail::ElementBase& element)
{
    auto has = [&element](const Watch& w) { return w.element == &element; };
    std::vector<Watch>& target = rebuilding_ ? nextWatches_ : watches_;
    // Watching one provider twice in the same pass keeps a single subscription.
    if (std::any_of(target.begin(), target.end(), has))
        return;
    if (rebuilding_) {
        // Still watched: carry the subscription over, so nothing is disposed in between.
        if (auto it = std::find_if(watches_.begin(), watches_.end(), has); it != watches_.end()) {
            nextWatches_.push_back(std::move(*it));
            watches_.erase(it);
            return;
        }
    }
    std::weak_ptr<const int> alive = alive_;
    detail::ElementBase* watched = &element;
    auto changed = [alive, this, watched](const void*, const void*) {
        if (!alive.expired())
            changedWhileWatched(watched);
    };
    auto failed = [alive, this, watched](std::exception_ptr) {
        if (!alive.expired())
            changedWhileWatched(watched);
    };
    target.push_back({&element, impl.subscribe(element, changed, failed, false)});
}

void WatchScope::readDone(const detail::ElementBase& element)
{
    if (rebuilding_)
        readInRebuild_.push_back(&element);
}

void WatchScope::keep(Subscription subscription)
{
    (rebuilding_ ? nextListens_ : lasting_).push_back(std::move(subscription));
}

void WatchScope::changedWhileWatched(const detail::ElementBase* element)
{
    // If a rebuild reads A and then B, and reading B changes A, A is already in readInRebuild_ and
    // stale_ is set. A change to B before its own read is ignored.
    if (rebuilding_) {
        // A read later in this rebuild can run listeners that change what it
        // has already read: that one needs another rebuild. The others it
        // will read afresh.
        if (std::find(readInRebuild_.begin(), readInRebuild_.end(), element) != readInRebuild_.end())
            stale_ = true;
        return;
    }
    schedule();
}

void WatchScope::schedule()
{
    if (pending_ || disposed_ || rebuilding_)
        return;
    auto c = container_.lock();
    if (!c)
        return;
    pending_ = true;
    // pending_ is tested again when the call runs, because rebuildNow() or dispose() may have
    // cleared it since the post.
    c->scheduler().post([alive = std::weak_ptr<const int>(alive_), this] {
        if (!alive.expired() && pending_)
            run();
    });
}

void WatchScope::rebuildNow()
{
    if (rebuilding_)
        throw std::logic_error("WatchScope::rebuildNow called from inside rebuild()");
    pending_ = false;
    run();
}

void WatchScope::run()
{
    pending_ = false;
    auto c = container_.lock();
    if (disposed_ || !c || !rebuild_)
        return;
    rebuilding_ = true;
    stale_ = false;
    readInRebuild_.clear();
    nextWatches_.clear();
    nextListens_.clear();
    const std::weak_ptr<const int> alive = alive_;
    bool failed = false;
    try {
        rebuild_();
    } catch (...) {
        failed = true;
        c->report(QStringLiteral("a watch scope's rebuild failed"), std::current_exception());
    }
    // The scope may have been destroyed by now, so only locals can be used before this check.
    if (alive.expired())
        return; // the screen went away inside rebuild()
    rebuilding_ = false;
    readInRebuild_.clear();
    if (disposed_)
        return;
    // Has to follow the reset of rebuilding_, since schedule() returns early while that is set.
    if (std::exchange(stale_, false))
        schedule();
    // With A, B and C watched and a throw after A was read again, A is in nextWatches_ while B and
    // C are still in watches_; the merge keeps all three.
    if (failed) {
        // Keep watching what the failed rebuild did not reach, and the old listens.
        for (Watch& w : watches_)
            nextWatches_.push_back(std::move(w));
        watches_.clear();
        std::swap(watches_, nextWatches_);
        nextListens_.clear();
        return;
    }
    std::swap(watches_, nextWatches_);
    nextWatches_.clear(); // drops what is no longer watched
    // The new listens were opened while the old ones were still in place, so a provider in both
    // does not lose its last listener in between.
    std::swap(listens_, nextListens_);
    nextListens_.clear();
}

void WatchScope::dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    pending_ = false;
    watches_.clear();
    nextWatches_.clear();
    listens_.clear();
    nextListens_.clear();
    lasting_.clear();
}

} // namespace pelmora::rx
