#pragma once

// Which live items (neither archived nor trashed) a list holds, at which
// version and update: the title order of a list's first rows depends on
// nothing else. Rows are added in any order, so the app takes it over a list
// reply and the core over its manifest, and both get the same value.
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora::wire {

class LiveRowsDigest {
public:
    void add(std::string_view vaultId, std::string_view itemId, std::uint32_t version, std::int64_t updatedAt)
    {
        std::uint64_t h = 0xcbf29ce484222325ull; // FNV-1a over both ids, then the numbers mixed in
        const auto bytes = [&h](std::string_view s) {
            for (const char c : s)
                h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
            h = (h ^ 0xffu) * 0x100000001b3ull; // no id runs into the next
        };
        bytes(vaultId);
        bytes(itemId);
        h = mix(h ^ version);
        h = mix(h ^ static_cast<std::uint64_t>(updatedAt));
        sum_ += h;
        xor_ ^= mix(h + 0x9e3779b97f4a7c15ull);
        ++count_;
    }

    // Adds every row another digest holds, as if added here one by one.
    void merge(const LiveRowsDigest& other)
    {
        sum_ += other.sum_;
        xor_ ^= other.xor_;
        count_ += other.count_;
    }

    std::string value() const
    {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string out;
        for (const std::uint64_t word : {sum_, xor_, count_})
            for (int shift = 60; shift >= 0; shift -= 4)
                out.push_back(kHex[(word >> shift) & 0xf]);
        return out;
    }

private:
    static std::uint64_t mix(std::uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    std::uint64_t sum_ = 0;
    std::uint64_t xor_ = 0;
    std::uint64_t count_ = 0;
};

} // namespace pelmora::wire
