// Overwrites the bytes of texts and byte strings inside a wire value, so
// secrets do not linger in freed memory once a request was sent or a reply read.
#pragma once

#include "bridge_wire/records.h"

#include <cstring>
#include <string.h>

namespace pelmora::wire {

inline void wipeMemory(void* data, std::size_t size)
{
    if (size)
        ::explicit_bzero(data, size);
}

template<class T>
void wipe(T& value)
{
    if constexpr (std::is_same_v<T, std::string>) {
        // The whole buffer, not only the current length: short-string storage
        // and earlier longer contents included.
        value.resize(value.capacity());
        wipeMemory(value.data(), value.size());
        value.clear();
    } else if constexpr (std::is_same_v<T, Bytes>) {
        value.resize(value.capacity());
        wipeMemory(value.data(), value.size());
        value.clear();
    } else if constexpr (IsVector<T>::value) {
        for (auto& element : value)
            wipe(element);
    } else if constexpr (IsOptional<T>::value) {
        if (value)
            wipe(*value);
    } else if constexpr (IsPair<T>::value) {
        wipe(value.first);
        wipe(value.second);
    } else if constexpr (WireRecord<T>) {
        std::apply([&](const auto&... f) { (wipe(value.*(f.member)), ...); }, RecordTraits<T>::fields);
    } else if constexpr (std::is_same_v<T, ItemBodyDto>) {
        std::visit([](auto& alternative) { wipe(alternative); }, variantForWipe(value));
    }
    // Numbers, flags and enumerations are left as they are.
}

template<class... T>
void wipe(std::tuple<T...>& values)
{
    std::apply([](auto&... v) { (wipe(v), ...); }, values);
}

} // namespace pelmora::wire
