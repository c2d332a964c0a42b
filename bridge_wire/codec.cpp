#include "bridge_wire/codec.h"

namespace pelmora::wire {

namespace detail {

void decodeStringInto(ByteReader& r, std::string& out)
{
    const std::size_t length = r.getLength();
    auto bytes = r.getSpan(length);
    if (!isValidUtf8(bytes.data(), bytes.size()))
        throw FormatError("malformed UTF-8 in a String at offset " + std::to_string(r.position() - length));
    out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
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
