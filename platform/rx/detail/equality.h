#pragma once

#include <concepts>

namespace pelmora::rx {

// Decides whether a rebuilt value counts as unchanged (listeners and dependents
// are then left alone). The default uses operator== when the type has one and
// treats values of other types as always changed. Specialise it for a type
// whose operator== is declared but cannot be instantiated (for example a
// std::vector of a type without operator==).
template<class T>
struct ChangeTest {
    static bool same(const T& a, const T& b)
    {
        if constexpr (std::equality_comparable<T>)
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
