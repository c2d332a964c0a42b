#pragma once

#include <QString>
#include <QStringView>

namespace pelmora::pinyin {

// True for a character the converter treats as Chinese: a CJK unified or
// compatibility ideograph, or any other character the table has a reading for.
bool isChineseCharacter(char32_t cp);

// The toneless reading of one character ("hang", "lv"), or an empty text when
// the table has none.
QString readingOf(char32_t cp);

// Full pinyin without tone marks or separators. Known multi-character words are
// read as words first (longest match from the left), the rest character by
// character; a Chinese character without a reading becomes one space, every
// other character passes through unchanged: "招商银行" -> "zhaoshangyinhang",
// "QQ邮箱" -> "QQyouxiang".
QString toPinyin(QStringView text);

// The first letter of each Chinese character's reading (words read as in
// toPinyin), every other character unchanged: "招商银行" -> "zsyh".
QString toInitials(QStringView text);

// Both forms in one pass.
struct Forms {
    QString full;
    QString initials;
};
Forms convert(QStringView text);

} // namespace pelmora::pinyin
