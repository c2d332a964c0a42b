// Reads encoded values front to back from one reply or request.
#pragma once

#include "bridge_wire/wire_errors.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace pelmora::wire {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes, std::size_t offset = 0)
        : bytes_(bytes), position_(offset)
    {
    }

    std::uint8_t getByte()
    {
        require(1);
        return bytes_[position_++];
    }

    template<class T>
    T getLittleEndian()
    {
        static_assert(std::is_arithmetic_v<T>);
        require(sizeof(T));
        T value;
        std::memcpy(&value, bytes_.data() + position_, sizeof value);
        position_ += sizeof value;
        return value;
    }

    // A count or length: written as u32, read as a signed 32-bit value.
    std::size_t getLength()
    {
        const auto length = getLittleEndian<std::int32_t>();
        if (length < 0)
            throwNegative(length);
        return static_cast<std::size_t>(length);
    }

    std::span<const std::uint8_t> getSpan(std::size_t count)
    {
        require(count);
        auto out = bytes_.subspan(position_, count);
        position_ += count;
        return out;
    }

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }

    // For bytes someone outside wrote: a String that is not UTF-8 comes out
    // repaired (U+FFFD for what is ill-formed) instead of failing the read.
    void repairTexts() { repairs_ = true; }
    bool repairsTexts() const { return repairs_; }
    // Whether a String read so far needed repair.
    bool repairedText() const { return repaired_; }
    void noteRepairedText() { repaired_ = true; }

private:
    void require(std::size_t count) const
    {
        if (count > bytes_.size() - position_)
            throwShort(count);
    }
    // Out of line, so the readers above stay small enough to inline.
    [[noreturn]] void throwShort(std::size_t count) const;
    [[noreturn]] static void throwNegative(std::int32_t length);

    std::span<const std::uint8_t> bytes_;
    std::size_t position_;
    bool repairs_ = false;
    bool repaired_ = false;
};

} // namespace pelmora::wire
