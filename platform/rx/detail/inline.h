// Template definitions that need every rx class complete. Include "rx/rx.h".
#pragma once

#include "platform/rx/container.h"
#include "platform/rx/detail/container_impl.h"
#include "platform/rx/detail/element.h"
#include "platform/rx/ref.h"
#include "platform/rx/watch_scope.h"

#include "platform/async/completer.h"

#include <type_traits>
#include <utility>

namespace pelmora::rx {
namespace detail {

// Turns typed provider calls into work on untyped elements and casts the results back. Most
// Container, Ref and WatchScope calls first use obtain to find or create the provider's element,
// then pass it to ContainerImpl, which handles building, graph and listeners without knowing the
// value type. Calls that return a value finally go through elementOf to reach the typed state.
// Invalidating and testing for existence use find instead, so they create nothing. Listener
// callbacks travel the other way: adaptChange and adaptError wrap typed functions for the untyped
// core.
template<class Kind>
ElementBase* Declaration<Kind>::find(const ContainerImpl& container) const
{
    // The declaration's address is the key, so two declarations with identical builders still have
    // separate elements.
    return container.findElement(this);
}

template<class Kind>
ElementBase& Declaration<Kind>::obtain(ContainerImpl& container) const
{
    if (ElementBase* found = container.findElement(this))
        return *found;
    // Reached only when an element has to be made; looking up an existing one skips this check.
    container.checkCanCreate();
    std::shared_ptr<const Builder> recipe;
    // An override's recipe is shared with the Override, while the declaration's own builder is
    // wrapped in a pointer that owns nothing and relies on the declaration staying in place.
    if (const Override* o = container.overrideFor(this))
        recipe = std::static_pointer_cast<const Builder>(o->recipe);
    else
        recipe = std::shared_ptr<const Builder>(std::shared_ptr<const Builder>(), &build_); // declarations outlive containers
    return container.adopt(*this, std::make_unique<typename Kind::Element>(std::move(recipe)));
}

template<class Kind, class Arg>
ElementBase* FamilyMember<Kind, Arg>::find(const ContainerImpl& container) const
{
    // Members are matched by argument, not by the address of this object: two separate family(3)
    // objects reach the same element. A family without a store here gives null, and no store is
    // made for it.
    const FamilyStore<Arg>* store = container.findFamily<Arg>(family_);
    if (!store)
        return nullptr;
    auto it = store->members.find(arg_);
    return it == store->members.end() ? nullptr : it->second.get();
}

template<class Kind, class Arg>
ElementBase& FamilyMember<Kind, Arg>::obtain(ContainerImpl& container) const
{
    if (ElementBase* found = find(container))
        return *found;
    container.checkCanCreate();
    using Builder = std::function<Built(Ref&)>;
    using FamilyBuilder = typename Family::Builder;
    std::shared_ptr<const Builder> recipe;
    // Precedence is settled here: an override of this one member, then one of the whole family,
    // then the declaration. A member recipe takes only a Ref, so it is used as it stands; the
    // other two take the argument as well and are wrapped below.
    if (const Override* o = container.memberOverrideFor(family_, &arg_)) {
        recipe = std::static_pointer_cast<const Builder>(o->recipe);
    } else {
        std::shared_ptr<const FamilyBuilder> whole;
        if (const Override* f = container.overrideFor(family_))
            whole = std::static_pointer_cast<const FamilyBuilder>(f->recipe);
        else
            whole = std::shared_ptr<const FamilyBuilder>(std::shared_ptr<const FamilyBuilder>(), &family_->builder());
        // The recipe owns the argument, so a suspended builder can keep using it.
        recipe = std::make_shared<const Builder>([whole, arg = arg_](Ref& ref) { return (*whole)(ref, arg); });
    }
    FamilyStore<Arg>& store = container.family<Arg>(family_);
    auto made = std::make_unique<typename Kind::Element>(std::move(recipe));
    // Taken before the unique_ptr moves into the map; the element itself stays at the same heap
    // address, so the reference remains good.
    ElementBase& element = *made;
    store.members.emplace(arg_, std::move(made));
    // The key must equal the map's key, because FamilyStore::take uses it to find the entry again
    // when the element is removed.
    container.adoptMember(element, *family_, store, std::make_unique<MemberKey<Arg>>(arg_));
    return element;
}

// The cast is unchecked. It holds because obtain creates the element as the Element type of the
// same provider kind.
template<class P>
const auto& elementOf(const ElementBase& e)
{
    return static_cast<const typename P::KindType::Element&>(e);
}

// Erases the value type for the untyped core. The previous pointer is passed on as it is, but next
// is dereferenced and so must not be null. The lambda is mutable so that a listener may keep
// changing state of its own.
template<class V, class F>
ContainerImpl::ChangeFn adaptChange(F onChange)
{
    static_assert(std::is_invocable_v<F&, const V*, const V&>,
                  "a listener is called with (const V* previous, const V& next)");
    return [f = std::move(onChange)](const void* previous, const void* next) mutable {
        f(static_cast<const V*>(previous), *static_cast<const V*>(next));
    };
}

template<class E>
ContainerImpl::ErrorFn adaptError(E onError)
{
    return [f = std::move(onError)](std::exception_ptr error) mutable { f(std::move(error)); };
}

template<class P>
void invalidateIn(ContainerImpl& container, const P& provider)
{
    if constexpr (FamilyLike<P>) {
        container.invalidateFamily(&provider);
    } else {
        static_assert(ProviderLike<P>, "invalidate takes a provider, a family member or a family");
        // With no element there is nothing stale, so a provider not yet used here stays uncreated.
        if (ElementBase* e = provider.find(container))
            container.invalidate(*e);
    }
}

} // namespace detail

// Container

template<detail::ProviderLike P>
const typename P::Value& Container::read(const P& provider)
{
    // The returned reference points into the value the element currently holds; copy it if it must
    // outlast a change or disposal.
    detail::ElementBase& e = provider.obtain(*impl_);
    impl_->read(e);
    return detail::elementOf<P>(e).value();
}

template<detail::NotifierLike P>
typename P::KindType::Notifier& Container::notifier(const P& provider)
{
    detail::ElementBase& e = provider.obtain(*impl_);
    impl_->read(e);
    return detail::elementOf<P>(e).notifier();
}

template<detail::StateLike P>
void Container::set(const P& provider, typename P::Value value)
{
    using T = typename P::Value;
    // Checked before obtain, so a refused call creates no element.
    impl_->checkNotBuilding();
    detail::ElementBase& e = provider.obtain(*impl_);
    impl_->refresh(e);
    impl_->setValue(e, std::shared_ptr<const T>(std::make_shared<T>(std::move(value))), false, false);
}

template<detail::StateLike P, class F>
void Container::update(const P& provider, F fn)
{
    using T = typename P::Value;
    // The result is stored in a T of its own before set replaces the value fn was looking at. With
    // a state of 4 and an fn that adds 1, set receives 5.
    T next = fn(read(provider));
    set(provider, std::move(next));
}

template<detail::StateLike P>
void Container::setSilently(const P& provider, typename P::Value value)
{
    using T = typename P::Value;
    impl_->checkNotBuilding();
    detail::ElementBase& e = provider.obtain(*impl_);
    impl_->refresh(e);
    // Differs from set only in the last argument, which asks for a silent change.
    impl_->setValue(e, std::shared_ptr<const T>(std::make_shared<T>(std::move(value))), false, true);
}

template<detail::FutureLike P>
QCoro::Task<typename P::KindType::Data> Container::future(const P& provider)
{
    using T = typename P::KindType::Data;
    // Everything before the co_await runs at once, while provider and this are valid.
    auto& e = static_cast<detail::FutureElement<T>&>(provider.obtain(*impl_));
    impl_->refresh(e);
    // A settled value is returned as a copy at once, and a stored error is rethrown to whoever
    // awaits the task. A reload that still carries earlier data counts as loading, so the caller
    // waits for the new outcome.
    if (const auto& current = e.value(); !current.isLoading()) {
        if (current.hasError())
            std::rethrow_exception(current.error());
        co_return *current.valueOrNull();
    }
    async::Completer<T> outcome;
    // The element stores a copy of the completer and completes that one, while this coroutine
    // awaits its own. addWaiter also raises keepAlive_, which is lowered again when the waiters
    // are settled.
    e.addWaiter(outcome);
    co_return co_await outcome;
}

template<class P>
void Container::invalidate(const P& provider)
{
    detail::invalidateIn(*impl_, provider);
}

template<detail::ProviderLike P>
bool Container::exists(const P& provider) const
{
    return provider.find(*impl_) != nullptr;
}

template<detail::ProviderLike P, class F>
Subscription Container::listen(const P& provider, F onChange, bool fireImmediately)
{
    detail::ElementBase& e = provider.obtain(*impl_);
    return impl_->subscribe(e, detail::adaptChange<typename P::Value>(std::move(onChange)), {}, fireImmediately);
}

// The constraint keeps listen(p, f, true) away from this overload: a bool cannot be called with an
// exception_ptr, so true is taken as fireImmediately.
template<detail::ProviderLike P, class F, class E>
    requires std::is_invocable_v<E&, std::exception_ptr>
Subscription Container::listen(const P& provider, F onChange, E onError, bool fireImmediately)
{
    detail::ElementBase& e = provider.obtain(*impl_);
    return impl_->subscribe(e, detail::adaptChange<typename P::Value>(std::move(onChange)),
                            detail::adaptError(std::move(onError)), fireImmediately);
}

// Ref

template<detail::ProviderLike P>
const typename P::Value& Ref::watch(const P& provider)
{
    detail::ContainerImpl& c = impl();
    detail::ElementBase& e = provider.obtain(c);
    // Passing self() is what ties the building element to e; Ref::read below leaves it out and so
    // names no dependent.
    c.watch(self(), e);
    return detail::elementOf<P>(e).value();
}

template<detail::ProviderLike P>
const typename P::Value& Ref::read(const P& provider)
{
    detail::ContainerImpl& c = impl();
    detail::ElementBase& e = provider.obtain(c);
    c.read(e);
    return detail::elementOf<P>(e).value();
}

template<detail::NotifierLike P>
typename P::KindType::Notifier& Ref::notifier(const P& provider)
{
    detail::ContainerImpl& c = impl();
    detail::ElementBase& e = provider.obtain(c);
    c.read(e);
    return detail::elementOf<P>(e).notifier();
}

template<detail::ProviderLike P, class F>
void Ref::listen(const P& provider, F onChange, bool fireImmediately)
{
    detail::ContainerImpl& c = impl();
    detail::ElementBase& e = provider.obtain(c);
    // No Subscription is handed back; the listener is registered on behalf of self().
    c.listenFrom(self(), e, detail::adaptChange<typename P::Value>(std::move(onChange)), fireImmediately);
}

template<detail::ProviderLike P>
void Ref::invalidate(const P& provider)
{
    detail::invalidateIn(impl(), provider);
}

// WatchScope

template<detail::ProviderLike P>
const typename P::Value& WatchScope::watch(const P& provider)
{
    detail::ContainerImpl& c = impl();
    detail::ElementBase& e = provider.obtain(c);
    // The order matters: track comes before the read and readDone after it, so the scope brackets
    // any build the read sets off.
    track(c, e);
    c.read(e);
    readDone(e);
    return detail::elementOf<P>(e).value();
}

template<detail::ProviderLike P, class F>
void WatchScope::listen(const P& provider, F onChange)
{
    detail::ContainerImpl& c = impl();
    detail::ElementBase& e = provider.obtain(c);
    // The scope keeps the Subscription, so the caller has nothing to close. The listener is not
    // called with the current value on registration.
    keep(c.subscribe(e, detail::adaptChange<typename P::Value>(std::move(onChange)), {}, false));
}

} // namespace pelmora::rx
