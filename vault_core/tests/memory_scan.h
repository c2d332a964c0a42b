// Looks through this process's writable memory for secrets a test planted:
// what is left of them after a lock, as UTF-8 and as UTF-16.
#pragma once

#include <sodium.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace pelmora::core::testing {

// Planted values are kept masked, so the test's own needles never sit in
// memory as plain text; each is unmasked only into the request it travels in.
inline constexpr std::uint8_t kMask = 0xA5;

struct Planted {
    std::string name;
    std::vector<std::uint8_t> masked;
    std::size_t terminator = 1; // bytes of a string's terminating zero

    std::string plain() const
    {
        std::string s(masked.size(), '\0');
        for (std::size_t i = 0; i < masked.size(); ++i)
            s[i] = static_cast<char>(masked[i] ^ kMask);
        return s;
    }
};

// A unique random value with a readable prefix, longer than any short-string
// buffer so a copy is a copy and not the test's own.
inline Planted plant(std::string name, const char* prefix)
{
    Planted p{std::move(name), {}};
    for (const char* c = prefix; *c; ++c)
        p.masked.push_back(static_cast<std::uint8_t>(*c) ^ kMask);
    std::uint8_t raw[16];
    randombytes_buf(raw, sizeof raw);
    static constexpr char kHex[] = "0123456789abcdef";
    for (const std::uint8_t b : raw) {
        p.masked.push_back(static_cast<std::uint8_t>(kHex[b >> 4]) ^ kMask);
        p.masked.push_back(static_cast<std::uint8_t>(kHex[b & 15]) ^ kMask);
    }
    sodium_memzero(raw, sizeof raw);
    return p;
}

// A random password of `length` characters: letters and digits, except
// that a password of up to three characters is made of four-byte characters
// (CJK ideographs outside the basic plane), so that the scan can tell it from
// the short words that fill a process's memory. Up to 15 bytes a string
// keeps it inside the string object rather than on the heap.
inline Planted plantShort(std::size_t length)
{
    Planted p{std::to_string(length) + "-character password", {}};
    std::vector<std::uint8_t> raw(2 * length);
    randombytes_buf(raw.data(), raw.size());
    if (length <= 3) {
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint32_t wide = 0x20000 + (raw[2 * i] | (raw[2 * i + 1] << 8)) % 0xA6D0;
            for (const std::uint32_t b : {0xF0 | (wide >> 18), 0x80 | ((wide >> 12) & 0x3F), 0x80 | ((wide >> 6) & 0x3F),
                                          0x80 | (wide & 0x3F)})
                p.masked.push_back(static_cast<std::uint8_t>(b) ^ kMask);
        }
    } else {
        static constexpr char kAlnum[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
        for (std::size_t i = 0; i < length; ++i)
            p.masked.push_back(static_cast<std::uint8_t>(kAlnum[raw[i] % (sizeof kAlnum - 1)]) ^ kMask);
    }
    sodium_memzero(raw.data(), raw.size());
    return p;
}

// The password lengths the scans plant: one character, 13 and 15 (common
// lengths, still kept inside a string object), 16 (the first a string keeps
// on the heap) and a long one.
inline constexpr std::size_t kPlantedLengths[] = {1, 13, 15, 16, 40};

// The UTF-16 (little-endian) form of a planted value, masked the same way.
inline Planted asUtf16(const Planted& p)
{
    Planted out{p.name + " (UTF-16)", {}, 2};
    const auto unit = [&](std::uint32_t u) {
        out.masked.push_back(static_cast<std::uint8_t>(u & 0xFF) ^ kMask);
        out.masked.push_back(static_cast<std::uint8_t>(u >> 8) ^ kMask);
    };
    for (std::size_t i = 0; i < p.masked.size();) {
        const std::uint8_t lead = p.masked[i] ^ kMask;
        if (lead < 0x80) {
            unit(lead);
            i += 1;
            continue;
        }
        std::uint32_t c = lead & 0x07; // only four-byte characters are planted
        for (std::size_t k = 1; k < 4; ++k)
            c = (c << 6) | ((p.masked[i + k] ^ kMask) & 0x3F);
        c -= 0x10000;
        unit(0xD800 + (c >> 10));
        unit(0xDC00 + (c & 0x3FF));
        i += 4;
    }
    return out;
}

// Reads memory through /proc/self/mem (unreadable pages are skipped) and
// notes where each planted value occurs. A value under eight bytes counts
// only where a string keeps its text: at an 8-byte boundary and followed by a
// terminating zero (a short-string buffer or a heap block's start); anywhere
// else four bytes could match by chance.
class MemoryScan {
public:
    explicit MemoryScan(const std::vector<Planted>& planted)
        : planted_(planted),
          buffer_(static_cast<std::uint8_t*>(
              ::mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))),
          mem_(::open("/proc/self/mem", O_RDONLY | O_CLOEXEC))
    {
        for (std::size_t n = 0; n < planted.size(); ++n) {
            const std::uint8_t first = planted[n].masked[0] ^ kMask;
            if (byFirst_[first].empty())
                firsts_.push_back(first);
            byFirst_[first].push_back(n);
        }
    }
    ~MemoryScan()
    {
        ::close(mem_);
        ::munmap(buffer_, kChunk);
    }
    MemoryScan(const MemoryScan&) = delete;
    MemoryScan& operator=(const MemoryScan&) = delete;

    std::uintptr_t bufferAt() const { return reinterpret_cast<std::uintptr_t>(buffer_); }

    // [begin, end), 8-byte aligned; each hit is named with `label`.
    void scan(std::uintptr_t begin, std::uintptr_t end, const std::string& label)
    {
        // Overlapping reads, so a value across two chunks is still seen
        // (ranges and chunk starts are 8-byte aligned, so offsets are too).
        for (std::uintptr_t at = begin; at < end; at += kChunk - 64) {
            const std::size_t want = std::min<std::uintptr_t>(kChunk, end - at);
            const ssize_t got = ::pread(mem_, buffer_, want, static_cast<off_t>(at));
            if (got > 0)
                match(at, static_cast<std::size_t>(got), label);
            sodium_memzero(buffer_, kChunk);
            if (want < kChunk)
                break;
        }
    }

    const std::vector<std::string>& hits() const { return hits_; }

private:
    static constexpr std::size_t kChunk = 1 << 20;

    void match(std::uintptr_t at, std::size_t got, const std::string& label)
    {
        // Only where a planted value's first byte occurs, found by memchr: a
        // loop over every byte, unoptimised and sanitized as tests are built,
        // took most of a test's time over a process's gigabytes.
        for (const std::uint8_t first : firsts_) {
            const std::uint8_t* const end = buffer_ + got;
            for (const std::uint8_t* f = buffer_; f < end; ++f) {
                f = static_cast<const std::uint8_t*>(std::memchr(f, first, static_cast<std::size_t>(end - f)));
                if (!f)
                    break;
                matchAt(at, static_cast<std::size_t>(f - buffer_), got, label);
            }
        }
    }

    // The values that begin at buffer_[i].
    void matchAt(std::uintptr_t at, std::size_t i, std::size_t got, const std::string& label)
    {
        for (const std::size_t n : byFirst_[buffer_[i]]) {
            const Planted& p = planted_[n];
            const bool asString = p.masked.size() < 8;
            const std::size_t span = p.masked.size() + (asString ? p.terminator : 0);
            if ((asString && i % 8 != 0) || i + span > got)
                continue;
            std::size_t k = 1;
            while (k < p.masked.size() && buffer_[i + k] == (p.masked[k] ^ kMask))
                ++k;
            if (k != p.masked.size())
                continue;
            if (asString && std::any_of(buffer_ + i + k, buffer_ + i + span, [](std::uint8_t b) { return b != 0; }))
                continue;
            char where[32];
            std::snprintf(where, sizeof where, " at %#lx in ", static_cast<unsigned long>(at + i));
            hits_.push_back(p.name + where + label);
        }
    }

    const std::vector<Planted>& planted_;
    std::uint8_t* buffer_;
    int mem_;
    std::vector<std::size_t> byFirst_[256];
    std::vector<std::uint8_t> firsts_;
    std::vector<std::string> hits_;
};

// Where each planted value still occurs in this process's writable memory.
inline std::vector<std::string> findInWritableMemory(const std::vector<Planted>& planted)
{
    MemoryScan scan(planted);
    const int here = 0;
    const auto ownStack = reinterpret_cast<std::uintptr_t>(&here);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::uintptr_t begin = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, perms) != 3 || perms[1] != 'w')
            continue;
        if (begin == scan.bufferAt() || line.find("[vvar]") != std::string::npos)
            continue;
        // Every writable mapping is read, the other threads' stacks with
        // their stale frames included; only the scanning thread's own stack
        // is not, as the test runs there and unmasks what it planted.
        if (begin <= ownStack && ownStack < end)
            continue;
        // A sanitizer's shadow memory spans terabytes and mirrors no data.
        if (end - begin >= (std::uintptr_t{1} << 30))
            continue;
        scan.scan(begin, end, line.substr(0, line.find(' ')));
    }
    return scan.hits();
}

// Where each planted value is still found as UTF-8 or as UTF-16, one line
// per copy; empty when nowhere.
inline std::string whereAnyLeft(const std::vector<Planted>& planted)
{
    std::vector<Planted> forms;
    for (const Planted& p : planted) {
        forms.push_back(p);
        forms.push_back(asUtf16(p));
    }
    std::string where;
    for (const std::string& hit : findInWritableMemory(forms))
        where += "\n  " + hit;
    return where;
}

// The calling thread's stack, and where planted values occur on a stack.
struct StackRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

inline StackRange threadStack()
{
    StackRange r;
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) != 0)
        return r;
    void* low = nullptr;
    std::size_t size = 0;
    if (::pthread_attr_getstack(&attr, &low, &size) == 0)
        r = {reinterpret_cast<std::uintptr_t>(low), reinterpret_cast<std::uintptr_t>(low) + size};
    ::pthread_attr_destroy(&attr);
    return r;
}

inline std::vector<std::string> findOnStack(const std::vector<Planted>& planted, StackRange stack)
{
    MemoryScan scan(planted);
    scan.scan(stack.begin, stack.end, "the thread's stack");
    return scan.hits();
}

} // namespace pelmora::core::testing
