#include "bridge_wire/utf8.h"

#include <cstring>
#include <string.h>

namespace pelmora::wire {

namespace {
inline bool isContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }
} // namespace

bool isValidUtf8(const std::uint8_t* s, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        // Most text is ASCII: check eight bytes at a time.
        if (i + 8 <= n) {
            std::uint64_t chunk;
            std::memcpy(&chunk, s + i, 8);
            if ((chunk & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        std::uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c == 0xE0) {
            extra = 2;
            low = 0xA0;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            extra = 2;
        } else if (c == 0xED) {
            extra = 2;
            high = 0x9F; // no surrogates
        } else if (c == 0xF0) {
            extra = 3;
            low = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            extra = 3;
        } else if (c == 0xF4) {
            extra = 3;
            high = 0x8F;
        } else {
            return false;
        }
        if (n - i <= extra)
            return false;
        if (s[i + 1] < low || s[i + 1] > high)
            return false;
        for (std::size_t k = 2; k <= extra; ++k)
            if (!isContinuation(s[i + k]))
                return false;
        i += extra + 1;
    }
    return true;
}

namespace {

// Walks the text as UTF-8, handing each well-formed sequence to keep(i, len)
// and each broken one to replace().
template<class Keep, class Replace>
void walkUtf8(std::string_view text, Keep keep, Replace replace)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = s[i];
        if (c < 0x80) {
            keep(i, 1);
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint8_t low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c == 0xE0) {
            extra = 2;
            low = 0xA0;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            extra = 2;
        } else if (c == 0xED) {
            extra = 2;
            high = 0x9F;
        } else if (c == 0xF0) {
            extra = 3;
            low = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            extra = 3;
        } else if (c == 0xF4) {
            extra = 3;
            high = 0x8F;
        }
        // Bytes of the sequence that fit, so a broken one is replaced as a
        // whole and the byte that broke it is read afresh.
        std::size_t good = 1;
        if (extra > 0 && i + 1 < n && s[i + 1] >= low && s[i + 1] <= high) {
            good = 2;
            while (good <= extra && i + good < n && isContinuation(s[i + good]))
                ++good;
        }
        if (extra > 0 && good == extra + 1)
            keep(i, good);
        else
            replace();
        i += good;
    }
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

} // namespace

std::string toValidUtf8(std::string_view text)
{
    // Sized exactly first: the text may be a secret, and a buffer outgrown
    // part way would be freed holding the part copied so far.
    std::size_t size = 0;
    walkUtf8(text, [&](std::size_t, std::size_t len) { size += len; }, [&] { size += kReplacement.size(); });
    std::string out;
    out.reserve(size);
    walkUtf8(text, [&](std::size_t i, std::size_t len) { out.append(text.substr(i, len)); },
             [&] { out.append(kReplacement); });
    return out;
}

bool repairUtf8(std::string& text)
{
    if (isValidUtf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
        return false;
    std::string repaired = toValidUtf8(text);
    // The text may be a secret: nothing of it stays behind in freed memory.
    text.resize(text.capacity());
    ::explicit_bzero(text.data(), text.size());
    text = std::move(repaired);
    return true;
}

} // namespace pelmora::wire
