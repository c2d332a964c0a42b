/*
 * Grows the storage behind a ByteWriter and hands out the finished bytes. The writer holds a raw
 * pointer into the vector ByteBuffer owns, so whatever reallocates that vector must give the
 * writer its new address.
 */
#include "bridge_wire/byte_writer.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace pelmora::wire {

namespace {
constexpr std::uint64_t kMaxVector = std::numeric_limits<std::int32_t>::max();
}

void ByteWriter::growFor(std::size_t count)
{
    const std::uint64_t needed = std::uint64_t(size_) + count;
    if (needed > kMaxVector)
        throw std::length_error("request larger than 2 GiB");
    // Doubles, or jumps straight to the need if larger: capacity 8 and size 6 with 20 more bytes
    // gives 26, not 16.
    const std::uint64_t wanted = std::max<std::uint64_t>(std::uint64_t(capacity_) * 2, needed);
    const auto newCapacity = static_cast<std::uint32_t>(std::min(wanted, kMaxVector));
    data_ = storage_->grow(data_, capacity_, newCapacity);
    capacity_ = newCapacity;
}

ByteBuffer::ByteBuffer(std::uint32_t initialCapacity)
    : bytes_(initialCapacity)
    , writer_(*this, bytes_.data(), initialCapacity)
{
}

std::uint8_t* ByteBuffer::grow(std::uint8_t*, std::uint32_t, std::uint32_t newCapacity)
{
    bytes_.resize(newCapacity);
    return bytes_.data();
}

Bytes ByteBuffer::take()
{
    // Drops the unused capacity first, so the result holds only written bytes.
    bytes_.resize(writer_.size());
    Bytes out = std::move(bytes_);
    bytes_ = Bytes(8);
    writer_.reset(bytes_.data(), 8);
    return out;
}

} // namespace pelmora::wire
