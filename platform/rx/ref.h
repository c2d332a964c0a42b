#pragma once

#include "platform/rx/provider.h"

#include <functional>

namespace pelmora::platform {
class Scheduler;
}

namespace pelmora::rx {

class Container;

namespace detail {
class ContainerImpl;
class ElementBase;
// Only the container makes Refs.
class RefKey {
    friend class ContainerImpl;
    RefKey() = default;
};
} // namespace detail

// Handed to builders and notifiers. A Ref belongs to one build of one
// provider: it stays valid until that provider is rebuilt or disposed (a
// notifier's Ref for the notifier's whole life); afterwards every call throws
// ProviderDisposedError. So a FutureProvider's coroutine may keep using it
// after a co_await, and finds out when its build is no longer current.
class Ref {
public:
    Ref(detail::RefKey, detail::ContainerImpl& container, detail::ElementBase& element)
        : container_(&container), element_(&element)
    {
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    // The provider's value; this provider is rebuilt when it changes.
    template<detail::ProviderLike P>
    const typename P::Value& watch(const P& provider);
    // The provider's value, without a dependency.
    template<detail::ProviderLike P>
    const typename P::Value& read(const P& provider);
    // The service object of a notifier provider, without a dependency.
    template<detail::NotifierLike P>
    typename P::KindType::Notifier& notifier(const P& provider);
    // onChange(const V* previous, const V& next) on every change, for as long as this build lasts.
    template<detail::ProviderLike P, class F>
    void listen(const P& provider, F onChange, bool fireImmediately = false);
    template<detail::ProviderLike P>
    void invalidate(const P& provider);

    // Runs when this build ends (rebuild or disposal); newest first.
    void onDispose(std::function<void()> callback);
    // Rebuild this provider (lazily, or at the end of the turn when observed).
    void invalidateSelf();
    // False once this build is over.
    bool mounted() const { return element_ != nullptr; }

    Container& container();
    platform::Scheduler& scheduler();

private:
    friend class detail::ContainerImpl;
    detail::ContainerImpl& impl() const;
    detail::ElementBase& self() const;
    void detach()
    {
        container_ = nullptr;
        element_ = nullptr;
    }

    detail::ContainerImpl* container_;
    detail::ElementBase* element_;
};

} // namespace pelmora::rx
