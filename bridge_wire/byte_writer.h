// Appends encoded values to a byte vector whose storage someone else owns
// (the core's request vector on the client, a plain vector in the core).
#pragma once

#include "bridge_wire/wire_types.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pelmora::wire {

static_assert(std::endian::native == std::endian::little, "the wire is little-endian and so must the host be");

class ByteWriter {
public:
    // Where the bytes live. grow() returns the (possibly moved) bytes with at
    // least newCapacity bytes, the first oldCapacity of them kept.
    class Storage {
    public:
        virtual std::uint8_t* grow(std::uint8_t* data, std::uint32_t oldCapacity, std::uint32_t newCapacity) = 0;

    protected:
        ~Storage() = default;
    };

    ByteWriter(Storage& storage, std::uint8_t* data, std::uint32_t capacity)
        : storage_(&storage), data_(data), capacity_(capacity)
    {
    }
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    // A single byte grows the vector only when it is full.
    void putByte(std::uint8_t byte)
    {
        if (size_ == capacity_)
            growFor(1);
        data_[size_++] = byte;
    }

    // Several bytes grow it when the new length would reach or pass the
    // allocated length.
    void putBytes(const void* bytes, std::size_t count)
    {
        if (count == 0)
            return;
        if (size_ + count >= capacity_)
            growFor(count);
        std::memcpy(data_ + size_, bytes, count);
        size_ += static_cast<std::uint32_t>(count);
    }

    template<class T>
    void putLittleEndian(T value)
    {
        static_assert(std::is_arithmetic_v<T>);
        putBytes(&value, sizeof value);
    }

    // Starts over on other storage, nothing written.
    void reset(std::uint8_t* data, std::uint32_t capacity)
    {
        data_ = data;
        capacity_ = capacity;
        size_ = 0;
    }

    std::uint8_t* data() const { return data_; }
    std::uint32_t size() const { return size_; }
    std::uint32_t capacity() const { return capacity_; }

private:
    void growFor(std::size_t count);

    Storage* storage_;
    std::uint8_t* data_;
    std::uint32_t capacity_;
    std::uint32_t size_ = 0;
};

// A ByteWriter over a vector of its own: replies in the core, tests, benchmarks.
// What it held may be decrypted: every block is wiped before it is freed.
class ByteBuffer final : private ByteWriter::Storage {
public:
    explicit ByteBuffer(std::uint32_t initialCapacity = 64);
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    ByteWriter& writer() { return writer_; }
    // The bytes written so far; the buffer is left empty.
    Bytes take();

private:
    std::uint8_t* grow(std::uint8_t* data, std::uint32_t oldCapacity, std::uint32_t newCapacity) override;

    Bytes bytes_;
    ByteWriter writer_;
};

} // namespace pelmora::wire
