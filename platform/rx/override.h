#pragma once

#include "platform/rx/provider.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace pelmora::rx {

// Replaces a declaration's builder in one container, given when the container
// is built. A member override (family(arg)) beats a whole-family override,
// which beats the declaration. When one provider is overridden twice, the
// later override wins, so callers may append to a shared list.
struct Override {
    const ProviderBase* target = nullptr;
    std::shared_ptr<const void> recipe; // the builder, typed as the target's builder
    std::shared_ptr<const void> arg;    // set for one member of a family
    bool (*sameArg)(const void*, const void*) = nullptr;
};

namespace detail {

template<class>
inline constexpr bool kAlwaysFalse = false;

template<class T>
QCoro::Task<T> readyTask(T value)
{
    co_return value;
}

template<class Kind, class V>
std::function<typename Kind::Built(Ref&)> valueRecipe(V value)
{
    if constexpr (IsNotifierKind<Kind>::value) {
        static_assert(kAlwaysFalse<Kind>, "a notifier is made per build: use overrideWith with a builder");
        return {};
    } else if constexpr (IsFutureKind<Kind>::value) {
        using T = typename Kind::Data;
        return [v = T(std::move(value))](Ref&) { return readyTask<T>(v); };
    } else {
        using T = typename Kind::Value;
        return [v = T(std::move(value))](Ref&) -> T { return v; };
    }
}

template<class Arg>
bool sameArg(const void* a, const void* b)
{
    return *static_cast<const Arg*>(a) == *static_cast<const Arg*>(b);
}

template<class P>
concept MemberLike = requires(const P& p) {
    p.family();
    p.arg();
};

} // namespace detail

// The provider yields this value (a FutureProvider: data at once).
template<class P, class V>
Override overrideWithValue(const P& provider, V value)
{
    using Kind = typename P::KindType;
    if constexpr (detail::FamilyLike<P>) {
        using Builder = typename P::Builder;
        using Arg = typename P::ArgType;
        auto one = detail::valueRecipe<Kind>(std::move(value));
        return {&provider, std::make_shared<const Builder>([one](Ref& r, const Arg&) { return one(r); })};
    } else if constexpr (detail::MemberLike<P>) {
        using Arg = std::decay_t<decltype(provider.arg())>;
        return {&provider.family(),
                std::make_shared<const std::function<typename Kind::Built(Ref&)>>(
                    detail::valueRecipe<Kind>(std::move(value))),
                std::make_shared<const Arg>(provider.arg()), &detail::sameArg<Arg>};
    } else {
        return {&provider, std::make_shared<const typename P::Builder>(detail::valueRecipe<Kind>(std::move(value)))};
    }
}

// The provider is built by this builder instead of its declaration's: the
// same signature as the declaration's (a whole family: (Ref&, const Arg&)).
template<class P, class B>
Override overrideWith(const P& provider, B builder)
{
    using Kind = typename P::KindType;
    using Built = typename Kind::Built;
    if constexpr (detail::FamilyLike<P>) {
        using Arg = typename P::ArgType;
        static_assert(std::is_invocable_r_v<Built, const B&, Ref&, const Arg&>,
                      "a family override is built from (Ref&, const Arg&)");
        return {&provider, std::make_shared<const typename P::Builder>(std::move(builder))};
    } else if constexpr (detail::MemberLike<P>) {
        using Arg = std::decay_t<decltype(provider.arg())>;
        static_assert(std::is_invocable_r_v<Built, const B&, Ref&>, "an override is built from (Ref&)");
        return {&provider.family(), std::make_shared<const std::function<Built(Ref&)>>(std::move(builder)),
                std::make_shared<const Arg>(provider.arg()), &detail::sameArg<Arg>};
    } else {
        static_assert(std::is_invocable_r_v<Built, const B&, Ref&>, "an override is built from (Ref&)");
        return {&provider, std::make_shared<const typename P::Builder>(std::move(builder))};
    }
}

} // namespace pelmora::rx
