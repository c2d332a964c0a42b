// The compiled pinyin table, generated at build time (pinyin_table_gen).
#pragma once

#include <cstdint>

namespace pelmora::pinyin::data {

// Syllables without tone marks, alphabetical.
extern const char* const kSyllables[];
extern const int kSyllableCount;

// Characters U+3400..U+9FFF: syllable index + 1, or 0 without a reading.
inline constexpr char32_t kDenseFirst = 0x3400;
inline constexpr char32_t kDenseLast = 0x9FFF;
extern const uint16_t kDenseReadings[kDenseLast - kDenseFirst + 1];

// Every other character with a reading, sorted by code point.
extern const uint32_t kOtherCodes[];
extern const uint16_t kOtherReadings[];
extern const int kOtherCount;

// Multi-character words, sorted by their UTF-16 text and grouped by first
// character: group g holds words kGroupStart[g] .. kGroupStart[g + 1] - 1, the
// longest kGroupMaxLength[g] characters. Word w spans kWordOffset[w] ..
// kWordOffset[w + 1] - 1 in kWordChars, one syllable per character in
// kWordSyllables.
extern const char16_t kGroupFirst[];
extern const uint32_t kGroupStart[];
extern const uint8_t kGroupMaxLength[];
extern const int kGroupCount;
extern const uint32_t kWordOffset[];
extern const char16_t kWordChars[];
extern const uint16_t kWordSyllables[];
extern const int kWordCount;

} // namespace pelmora::pinyin::data
