#pragma once

#include "platform/rx/async_value.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace pelmora::rx {

class Ref;

// Marks an auto-disposing provider: its value is dropped at the end of the turn
// in which the last watcher or listener went away.
struct AutoDisposeFlag {
    explicit constexpr AutoDisposeFlag() = default;
};
inline constexpr AutoDisposeFlag AutoDispose{};

namespace detail {
class ElementBase;
class ContainerImpl;
template<class T> class ProviderElement;
template<class T> class FutureElement;
template<class N> class NotifierElement;

// What a declaration builds and what reading it yields.
template<class T>
struct ValueKind {
    using Value = T;
    using Built = T;
    using Element = ProviderElement<T>;
};
template<class T>
struct StateKind {
    using Value = T;
    using Built = T;
    using Element = ProviderElement<T>;
};
template<class T>
struct FutureKind {
    using Value = AsyncValue<T>;
    using Built = QCoro::Task<T>;
    using Element = FutureElement<T>;
    using Data = T;
};
template<class N>
struct NotifierKind {
    using Value = typename N::State;
    using Built = std::unique_ptr<N>;
    using Element = NotifierElement<N>;
    using Notifier = N;
};
} // namespace detail

// The identity and debug name of a declaration. Declarations are immutable
// constants, usually `inline const` at namespace scope; identity is the
// object's address, so they can be neither copied nor moved.
class ProviderBase {
public:
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;

    const char* name() const { return name_; }
    bool isAutoDispose() const { return autoDispose_; }
    // The name, or "provider@<address>" for an unnamed declaration.
    QString debugName() const;

protected:
    ProviderBase(const char* name, bool autoDispose) : name_(name), autoDispose_(autoDispose) {}
    ~ProviderBase() = default;

private:
    const char* name_;
    bool autoDispose_;
};

namespace detail {

template<class Kind>
class Declaration : public ProviderBase {
public:
    using KindType = Kind;
    using Value = typename Kind::Value;
    using Built = typename Kind::Built;
    using Builder = std::function<Built(Ref&)>;

    template<class F>
        requires std::is_invocable_r_v<Built, const F&, Ref&>
    explicit Declaration(F build, const char* name = nullptr) : ProviderBase(name, false), build_(std::move(build))
    {
    }
    template<class F>
        requires std::is_invocable_r_v<Built, const F&, Ref&>
    Declaration(F build, AutoDisposeFlag, const char* name = nullptr)
        : ProviderBase(name, true), build_(std::move(build))
    {
    }

    const Builder& builder() const { return build_; }

    // Used by Container, Ref and WatchScope.
    ElementBase& obtain(ContainerImpl& container) const;
    ElementBase* find(const ContainerImpl& container) const;

private:
    Builder build_;
};

template<class Kind, class Arg>
class FamilyDeclaration;

// One member of a family: the family and its argument. A cheap value.
template<class Kind, class Arg>
class FamilyMember {
public:
    using KindType = Kind;
    using Value = typename Kind::Value;
    using Built = typename Kind::Built;
    using Family = FamilyDeclaration<Kind, Arg>;

    FamilyMember(const Family& family, Arg arg) : family_(&family), arg_(std::move(arg)) {}

    const Family& family() const { return *family_; }
    const Arg& arg() const { return arg_; }

    ElementBase& obtain(ContainerImpl& container) const;
    ElementBase* find(const ContainerImpl& container) const;

private:
    const Family* family_;
    Arg arg_;
};

// A keyed set of providers built by one function of (Ref&, const Arg&).
// Arg must be copyable, have operator== and a qHash overload (or be an enum).
template<class Kind, class Arg>
class FamilyDeclaration : public ProviderBase {
public:
    using KindType = Kind;
    using ArgType = Arg;
    using Built = typename Kind::Built;
    using Builder = std::function<Built(Ref&, const Arg&)>;
    using Member = FamilyMember<Kind, Arg>;

    template<class F>
        requires std::is_invocable_r_v<Built, const F&, Ref&, const Arg&>
    explicit FamilyDeclaration(F build, const char* name = nullptr)
        : ProviderBase(name, false), build_(std::move(build))
    {
    }
    template<class F>
        requires std::is_invocable_r_v<Built, const F&, Ref&, const Arg&>
    FamilyDeclaration(F build, AutoDisposeFlag, const char* name = nullptr)
        : ProviderBase(name, true), build_(std::move(build))
    {
    }

    Member operator()(Arg arg) const { return Member(*this, std::move(arg)); }
    const Builder& builder() const { return build_; }

private:
    Builder build_;
};

// Concepts over anything that names one provider (a declaration or a family member).
template<class P>
concept ProviderLike = requires(const P& p, ContainerImpl& c) {
    typename P::KindType;
    typename P::Value;
    { p.obtain(c) } -> std::same_as<ElementBase&>;
};
template<class K>
struct IsStateKind : std::false_type {};
template<class T>
struct IsStateKind<StateKind<T>> : std::true_type {};
template<class K>
struct IsFutureKind : std::false_type {};
template<class T>
struct IsFutureKind<FutureKind<T>> : std::true_type {};
template<class K>
struct IsNotifierKind : std::false_type {};
template<class N>
struct IsNotifierKind<NotifierKind<N>> : std::true_type {};

template<class P>
concept StateLike = ProviderLike<P> && IsStateKind<typename P::KindType>::value;
template<class P>
concept FutureLike = ProviderLike<P> && IsFutureKind<typename P::KindType>::value;
template<class P>
concept NotifierLike = ProviderLike<P> && IsNotifierKind<typename P::KindType>::value;

template<class F>
concept FamilyLike = requires { typename F::ArgType; typename F::Member; } && std::derived_from<F, ProviderBase>;

} // namespace detail

// A computed value: T build(Ref&). Rebuilt when something it watched changed.
template<class T>
class Provider : public detail::Declaration<detail::ValueKind<T>> {
public:
    using detail::Declaration<detail::ValueKind<T>>::Declaration;
};

// A value that can also be set through the container; T initial(Ref&).
template<class T>
class StateProvider : public detail::Declaration<detail::StateKind<T>> {
public:
    using detail::Declaration<detail::StateKind<T>>::Declaration;
};

// An asynchronous value: QCoro::Task<T> build(Ref&), read as AsyncValue<T>.
template<class T>
class FutureProvider : public detail::Declaration<detail::FutureKind<T>> {
public:
    using detail::Declaration<detail::FutureKind<T>>::Declaration;
};

// A service object deriving from Notifier<S>: std::unique_ptr<N> create(Ref&).
// Reading it yields the notifier's state; Container::notifier yields the object.
template<class N>
class NotifierProvider : public detail::Declaration<detail::NotifierKind<N>> {
public:
    using detail::Declaration<detail::NotifierKind<N>>::Declaration;
};

template<class T, class Arg>
class ProviderFamily : public detail::FamilyDeclaration<detail::ValueKind<T>, Arg> {
public:
    using detail::FamilyDeclaration<detail::ValueKind<T>, Arg>::FamilyDeclaration;
};

template<class T, class Arg>
class StateProviderFamily : public detail::FamilyDeclaration<detail::StateKind<T>, Arg> {
public:
    using detail::FamilyDeclaration<detail::StateKind<T>, Arg>::FamilyDeclaration;
};

template<class T, class Arg>
class FutureProviderFamily : public detail::FamilyDeclaration<detail::FutureKind<T>, Arg> {
public:
    using detail::FamilyDeclaration<detail::FutureKind<T>, Arg>::FamilyDeclaration;
};

template<class N, class Arg>
class NotifierProviderFamily : public detail::FamilyDeclaration<detail::NotifierKind<N>, Arg> {
public:
    using detail::FamilyDeclaration<detail::NotifierKind<N>, Arg>::FamilyDeclaration;
};

} // namespace pelmora::rx
