/*
 * Turns Chinese text into toneless pinyin, in full or as initials, by looking it up in the
 * constant arrays of pinyin_data.h. The converters share one left-to-right scan that tries the
 * longest dictionary word first and then the single character, and hands each piece to one of
 * three callbacks. They differ only in what those callbacks append. The single-character queries
 * use the same reading lookup but skip the word search. Calls share no mutable state.
 */
#include "platform/pinyin/pinyin.h"

#include "platform/pinyin/pinyin_data.h"

#include <algorithm>
#include <cstring>

namespace pelmora::pinyin {

namespace {

constexpr int kNoReading = -1;

int syllableOf(char32_t cp)
{
    // The dense table stores index + 1, so subtracting 1 turns its 0 entry into kNoReading. The
    // sorted table used below stores the plain index.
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
    // U+4DC0..U+4DFF, between the first two ranges, holds hexagram symbols and stays out, although
    // the dense table spans it.
    return (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF)
           || (cp >= 0x20000 && cp <= 0x3134F);
}

// The longest dictionary word at the start of text (at least two characters),
// as its index, or -1. The group's words are sorted with a word before its
// extensions, so the candidates narrow one character at a time.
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
    uint32_t lo = data::kGroupStart[group];
    // kGroupStart has one entry more than there are groups, so group + 1 is valid for the last
    // group too.
    uint32_t hi = data::kGroupStart[group + 1];
    const qsizetype limit = std::min<qsizetype>(text.size(), data::kGroupMaxLength[group]);
    int best = -1;
    for (qsizetype k = 1; k < limit && lo < hi; ++k) {
        // Key of word w at position k: its k-th unit, or -1 when it is shorter.
        auto key = [k](uint32_t w) -> int {
            const uint32_t from = data::kWordOffset[w];
            // -1 is below any UTF-16 unit, so a word that ends before k sorts ahead of its
            // extensions, which both searches below rely on.
            return qsizetype(data::kWordOffset[w + 1] - from) > k ? int(data::kWordChars[from + k]) : -1;
        };
        const int c = text[k].unicode();
        uint32_t a = lo, b = hi;
        while (a < b) {  // first word with key >= c
            const uint32_t mid = a + (b - a) / 2;
            if (key(mid) < c)
                a = mid + 1;
            else
                b = mid;
        }
        lo = a;
        b = hi;
        while (a < b) {  // first word with key > c
            const uint32_t mid = a + (b - a) / 2;
            if (key(mid) <= c)
                a = mid + 1;
            else
                b = mid;
        }
        hi = a;
        // The words in [lo, hi) now share their first k + 1 units with the text, and the shortest
        // comes first, so checking lo is enough. Say 银行 is word 10 and 银行卡 is word 11: at k = 1
        // both remain and word 10 has length 2, so best = 10; at k = 2 with 卡, key(10) is -1, lo
        // moves to 11 and best becomes 11. With another third character the range empties and best
        // stays 10.
        if (lo < hi && qsizetype(data::kWordOffset[lo + 1] - data::kWordOffset[lo]) == k + 1)
            best = int(lo);
    }
    return best;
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
        // A lone surrogate keeps its own unit value and width 1; it matches no reading and no Han
        // range, so it reaches other().
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, text[i + 1]);
            width = 2;
        }
        if (cp < 0x3000) {  // nothing below has a reading
            other(text.sliced(i, width));
            i += width;
            continue;
        }
        // Dictionary words hold only characters of one UTF-16 unit, so a surrogate pair cannot
        // start one.
        if (width == 1) {
            const int word = longestWordAt(text.sliced(i));
            if (word >= 0) {
                const uint32_t from = data::kWordOffset[word];
                const uint32_t to = data::kWordOffset[word + 1];
                for (uint32_t k = from; k < to; ++k)
                    syllable(int(data::kWordSyllables[k]));
                // One syllable is stored per unit, so the word's length is also the distance to
                // advance.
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
    // Words play no part here: 行 gives "xing" even though 银行 is read "yinhang".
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

Forms convert(QStringView text)
{
    Forms forms;
    forms.full.reserve(text.size() * 4);
    forms.initials.reserve(text.size());
    walk(
        text,
        [&](int s) {
            const char* syl = data::kSyllables[s];
            forms.full.append(QLatin1StringView(syl, qsizetype(std::strlen(syl))));
            // Just one letter is taken, so "zhao" gives "z", not "zh". This relies on syllables
            // never being empty, which the table generator ensures.
            forms.initials.append(QLatin1Char(syl[0]));
        },
        [&](QStringView piece) {
            // The two forms differ here: for "a兙b" the full form becomes "a b", while the initials
            // keep 兙.
            forms.full.append(QLatin1Char(' '));
            forms.initials.append(piece);
        },
        [&](QStringView piece) {
            forms.full.append(piece);
            forms.initials.append(piece);
        });
    return forms;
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
