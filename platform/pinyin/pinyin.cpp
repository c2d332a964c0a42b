#include "pinyin.h"

#include "pinyin_data.h"

#include <algorithm>
#include <cstring>

namespace pelmora::pinyin {

namespace {

constexpr int kNoReading = -1;

int syllableOf(char32_t cp)
{
    if (cp >= data::kDenseFirst && cp <= data::kDenseLast)
        return int(data::kDenseReadings[cp - data::kDenseFirst]) - 1;
    const uint32_t* end = data::kOtherCodes + data::kOtherCount;
    const uint32_t* it = std::lower_bound(data::kOtherCodes, end, uint32_t(cp));
    if (it == end || *it != cp)
        return kNoReading;
    return data::kOtherReadings[it - data::kOtherCodes];
}

bool isHanRange(char32_t cp)
{
    return (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF)
           || (cp >= 0x20000 && cp <= 0x3134F);
}

// The longest dictionary word at the start of text (at least two characters),
// as its index, or -1.
int longestWordAt(QStringView text)
{
    if (text.size() < 2)
        return -1;
    const char16_t first = text.front().unicode();
    const char16_t* groupsEnd = data::kGroupFirst + data::kGroupCount;
    const char16_t* g = std::lower_bound(data::kGroupFirst, groupsEnd, first);
    if (g == groupsEnd || *g != first)
        return -1;
    const auto group = g - data::kGroupFirst;
    const uint32_t begin = data::kGroupStart[group];
    const uint32_t end = data::kGroupStart[group + 1];
    const auto* chars = reinterpret_cast<const char16_t*>(text.utf16());

    for (qsizetype len = std::min<qsizetype>(text.size(), data::kGroupMaxLength[group]); len >= 2; --len) {
        // Binary search for the word equal to the first len units.
        uint32_t lo = begin, hi = end;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            const char16_t* w = data::kWordChars + data::kWordOffset[mid];
            const qsizetype wlen = data::kWordOffset[mid + 1] - data::kWordOffset[mid];
            if (std::lexicographical_compare(w, w + wlen, chars, chars + len))
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < end) {
            const qsizetype wlen = data::kWordOffset[lo + 1] - data::kWordOffset[lo];
            if (wlen == len
                && std::equal(chars, chars + len, data::kWordChars + data::kWordOffset[lo]))
                return int(lo);
        }
    }
    return -1;
}

// Walks the text: words first, then single characters. Calls
//   syllable(index)        for each character read,
//   unknown(QStringView)   for a Chinese character without a reading,
//   other(QStringView)     for everything else (one code point).
template<typename OnSyllable, typename OnUnknown, typename OnOther>
void walk(QStringView text, OnSyllable syllable, OnUnknown unknown, OnOther other)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        char32_t cp = c.unicode();
        qsizetype width = 1;
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, text[i + 1]);
            width = 2;
        }
        if (cp < 0x3000) {  // nothing below has a reading
            other(text.sliced(i, width));
            i += width;
            continue;
        }
        if (width == 1) {
            const int word = longestWordAt(text.sliced(i));
            if (word >= 0) {
                const uint32_t from = data::kWordOffset[word];
                const uint32_t to = data::kWordOffset[word + 1];
                for (uint32_t k = from; k < to; ++k)
                    syllable(int(data::kWordSyllables[k]));
                i += to - from;
                continue;
            }
        }
        const int s = syllableOf(cp);
        if (s != kNoReading)
            syllable(s);
        else if (isHanRange(cp))
            unknown(text.sliced(i, width));
        else
            other(text.sliced(i, width));
        i += width;
    }
}

} // namespace

bool isChineseCharacter(char32_t cp)
{
    return isHanRange(cp) || syllableOf(cp) != kNoReading;
}

QString readingOf(char32_t cp)
{
    const int s = syllableOf(cp);
    return s == kNoReading ? QString() : QString::fromLatin1(data::kSyllables[s]);
}

QString toPinyin(QStringView text)
{
    QString out;
    out.reserve(text.size() * 4);
    walk(
        text,
        [&](int s) {
            const char* syl = data::kSyllables[s];
            out.append(QLatin1StringView(syl, qsizetype(std::strlen(syl))));
        },
        [&](QStringView) { out.append(QLatin1Char(' ')); },
        [&](QStringView piece) { out.append(piece); });
    return out;
}

QString toInitials(QStringView text)
{
    QString out;
    out.reserve(text.size());
    walk(
        text, [&](int s) { out.append(QLatin1Char(data::kSyllables[s][0])); },
        [&](QStringView piece) { out.append(piece); }, [&](QStringView piece) { out.append(piece); });
    return out;
}

} // namespace pelmora::pinyin
