#include "platform/rx/watch_scope.h"

#include "platform/rx/container.h"
#include "platform/rx/detail/container_impl.h"

#include "platform/clock/scheduler.h"

#include <algorithm>
#include <stdexcept>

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
    auto changed = [alive, this](const void*, const void*) {
        if (!alive.expired())
            schedule();
    };
    auto failed = [alive, this](std::exception_ptr) {
        if (!alive.expired())
            schedule();
    };
    target.push_back({&element, impl.subscribe(element, changed, failed, false)});
}

void WatchScope::keep(Subscription subscription)
{
    (rebuilding_ ? nextListens_ : lasting_).push_back(std::move(subscription));
}

void WatchScope::schedule()
{
    if (pending_ || disposed_ || rebuilding_)
        return; // a change during rebuild() was already seen by it
    auto c = container_.lock();
    if (!c)
        return;
    pending_ = true;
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
    if (alive.expired())
        return; // the screen went away inside rebuild()
    rebuilding_ = false;
    if (disposed_)
        return;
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
