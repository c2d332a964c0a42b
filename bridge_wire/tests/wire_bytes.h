// Test helpers: requests and replies written out by hand, field by field, so
// expectations never come from the codec under test.
#pragma once

#include "bridge_wire/text_form.h"
#include "bridge_wire/wire_types.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

namespace pelmora::testing {

using wire::Bytes;

// "07 00 00 00 73": hexadecimal byte pairs, blanks ignored.
inline Bytes hex(std::string_view text)
{
    Bytes out;
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::string hexOf(const Bytes& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

template<class T>
Bytes littleEndian(T value)
{
    Bytes out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

inline Bytes b(std::uint8_t v) { return {v}; }
inline Bytes u16(std::uint16_t v) { return littleEndian(v); }
inline Bytes u32(std::uint32_t v) { return littleEndian(v); }
inline Bytes i32(std::int32_t v) { return littleEndian(v); }
inline Bytes u64(std::uint64_t v) { return littleEndian(v); }
inline Bytes i64(std::int64_t v) { return littleEndian(v); }
inline Bytes f64(double v) { return littleEndian(v); }

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A String: its byte length, then the bytes.
inline Bytes str(std::string_view s)
{
    Bytes out(4 + s.size());
    const auto length = static_cast<std::uint32_t>(s.size());
    std::memcpy(out.data(), &length, 4);
    if (!s.empty())
        std::memcpy(out.data() + 4, s.data(), s.size());
    return out;
}
// A present option holding the given encoding; none() is the absent one.
inline Bytes some(const Bytes& value) { return cat({b(1), value}); }
inline Bytes none() { return b(0); }
// A list: the count, then the elements.
inline Bytes list(std::initializer_list<Bytes> elements)
{
    Bytes out = u32(static_cast<std::uint32_t>(elements.size()));
    for (const Bytes& e : elements)
        out.insert(out.end(), e.begin(), e.end());
    return out;
}

} // namespace pelmora::testing

// Readable failures for wire values.
namespace pelmora::wire {
template<class T>
    requires WireRecord<T> || WireUnion<T>
void PrintTo(const T& value, std::ostream* os)
{
    *os << textOf(value);
}
} // namespace pelmora::wire
