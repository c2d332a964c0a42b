// Building blocks of the wire schema: the value types every record is made of
// and the small traits that let the codec, the text forms and the content hash
// walk a record's fields in wire order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace pelmora::wire {

using OptString = std::optional<std::string>;

// A byte string (the wire type "bytes"); a decoded one is the client's own copy.
using Bytes = std::vector<std::uint8_t>;

// An optional argument whose content only the core knows and that the client
// always leaves absent: the single byte 00 on the wire.
struct Reserved {
    bool operator==(const Reserved&) const = default;
};

// One field of a record: its name (for text forms) and where it lives.
template<class C, class M>
struct Field {
    using type = M;
    std::string_view name;
    M C::*member;
};

template<class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member)
{
    return {name, member};
}

// Specialised for every record: `name` and `fields`, a tuple of Field in wire order.
template<class T>
struct RecordTraits;

// Specialised for every enumeration: `name` and `names`, the values in index order.
template<class T>
struct EnumTraits;

// Specialised for every tagged union: `name`; the union exposes variant(),
// a std::variant whose alternatives are records in tag order.
template<class T>
struct UnionTraits;

template<class T>
concept WireRecord = requires {
    RecordTraits<T>::name;
    RecordTraits<T>::fields;
};

template<class T>
concept WireEnum = std::is_enum_v<T> && requires { EnumTraits<T>::names; };

template<class T>
concept WireUnion = requires(const T& v) {
    UnionTraits<T>::name;
    v.variant();
};

template<class T>
struct IsVector : std::false_type {};
template<class T>
struct IsVector<std::vector<T>> : std::true_type {};

template<class T>
struct IsOptional : std::false_type {};
template<class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template<class T>
struct IsPair : std::false_type {};
template<class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

template<class T>
inline constexpr bool kAlwaysFalse = false;

// Handlers for std::visit over a union's variant, one lambda per alternative.
template<class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template<class... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace pelmora::wire
