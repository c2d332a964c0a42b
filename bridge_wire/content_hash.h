// The 32-bit content hash of the operation table and of every wire layout it
// uses. The client compares its own with the core's at start-up; any change of
// an operation (id, family, name, arguments, result, error decoder) or of a
// record, enumeration or union layout changes it.
#pragma once

#include "bridge_wire/operations.h"

#include <bit>
#include <string>

namespace pelmora::wire {

namespace hashing {

// FNV-1a over the description text.
struct Fnv1a {
    // The 32-bit FNV offset basis. The state is unsigned, so the multiplication below wraps modulo
    // 2^32 as the algorithm requires.
    std::uint32_t state = 2166136261u;
    // The state advances one character at a time, so put("ab") equals put("a") followed by
    // put("b"). How the describe functions split their text therefore has no effect on the hash.
    constexpr void put(std::string_view text)
    {
        for (char c : text) {
            state ^= static_cast<std::uint8_t>(c);
            state *= 16777619u;
        }
    }
};

// Has the same put() as Fnv1a, so one set of describe functions produces both the hash and the
// readable text.
struct TextSink {
    std::string text;
    void put(std::string_view part) { text.append(part); }
};

// Writes n in decimal. Digits come out lowest first and are sent in reverse: -42 stores '2' then
// '4', and the sink receives "-", "4", "2".
template<class Sink>
constexpr void putNumber(Sink& sink, std::int64_t n)
{
    char digits[24] = {};
    int length = 0;
    bool negative = n < 0;
    // Negating in unsigned arithmetic also works for the smallest std::int64_t, whose positive
    // counterpart does not fit the signed type.
    std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    // The body runs at least once, so 0 gives "0" and not an empty text.
    do {
        digits[length++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative)
        sink.put("-");
    for (int i = length - 1; i >= 0; --i)
        sink.put(std::string_view(&digits[i], 1));
}

template<class T, class Sink>
constexpr void describeType(Sink& s);

// Only the field types go in, in wire order. Field names do not, so renaming a field or swapping
// two of the same type leaves the hash unchanged. AppVersionInfo contributes
// "{String;String;String;String;String;}" after its name.
template<class R, class Sink>
constexpr void describeFields(Sink& s)
{
    s.put("{");
    std::apply([&](const auto&... f) { ((describeType<typename std::decay_t<decltype(f)>::type>(s), s.put(";")), ...); },
               RecordTraits<R>::fields);
    s.put("}");
}

// Each alternative is written as its tag, "=", its record name, its fields and "|", so changing
// the order of alternatives changes the hash.
template<class Variant, class Sink, std::size_t... I>
constexpr void describeAlternatives(Sink& s, std::index_sequence<I...>)
{
    ((putNumber(s, static_cast<std::int64_t>(I)), s.put("="),
      s.put(RecordTraits<std::variant_alternative_t<I, Variant>>::name),
      describeFields<std::variant_alternative_t<I, Variant>>(s), s.put("|")),
     ...);
}

// Nested types are written out in full wherever they occur, so a changed inner layout alters the
// line of each operation that uses it. A new kind of wire type needs a branch here as well as in
// encode and decode.
template<class T, class Sink>
constexpr void describeType(Sink& s)
{
    if constexpr (std::is_void_v<T>) {
        s.put("unit");
    } else if constexpr (std::is_same_v<T, bool>) {
        s.put("bool");
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        s.put("u8");
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        s.put("u16");
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        s.put("u32");
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        s.put("i32");
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        s.put("i64");
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        s.put("u64");
    } else if constexpr (std::is_same_v<T, double>) {
        s.put("f64");
    } else if constexpr (std::is_same_v<T, std::string>) {
        s.put("String");
    } else if constexpr (std::is_same_v<T, Bytes>) {
        s.put("bytes");
    } else if constexpr (IsVector<T>::value) {
        s.put("list<");
        describeType<typename T::value_type>(s);
        s.put(">");
    } else if constexpr (IsOptional<T>::value) {
        // The mark follows the type: an optional string gives "String?".
        describeType<typename T::value_type>(s);
        s.put("?");
    } else if constexpr (IsPair<T>::value) {
        s.put("pair<");
        describeType<typename T::first_type>(s);
        s.put(",");
        describeType<typename T::second_type>(s);
        s.put(">");
    } else if constexpr (std::is_same_v<T, Reserved>) {
        // Differs from the text of any option, so turning a reserved place into a real option
        // changes the hash even though both write a 0 byte when absent.
        s.put("absent?");
    } else if constexpr (WireEnum<T>) {
        s.put(EnumTraits<T>::name);
        s.put("{");
        // Enumerator names are included, so renaming one changes the hash although the encoded
        // numbers stay the same.
        for (std::string_view name : EnumTraits<T>::names) {
            s.put(name);
            s.put(";");
        }
        s.put("}");
    } else if constexpr (WireUnion<T>) {
        using Variant = std::decay_t<decltype(std::declval<const T&>().variant())>;
        s.put(UnionTraits<T>::name);
        s.put("<");
        describeAlternatives<Variant>(s, std::make_index_sequence<std::variant_size_v<Variant>>{});
        s.put(">");
    } else if constexpr (WireRecord<T>) {
        s.put(RecordTraits<T>::name);
        describeFields<T>(s);
    } else {
        static_assert(kAlwaysFalse<T>, "not a wire type");
    }
}

template<class Tuple, class Sink, std::size_t... I>
constexpr void describeArgs(Sink& s, std::index_sequence<I...>)
{
    ((describeType<std::tuple_element_t<I, Tuple>>(s), s.put(",")), ...);
}

// Writes one line: id, family, name, arguments, result and error decoder. Arguments of a string
// and a std::uint32_t with no result give "(String,u32,)->unit"; the comma follows each argument,
// the last one too.
template<class Op, class Sink>
constexpr void describeOperation(Sink& s)
{
    putNumber(s, Op::id);
    s.put(" ");
    s.put(familyName(Op::family));
    s.put(" ");
    s.put(Op::name);
    s.put("(");
    using Args = typename Op::Args;
    describeArgs<Args>(s, std::make_index_sequence<std::tuple_size_v<Args>>{});
    s.put(")->");
    describeType<typename Op::Result>(s);
    s.put(Op::hasErrorDecoder ? " !FfiError" : " !none");
    s.put("\n");
}

// The pointer only lets the compiler deduce the operations and is never read, so callers pass
// null. Lines follow the list's order, which makes that order part of the hash.
template<class Sink, class... Op>
constexpr void describeList(Sink& s, OperationList<Op...>*)
{
    (describeOperation<Op>(s), ...);
}

} // namespace hashing

template<class List>
constexpr std::int32_t contentHashOf()
{
    hashing::Fnv1a fnv;
    hashing::describeList(fnv, static_cast<List*>(nullptr));
    // Keeps the 32 bits and changes only the type: a state of 4294967295 becomes -1.
    return std::bit_cast<std::int32_t>(fnv.state);
}

// The text the hash is taken over: one line per operation with its full layout.
template<class List>
std::string contentDescriptionOf()
{
    // The walk is the same as in contentHashOf, so FNV-1a over this text gives the same hash.
    hashing::TextSink sink;
    hashing::describeList(sink, static_cast<List*>(nullptr));
    return sink.text;
}

// The content hash of this build's operation table.
std::int32_t contentHash() noexcept;
// When two hashes differ, comparing these texts line by line shows which operations changed.
std::string contentDescription();

} // namespace pelmora::wire
