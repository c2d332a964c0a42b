#pragma once

#include "platform/rx/provider.h"
#include "platform/rx/subscription.h"

#include <functional>
#include <memory>
#include <vector>

namespace pelmora::rx {

class Container;
namespace detail {
class ContainerImpl;
class ElementBase;
} // namespace detail

// What a widget watches. Owned by a screen: rebuild() re-reads what the
// screen shows through watch(), and is called again, at most once per turn of
// the event loop (through the container's scheduler), after anything it
// watched changed or failed. The set of watched providers is the set of the
// latest rebuild (watches made outside a rebuild join the current set), so
// providers no longer watched can be auto-disposed.
class WatchScope {
public:
    WatchScope(Container& container, std::function<void()> rebuild);
    ~WatchScope();
    WatchScope(const WatchScope&) = delete;
    WatchScope& operator=(const WatchScope&) = delete;

    // The provider's value (rethrowing its error); records the dependency.
    template<detail::ProviderLike P>
    const typename P::Value& watch(const P& provider);
    // onChange(const V* previous, const V& next). Made inside rebuild(): lasts
    // until the next rebuild; made outside: until dispose().
    template<detail::ProviderLike P, class F>
    void listen(const P& provider, F onChange);

    // Runs rebuild() now (the first build of a screen); a pending rebuild is dropped.
    void rebuildNow();
    // Stops everything; also done by the destructor. Idempotent.
    void dispose();
    bool isDisposed() const { return disposed_; }

private:
    struct Watch {
        detail::ElementBase* element;
        Subscription subscription;
    };

    detail::ContainerImpl& impl() const;
    void track(detail::ContainerImpl& impl, detail::ElementBase& element);
    void keep(Subscription subscription);
    void readDone(const detail::ElementBase& element);
    void changedWhileWatched(const detail::ElementBase* element);
    void schedule();
    void run();

    std::weak_ptr<detail::ContainerImpl> container_;
    std::function<void()> rebuild_;
    std::vector<Watch> watches_;
    std::vector<Watch> nextWatches_;
    std::vector<Subscription> listens_;
    std::vector<Subscription> nextListens_;
    std::vector<Subscription> lasting_;
    std::vector<const detail::ElementBase*> readInRebuild_;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
    bool rebuilding_ = false;
    bool pending_ = false;
    bool stale_ = false; // something read in the running rebuild changed since
    bool disposed_ = false;
};

} // namespace pelmora::rx
