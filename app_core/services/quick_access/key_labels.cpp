/*
 * Rewrites leading macOS modifier glyphs as key names joined by plus signs; on macOS the text is
 * returned unchanged.
 */
#include "app_core/services/quick_access/key_labels.h"

#include <QStringList>

namespace pelmora {

QString platformKeyLabel(const QString& glyphs, ControlGlyph control)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(control);
    return glyphs;
#else
    // Flags, not a list, fix the output order and merge repeats: "⇧⌘C" and "⌘⇧C" both give
    // "Ctrl+Shift+C".
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    qsizetype i = 0;
    for (; i < glyphs.size(); ++i) {
        // The first character that is no modifier ends the scan, and everything from there on is
        // the key.
        const char16_t c = glyphs.at(i).unicode();
        if (c == u'\u2318')
            ctrl = true;
        else if (c == u'\u2303')
            (control == ControlGlyph::super ? super : ctrl) = true;
        else if (c == u'\u2325')
            alt = true;
        else if (c == u'\u21E7')
            shift = true;
        else
            break;
    }
    if (i == 0)
        return glyphs;
    QStringList parts;
    if (ctrl)
        parts << QStringLiteral("Ctrl");
    if (alt)
        parts << QStringLiteral("Alt");
    if (shift)
        parts << QStringLiteral("Shift");
    if (super)
        parts << QStringLiteral("Super");
    QString key = glyphs.mid(i);
    if (key == QStringLiteral("\u21B5"))
        key = QStringLiteral("Enter");
    parts << key;
    return parts.join(QLatin1Char('+'));
#endif
}

} // namespace pelmora
