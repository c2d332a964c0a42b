#pragma once

#include <QString>

namespace pelmora {

enum class SecureFieldMask { none, full, lastFour, firstAndLast };

// Secret with mask none hides like full.
SecureFieldMask effectiveMask(SecureFieldMask mask, bool secret);
// The masked form of a text; lengths count UTF-16 code units, the dot is "•".
QString applyMask(const QString& text, SecureFieldMask mask);
// Groups of five from the left, separated by single spaces; texts shorter than 6 stay as they are.
QString groupForReading(const QString& text);

// The colour class of one user-perceived character, judged by its first code unit.
enum class PasswordCharClass { digit, letter, other };
PasswordCharClass passwordCharClass(QChar firstCodeUnit);

} // namespace pelmora
