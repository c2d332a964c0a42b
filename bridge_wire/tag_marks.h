// The tags that carry a meaning of their own: the AI marker, which opens an
// item to the assistant, and the passkey mark. A tag is the mark when it
// equals it after trimming white space (Unicode's, as the application's
// QString::trimmed reads it), whatever the ASCII letter case, so every place
// that reads or guards a mark agrees on which items carry it.
#pragma once

#include <cstddef>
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

// Marks only the user sets, in the application: never taken from a tool or a file.
inline bool isReservedTag(std::string_view tag) {
    return isAiMarker(tag) || isTagMark(tag, kPasskeyTag);
}

}  // namespace pelmora::wire
