// The tags that carry a meaning of their own: the AI marker, which opens an
// item to the assistant, and the passkey mark. A tag is the mark when it
// equals it after trimming white space, whatever the letter case, so every
// place that reads or guards a mark agrees on which items carry it.
#pragma once

#include <string_view>

namespace pelmora::wire {

inline constexpr std::string_view kAiMarkerTag = "ai-readable";
inline constexpr std::string_view kPasskeyTag = "passkey";

inline bool isTagMark(std::string_view tag, std::string_view mark) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = tag.find_first_not_of(space);
    if (first == std::string_view::npos) return false;
    tag = tag.substr(first, tag.find_last_not_of(space) - first + 1);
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
