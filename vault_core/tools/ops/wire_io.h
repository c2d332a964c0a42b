// Reading requests and writing replies of the tools' operations in the
// bridge's byte layout (little-endian, no alignment, u32 lengths, a presence
// byte before an option). Covers only the few types these operations use.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core_error.h"

namespace pelmora::core::tools::wire_io {

// Reads and builds the byte messages of the tools' operations. Reader walks a view it does not
// own, so the request's bytes must outlive it; its reads pass through take(), which checks the
// length and advances one shared position, so fields must be read in the order they were written.
// Writer appends to its own string, chains its calls and hands the result over once through
// take().
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool readBool() { return take(1)[0] != 0; }
    std::uint32_t readU32() { return static_cast<std::uint32_t>(little(4)); }
    std::uint64_t readU64() { return little(8); }
    std::string readString() {
        const auto n = readU32();
        // Refuses a declared length above 2^31-1 outright; a smaller one must still fit the bytes
        // left, which take() checks before the string is allocated.
        if (n > 0x7fffffffu) throw malformed();
        return std::string(take(n));
    }
    // The options these operations carry but no caller fills: present is refused.
    void readAbsentOption() {
        if (readBool()) throw CoreError::invalidInput("unsupported optional argument");
    }
    bool readPresence() { return readBool(); }

private:
    static CoreError malformed() { return CoreError::invalidInput("malformed request"); }
    std::string_view take(std::size_t n) {
        // pos_ never passes the end, so this subtraction cannot wrap, whereas pos_ + n could for a
        // huge n.
        if (bytes_.size() - pos_ < n) throw malformed();
        const auto out = bytes_.substr(pos_, n);
        pos_ += n;
        return out;
    }
    std::uint64_t little(std::size_t n) {
        const auto b = take(n);
        std::uint64_t v = 0;
        // The first byte is the lowest: 2C 01 00 00 gives 0x2C + 0x01 * 256 = 300. Without the
        // unsigned char cast, a byte from 0x80 up could sign-extend and set all higher bits.
        for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[i])) << (8 * i);
        return v;
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
};

class Writer {
public:
    Writer& u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); return *this; }
    Writer& boolean(bool v) { return u8(v ? 1 : 0); }
    Writer& u32(std::uint32_t v) { return little(v, 4); }
    Writer& u64(std::uint64_t v) { return little(v, 8); }
    Writer& i64(std::int64_t v) { return little(static_cast<std::uint64_t>(v), 8); }
    Writer& f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return little(bits, 8);
    }
    Writer& string(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        out_.append(s);
        return *this;
    }
    Writer& absent() { return u8(0); }
    Writer& optionalString(const std::optional<std::string>& s) {
        if (!s) return absent();
        u8(1);
        return string(*s);
    }

    std::string take() { return std::move(out_); }

private:
    Writer& little(std::uint64_t v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        return *this;
    }
    std::string out_;
};

}  // namespace pelmora::core::tools::wire_io
