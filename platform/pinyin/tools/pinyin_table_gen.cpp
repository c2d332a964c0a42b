// Build-time generator of the pinyin table.
//
//   pinyin_table_gen <pinyin_simp.dict.yaml> <Unihan_Readings.txt.bz2> <out.cpp>
//
// Reads the Rime word dictionary (words and single characters with weights)
// and the Unihan kMandarin readings (fallback for characters the dictionary
// lacks) and writes a C++ source of constant arrays (see pinyin_data.h).
// Where a character or word has several readings, the heaviest one wins.
#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr char32_t kBmpFirst = 0x3400;
constexpr char32_t kBmpLast = 0x9FFF;

[[noreturn]] void die(const std::string& message)
{
    std::cerr << "pinyin_table_gen: " << message << '\n';
    std::exit(1);
}

// Decodes UTF-8; an invalid sequence yields an empty result.
std::u32string decodeUtf8(const std::string& s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return {};
        }
        if (extra > 0 && i + static_cast<size_t>(extra) >= s.size())
            return {};
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return {};
            cp = (cp << 6) | (cc & 0x3F);
        }
        out.push_back(cp);
        i += 1 + extra;
    }
    return out;
}

bool isSyllable(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep))
        parts.push_back(cur);
    return parts;
}

// Tone-marked pinyin (Unihan) to plain letters: vowels lose their marks,
// ü is written v as in the word dictionary (but "üe" as "ue", as it spells them).
std::string stripTones(const std::string& toned)
{
    static const std::map<char32_t, const char*> marks = {
        {U'ā', "a"}, {U'á', "a"}, {U'ǎ', "a"}, {U'à', "a"}, {U'ē', "e"}, {U'é', "e"}, {U'ě', "e"},
        {U'è', "e"}, {U'ê', "e"}, {U'ế', "e"}, {U'ề', "e"}, {U'ī', "i"}, {U'í', "i"}, {U'ǐ', "i"},
        {U'ì', "i"}, {U'ō', "o"}, {U'ó', "o"}, {U'ǒ', "o"}, {U'ò', "o"}, {U'ū', "u"}, {U'ú', "u"},
        {U'ǔ', "u"}, {U'ù', "u"}, {U'ü', "v"}, {U'ǖ', "v"}, {U'ǘ', "v"}, {U'ǚ', "v"}, {U'ǜ', "v"},
        {U'ń', "n"}, {U'ň', "n"}, {U'ǹ', "n"}, {U'ḿ', "m"}, {0x0304, ""}, {0x030C, ""}, {0x0300, ""},
        {0x0301, ""},
    };
    std::string out;
    for (char32_t cp : decodeUtf8(toned)) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp));
            continue;
        }
        auto it = marks.find(cp);
        if (it == marks.end())
            return {};
        out += it->second;
    }
    const auto ve = out.find("ve");
    if (ve != std::string::npos)
        out.replace(ve, 2, "ue");
    return out;
}

std::string readBzip2(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        die("cannot open " + path);
    int err = BZ_OK;
    BZFILE* bz = BZ2_bzReadOpen(&err, f, 0, 0, nullptr, 0);
    if (err != BZ_OK)
        die("cannot read bzip2 stream " + path);
    std::string data;
    char buf[1 << 16];
    while (err == BZ_OK) {
        const int n = BZ2_bzRead(&err, bz, buf, sizeof buf);
        if (err != BZ_OK && err != BZ_STREAM_END)
            die("bzip2 error in " + path);
        data.append(buf, static_cast<size_t>(n));
    }
    BZ2_bzReadClose(&err, bz);
    std::fclose(f);
    return data;
}

struct Weighted {
    std::vector<std::string> syllables;
    long weight = -1;
};

bool isHan(char32_t cp)
{
    return (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF)
           || (cp >= 0x20000 && cp <= 0x3134F) || cp == 0x3007;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        die("usage: pinyin_table_gen <dict.yaml> <Unihan_Readings.txt.bz2> <out.cpp>");

    std::map<char32_t, Weighted> chars;
    std::map<std::u16string, Weighted> words;

    // Word dictionary: entries follow the "..." line, "text<TAB>syllables<TAB>weight".
    {
        std::ifstream in(argv[1]);
        if (!in)
            die(std::string("cannot open ") + argv[1]);
        std::string line;
        bool body = false;
        while (std::getline(in, line)) {
            if (!body) {
                body = line == "...";
                continue;
            }
            if (line.empty() || line[0] == '#')
                continue;
            const auto cols = split(line, '\t');
            if (cols.size() < 2)
                continue;
            const std::u32string text = decodeUtf8(cols[0]);
            const auto syllables = split(cols[1], ' ');
            const long weight = cols.size() > 2 ? std::strtol(cols[2].c_str(), nullptr, 10) : 0;
            if (text.empty() || text.size() != syllables.size())
                continue;
            if (!std::all_of(syllables.begin(), syllables.end(), isSyllable))
                continue;
            if (!std::all_of(text.begin(), text.end(), isHan))
                continue;
            if (text.size() == 1) {
                auto& slot = chars[text[0]];
                if (weight > slot.weight)
                    slot = {syllables, weight};
                continue;
            }
            // Words are kept in UTF-16; the few with characters beyond it are left out.
            if (!std::all_of(text.begin(), text.end(), [](char32_t c) { return c <= 0xFFFF; }))
                continue;
            if (text.size() > 255)
                continue;
            std::u16string key(text.begin(), text.end());
            auto& slot = words[key];
            if (weight > slot.weight)
                slot = {syllables, weight};
        }
        if (chars.empty() || words.empty())
            die("no entries read from the word dictionary");
    }

    // Unihan fallback: the first kMandarin reading of characters the dictionary lacks.
    {
        std::istringstream in(readBzip2(argv[2]));
        std::string line;
        size_t added = 0;
        while (std::getline(in, line)) {
            if (line.rfind("U+", 0) != 0)
                continue;
            const auto cols = split(line, '\t');
            if (cols.size() < 3 || cols[1] != "kMandarin")
                continue;
            const char32_t cp = static_cast<char32_t>(std::strtoul(cols[0].c_str() + 2, nullptr, 16));
            if (chars.count(cp))
                continue;
            const std::string syllable = stripTones(split(cols[2], ' ').front());
            if (!isSyllable(syllable))
                continue;
            chars[cp] = {{syllable}, 0};
            ++added;
        }
        if (added == 0)
            die("no kMandarin readings read");
    }

    // Syllable index, alphabetical.
    std::map<std::string, uint16_t> syllableIndex;
    for (const auto& [cp, w] : chars)
        syllableIndex.emplace(w.syllables[0], 0);
    for (const auto& [text, w] : words)
        for (const auto& s : w.syllables)
            syllableIndex.emplace(s, 0);
    {
        uint16_t next = 0;
        for (auto& [s, idx] : syllableIndex)
            idx = next++;
    }

    std::ostringstream out;
    out << "// Generated by pinyin_table_gen from the Rime pinyin_simp dictionary and the\n"
           "// Unihan kMandarin readings. Do not edit.\n"
           "#include \"platform/pinyin/pinyin_data.h\"\n\nnamespace pelmora::pinyin::data {\n\n";

    out << "const char* const kSyllables[] = {";
    {
        int n = 0;
        for (const auto& [s, idx] : syllableIndex)
            out << (n++ % 12 == 0 ? "\n" : " ") << '"' << s << "\",";
    }
    out << "\n};\nconst int kSyllableCount = " << syllableIndex.size() << ";\n\n";

    auto emitU32 = [&](const char* decl, const std::vector<uint32_t>& v) {
        out << decl << " = {";
        for (size_t i = 0; i < v.size(); ++i)
            out << (i % 16 == 0 ? "\n" : "") << v[i] << ',';
        out << "\n};\n";
    };

    // Dense block U+3400..U+9FFF: syllable index + 1, 0 where there is no reading.
    {
        std::vector<uint32_t> dense(kBmpLast - kBmpFirst + 1, 0);
        std::vector<uint32_t> otherCodes, otherReadings;
        for (const auto& [cp, w] : chars) {
            const uint16_t syl = syllableIndex.at(w.syllables[0]);
            if (cp >= kBmpFirst && cp <= kBmpLast) {
                dense[cp - kBmpFirst] = syl + 1u;
            } else {
                otherCodes.push_back(cp);
                otherReadings.push_back(syl);
            }
        }
        emitU32("const uint16_t kDenseReadings[kDenseLast - kDenseFirst + 1]", dense);
        emitU32("const uint32_t kOtherCodes[]", otherCodes);
        emitU32("const uint16_t kOtherReadings[]", otherReadings);
        out << "const int kOtherCount = " << otherCodes.size() << ";\n\n";
    }

    // Words, sorted by their UTF-16 text (the map's order), grouped by first character.
    {
        std::vector<uint32_t> groupFirst, groupStart, groupMaxLen, wordOffset, wordChars, wordSyllables;
        uint32_t index = 0;
        for (const auto& [text, w] : words) {
            if (groupFirst.empty() || groupFirst.back() != text[0]) {
                groupFirst.push_back(text[0]);
                groupStart.push_back(index);
                groupMaxLen.push_back(0);
            }
            groupMaxLen.back() = std::max<uint32_t>(groupMaxLen.back(), static_cast<uint32_t>(text.size()));
            wordOffset.push_back(static_cast<uint32_t>(wordChars.size()));
            for (size_t i = 0; i < text.size(); ++i) {
                wordChars.push_back(text[i]);
                wordSyllables.push_back(syllableIndex.at(w.syllables[i]));
            }
            ++index;
        }
        groupStart.push_back(index);
        wordOffset.push_back(static_cast<uint32_t>(wordChars.size()));
        emitU32("const char16_t kGroupFirst[]", groupFirst);
        emitU32("const uint32_t kGroupStart[]", groupStart);
        emitU32("const uint8_t kGroupMaxLength[]", groupMaxLen);
        out << "const int kGroupCount = " << groupFirst.size() << ";\n\n";
        emitU32("const uint32_t kWordOffset[]", wordOffset);
        emitU32("const char16_t kWordChars[]", wordChars);
        emitU32("const uint16_t kWordSyllables[]", wordSyllables);
        out << "const int kWordCount = " << index << ";\n";
    }
    out << "\n} // namespace pelmora::pinyin::data\n";

    // Write only when changed, so an unchanged table does not rebuild its users.
    const std::string text = out.str();
    {
        std::ifstream old(argv[3], std::ios::binary);
        std::ostringstream prev;
        prev << old.rdbuf();
        if (old && prev.str() == text)
            return 0;
    }
    std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
    file << text;
    if (!file)
        die(std::string("cannot write ") + argv[3]);
    return 0;
}
