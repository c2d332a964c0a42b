/*
 * Formats and throws the RangeErrors of ByteReader's inline checks; throwShort runs before the
 * position moves, so its offset is where the read began.
 */
#include "bridge_wire/byte_reader.h"

namespace pelmora::wire {

void ByteReader::throwShort(std::size_t count) const
{
    throw RangeError("read of " + std::to_string(count) + " bytes at offset " + std::to_string(position_)
                     + " passes the end (" + std::to_string(bytes_.size()) + " bytes)");
}

void ByteReader::throwNegative(std::int32_t length)
{
    throw RangeError("negative length " + std::to_string(length));
}

} // namespace pelmora::wire
