/*
 * Turns wire values into text and hashes the two union types. Most text functions hand their value
 * to textOf, but makeText visits the variant itself, as it is given a bare variant and no
 * FfiError. A hash runs one Hasher over the variant's index and then over its fields in
 * RecordTraits order, all folded into one running state. A field added to the traits therefore
 * enters text and hash together.
 */
#include "bridge_wire/text_form.h"

#include <cmath>
#include <functional>

namespace pelmora::wire {

namespace detail {

void appendDouble(std::string& out, double value)
{
    // The shortest form that reads back as the same double has at most 24 characters, so it fits.
    // No terminator is written; result.ptr marks the end.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace detail

std::string toString(UrlMatchModeDto mode)
{
    return textOf(mode);
}

std::string ItemBodyDto::toString() const
{
    return textOf(*this);
}

std::string FfiError::makeText(const Variant& value)
{
    std::string out;
    std::visit(
        [&](const auto& alternative) {
            using A = std::decay_t<decltype(alternative)>;
            out += "FfiError.";
            out += RecordTraits<A>::name;
            out += '(';
            detail::appendFields(out, alternative);
            out += ')';
        },
        value);
    return out;
}

namespace {

// Hashes a value from its fields, so equal values hash alike.
struct Hasher {
    std::size_t h = 0;
    // Each step depends on the state so far, so 3 then 4 mixes differently from 4 then 3.
    void mix(std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }

    template<class T>
    void add(const T& value)
    {
        if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
            mix(std::hash<T>{}(value));
        } else if constexpr (IsVector<T>::value) {
            // The size marks where a list ends, keeping {"a"}, {} apart from {}, {"a"}.
            mix(value.size());
            for (const auto& element : value)
                add(element);
        } else if constexpr (IsOptional<T>::value) {
            // Separates an absent text from a present empty one.
            mix(value ? 1 : 0);
            if (value)
                add(*value);
        } else if constexpr (WireEnum<T>) {
            mix(static_cast<std::size_t>(value));
        } else if constexpr (WireRecord<T>) {
            std::apply([&](const auto&... f) { (add(value.*(f.member)), ...); }, RecordTraits<T>::fields);
        } else {
            static_assert(kAlwaysFalse<T>, "not hashable here");
        }
    }

    template<class Variant>
    void addVariant(const Variant& variant)
    {
        mix(variant.index());
        std::visit([&](const auto& alternative) { add(alternative); }, variant);
    }
};

} // namespace

} // namespace pelmora::wire

std::size_t std::hash<pelmora::wire::ItemBodyDto>::operator()(const pelmora::wire::ItemBodyDto& body) const noexcept
{
    pelmora::wire::Hasher hasher;
    hasher.addVariant(body.variant());
    return hasher.h;
}

std::size_t std::hash<pelmora::wire::FfiError>::operator()(const pelmora::wire::FfiError& error) const noexcept
{
    pelmora::wire::Hasher hasher;
    hasher.addVariant(error.variant());
    return hasher.h;
}
