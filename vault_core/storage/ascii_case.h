// Case folding as the tools match item titles: ASCII letters lowered,
// everything else kept byte for byte (no locale, no Unicode tables), so the
// title index and every look-up by name agree.
#pragma once

#include <string>
#include <string_view>

namespace pelmora::core {

inline char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string foldAsciiCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

} // namespace pelmora::core
