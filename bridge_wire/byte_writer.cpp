#include "bridge_wire/byte_writer.h"

#include <string.h>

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

namespace {
void wipeBytes(Bytes& bytes)
{
    if (!bytes.empty())
        ::explicit_bzero(bytes.data(), bytes.size());
}
} // namespace

ByteBuffer::~ByteBuffer() { wipeBytes(bytes_); }

std::uint8_t* ByteBuffer::grow(std::uint8_t*, std::uint32_t oldCapacity, std::uint32_t newCapacity)
{
    // Not resize(): that would free the old block with its bytes in it.
    Bytes grown(newCapacity);
    std::memcpy(grown.data(), bytes_.data(), std::min<std::size_t>(oldCapacity, bytes_.size()));
    bytes_.swap(grown);
    wipeBytes(grown);
    return bytes_.data();
}

Bytes ByteBuffer::take()
{
    // Handed over, not copied; nothing was written past the size, so the
    // capacity the vector keeps holds zeros only.
    bytes_.resize(writer_.size());
    Bytes out = std::move(bytes_);
    bytes_ = Bytes(8);
    writer_.reset(bytes_.data(), 8);
    return out;
}

} // namespace pelmora::wire
