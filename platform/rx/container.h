#pragma once

#include "platform/rx/override.h"
#include "platform/rx/provider.h"
#include "platform/rx/subscription.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace pelmora::platform {
class Scheduler;
}

namespace pelmora::rx {

namespace detail {
class ContainerImpl;
}

// Holds the state of every provider for one UI instance. Values are built
// lazily on first read. A change marks what depends on it; every observed
// provider (one with listeners or a watching scope) is recomputed at once,
// each at most once and after what it depends on, and then listeners are
// called with (previous, next) in the order the changes happened and, per
// provider, in the order they subscribed. Unobserved providers recompute when
// next read. Work for "the end of the turn" (auto-dispose, rebuilding
// invalidated providers) goes through Scheduler::post.
//
// Change rules: Provider and FutureProvider values and StateProvider sets
// count as changed unless equal by operator== (types without one always
// change); Notifier::setState always notifies; the silent forms notify no one.
//
// References returned by read() stay valid until that provider's value next
// changes. Not copyable or movable; the scheduler must outlive it.
class Container {
public:
    explicit Container(platform::Scheduler& scheduler, std::vector<Override> overrides = {});
    ~Container(); // disposes every provider, newest first, running its onDispose callbacks
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // const T& (Provider, StateProvider), const S& (NotifierProvider),
    // const AsyncValue<T>& (FutureProvider). Rethrows a builder's error.
    template<detail::ProviderLike P>
    const typename P::Value& read(const P& provider);

    template<detail::NotifierLike P>
    typename P::KindType::Notifier& notifier(const P& provider);

    // Notifies when the new value differs from the current one (operator==;
    // types without one always notify). Throws std::logic_error while a
    // provider is building.
    template<detail::StateLike P>
    void set(const P& provider, typename P::Value value);
    // set(provider, fn(current)).
    template<detail::StateLike P, class F>
    void update(const P& provider, F fn);
    // Changes the value; no listener or dependent is told.
    template<detail::StateLike P>
    void setSilently(const P& provider, typename P::Value value);

    // The outcome of the current build (or of the build that replaces it while
    // it is loading). Keeps an auto-disposing provider alive while awaited;
    // fails with ProviderDisposedError if the container goes first.
    template<detail::FutureLike P>
    QCoro::Task<typename P::KindType::Data> future(const P& provider);

    // Marks the provider for a rebuild: at once when next read, at the end of
    // the turn when something observes it (never inside the call or flush that
    // invalidated it, so a notifier outlives the setState whose listener
    // invalidated it). Does nothing if it was never built.
    template<class P>
    void invalidate(const P& provider); // a provider, a family member or a whole family

    template<detail::ProviderLike P>
    bool exists(const P& provider) const;

    // onChange(const V* previous, const V& next): previous is null when there
    // was none (first call with fireImmediately, or after an error). Errors go
    // to onError(std::exception_ptr) when given, else to the error sink.
    template<detail::ProviderLike P, class F>
    Subscription listen(const P& provider, F onChange, bool fireImmediately = false);
    template<detail::ProviderLike P, class F, class E>
        requires std::is_invocable_v<E&, std::exception_ptr>
    Subscription listen(const P& provider, F onChange, E onError, bool fireImmediately = false);

    platform::Scheduler& scheduler();

    // Where failures that cannot be thrown to anyone go (a listener or an
    // onDispose callback that threw, a provider error nobody listens for).
    // Default: qWarning.
    void setErrorSink(std::function<void(const QString&)> sink);

private:
    friend class Ref;
    friend class WatchScope;
    std::shared_ptr<detail::ContainerImpl> impl_;
};

} // namespace pelmora::rx
