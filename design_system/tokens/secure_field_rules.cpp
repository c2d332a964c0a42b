/*
 * Turns a secret text into what a field may display, and sorts characters into colour classes. The
 * functions keep no state and work on UTF-16 code units, so a character outside the basic plane
 * counts as two.
 */
#include "design_system/tokens/secure_field_rules.h"

#include <algorithm>

namespace pelmora {

namespace {
const QChar kDot(0x2022);
}

SecureFieldMask effectiveMask(SecureFieldMask mask, bool secret)
{
    if (mask == SecureFieldMask::none && secret)
        return SecureFieldMask::full;
    return mask;
}

QString applyMask(const QString& text, SecureFieldMask mask)
{
    const qsizetype n = text.size();
    switch (mask) {
    case SecureFieldMask::none:
        return text;
    case SecureFieldMask::full:
        // The run of dots stops at 20, so a longer text no longer shows its length.
        return QString(std::min<qsizetype>(n, 20), kDot);
    case SecureFieldMask::lastFour:
        if (n <= 4)
            return text;
        return QString(std::min<qsizetype>(n - 4, 12), kDot) + text.right(4);
    case SecureFieldMask::firstAndLast:
        if (n <= 8)
            return text;
        // 12 units give 4 + 4 dots + 4; from 18 units on the middle stays at 10 dots.
        return text.left(4) + QString(std::min<qsizetype>(n - 8, 10), kDot) + text.right(4);
    }
    return text;
}

QString groupForReading(const QString& text)
{
    if (text.size() < 6)
        return text;
    QString out;
    // Room for the text and its separators: 12 units reserve 14 and come out as 5, 5 and 2 with
    // two spaces.
    out.reserve(text.size() + text.size() / 5);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0 && i % 5 == 0)
            out.append(QLatin1Char(' '));
        out.append(text.at(i));
    }
    return out;
}

PasswordCharClass passwordCharClass(QChar u)
{
    const char16_t c = u.unicode();
    if (c >= u'0' && c <= u'9')
        return PasswordCharClass::digit;
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        return PasswordCharClass::letter;
    return PasswordCharClass::other;
}

} // namespace pelmora
