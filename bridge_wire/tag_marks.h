// The tags that carry a meaning of their own: the AI marker, which opens an
// item to the assistant, and the passkey mark. A tag is the mark when it
// equals it after trimming white space (Unicode's, as the application's
// QString::trimmed reads it), whatever the ASCII letter case, so every place
// that reads or guards a mark agrees on which items carry it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmora::wire {

inline constexpr std::string_view kAiMarkerTag = "ai-readable";
inline constexpr std::string_view kPasskeyTag = "passkey";

// The length of the Unicode white space (as QChar::isSpace reads it: the
// ASCII controls \t to \r, U+0085 and the space, line and paragraph
// separators) that begins `text`, in UTF-8 bytes; 0 when none does.
inline std::size_t leadingSpace(std::string_view text) {
    if (text.empty()) return 0;
    const auto b = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned c = b(0);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (c == 0xc2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;                      // U+0085, U+00A0
    if (c == 0xe1 && b(1) == 0x9a && b(2) == 0x80) return 3;                         // U+1680
    if (c == 0xe2 && b(1) == 0x80 && (b(2) <= 0x8a || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf))
        return b(2) >= 0x80 ? 3 : 0;                                                 // U+2000-200A, 2028, 2029, 202F
    if (c == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) return 3;                         // U+205F
    if (c == 0xe3 && b(1) == 0x80 && b(2) == 0x80) return 3;                         // U+3000
    return 0;
}

// The same at the end of `text`.
inline std::size_t trailingSpace(std::string_view text) {
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
        if (leadingSpace(text.substr(text.size() - n)) == n) return n;
    }
    return 0;
}

// The tag without the white space around it.
inline std::string_view trimmedTag(std::string_view tag) {
    while (const auto n = leadingSpace(tag)) tag.remove_prefix(n);
    while (const auto n = trailingSpace(tag)) tag.remove_suffix(n);
    return tag;
}

inline bool isTagMark(std::string_view tag, std::string_view mark) {
    tag = trimmedTag(tag);
    if (tag.size() != mark.size()) return false;
    for (std::size_t i = 0; i < tag.size(); ++i) {
        const char c = tag[i] >= 'A' && tag[i] <= 'Z' ? static_cast<char>(tag[i] + 32) : tag[i];
        if (c != mark[i]) return false;
    }
    return true;
}

inline bool isAiMarker(std::string_view tag) {
    return isTagMark(tag, kAiMarkerTag);
}

// Code points that show nothing where they stand (Unicode's default
// ignorable ones: zero-width spaces and joiners, the soft hyphen, bidi and
// other format marks, variation selectors, tag characters).
inline bool isInvisibleCodePoint(char32_t c) {
    return c == 0x00ad || c == 0x034f || c == 0x061c || c == 0x115f || c == 0x1160 || c == 0x17b4 || c == 0x17b5 ||
           (c >= 0x180b && c <= 0x180f) || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x206f) || c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff ||
           c == 0xffa0 || (c >= 0xfff0 && c <= 0xfff8) || (c >= 0x1bca0 && c <= 0x1bca3) ||
           (c >= 0x1d173 && c <= 0x1d17a) || (c >= 0xe0000 && c <= 0xe0fff);
}

// Dashes and minus signs that read as the hyphen-minus of a mark.
inline bool isDashLookAlike(char32_t c) {
    return c == 0x02d7 || c == 0x058a || c == 0x05be || c == 0x1400 || c == 0x1806 || (c >= 0x2010 && c <= 0x2015) ||
           c == 0x2043 || c == 0x2212 || c == 0x2796 || c == 0x2e17 || c == 0x2e1a || c == 0x2e3a || c == 0x2e3b ||
           c == 0x2e40 || c == 0x2e5d || c == 0x301c || c == 0x30a0 || c == 0xfe31 || c == 0xfe32 || c == 0xfe58 ||
           c == 0xfe63 || c == 0xff0d || c == 0x10ead;
}

// The tag is not `mark` but reads as it: it is the mark once its invisible
// code points are left out and its look-alike dashes read as '-'.
inline bool imitatesTagMark(std::string_view tag, std::string_view mark) {
    if (isTagMark(tag, mark)) return false;
    std::string plain;
    plain.reserve(tag.size());
    bool changed = false;
    for (std::size_t i = 0; i < tag.size();) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(tag[i + k]); };
        const unsigned lead = b(0);
        std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= tag.size() || (b(k) & 0xc0) != 0x80) length = 1;  // not UTF-8: a byte as it is
        }
        if (length == 1) {
            plain += tag[i++];
            continue;
        }
        char32_t c = lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (b(k) & 0x3f);
        if (isInvisibleCodePoint(c)) {
            changed = true;
        } else if (isDashLookAlike(c)) {
            plain += '-';
            changed = true;
        } else {
            plain.append(tag.substr(i, length));
        }
        i += length;
    }
    return changed && isTagMark(plain, mark);
}

// A tag made to read as the AI marker or the passkey mark without being one.
inline bool imitatesReservedTag(std::string_view tag) {
    return imitatesTagMark(tag, kAiMarkerTag) || imitatesTagMark(tag, kPasskeyTag);
}

// Marks only the user sets, in the application: never taken from a tool or a
// file; nor is a tag made to read as one.
inline bool isReservedTag(std::string_view tag) {
    return isAiMarker(tag) || isTagMark(tag, kPasskeyTag) || imitatesReservedTag(tag);
}

}  // namespace pelmora::wire
