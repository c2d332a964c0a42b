#include "bridge_wire/codec.h"

#include <cstring>

namespace pelmora::wire {

namespace detail {

namespace {

// Most strings on the wire are short ASCII (ids, titles, hosts): look at
// eight bytes at a time for a high bit, and only text with one set goes
// through the full check.
bool isAscii(const std::uint8_t* s, std::size_t n)
{
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s + i, 8);
        any |= word;
    }
    for (; i < n; ++i)
        any |= s[i];
    return (any & 0x8080808080808080ull) == 0;
}

} // namespace

void decodeStringInto(ByteReader& r, std::string& out)
{
    const std::size_t length = r.getLength();
    auto bytes = r.getSpan(length);
    const char* text = reinterpret_cast<const char*>(bytes.data());
    if (!isAscii(bytes.data(), length) && !isValidUtf8(bytes.data(), length)) {
        if (!r.repairsTexts())
            throw FormatError("malformed UTF-8 in a String at offset " + std::to_string(r.position() - length));
        out.assign(text, length);
        repairUtf8(out);
        r.noteRepairedText();
        return;
    }
    // A fresh string is built in one allocation; assign() would go through
    // its general replace path for every decoded field.
    if (out.empty())
        out = std::string(text, length);
    else
        out.assign(text, length);
}

void throwEnumRange(std::string_view name, std::int32_t index)
{
    throw RangeError(std::string(name) + " index " + std::to_string(index) + " is out of range");
}

void throwReservedPresent()
{
    throw FormatError("an option that must be absent is present");
}

} // namespace detail

#define PELMORA_WIRE_INSTANTIATE_CODEC(T)                                                                             \
    template void encode<T>(ByteWriter&, const T&);                                                                   \
    template T decode<T>(ByteReader&);                                                                                \
    template void decodeInto<T>(ByteReader&, T&);
PELMORA_WIRE_NAMED_TYPES(PELMORA_WIRE_INSTANTIATE_CODEC)
#undef PELMORA_WIRE_INSTANTIATE_CODEC

} // namespace pelmora::wire
