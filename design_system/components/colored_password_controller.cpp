/*
 * Colours a password by character class, for display in the clear. The free functions split a text
 * into ranges and pick each colour from the scheme; the controller applies them to its own text
 * while it is enabled.
 */
#include "design_system/components/colored_password_controller.h"

#include "design_system/tokens/secure_field_rules.h"

#include <QTextBoundaryFinder>

namespace pelmora {

QColor passwordCharColor(QChar u, const ZavixColorScheme& s)
{
    switch (passwordCharClass(u)) {
    case PasswordCharClass::digit:
        return s.accent;
    case PasswordCharClass::letter:
        return s.text;
    case PasswordCharClass::other:
        break;
    }
    return s.danger;
}

QList<QTextLayout::FormatRange> passwordColorRanges(const QString& text, const ZavixColorScheme& scheme)
{
    QList<QTextLayout::FormatRange> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // Forces progress of at least one code unit when the finder reports no further boundary
        // (-1), so the loop ends.
        if (end <= start)
            end = start + 1;
        QTextCharFormat f;
        // The first code unit decides for the whole grapheme: "e" followed by a combining accent
        // is one range of length 2, coloured as the letter "e".
        f.setForeground(passwordCharColor(text.at(start), scheme));
        out.append({int(start), int(end - start), f});
        start = end;
    }
    return out;
}

ColoredPasswordController::ColoredPasswordController(QString text, QObject* parent)
    : ZavixTextController(std::move(text), parent)
{
}

void ColoredPasswordController::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    emit appearanceChanged();
}

QList<QTextLayout::FormatRange> ColoredPasswordController::colorRanges(const ZavixColorScheme& scheme) const
{
    if (!enabled_ || text().isEmpty())
        return {};
    return passwordColorRanges(text(), scheme);
}

} // namespace pelmora
