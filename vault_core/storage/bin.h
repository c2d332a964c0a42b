// A small length-prefixed binary format for what the core encrypts at rest.
// Little-endian, no alignment; readers throw CoreError::corrupted on short input.
// Compact records write lengths and counts as varints (7 bits a byte, low
// bits first) instead of four bytes.
#pragma once

#include "vault_core/core_error.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::core::bin {

class Writer {
public:
    void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    void i64(std::int64_t v)
    {
        const auto u = static_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i)
            out_.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
    }
    void str(std::string_view s)
    {
        u32(static_cast<std::uint32_t>(s.size()));
        out_.append(s);
    }
    void varint(std::uint64_t v)
    {
        while (v >= 0x80) {
            u8(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        u8(static_cast<std::uint8_t>(v));
    }
    void vstr(std::string_view s)
    {
        varint(s.size());
        out_.append(s);
    }
    void raw(std::string_view s) { out_.append(s); }
    void optStr(const std::optional<std::string>& s)
    {
        boolean(s.has_value());
        if (s)
            str(*s);
    }
    void strList(const std::vector<std::string>& list)
    {
        u32(static_cast<std::uint32_t>(list.size()));
        for (const auto& s : list)
            str(s);
    }
    std::string& buffer() { return out_; }

private:
    std::string out_;
};

class Reader {
public:
    Reader(std::string_view in, std::string what) : in_(in), what_(std::move(what)) {}

    std::uint8_t u8()
    {
        need(1);
        return static_cast<std::uint8_t>(in_[pos_++]);
    }
    bool boolean() { return u8() != 0; }
    std::uint32_t u32()
    {
        need(4);
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in_[pos_ + i])) << (8 * i);
        pos_ += 4;
        return v;
    }
    std::int64_t i64()
    {
        need(8);
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in_[pos_ + i])) << (8 * i);
        pos_ += 8;
        return static_cast<std::int64_t>(v);
    }
    std::string str()
    {
        const std::uint32_t n = u32();
        need(n);
        std::string s(in_.substr(pos_, n));
        pos_ += n;
        return s;
    }
    // The shortest form only: any other spelling of a number is damage, so a
    // record has one encoding.
    std::uint64_t varint()
    {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = u8();
            if ((shift == 63 && b > 1) || (shift > 0 && b == 0))
                fail();
            v |= std::uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
        fail();
    }
    // A varint no larger than what is left: a count or length.
    std::size_t length()
    {
        const std::uint64_t n = varint();
        if (n > in_.size() - pos_)
            fail();
        return static_cast<std::size_t>(n);
    }
    std::string vstr() { return bytes(length()); }
    // The next n bytes, all of which must be there.
    std::string bytes(std::size_t n)
    {
        need(n);
        std::string s(in_.substr(pos_, n));
        pos_ += n;
        return s;
    }
    // The same without a copy: for plaintext that must not outlive its buffer.
    std::string_view view(std::size_t n)
    {
        need(n);
        const std::string_view v = in_.substr(pos_, n);
        pos_ += n;
        return v;
    }
    std::size_t remaining() const { return in_.size() - pos_; }
    std::optional<std::string> optStr()
    {
        if (!boolean())
            return std::nullopt;
        return str();
    }
    std::vector<std::string> strList()
    {
        const std::uint32_t n = u32();
        if (n > in_.size() - pos_)
            fail();
        std::vector<std::string> out;
        out.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i)
            out.push_back(str());
        return out;
    }

private:
    void need(std::size_t n)
    {
        if (n > in_.size() - pos_)
            fail();
    }
    [[noreturn]] void fail() { throw CoreError::corrupted<R::recordMalformed>(what_); }

    std::string_view in_;
    std::size_t pos_ = 0;
    std::string what_;
};

} // namespace pelmora::core::bin
