#pragma once

#include <concepts>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelmora::rx {

namespace detail {
// std::equality_comparable is satisfied by containers whose operator== is not
// constrained on the element type; look inside the common ones.
template<class T>
struct Comparable : std::bool_constant<std::equality_comparable<T>> {};
template<class U, class A>
struct Comparable<std::vector<U, A>> : Comparable<U> {};
template<class A, class B>
struct Comparable<std::pair<A, B>> : std::bool_constant<Comparable<A>::value && Comparable<B>::value> {};
template<class K, class V, class C, class A>
struct Comparable<std::map<K, V, C, A>> : std::bool_constant<Comparable<K>::value && Comparable<V>::value> {};
template<class K, class V, class H, class E, class A>
struct Comparable<std::unordered_map<K, V, H, E, A>>
    : std::bool_constant<Comparable<K>::value && Comparable<V>::value> {};
} // namespace detail

// Decides whether a rebuilt value counts as unchanged (listeners and dependents
// are then left alone). The default uses operator== when the type has one and
// treats values of other types as always changed. Specialise it for a type
// whose operator== is declared but cannot be instantiated, or to compare by
// something cheaper.
template<class T>
struct ChangeTest {
    static bool same(const T& a, const T& b)
    {
        if constexpr (detail::Comparable<T>::value)
            return static_cast<bool>(a == b);
        else
            return false;
    }
};

namespace detail {
template<class T>
bool valuesEqual(const T& a, const T& b)
{
    return ChangeTest<T>::same(a, b);
}
} // namespace detail

} // namespace pelmora::rx
