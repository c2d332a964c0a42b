// Repairs every text inside a wire value to valid UTF-8 (U+FFFD for what is
// ill-formed), for values that come from outside: imported files and stored
// items written before texts were checked.
#pragma once

#include "bridge_wire/records.h"
#include "bridge_wire/utf8.h"

namespace pelmora::wire {

template<class T>
void repairTexts(T& value)
{
    if constexpr (std::is_same_v<T, std::string>) {
        repairUtf8(value);
    } else if constexpr (IsVector<T>::value) {
        for (auto& element : value)
            repairTexts(element);
    } else if constexpr (IsOptional<T>::value) {
        if (value)
            repairTexts(*value);
    } else if constexpr (IsPair<T>::value) {
        repairTexts(value.first);
        repairTexts(value.second);
    } else if constexpr (WireRecord<T>) {
        std::apply([&](const auto&... f) { (repairTexts(value.*(f.member)), ...); }, RecordTraits<T>::fields);
    } else if constexpr (std::is_same_v<T, ItemBodyDto>) {
        std::visit([](auto& alternative) { repairTexts(alternative); }, variantForWipe(value));
    }
}

} // namespace pelmora::wire
