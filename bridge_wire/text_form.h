// Text forms of wire values: "Name(field: value, …)" for records,
// "Union.variant(…)" for unions, "Enum.value" for enumerations, absent values
// as null, texts as they are. Used for FfiError, ItemBodyDto and test output.
// Records can hold secrets: never log a text form of one that may.
#pragma once

#include "bridge_wire/records.h"

#include <charconv>
#include <string>

namespace pelmora::wire {

// Must be declared before appendFields, which calls it for every field. For a field of type
// std::string, argument-dependent lookup searches only namespace std and would not find a later
// declaration.
template<class T>
void appendText(std::string& out, const T& value);

namespace detail {

void appendDouble(std::string& out, double value);

template<class T>
void appendFields(std::string& out, const T& value)
{
    bool first = true;
    // The fold runs left to right, and the first field clears the flag, so separators come only
    // between fields: a conflict of 3 and 4 gives "stored: 3, expected: 4". A record without
    // fields adds nothing.
    std::apply(
        [&](const auto&... f) {
            ((out += (first ? "" : ", "), first = false, out += f.name, out += ": ", appendText(out, value.*(f.member))),
             ...);
        },
        RecordTraits<T>::fields);
}

} // namespace detail

template<class T>
void appendText(std::string& out, const T& value)
{
    // Has to precede the integral branch, since bool is integral too and would come out as 1 or 0.
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, double>) {
        detail::appendDouble(out, value);
    } else if constexpr (std::is_integral_v<T>) {
        // A one-byte integer is promoted here, so a month of 12 prints as "12" and not as a
        // character.
        out += std::to_string(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        out += value;
    } else if constexpr (IsVector<T>::value) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i)
                out += ", ";
            // Bytes print as decimal numbers: {1, 2, 3} gives "[1, 2, 3]".
            if constexpr (std::is_same_v<T, Bytes>)
                out += std::to_string(value[i]);
            else
                appendText(out, value[i]);
        }
        out += ']';
    } else if constexpr (IsOptional<T>::value) {
        if (value)
            appendText(out, *value);
        else
            out += "null";
    } else if constexpr (IsPair<T>::value) {
        out += '(';
        appendText(out, value.first);
        out += ", ";
        appendText(out, value.second);
        out += ')';
    } else if constexpr (std::is_same_v<T, Reserved>) {
        out += "null";
    } else if constexpr (WireEnum<T>) {
        out += EnumTraits<T>::name;
        out += '.';
        // The enumerator's value is the index, so the names must stand in enumerator order and
        // cover every value.
        out += EnumTraits<T>::names[static_cast<std::size_t>(value)];
    } else if constexpr (WireUnion<T>) {
        std::visit(
            [&](const auto& alternative) {
                using A = std::decay_t<decltype(alternative)>;
                out += UnionTraits<T>::name;
                out += '.';
                out += RecordTraits<A>::name;
                out += '(';
                detail::appendFields(out, alternative);
                out += ')';
            },
            value.variant());
    } else if constexpr (WireRecord<T>) {
        out += RecordTraits<T>::name;
        out += '(';
        detail::appendFields(out, value);
        out += ')';
    } else {
        // The condition depends on T, so it fails only when an unsupported type is actually used.
        static_assert(kAlwaysFalse<T>, "not a wire type");
    }
}

template<class T>
std::string textOf(const T& value)
{
    std::string out;
    appendText(out, value);
    return out;
}

} // namespace pelmora::wire
