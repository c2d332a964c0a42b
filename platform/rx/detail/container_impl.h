#pragma once

#include "platform/rx/detail/element.h"
#include "platform/rx/override.h"
#include "platform/rx/subscription.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace pelmora::platform {
class Scheduler;
}

namespace pelmora::rx {
class Container;
}

namespace pelmora::rx::detail {

// The state of one container. Shared ownership exists only so that posted
// work, subscriptions and scopes can tell (through weak pointers) whether the
// container still exists; the Container is the one owner.
class ContainerImpl : public std::enable_shared_from_this<ContainerImpl> {
public:
    ContainerImpl(Container& owner, platform::Scheduler& scheduler, std::vector<Override> overrides);
    ~ContainerImpl();
    ContainerImpl(const ContainerImpl&) = delete;
    ContainerImpl& operator=(const ContainerImpl&) = delete;

    Container& owner() const { return *owner_; }
    platform::Scheduler& scheduler() const { return *scheduler_; }

    // Elements.
    ElementBase* findElement(const ProviderBase* declaration) const
    {
        auto it = elements_.find(declaration);
        return it == elements_.end() ? nullptr : it->second.get();
    }
    ElementBase& adopt(const ProviderBase& declaration, std::unique_ptr<ElementBase> element);
    template<class Arg>
    FamilyStore<Arg>* findFamily(const ProviderBase* family) const
    {
        auto it = families_.find(family);
        return it == families_.end() ? nullptr : static_cast<FamilyStore<Arg>*>(it->second.get());
    }
    template<class Arg>
    FamilyStore<Arg>& family(const ProviderBase* family)
    {
        if (auto* store = findFamily<Arg>(family))
            return *store;
        auto made = std::make_unique<FamilyStore<Arg>>();
        auto* raw = made.get();
        families_.emplace(family, std::move(made));
        return *raw;
    }
    // Wires up a new family member that the caller has put into its store.
    void adoptMember(ElementBase& element, const ProviderBase& family, FamilyStoreBase& store,
                     std::unique_ptr<MemberKeyBase> key);
    void checkCanCreate() const;

    const Override* overrideFor(const ProviderBase* declaration) const;
    const Override* memberOverrideFor(const ProviderBase* family, const void* arg) const;

    // Reading and the graph.
    void refresh(ElementBase& e); // builds or recomputes if needed; never rethrows the builder's error
    void read(ElementBase& e)     // refresh, then rethrow the builder's error
    {
        if (e.freshness_ != Freshness::Clean || e.building_)
            refresh(e);
        if (e.error_)
            std::rethrow_exception(e.error_);
    }
    void watch(ElementBase& dependent, ElementBase& dependency);
    void invalidate(ElementBase& e);
    void invalidateFamily(const ProviderBase* family);
    void setValue(ElementBase& e, std::shared_ptr<const void> value, bool force, bool silent);
    void publishNotifier(ElementBase& e, std::shared_ptr<const void> state, bool silent);
    void publishFuture(ElementBase& e, std::shared_ptr<const void> value);
    void releaseKeepAlive(ElementBase& e, int count);
    // Providers may not change others while one is building.
    void checkNotBuilding() const;

    // Listeners.
    using ChangeFn = std::function<void(const void*, const void*)>;
    using ErrorFn = std::function<void(std::exception_ptr)>;
    ListenerNode* addListener(ElementBase& e, ChangeFn onChange, ErrorFn onError, bool fireImmediately);
    Subscription subscribe(ElementBase& e, ChangeFn onChange, ErrorFn onError, bool fireImmediately);
    void listenFrom(ElementBase& owner, ElementBase& target, ChangeFn onChange, bool fireImmediately);
    void removeListener(ElementBase& e, ListenerNode* node);

    void addOnDispose(ElementBase& e, std::function<void()> callback);

    void setErrorSink(std::function<void(const QString&)> sink) { errorSink_ = std::move(sink); }
    void report(const QString& what, const std::exception_ptr& error) const;

    // Container destruction: every element, newest first.
    void disposeAll();

private:
    struct Notification {
        ElementBase* element;
        std::shared_ptr<const void> previous;
        std::shared_ptr<const void> next;
        std::exception_ptr error;
        std::uint64_t serial;
    };
    struct Frame {
        ElementBase* element;
        std::size_t next;
    };
    class Batch;
    friend class Batch;

    // False when stabilising reached an element held for a later turn; the
    // root is then left as it was.
    bool ensureFresh(ElementBase* root, bool stabilising = false);
    bool heldUpstream(ElementBase* e);
    void rebuild(ElementBase* e);
    void endBuild(ElementBase* e);
    void commit(ElementBase* e, std::shared_ptr<const void> next, bool force);
    void changed(ElementBase* e, std::shared_ptr<const void> previous);
    void markDependents(ElementBase* e);
    void markDirty(ElementBase* e);
    void enqueueIfObserved(ElementBase* e);
    void flush() noexcept;
    void postFlush();
    void fire(const Notification& n);
    void compactListeners(ElementBase* e);
    static bool observed(const ElementBase& e);
    void maybeScheduleDispose(ElementBase* e);
    void disposeCheck(ElementBase* e);
    void dispose(ElementBase* e);
    bool findPath(ElementBase* from, const ElementBase* to, std::vector<ElementBase*>& path) const;
    [[noreturn]] void throwCycle(const ElementBase& e) const;

    Container* owner_;
    platform::Scheduler* scheduler_;
    std::unordered_map<const ProviderBase*, Override> overrides_;
    std::vector<Override> memberOverrides_;
    std::unordered_map<const ProviderBase*, std::unique_ptr<ElementBase>> elements_;
    std::unordered_map<const ProviderBase*, std::unique_ptr<FamilyStoreBase>> families_;

    std::vector<ElementBase*> buildStack_;
    std::vector<Frame> freshStack_;
    std::vector<ElementBase*> markStack_;
    std::vector<ElementBase*> toStabilize_;
    std::size_t stabilizeHead_ = 0;
    std::vector<ElementBase*> nextTurn_; // queued, stabilised by the next posted flush
    std::vector<Notification> notifications_;
    std::size_t notifyHead_ = 0;

    std::uint64_t createdSeq_ = 0;
    std::uint64_t serial_ = 0;
    std::uint64_t turn_ = 0; // posted flushes run so far
    std::uint64_t visitSeq_ = 0;
    int batchDepth_ = 0;
    bool flushing_ = false;
    bool flushPosted_ = false;
    bool disposing_ = false;
    std::function<void(const QString&)> errorSink_;
};

} // namespace pelmora::rx::detail
